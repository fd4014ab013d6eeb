// The announcement of a new version: its layout rules, the description kept
// as plain text, "Да" opening only a web page (and nothing else), "Нет " and
// closing hiding the window, and the check's message windows closed by the
// next check.

#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/forms/mn_OpenUrl.h"
#include "rv_test.h"
#include "support/forms/mn_NewVersion.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>

namespace {

// Drives the announcement window, and the object that manages it beside the check's messages, and
// reads the result back from widget geometry, document blocks and visibility. Each test builds its
// data with announcement() and hands it to the window directly or through TUpdateWindows. Web
// pages go to a recorder instead of a browser, so a test can compare opened_ with the exact list
// of addresses it expects. That list starts empty for each test and grows within it.
class NewVersionWindow : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        ExternalUrlOpener = [this](const QUrl& u) {
            opened_ << u;
            return true;
        };
    }
    void TearDown() override {
        // The opener holds a pointer to this fixture, so it has to go before the fixture does.
        ExternalUrlOpener = nullptr;
        // Windows that are not dialogs cast to null, and deleting null does nothing.
        for (QWidget* w : QApplication::topLevelWidgets()) delete qobject_cast<QDialog*>(w);
        WorkDirTest::TearDown();
    }
    TUpdateAnnouncement announcement(QStringList description) {
        TUpdateAnnouncement a;
        a.Version = QStringLiteral("1.6.10.12345");
        a.Title = QStringLiteral("Доступна новая версия 1.6.10.12345");
        a.Question = QStringLiteral("Открыть страницу загрузки новой версии?");
        a.Description = std::move(description);
        a.DownloadPage = QStringLiteral("https://www.zodezura.example/ravovazid/download");
        return a;
    }
    QList<QUrl> opened_;
};

TEST_F(NewVersionWindow, LayoutFollowsTheLabelsAndTheDescription) {
    TfrmNewVersion w(nullptr);
    // Both passes use one window, so the second also proves that the layout adapts when a
    // description appears after none.
    for (bool withDescription : {false, true}) {
        SCOPED_TRACE(withDescription);
        w.SetAnnouncement(announcement(withDescription ? QStringList{QStringLiteral("Что нового"), QStringLiteral("Пункт")} : QStringList{}));
        w.show();
        QApplication::processEvents();
        const QRect title = w.lbNewVersion->geometry(), question = w.lbQuestion->geometry();
        const int titleW = w.lbNewVersion->fontMetrics().horizontalAdvance(w.lbNewVersion->text());
        EXPECT_GE(question.width(), 330);
        // The upper limit grows with the title but never falls below 330. A title 100 wide gives
        // 176, so the width must be exactly 330; one 300 wide allows up to 526. The extra 1 leaves
        // room for rounding.
        EXPECT_LE(question.width(), std::max(330, int(1.75 * titleW) + 1));
        EXPECT_EQ(w.reDescription->isVisible(), withDescription);
        EXPECT_EQ(w.lbNewVersion->font().bold(), withDescription);
        const int below = withDescription ? w.reDescription->geometry().bottom() : title.bottom();
        if (withDescription) {
            // QRect::bottom() is the last row inside the rectangle, hence the 1 before the gap of
            // 10. A title at y 10 with height 20 has bottom 29, so the description starts at 40.
            EXPECT_EQ(w.reDescription->y(), title.bottom() + 1 + 10);
            EXPECT_EQ(w.reDescription->width(), question.width());
        }
        EXPECT_EQ(question.y(), below + 1 + 10);
        EXPECT_EQ(w.cmdNo->y(), question.bottom() + 1 + 10);
        EXPECT_EQ(w.cmdNo->geometry().right(), question.right()) << "Нет is right-aligned with the question";
        EXPECT_EQ(w.cmdYes->geometry().right() + 1 + 10, w.cmdNo->x());
        EXPECT_EQ(w.width(), question.right() + 1 + 10);
        EXPECT_EQ(w.height(), w.cmdNo->geometry().bottom() + 1 + 10);
        EXPECT_TRUE(w.cmdYes->isDefault());
        EXPECT_EQ(w.focusWidget(), w.cmdYes);
        w.hide();
    }
}

