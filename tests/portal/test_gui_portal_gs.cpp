// The GlobalServer dialog as a user meets it, against the recording Wine
// stand-in and a registry store in a temporary folder: what it shows from
// what was read, what OK writes to GlobalServer's keys and the remembered
// address, refusals, Cancel, a failing `reg`, Wine missing, the English
// interface, and the button of the Portal Server settings window.

#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/forms/mn_TopForms.h"
#include "core/forms/mn_Translate.h"
#include "platform/pf_RegistryStore.h"
#include "portal/forms/sr_PortalGSForm.h"
#include "portal/forms/sr_PortalServerForm.h"
#include "portal/sr_PortalGS.h"
#include "test_portal_server_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <memory>
#include <optional>

namespace {

const QString kHost = QStringLiteral("HOST_ADDRESS");
const QString kType = QStringLiteral("CONNECTION_TYPE");

// One letter in the range U+0400 to U+04FF is enough for a match, so a text that is only partly
// translated is caught too. The expression is static and compiled once, since this runs for each
// text of a window.
bool hasCyrillic(const QString& s) {
    static const QRegularExpression re(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return s.contains(re);
}

// Every text a window shows, each with the name of its control.
QStringList ShownTexts(QWidget* w) {
    // The caption is added by hand because findChildren returns the descendants of the window, not
    // the window itself.
    QStringList texts{QStringLiteral("caption: ") + w->windowTitle()};
    for (QWidget* c : w->findChildren<QWidget*>()) {
        const QString n = c->objectName() + QStringLiteral(": ");
        // These are separate tests and not an else chain, since a control can contribute more than
        // one text: a button with a tool tip gives two entries.
        if (auto* b = qobject_cast<QAbstractButton*>(c)) texts << n + b->text();
        if (auto* g = qobject_cast<QGroupBox*>(c)) texts << n + g->title();
        if (auto* l = qobject_cast<QLabel*>(c)) texts << n + l->text();
        if (auto* e = qobject_cast<QLineEdit*>(c)) texts << n + e->text();
        if (auto* m = qobject_cast<QPlainTextEdit*>(c)) texts << n + m->toPlainText();
        if (!c->toolTip().isEmpty()) texts << n + c->toolTip();
    }
    return texts;
}

// The text of the open message window, empty when none is open.
QString MessageText() {
    // The result is also empty when a window is open but has no label named "Message", so a test
    // that must know whether a window exists asks CurrentMessageWindow() itself.
    QDialog* w = CurrentMessageWindow();
    if (!w) return QString();
    auto* label = w->findChild<QLabel*>(QStringLiteral("Message"));
    return label ? label->text() : QString();
}

// Deletes instead of closing, so a window is gone at once without waiting for the event loop. The
// loop ends only because a deleted window stops being the current one; it also clears several
// stacked messages.
void CloseMessageWindows() {
    while (QDialog* w = CurrentMessageWindow()) delete w;
}

class GlobalServerDialogTest : public ::testing::Test {
protected:
    // The path has to be set before the first dialog or Remember() call, otherwise they would work
    // on a store outside the temporary folder. A failed ASSERT here makes GoogleTest skip the test
    // body.
    void SetUp() override {
        ASSERT_TRUE(storeDir_.isValid());
        TPortalGS::SetStorePath(StorePath());
        wine_.emplace();
    }
    void TearDown() override {
        dialog_.reset();
        CloseMessageWindows();
        wine_.reset();
        TPortalGS::SetStorePath(QString());
    }
    QString StorePath() const { return storeDir_.path() + QStringLiteral("/registry.reg"); }
    // Goes through the same store class as the program and must run before the dialog opens to be
    // seen by it. The ASSERTs leave only this helper; the calling test carries on with a recorded
    // failure.
    void Remember(const QString& address) {
        pf::RegistryStore s(StorePath());
        ASSERT_TRUE(s.load());
        s.setString(TPortalGS::kConfigKey, kHost, address);
        ASSERT_TRUE(s.flush());
    }
    // Loads the file anew at each call, so it reports what was really flushed to disk and not a
    // value held in memory. A missing value comes back as nullopt, which differs from a stored
    // empty string. EXPECT is used because ASSERT cannot be used in a function that returns a
    // value.
    std::optional<QString> Remembered() const {
        pf::RegistryStore s(StorePath());
        EXPECT_TRUE(s.load());
        return s.value(TPortalGS::kConfigKey, kHost);
    }
    // GlobalServer's four values as the stand-in's registry holds them
    // (empty when missing): Signal host, Signal type, Online host, Online type.
    QStringList GsValues() const {
        const auto reg = wine_->Registry();
        QStringList out;
        for (const QString& key : {TPortalGS::SignalKey(), TPortalGS::OnlineKey()})
            for (const QString& name : {kHost, kType}) {
                // The registry is a map looked up by the pair of key and value name. A missing
                // entry still adds an empty string, so the list has four elements in a fixed order
                // and can be compared as a whole.
                const auto it = reg.find({key, name});
                out << (it == reg.end() ? QString() : it->second);
            }
        return out;
    }
    // Counts attempts, not successes: a run that FailCommand made fail is in the call list as
    // well. Args[0] is "reg" and Args[1] the verb; value(1) gives an empty string for a shorter
    // list instead of reading past its end.
    int AddCalls() const {
        int n = 0;
        for (const auto& c : wine_->Calls()) n += c.Args.value(1) == QLatin1String("add") ? 1 : 0;
        return n;
    }
    // Opens the dialog and waits until it has read the values.
    TfrmGS& Open() {
        // The new dialog is built before the assignment destroys the previous one, so both exist
        // for a moment. A reference returned by an earlier Open() is dangling from here on.
        dialog_ = std::make_unique<TfrmGS>();
        dialog_->show();
        EXPECT_TRUE(WaitUntil([&] { return !dialog_->Busy(); }));
        return *dialog_;
    }
    // Presses OK and waits for the write to end.
    void PressOk() {
        // The click only starts the write. After a refusal Busy() is already false and the wait
        // ends at once, so this helper does not prove that anything was written.
        dialog_->cmdOk->click();
        ASSERT_TRUE(WaitUntil([&] { return !dialog_->Busy(); }));
    }

    QTemporaryDir storeDir_;
    // Optional so that a test with a table of cases can call emplace() and start each case with an
    // empty registry and call list.
    std::optional<FakeWine> wine_;
    std::unique_ptr<TfrmGS> dialog_;
};

TEST_F(GlobalServerDialogTest, WindowHasItsSizeControlsAndExplanation) {
    TfrmGS& d = Open();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Сервер данных для GlobalServer"));
    EXPECT_EQ(d.size(), QSize(421, 446));
    // Equal minimum and maximum sizes are what stops the user from resizing the window.
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "fixed size";
    EXPECT_EQ(d.Src->objectName(), QStringLiteral("Src"));
    EXPECT_EQ(d.Src->title(), QStringLiteral(" Источник данных для GlobalServer "));
    EXPECT_EQ(d.SrcLocal->text(), QStringLiteral("Локальный"));
    EXPECT_EQ(d.SrcRemote->text(), QStringLiteral("Удаленный:"));
    EXPECT_EQ(d.Host->objectName(), QStringLiteral("Host"));
    EXPECT_EQ(d.Memo1->objectName(), QStringLiteral("Memo1"));
    EXPECT_TRUE(d.Memo1->isReadOnly());
    EXPECT_EQ(d.Memo1->font().pixelSize(), 13);
    EXPECT_EQ(d.Memo1->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(d.cmdOk->objectName(), QStringLiteral("cmdOk"));
    EXPECT_EQ(d.cmdOk->text(), QStringLiteral("&Ok"));
    EXPECT_EQ(d.cmdCancel->objectName(), QStringLiteral("cmdCancel"));
    EXPECT_EQ(d.cmdCancel->text(), QStringLiteral("Отмена"));
    // Paragraphs are separated by one blank line. The count is an ASSERT because the lines below
    // index the list up to 3.
    const QStringList paragraphs = d.Memo1->toPlainText().split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 4);
    // Each paragraph is one line that the memo wraps; a line of the text that
    // ends without a blank is joined to the next with one.
    EXPECT_EQ(paragraphs[0], QStringLiteral("Эта настройка позволяют настроить GlobalServer на "
                                            "получение данных от выбранного компьютера локальной сети."));
    EXPECT_TRUE(paragraphs[1].contains(QStringLiteral(" включить флажок \"Выступать в качестве сервера данных для подключения")));
    EXPECT_TRUE(paragraphs[1].endsWith(QStringLiteral(" локальной сети\".")));
    EXPECT_TRUE(paragraphs[3].startsWith(QStringLiteral("Если в момент смены параметров GlobalServer был запущен, то его")));
    for (const QString& p : paragraphs) EXPECT_FALSE(p.contains(QLatin1Char('\n'))) << p.toStdString();
    EXPECT_TRUE(TopFormsContain(&d)) << "listed among the open dialogs";
    // The QPointer turns null when the dialog is destroyed, so the next check passes null and not
    // a dangling pointer. It is the count of 0 that shows the dialog's own entry has left the
    // list.
    QPointer<TfrmGS> alive(&d);
    dialog_.reset();
    EXPECT_FALSE(TopFormsContain(alive.data()));
    EXPECT_EQ(TopForms().size(), 0);
}

TEST_F(GlobalServerDialogTest, ShowsTheChoiceFromGlobalServersKey) {
    struct Case {
        std::optional<QString> Signal;      // GlobalServer's HOST_ADDRESS; none: key missing
        std::optional<QString> Remembered;  // GsConfig's HOST_ADDRESS; none: key missing
        int Index;
        QString Box;
    } cases[] = {
        {QStringLiteral("LocalHost"), QStringLiteral("GS7.Office.LAN"), 0, QStringLiteral("gs7.office.lan")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.5"), 0, QStringLiteral("10.0.0.5")},
        {QStringLiteral("LOCALHOST"), std::nullopt, 0, QStringLiteral("127.0.0.1")},
        {std::nullopt, QStringLiteral("10.0.0.5"), 1, QString()},
        {QStringLiteral("Server7.LAN"), QStringLiteral("10.0.0.5"), 1, QStringLiteral("server7.lan")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Signal.value_or(QStringLiteral("(missing)")).toStdString());
        wine_.emplace();
        QFile::remove(StorePath());
        if (c.Remembered) Remember(*c.Remembered);
        if (c.Signal) wine_->Seed(TPortalGS::SignalKey(), kHost, *c.Signal);
        // Opened by hand because Open() waits until reading has ended, and the status text and the
        // disabled OK button during the read are what is checked next.
        dialog_ = std::make_unique<TfrmGS>();
        dialog_->show();
        EXPECT_EQ(dialog_->lbStatus->text(), QStringLiteral("Чтение настроек GlobalServer..."));
        EXPECT_FALSE(dialog_->cmdOk->isEnabled()) << "nothing to write before the values are read";
        ASSERT_TRUE(WaitUntil([&] { return !dialog_->Busy(); }));
        EXPECT_EQ(dialog_->SrcIndex(), c.Index);
        EXPECT_EQ(dialog_->Host->text(), c.Box);
        EXPECT_EQ(dialog_->Host->isEnabled(), c.Index == 1);
        EXPECT_TRUE(dialog_->cmdOk->isEnabled());
        EXPECT_EQ(dialog_->lbStatus->text(), QString());
        // Showing the dialog may query the registry but must not change it.
        EXPECT_EQ(AddCalls(), 0);
        // Clicking the choice enables the box exactly for another computer.
        dialog_->SrcRemote->click();
        EXPECT_TRUE(dialog_->Host->isEnabled());
        dialog_->SrcLocal->click();
        EXPECT_FALSE(dialog_->Host->isEnabled());
    }
}

// A read that fails leaves no host to show, so the dialog looks as it does for a missing key: the
// remote choice. OK stays enabled because the user can still write new values. The status line
// joins the dialog's own words with the message that `reg` printed.
TEST_F(GlobalServerDialogTest, AFailedReadIsShownAndTheDialogStillWorks) {
    wine_->FailCommand("query");
    TfrmGS& d = Open();
    EXPECT_EQ(d.lbStatus->text(), QStringLiteral("Не удалось прочитать настройки GlobalServer: reg: Access is denied."));
    EXPECT_EQ(d.SrcIndex(), 1);
    EXPECT_TRUE(d.cmdOk->isEnabled());
}

TEST_F(GlobalServerDialogTest, OkWritesBothKeysAndTheRememberedAddress) {
    struct Case {
        int Index;
        QString Typed;
        QStringList Gs;  // the four values afterwards
        QString Remembered;
    } cases[] = {
        // The local source: GlobalServer gets 127.0.0.1, the box's address is remembered.
        {0,
         QStringLiteral(" gs7.office.lan "),
         {QStringLiteral("127.0.0.1"), QStringLiteral("LOCAL"), QStringLiteral("127.0.0.1"), QStringLiteral("LOCAL")},
         QStringLiteral("gs7.office.lan")},
        // Something that is no address in the unused box is not remembered.
        {0,
         QStringLiteral("gs 7; reboot"),
         {QStringLiteral("127.0.0.1"), QStringLiteral("LOCAL"), QStringLiteral("127.0.0.1"), QStringLiteral("LOCAL")},
         QStringLiteral("old.lan")},
        {1,
         QStringLiteral("  192.168.1.20\t"),
         {QStringLiteral("192.168.1.20"), QStringLiteral("NETWORK"), QStringLiteral("192.168.1.20"), QStringLiteral("NETWORK")},
         QStringLiteral("192.168.1.20")},
        {1,
         QStringLiteral("fe80::20c:29ff:fe12:3456"),
         {QStringLiteral("fe80::20c:29ff:fe12:3456"), QStringLiteral("NETWORK"), QStringLiteral("fe80::20c:29ff:fe12:3456"),
          QStringLiteral("NETWORK")},
         QStringLiteral("fe80::20c:29ff:fe12:3456")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        wine_.emplace();
        QFile::remove(StorePath());
        // A known earlier address makes "not remembered" visible: in the second row old.lan has to
        // survive, while in the others it has to be replaced.
        Remember(QStringLiteral("old.lan"));
        // Starts from a host that no row expects, so Signal's host can only match if OK really
        // overwrote it.
        wine_->Seed(TPortalGS::SignalKey(), kHost, QStringLiteral("10.9.9.9"));
        TfrmGS& d = Open();
        // Selects the remote source first because the box is disabled for the local one and a user
        // could not type into it. Going back to the local source keeps the typed text, which is
        // how an address can be remembered without being used.
        d.SrcRemote->click();
        d.Host->setText(c.Typed);
        if (c.Index == 0) d.SrcLocal->click();
        PressOk();
        EXPECT_EQ(GsValues(), c.Gs);
        EXPECT_EQ(Remembered(), c.Remembered);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(MessageText(), QString());
    }
}

// Guards against quoting or splitting on the way to the program. The argument list is reg, add,
// key, /v, name, /t, REG_SZ, /d, data, /f, so the value name is at index 4, the address at 8, and
// the length is 10. An address broken in two would change the length.
TEST_F(GlobalServerDialogTest, AValidAddressReachesRegVerbatimAsOneArgument) {
    TfrmGS& d = Open();
    d.SrcRemote->click();
    const QString host = QStringLiteral("gs-7.office.lan");
    d.Host->setText(host);
    PressOk();
    int seen = 0;
    for (const auto& call : wine_->Calls()) {
        // Four values are written, two per key. Skipping the CONNECTION_TYPE runs leaves the two
        // that carry the address.
        if (call.Args.value(1) != QLatin1String("add") || call.Args.value(4) != kHost) continue;
        ++seen;
        EXPECT_EQ(call.Args.value(7), QStringLiteral("/d"));
        EXPECT_EQ(call.Args.value(8), host);
        EXPECT_EQ(call.Args.size(), 10);
    }
    EXPECT_EQ(seen, 2) << "one address for each of GlobalServer's keys";
}

TEST_F(GlobalServerDialogTest, RefusesAnEmptyOrInvalidRemoteAddressAndWritesNothing) {
    const QString empty = QStringLiteral("Укажите адрес удаленного компьютера.");
    const QString invalid = QStringLiteral(
        "Неверный адрес удаленного компьютера. Укажите IP-адрес или имя компьютера: "
        "латинские буквы, цифры, знак '-' и точки, без пробелов.");
    struct Case {
        QString Typed, Message;
    } cases[] = {
        {QString(), empty},
        {QStringLiteral("   \t"), empty},
        {QStringLiteral("gs 7.lan"), invalid},
        {QStringLiteral("gs7.lan; rm -rf ~"), invalid},
        {QStringLiteral("$(reboot)"), invalid},
        {QStringLiteral("`id`"), invalid},
        {QStringLiteral("gs7|nc"), invalid},
        {QStringLiteral("-gs7.lan"), invalid},
        {QStringLiteral("10.0.0.300"), invalid},
        {QStringLiteral("gs_7.lan"), invalid},
    };
    // The stored address must come through all the refusals unchanged, so it is set once, before
    // the dialog opens, and compared after the last row.
    Remember(QStringLiteral("old.lan"));
    // One dialog serves all rows on purpose: each refusal has to leave it open and usable for the
    // next attempt.
    TfrmGS& d = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        d.SrcRemote->click();
        d.Host->setText(c.Typed);
        d.cmdOk->click();
        // Checked without waiting, because a refusal is decided inside the click, before any write
        // is started.
        EXPECT_FALSE(d.Busy()) << "nothing is being written";
        EXPECT_EQ(MessageText(), c.Message);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.cmdOk->isEnabled());
        // The window must go before the next row, or MessageText() could return the message of
        // this one.
        CloseMessageWindows();
    }
    EXPECT_EQ(AddCalls(), 0);
    // No values were seeded, so four empty strings mean that neither key was touched.
    EXPECT_EQ(GsValues(), QStringList(4, QString()));
    EXPECT_EQ(Remembered(), QStringLiteral("old.lan"));
}

TEST_F(GlobalServerDialogTest, CancelAndTheTitleBarWriteNothing) {
    Remember(QStringLiteral("old.lan"));
    wine_->Seed(TPortalGS::SignalKey(), kHost, QStringLiteral("localhost"));
    // Keeps the raw bytes of the file. Comparing them at the end also notices a rewrite that
    // leaves the values alone but changes the file. The lambda closes the file before the dialog
    // is used.
    const QByteArray storeBefore = [&] {
        QFile f(StorePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const bool titleBar : {false, true}) {
        TfrmGS& d = Open();
        d.SrcRemote->click();
        // Differs from both the remembered address and GlobalServer's host, so a write by either
        // way of closing would show.
        d.Host->setText(QStringLiteral("10.0.0.7"));
        if (titleBar)
            d.close();
        else
            d.cmdCancel->click();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    EXPECT_EQ(AddCalls(), 0);
    QFile f(StorePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), storeBefore);
}

TEST_F(GlobalServerDialogTest, AFailingRegKeepsTheDialogOpenWithTheError) {
    TfrmGS& d = Open();
    // Only the add command fails; the read in Open() has already succeeded, so the dialog starts
    // from its normal state.
    wine_->FailCommand("add");
    d.SrcRemote->click();
    d.Host->setText(QStringLiteral("10.0.0.7"));
    d.cmdOk->click();
    // From here to WaitUntil the dialog is seen in the middle of the write. Both buttons, the
    // choice and the box are locked, so the values cannot be changed and a second write cannot be
    // started.
    EXPECT_TRUE(d.Busy());
    EXPECT_EQ(d.lbStatus->text(), QStringLiteral("Запись настроек GlobalServer..."));
    EXPECT_FALSE(d.cmdOk->isEnabled());
    EXPECT_FALSE(d.cmdCancel->isEnabled());
    EXPECT_FALSE(d.Src->isEnabled());
    EXPECT_FALSE(d.Host->isEnabled());
    // A close request is ignored during the write, so the window is still there to show the
    // outcome.
    d.close();
    EXPECT_TRUE(d.isVisible()) << "the window stays while writing";
    ASSERT_TRUE(WaitUntil([&] { return !d.Busy(); }));
    const QString error = QStringLiteral("Не удалось записать настройки GlobalServer: reg: Access is denied.");
    EXPECT_EQ(d.lbStatus->text(), error);
    EXPECT_EQ(MessageText(), error);
    EXPECT_TRUE(d.isVisible());
    // QDialog::Rejected is 0 as well, so this line rules out an accepted dialog, while isVisible()
    // above shows that it was not closed.
    EXPECT_EQ(d.result(), 0);
    EXPECT_TRUE(d.cmdOk->isEnabled());
    EXPECT_TRUE(d.cmdCancel->isEnabled());
    EXPECT_TRUE(d.Host->isEnabled());
    // The plan has four values. The first failing run ends the write, so the other three are not
    // attempted.
    EXPECT_EQ(AddCalls(), 1) << "stops at the first failure";
    EXPECT_EQ(GsValues(), QStringList(4, QString()));
}

TEST_F(GlobalServerDialogTest, WithoutWineOrItsFolderNothingIsWritten) {
    struct Case {
        bool NoProgram;
        QString Status;
    } cases[] = {
        {true, QStringLiteral("Wine не найден: настройки GlobalServer не могут быть изменены")},
        {false, QStringLiteral("Папка Wine %1 не найдена: настройки GlobalServer не могут быть изменены")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Status.toStdString());
        // Has to come before the overrides below. The second row expects the message about the
        // folder, so it needs a Wine program that can be found again after the first row pointed
        // it at a missing file.
        wine_.emplace();
        const QString missing = storeDir_.path() + QStringLiteral("/missing");
        if (c.NoProgram)
            pf::SetWineProgram(missing + QStringLiteral("/wine"));
        else
            qputenv("WINEPREFIX", missing.toLocal8Bit());
        TfrmGS& d = Open();
        // Only the text about the folder has a %1 to fill in; arg() on the other would find no
        // place for the path.
        EXPECT_EQ(d.lbStatus->text(), c.NoProgram ? c.Status : c.Status.arg(missing));
        EXPECT_FALSE(d.cmdOk->isEnabled());
        EXPECT_TRUE(d.cmdCancel->isEnabled());
        d.SrcRemote->click();
        d.Host->setText(QStringLiteral("10.0.0.7"));
        // Calls the handler directly because click() does nothing on a disabled button. This shows
        // that the handler itself refuses to write and does not rely on the button's state.
        d.OkClick();
        EXPECT_FALSE(d.Busy());
        EXPECT_TRUE(wine_->Calls().empty()) << "`reg` is never run";
        EXPECT_FALSE(QFile::exists(StorePath()));
        EXPECT_FALSE(QDir(missing).exists()) << "no prefix is created";
        d.cmdCancel->click();
        EXPECT_FALSE(d.isVisible());
    }
}

// Wine's state is looked at again when OK is pressed, not just when the dialog opens. The folder
// is therefore taken away between the two: the read succeeds, then OK has to report the problem,
// disable itself and leave the store without a file.
TEST_F(GlobalServerDialogTest, WineGoneBeforeOkWritesNothing) {
    TfrmGS& d = Open();
    ASSERT_TRUE(d.cmdOk->isEnabled());
    const QString missing = storeDir_.path() + QStringLiteral("/missing");
    qputenv("WINEPREFIX", missing.toLocal8Bit());
    d.SrcRemote->click();
    d.Host->setText(QStringLiteral("10.0.0.7"));
    d.cmdOk->click();
    EXPECT_FALSE(d.Busy());
    EXPECT_EQ(d.lbStatus->text(),
              QStringLiteral("Папка Wine %1 не найдена: настройки GlobalServer не могут быть изменены").arg(missing));
    EXPECT_FALSE(d.cmdOk->isEnabled());
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(AddCalls(), 0);
    EXPECT_FALSE(QFile::exists(StorePath()));
}

// Repeats the dialog's states with the English translator installed. It must be installed before a
// dialog is built, which is why the tests create theirs after SetUp, and taken out again in
// TearDown because the other tests compare Russian texts.
class GlobalServerDialogEnglishTest : public GlobalServerDialogTest {
protected:
    void SetUp() override {
        GlobalServerDialogTest::SetUp();
        ASSERT_TRUE(InstallTranslator(1));
    }
    void TearDown() override {
        InstallTranslator(0);
        GlobalServerDialogTest::TearDown();
    }
    // The second argument names the state of the window, since the same controls are checked
    // several times and the control's name alone would not tell which pass failed.
    void ExpectNoRussian(QWidget* w, const char* where) {
        for (const QString& t : ShownTexts(w)) EXPECT_FALSE(hasCyrillic(t)) << where << ": " << t.toStdString();
    }
};

TEST_F(GlobalServerDialogEnglishTest, NoRussianTextInTheDialogOrItsMessages) {
    dialog_ = std::make_unique<TfrmGS>();
    dialog_->show();
    // Runs before the wait, so the status text shown during the read is covered too.
    ExpectNoRussian(dialog_.get(), "reading");
    ASSERT_TRUE(WaitUntil([&] { return !dialog_->Busy(); }));
    TfrmGS& d = *dialog_;
    // An exact comparison is needed here: an empty memo has no Russian text either and would pass
    // the check below.
    EXPECT_EQ(d.Memo1->toPlainText(), TfrmGS::EnglishExplanation());
    EXPECT_EQ(d.Memo1->toPlainText().split(QStringLiteral("\n\n")).size(), 4);
    ExpectNoRussian(&d, "read");

    // Both refusals.
    d.SrcRemote->click();
    for (const QString& typed : {QString(), QStringLiteral("gs 7")}) {
        d.Host->setText(typed);
        d.cmdOk->click();
        // An ASSERT, because the next line dereferences the window.
        ASSERT_NE(CurrentMessageWindow(), nullptr);
        ExpectNoRussian(CurrentMessageWindow(), "refusal");
        CloseMessageWindows();
    }
    // Writing and a failed write.
    wine_->FailCommand("add");
    d.Host->setText(QStringLiteral("10.0.0.7"));
    d.cmdOk->click();
    ExpectNoRussian(&d, "writing");
    ASSERT_TRUE(WaitUntil([&] { return !d.Busy(); }));
    // Makes sure there is a message to examine; an empty status would pass the language check
    // without showing anything.
    EXPECT_FALSE(d.lbStatus->text().isEmpty());
    ExpectNoRussian(&d, "write failed");
    ASSERT_NE(CurrentMessageWindow(), nullptr);
    ExpectNoRussian(CurrentMessageWindow(), "write failed message");
    CloseMessageWindows();

    // Wine and its folder missing.
    dialog_.reset();
    qputenv("WINEPREFIX", (storeDir_.path() + QStringLiteral("/missing")).toLocal8Bit());
    TfrmGS& noPrefix = Open();
    EXPECT_FALSE(noPrefix.lbStatus->text().isEmpty());
    ExpectNoRussian(&noPrefix, "no prefix");
    // The folder is still missing at this point, but the program is now missing as well. Open()
    // replaces the dialog, so noPrefix must not be used after it.
    pf::SetWineProgram(storeDir_.path() + QStringLiteral("/missing/wine"));
    TfrmGS& noWine = Open();
    EXPECT_FALSE(noWine.lbStatus->text().isEmpty());
    ExpectNoRussian(&noWine, "no wine");
}

// The Portal Server settings window opens the dialog window-modal over itself.
class GlobalServerButtonTest : public PortalServerTest {
protected:
    void SetUp() override {
        PortalServerTest::SetUp();
        ASSERT_TRUE(storeDir_.isValid());
        TPortalGS::SetStorePath(storeDir_.path() + QStringLiteral("/registry.reg"));
        MakeServer(true, false);
        // The server's pointer to its form is null while the form is being built and is set once
        // the form is complete.
        srv_->fm = nullptr;
        form_ = new TfrmPortalServer(srv_);
        srv_->fm = form_;
        form_->show();
        form_->Page->setCurrentWidget(form_->TabPortal);
        form_->LayoutPages();
    }
    void TearDown() override {
        // Clears the server's pointer before the form is deleted, so that stopping the server in
        // the base TearDown cannot reach a destroyed form.
        if (srv_) srv_->fm = nullptr;
        delete form_;
        TPortalGS::SetStorePath(QString());
        PortalServerTest::TearDown();
    }
    QTemporaryDir storeDir_;
    TfrmPortalServer* form_ = nullptr;
};

TEST_F(GlobalServerButtonTest, ButtonOpensTheDialogOwnedByTheSettingsWindow) {
    EXPECT_TRUE(form_->cmdGlobalServer->isEnabled());
    EXPECT_EQ(form_->cmdGlobalServer->toolTip(), QString());
    EXPECT_EQ(form_->findChild<TfrmGS*>(), nullptr);
    form_->cmdGlobalServer->click();
    // A QPointer because the dialog belongs to the settings window and deletes itself; a plain
    // pointer could not be tested after that.
    QPointer<TfrmGS> d = form_->findChild<TfrmGS*>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->parentWidget(), form_);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->isWindow());
    // Window-modal blocks the settings window that owns the dialog, not the other windows of the
    // program.
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(WaitUntil([&] { return !d->Busy(); }));
    d->cmdCancel->click();
    // Delivers the pending deferred deletions at once. Without this line the closed dialog would
    // still exist and the check for null would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(d, nullptr) << "freed when closed";
    // The single call is the query made on opening, so Cancel added no `reg` run.
    EXPECT_EQ(fake_->Calls().size(), 1u) << "only the read ran";
}

}  // namespace
