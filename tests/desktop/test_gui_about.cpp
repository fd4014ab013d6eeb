// The main window's Help menu: the documentation pages handed to the
// browser (or a message saying where they belong), and the About window with
// the version, the libraries in use and their licences.

#include "app/forms/mn_About.h"
#include "app/forms/mn_Main.h"
#include "core/forms/mn_OpenUrl.h"
#include "core/forms/mn_Translate.h"
#include "core/mn_Config.h"
#include "core/mn_Prompter.h"
#include "core/mn_Startup.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "support_main_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QToolButton>
#include <algorithm>
#include <optional>

namespace {

// Answers for the user, so no modal window blocks a test. Ask and Tell append to the same list in
// call order, which lets a test count the messages and read their text. Ask also returns the
// caller's own default, so the code that asked carries on as if that button had been chosen.
class TellRecorder : public TPrompter {
public:
    QStringList told;
    int Ask(const QString& text, int, unsigned, int def, const QString&) override {
        told << text;
        return def;
    }
    void Tell(const QString& text, int, const QString&) override { told << text; }
};

// Replaces two program-wide hooks, the URL opener and the list of places where the index page is
// looked for. Both outlive a single test, so whatever a test puts there has to be undone in
// TearDown.
class HelpMenuTest : public MainWindowFixture<TellRecorder> {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // The lambda holds this fixture's pointer, so it must be removed before the fixture dies.
        // It records the URL first and only then reports success or failure, so a test can see the
        // attempt even when browserWorks_ is false.
        ExternalUrlOpener = [this](const QUrl& url) {
            opened_ << url;
            return browserWorks_;
        };
    }
    void TearDown() override {
        // topLevelWidgets() returns a list of its own, so deleting a window inside the loop does
        // not upset the iteration.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = qobject_cast<TfrmAbout*>(w)) delete a;
        // The window goes while the test's hooks are still in place. The base TearDown resets the
        // pointer again, which does nothing once it is empty.
        window_.reset();
        InstallTranslator(0);
        ExternalUrlOpener = nullptr;
        DocsIndexCandidates = DefaultDocsIndexCandidates;
        MainWindowFixture::TearDown();
    }
    // Makes the parent folders first, then the page. The returned path is in the same form as the
    // candidate paths, so tests can compare the two directly.
    QString makeIndex(const QString& rel) {
        const QString path = Path(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteFileBytes(path, "<html></html>");
        return path;
    }
    // Only a visible window counts. After Close the result is nullptr whether the window was
    // destroyed or merely hidden.
    static TfrmAbout* openAbout() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = qobject_cast<TfrmAbout*>(w); a && a->isVisible()) return a;
        return nullptr;
    }

    QList<QUrl> opened_;
    bool browserWorks_ = true;
};

}  // namespace

TEST_F(HelpMenuTest, HelpButtonOpensAMenuWithDocumentationSeparatorAndAbout) {
    TfrmMain& w = open();
    EXPECT_TRUE(w.cmdHelp->isEnabled());
    EXPECT_EQ(w.cmdHelp->menu(), w.mnuHelp);
    EXPECT_EQ(w.cmdHelp->popupMode(), QToolButton::InstantPopup);
    // The documentation first, the About window last after a separator
    // (other commands may sit between the documentation and the separator).
    const QList<QAction*> actions = w.mnuHelp->actions();
    // A hard stop, because the code below indexes from the end. With exactly 3 entries, size() - 2
    // is 1, the separator, and the last one is About.
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions.first(), w.mnuDocs);
    EXPECT_EQ(w.mnuDocs->text(), "Документация");
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.last(), w.mnuAbout);
    EXPECT_EQ(w.mnuAbout->text(), "О программе");
    // Together with the check of the last but one entry, this proves that no second separator sits
    // among the commands above.
    EXPECT_EQ(std::count_if(actions.begin(), actions.end(), [](QAction* a) { return a->isSeparator(); }), 1);
}