TEST_F(NewVersionWindow, TheDescriptionIsPlainTextWithBulletedItems) {
    TfrmNewVersion w(nullptr);
    w.SetAnnouncement(announcement({QStringLiteral("<b>Новое</b> <img src=\"file:///etc/passwd\">"), QStringLiteral("<a href=\"x\">one</a>"),
                                    QStringLiteral("two")}));
    const QTextDocument* d = w.reDescription->document();
    // Had the text been read as HTML, the tags would be missing here. The doubled line breaks are
    // empty blocks between the entries.
    EXPECT_EQ(d->toPlainText(), QStringLiteral("<b>Новое</b> <img src=\"file:///etc/passwd\">\n\n<a href=\"x\">one</a>\n\ntwo"));
    int items = 0;
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
        if (b.textList()) {
            ++items;
            // The indent is a level, so it becomes a distance only when multiplied by the
            // document's indent width.
            EXPECT_EQ(b.textList()->format().indent() * d->indentWidth(), 10);
        }
    EXPECT_EQ(items, 2);
    EXPECT_FALSE(d->begin().textList()) << "the first line is a plain paragraph";
}

TEST_F(NewVersionWindow, YesOpensTheDownloadPageOnlyAndNoHides) {
    TfrmNewVersion w(nullptr);
    w.SetAnnouncement(announcement({}));
    w.show();
    w.cmdYes->click();
    EXPECT_EQ(opened_, QList<QUrl>{QUrl(QStringLiteral("https://www.zodezura.example/ravovazid/download"))});
    EXPECT_FALSE(w.isVisible());
    // A page that is not a web page is never opened.
    for (const char* bad : {"file:///usr/bin/xterm", "javascript:alert(1)", "", "https://"}) {
        TUpdateAnnouncement a = announcement({});
        a.DownloadPage = QString::fromLatin1(bad);
        w.SetAnnouncement(a);
        w.show();
        w.cmdYes->click();
        // opened_ still holds the page from the first click, so a size of 1 means nothing was
        // added.
        EXPECT_EQ(opened_.size(), 1) << bad;
    }
    EXPECT_TRUE(ReadFileBytes(Path(QStringLiteral("Log/Update.log"))).contains("javascript:alert(1)"));
    w.show();
    w.cmdNo->click();
    EXPECT_FALSE(w.isVisible());
    w.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &esc);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(NewVersionWindow, TheNextCheckClosesTheMessagesOfTheLastAndKeepsOthers) {
    TUpdateWindows ui(nullptr);
    ui.ShowCheckMessage(QStringLiteral("Ошибка проверки обновлений"), true);
    MessageDlg2(QStringLiteral("Другое сообщение"), mtInformation, mbOK, {}, false, QStringLiteral("Portal Server"));
    auto visibleTitles = [] {
        QStringList t;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && qobject_cast<QDialog*>(w)) t << w->windowTitle();
        // topLevelWidgets() promises no order, so the titles are sorted before they are compared.
        t.sort();
        return t;
    };
    EXPECT_EQ(visibleTitles(), (QStringList{QStringLiteral("Portal Server"), QStringLiteral("Проверка обновлений Ravovazid")}));
    ui.ShowAnnouncement(announcement({}));
    ASSERT_TRUE(ui.AnnouncementExists());
    ui.CloseCheckMessages();
    // The announcement has the same title as the check's message. The list looks unchanged, but
    // its second entry is now the announcement; a message left open would make three.
    EXPECT_EQ(visibleTitles(), (QStringList{QStringLiteral("Portal Server"), QStringLiteral("Проверка обновлений Ravovazid")}))
        << "the other message and the announcement stay";
    ui.Announcement()->close();
    EXPECT_TRUE(ui.AnnouncementExists()) << "closing only hides the announcement";
}

}  // namespace
