// The English interface as a user meets it: every window of the desktop
// program is opened offscreen in English mode and every text it shows is
// searched for Cyrillic letters (captions, labels, buttons, tabs, group
// titles, menus, list items, grid headers, hints, the log panel), as are the
// questions asked and the log files written meanwhile.

#include "app/forms/mn_Main.h"
#include "core/forms/mn_ConfigForm.h"
#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/forms/mn_Translate.h"
#include "core/forms/sr_ObjectForm.h"
#include "core/forms/sr_RegLang.h"
#include "core/forms/sr_RndForm.h"
#include "core/forms/sr_ServiceAdd.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "core/sr_Rnd.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "support_main_window.h"
#include "support/forms/mn_ProgressForm.h"
#include "support/mn_Progress.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include "windows/forms/fm_Portfolio.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <optional>

namespace {

// The pattern covers the Unicode block U+0400 to U+04FF, and a single letter from it is enough. It
// is static so that it is built once and not for each of the many texts.
bool hasCyrillic(const QString& s) {
    static const QRegularExpression re(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return s.contains(re);
}

// Every text a user can see in a window and its children.
class RussianFinder {
public:
    QStringList found;
    // Collects instead of failing, so one run lists every Russian text along with where it was
    // seen. Empty text never matches, so callers need not test for it.
    void check(const QString& where, const QString& text) {
        if (hasCyrillic(text)) found << where + ": " + text;
    }
    // Calls itself for submenus. An action without a submenu gives a null menu, and the check at
    // the top ends the recursion there.
    void menu(const QString& where, QMenu* m) {
        if (!m) return;
        for (QAction* a : m->actions()) {
            check(where + " menu", a->text());
            // Qt derives an action's tooltip from its text when none was set. Equal strings are
            // replaced with an empty one, so the same text is not reported twice.
            check(where + " menu hint", a->toolTip() == a->text() ? QString() : a->toolTip());
            menu(where, a->menu());
        }
    }
    // Reads the horizontal headers and the top-level rows; children of tree items are not visited.
    // A view without a model passes null and is skipped.
    void model(const QString& where, QAbstractItemModel* m) {
        if (!m) return;
        for (int c = 0; c < m->columnCount(); ++c) check(where + " header", m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                check(where + " cell", m->data(m->index(r, c), Qt::DisplayRole).toString());
                check(where + " cell hint", m->data(m->index(r, c), Qt::ToolTipRole).toString());
            }
    }
    // Reads properties and not pixels, so it works on windows that were never shown and also
    // covers hidden children, such as tab pages that are not in front.
    void widget(QWidget* top) {
        const QString name = top->objectName().isEmpty() ? QString::fromLatin1(top->metaObject()->className()) : top->objectName();
        check(name + " caption", top->windowTitle());
        QList<QWidget*> all = top->findChildren<QWidget*>();
        // findChildren() returns the descendants but not the window itself, whose own hints and
        // actions need checking too.
        all.prepend(top);
        for (QWidget* w : all) {
            const QString where = name + "/" + (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
            check(where + " hint", w->toolTip());
            check(where + " status", w->statusTip());
            check(where + " what's this", w->whatsThis());
            // Separate tests and not an else chain, because each kind of widget keeps its visible
            // text in a different property and one widget may match more than one of them.
            if (auto* l = qobject_cast<QLabel*>(w)) check(where, l->text());
            if (auto* b = qobject_cast<QAbstractButton*>(w)) check(where, b->text());
            if (auto* g = qobject_cast<QGroupBox*>(w)) check(where, g->title());
            if (auto* e = qobject_cast<QLineEdit*>(w)) check(where + " placeholder", e->placeholderText());
            if (auto* t = qobject_cast<QTabWidget*>(w))
                for (int i = 0; i < t->count(); ++i) {
                    check(where + " tab", t->tabText(i));
                    check(where + " tab hint", t->tabToolTip(i));
                }
            if (auto* c = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < c->count(); ++i) check(where + " item", c->itemText(i));
            if (auto* v = qobject_cast<QAbstractItemView*>(w)) model(where, v->model());
            if (auto* p = qobject_cast<QPlainTextEdit*>(w)) check(where + " text", p->toPlainText());
            if (auto* t = qobject_cast<QTextEdit*>(w)) check(where + " text", t->toPlainText());
            for (QAction* a : w->actions()) {
                check(where + " action", a->text());
                menu(where, a->menu());
            }
            if (auto* m = qobject_cast<QMenu*>(w)) menu(where, m);
        }
    }
};

class EnglishInterfaceTest : public MainWindowFixture<> {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        MainIni().WriteInteger("Main", "Lang", 1);
        // A fatal failure in SetUp keeps the test body from running, so a translation that fails
        // to load is reported as such and not as a long list of Russian texts.
        ASSERT_TRUE(InstallTranslator(1));
    }
    void TearDown() override {
        // The window and the services go before the translator is switched back, so none of them
        // lives through the change of language.
        window_.reset();
        ServiceList.Clear();
        InstallTranslator(0);
        MainWindowFixture::TearDown();
    }
    // Joins the files that lie directly in Log. QString decodes the appended bytes as UTF-8, which
    // is what makes Cyrillic letters in them recognisable.
    QString files() const {
        QString all;
        for (const QString& f : QDir(Path("Log")).entryList(QDir::Files)) all += ReadFileBytes(Path("Log/" + f));
        return all;
    }

    RussianFinder finder_;
};

}  // namespace

TEST_F(EnglishInterfaceTest, NoRussianTextInAnyWindowMessageOrLog) {
    {
        // The service section has to be complete before the main window is built. The enclosing
        // block also ends the batch by then.
        TKVIniFile::Batch batch(MainIni());
        MainIni().WriteString("Service_1", "Class", "TSrRND");
        MainIni().WriteString("Service_1", "Name", "Random");
        MainIni().WriteString("Service_1", "ServiceType", "Random");
        MainIni().WriteBool("Service_1", "AutoStart", true);
        MainIni().WriteInteger("Main", "ServiceID", 1);
        batch.Commit();
    }
    window_ = std::make_unique<TfrmMain>(ParseCommandLine({}, WorkDir(), WorkDir()));
    TfrmMain& w = *window_;
    w.show();
    (*clock_)->advance(3000);  // the services load and run
    // Stops the test if the service did not load, because ServiceList[0] is used further down.
    ASSERT_EQ(ServiceList.Count(), 1);
    EXPECT_TRUE(w.cmdPortfolio->isEnabled()) << "the portfolio opens once the symbols are loaded";
    finder_.widget(&w);
    finder_.menu("Srv", w.Srv);
    finder_.menu("Tray", w.TrayMenu);

    // The panel hidden: the browser area's texts.
    w.cmdHideService->click();
    finder_.widget(&w);
    w.cmdShowServices->click();

    // The service settings window, every page.
    TfrmObject* f = OpenServiceSettings(ServiceList[0], false);
    ASSERT_NE(f, nullptr);
    // Each page is brought to the front before the search, so texts set on switching to it are
    // covered as well.
    for (int i = 0; i < f->Page->count(); ++i) {
        f->Page->setCurrentIndex(i);
        finder_.widget(f);
    }
    f->cmdCancel->click();

    // The portfolio and its add-symbol dialog.
    {
        TfrmPortfolio portfolio;
        portfolio.show();
        finder_.widget(&portfolio);
        TfrmPortfolioAdd add;
        finder_.widget(&add);
    }
    // The program settings window.
    {
        TfrmConfig config;
        config.show();
        finder_.widget(&config);
    }
    // The add-service dialog, every service type.
    {
        TfrmService add;
        add.show();
        // Selecting a row may change what the dialog shows for that type, so the whole dialog is
        // searched again after each selection.
        for (int i = 0; i < add.slist->count(); ++i) {
            add.slist->setCurrentRow(i);
            finder_.widget(&add);
        }
    }
    // The language dialog: each language is named in its own language, so
    // only the Russian button may read "Русский".
    {
        TfrmRegLang lang;
        // Overwriting the one permitted Russian caption keeps the finder free of exceptions. Any
        // other Russian text in this dialog is still reported.
        lang.cmdRussian->setText(QStringLiteral("Russian"));
        finder_.widget(&lang);
    }
    // The progress windows.
    {
        TfrmProgress step;
        finder_.widget(&step);
        TProgressData data;
        StartTimedProgress(data, QStringLiteral("Import"), true);
        // The form is held through a type that need not be a QWidget, so the cast may give null.
        // The search has to come before StopTimedProgress ends the display.
        auto* timed = dynamic_cast<QWidget*>(data.Frm.get());
        if (timed) finder_.widget(timed);
        StopTimedProgress(data);
    }
    // Message windows of every kind, with every button.
    for (int kind = mtWarning; kind <= mtCustom; ++kind) {
        // Sets one bit for each button: with 4 buttons, (1 << 4) - 1 is 15, binary 1111.
        MessageDlg2("Text", kind, (1u << kMsgButtonCount) - 1);
        if (QDialog* m = CurrentMessageWindow()) {
            finder_.widget(m);
            // Deleted within the round, so that the next kind starts without the window of this
            // one.
            delete m;
        }
    }
    // The questions of the main window and the shutdown.
    Config.ConfStopService = true;
    // Scripted replies let the calls below run without a user. What the test is after is the
    // wording of the questions, which is searched at the end.
    prompter_.answers = {mrNo, mrNo, mrNo};
    w.SelectService(0);
    w.cmdSStop->click();
    w.cmdLanguage->click();
    Config.ConfClose = true;
    prompter_.answers = {mrYes};
    // Puts an error line into the log, so the searches of the panel and the files cover that kind
    // of entry too.
    LogError("a failure for the log");
    w.close();
    // The log panel and files are read only after the shutdown, so the messages it writes are
    // searched as well. The window object still exists, as window_ owns it.
    ASSERT_TRUE(w.ShutDown());
    for (const QString& q : prompter_.asked) finder_.check("question", q);
    finder_.check("log panel", w.MainLog->toPlainText());
    // Checked line by line, so a failure quotes the offending line and not the entire log.
    for (const QString& line : files().split('\n')) finder_.check("log file", line);

    // The only verdict on all the texts gathered above, printed one per line.
    EXPECT_TRUE(finder_.found.isEmpty()) << finder_.found.join("\n").toStdString();
}