TEST_F(HelpMenuTest, DocumentationOpensTheFirstIndexPageThatExists) {
    TfrmMain& w = open();
    struct Case {
        const char* name;
        QStringList make;        // index pages that exist
        QStringList candidates;  // looked at in this order
        QString expected;        // opened; "" for none
    } cases[] = {
        {"installed first", {"inst/index.html", "build/index.html"}, {"inst/index.html", "build/index.html"}, "inst/index.html"},
        {"installed missing: the build tree's", {"build/index.html"}, {"inst/index.html", "build/index.html"}, "build/index.html"},
        {"a folder named index.html is no page", {"build/index.html"}, {"dirpage", "build/index.html"}, "build/index.html"},
        {"none", {}, {"inst/index.html", "build/index.html"}, ""},
    };
    // Made once, outside the loop, and not removed by it. In the third case this candidate
    // therefore exists but is a folder, and the search has to pass over it to the build page.
    QDir().mkpath(Path("dirpage"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the pages of the case before. Without this, inst/index.html from the first case
        // would still be there in the second, and the build page would never be reached.
        QDir(Path("inst")).removeRecursively();
        QDir(Path("build")).removeRecursively();
        for (const QString& m : c.make) makeIndex(m);
        QStringList abs;
        for (const QString& cand : c.candidates) abs << Path(cand);
        // Captured by value: abs ends with this round of the loop, while the hook stays installed
        // after it.
        DocsIndexCandidates = [abs] { return abs; };
        opened_.clear();
        prompter_.told.clear();
        w.mnuDocs->trigger();
        // An empty expectation means no URL at all and exactly one message. The size is asserted
        // because told[0] is read right after it.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(opened_.isEmpty());
            ASSERT_EQ(prompter_.told.size(), 1);
            EXPECT_TRUE(prompter_.told[0].startsWith("Документация не найдена"));
            EXPECT_TRUE(prompter_.told[0].contains(Path("inst"))) << "names the installed folder";
        } else {
            // Exactly one URL, even in the first case where both pages exist: the search stops at
            // the first hit instead of opening every page.
            ASSERT_EQ(opened_.size(), 1);
            EXPECT_EQ(opened_[0], QUrl::fromLocalFile(Path(c.expected)));
            EXPECT_TRUE(prompter_.told.isEmpty());
        }
    }
}

TEST_F(HelpMenuTest, DocumentationThatTheBrowserCannotOpenIsNamedInAMessage) {
    TfrmMain& w = open();
    const QString index = makeIndex("inst/index.html");
    DocsIndexCandidates = [index] { return QStringList{index}; };
    // The page exists, so the failure comes from the opener alone. One recorded URL and one
    // message show that the browser was tried before the user was told.
    browserWorks_ = false;
    w.mnuDocs->trigger();
    ASSERT_EQ(opened_.size(), 1);
    ASSERT_EQ(prompter_.told.size(), 1);
    EXPECT_TRUE(prompter_.told[0].startsWith("Не удалось открыть документацию в браузере"));
    EXPECT_TRUE(prompter_.told[0].contains(index));
}

TEST_F(HelpMenuTest, TheBuildTreesPagesCoverEveryDocumentAndLinkEachOther) {
    // Run from the build tree the program finds the pages made by the build.
    const QString index = FindDocsIndex();
    // The adjacent literals are joined at compile time. The test stops here on a mismatch, since
    // the folder of this path is used to find the other pages.
    ASSERT_EQ(index, QStringLiteral(RV_BINARY_DIR "/doc/html/index.html"));
    const QString html = QString::fromUtf8(ReadFileBytes(index));
    const QStringList docs = QDir(QStringLiteral(RV_TESTDATA "/../../docs")).entryList({"*.md"}, QDir::Files);
    // Guards the loop below, which would pass without checking anything if the folder were missing
    // or empty.
    ASSERT_GE(docs.size(), 5);
    // Taken by value because the name is rewritten in place: "setup.md" becomes "setup.html". The
    // pattern is anchored at the end, so ".md" elsewhere in a name stays.
    for (QString doc : docs) {
        doc.replace(QRegularExpression("\\.md$"), ".html");
        EXPECT_TRUE(html.contains("href=\"" + doc + "\"")) << doc.toStdString();
        const QString page = QString::fromUtf8(ReadFileBytes(QFileInfo(index).absolutePath() + "/" + doc));
        EXPECT_TRUE(page.contains("<h1")) << doc.toStdString() << ": the page is rendered Markdown";
        // A Markdown link ends in ".md)", as in "[text](setup.md)", so finding that in the page
        // means a link was left unconverted.
        EXPECT_FALSE(page.contains(".md)")) << doc.toStdString() << ": links to other documents lead to their pages";
    }
}

TEST_F(HelpMenuTest, AboutShowsTheVersionOfTheTitleTheLibrariesAndTheLicences) {
    TfrmMain& w = open();
    EXPECT_TRUE(w.windowTitle().endsWith(VersionText())) << w.windowTitle().toStdString();
    // "1.2.3 build 45" matches, while "1.2.3" alone does not. The anchors also rule out extra text
    // on either side.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+ build \\d+$").match(VersionText()).hasMatch()) << VersionText().toStdString();

    w.mnuAbout->trigger();
    TfrmAbout* about = openAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), "О программе");
    EXPECT_EQ(about->lbVersion->text(), "Версия " + VersionText());
    const QString libs = about->Libraries->toPlainText();
    // qVersion() gives the version of the Qt library loaded at run time, which can differ from the
    // headers used for the build.
    EXPECT_TRUE(libs.contains("Qt " + QString::fromLatin1(qVersion()))) << libs.toStdString();
    EXPECT_TRUE(libs.contains("libarchive 3.")) << libs.toStdString();
    EXPECT_TRUE(libs.contains("GNU LGPL")) << libs.toStdString();
    EXPECT_TRUE(libs.contains("Встроенные данные")) << libs.toStdString();
    EXPECT_FALSE(about->windowIcon().isNull());

    // A second click raises the same window.
    w.mnuAbout->trigger();
    EXPECT_EQ(openAbout(), about);
    about->cmdClose->click();
    EXPECT_EQ(openAbout(), nullptr);
}

TEST_F(HelpMenuTest, HelpMenuAboutWindowAndMessagesHaveNoRussianInEnglishMode) {
    // Installed before open(), so captions set while the window is being built are already in
    // English.
    ASSERT_TRUE(InstallTranslator(1));
    TfrmMain& w = open();
    // Points to a page that is never made, to bring up the "not found" message. The existing page
    // with a failing browser then brings up the other one, hence the two messages expected below.
    DocsIndexCandidates = [this] { return QStringList{Path("none/index.html")}; };
    w.mnuDocs->trigger();
    const QString index = makeIndex("inst/index.html");
    DocsIndexCandidates = [index] { return QStringList{index}; };
    browserWorks_ = false;
    w.mnuDocs->trigger();
    w.mnuAbout->trigger();
    TfrmAbout* about = openAbout();
    ASSERT_NE(about, nullptr);

    QStringList texts{w.cmdHelp->text(), w.mnuDocs->text(), w.mnuAbout->text(), about->windowTitle(),
                      about->Libraries->toPlainText(), about->cmdAboutQt->text(), about->cmdClose->text()};
    for (QLabel* l : about->findChildren<QLabel*>()) texts << l->text();
    texts << prompter_.told;
    ASSERT_EQ(prompter_.told.size(), 2);
    const QRegularExpression cyrillic("[\\x{0400}-\\x{04FF}]");
    for (const QString& t : texts) EXPECT_FALSE(cyrillic.match(t).hasMatch()) << t.toStdString();
    // The search for Cyrillic would also pass on an empty caption, so one text is checked for its
    // actual wording.
    EXPECT_EQ(w.mnuAbout->text(), "About");
}
