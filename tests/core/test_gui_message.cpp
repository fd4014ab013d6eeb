// The message window: buttons, the default and Escape rules, languages,
// modal results and the current/previous window bookkeeping.

#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/forms/mn_TopForms.h"
#include "core/mn_Config.h"
#include "rv_test.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

// Runs `action` on the modal message window once it is up.
void WhenModal(std::function<void(TMessageForm*)> action) {
    // Must be called before the modal call, which blocks: the timer fires inside that window's
    // event loop. The action is copied because this function returns long before it runs. The
    // action has to end the window, or the modal call does not return.
    QTimer::singleShot(0, [action] {
        auto* form = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        action(form);
    });
}

// The event goes straight to the widget and is handled before the function returns, so neither
// keyboard focus nor a running event loop is needed.
void PressKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Windows removed with deleteLater stay alive until their event is processed. No event loop runs
// between the steps of a test, so this must be called before checking that a QPointer became null.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Message windows in the top-window list (other windows may be there too).
int MessageWindowsInTopForms() {
    // Counts by type, so a window left in the list by other code does not disturb the expected
    // numbers.
    int n = 0;
    for (QWidget* w : TopForms())
        if (qobject_cast<TMessageForm*>(w)) ++n;
    return n;
}

class MessageDlgTest : public ::testing::Test {
protected:
    // The language is global and most expected captions are Russian, so each test starts from it
    // whatever ran before.
    void SetUp() override { SetInterfaceLanguageEnglish(false); }
    void TearDown() override {
        // Closes the windows that tests leave open. topLevelWidgets returns a list of its own, so
        // closing windows does not disturb the loop; the deferred deletions are carried out after
        // it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMessageForm*>(w)) w->close();
        FlushDeletes();
        SetInterfaceLanguageEnglish(false);
        // A test's handler holds references to its local variables and must not outlive them.
        SetMessageHelpHandler({});
    }
};

TEST_F(MessageDlgTest, NonModalReturnsAtOnceAndOkCloses) {
    // A window that is not modal gives 0 at once, as no button has been pressed yet. The window
    // itself is then reached through CurrentMessageWindow.
    EXPECT_EQ(MessageDlg2(QStringLiteral("Нет связи с сервером"), mtWarning, mbOK), 0);
    // A QPointer turns null when the window is deleted, which is how the end of the test sees that
    // closing also destroyed it.
    QPointer<QDialog> w = CurrentMessageWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Внимание"));
    EXPECT_TRUE(TopFormsContain(w));
    // Buttons are found by object name, which does not depend on the interface language as the
    // caption does.
    auto* ok = w->findChild<QPushButton*>(QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("ОК"));
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Message"))->text(), QStringLiteral("Нет связи с сервером"));

    ok->click();
    FlushDeletes();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(CurrentMessageWindow(), nullptr);
}

TEST_F(MessageDlgTest, ModalConfirmationReturnsTheButtonPressed) {
    // Escape and the title bar differ here: Escape acts as the No button and gives mrNo, while
    // closing the window gives mrCancel although no Cancel button is shown.
    const struct {
        const char* name;
        std::function<void(TMessageForm*)> act;
        int result;
    } cases[] = {
        {"Yes", [](TMessageForm* f) { f->Button(mbYes)->click(); }, mrYes},
        {"No", [](TMessageForm* f) { f->Button(mbNo)->click(); }, mrNo},
        {"Escape presses No", [](TMessageForm* f) { PressKey(f, Qt::Key_Escape); }, mrNo},
        {"Enter presses Yes", [](TMessageForm* f) { PressKey(f, Qt::Key_Return); }, mrYes},
        {"title bar close", [](TMessageForm* f) { f->close(); }, mrCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WhenModal(c.act);
        EXPECT_EQ(MessageDlg2(QStringLiteral("Удалить сервис?"), mtConfirmation, mbYes | mbNo, {}, true), c.result);
        // Checked in every round without flushing deletions: a modal window has to be off both
        // lists by the time the call returns.
        EXPECT_EQ(CurrentMessageWindow(), nullptr);
        EXPECT_EQ(MessageWindowsInTopForms(), 0);
    }
}

TEST_F(MessageDlgTest, EscapeWithoutCancelButtonDoesNothing) {
    // With Abort, Retry and Ignore there is no button for Escape to press, so the window must
    // stay. Ignore is then clicked to let the modal call return.
    WhenModal([](TMessageForm* f) {
        PressKey(f, Qt::Key_Escape);
        EXPECT_TRUE(f->isVisible());
        f->Button(mbIgnore)->click();
    });
    EXPECT_EQ(MessageDlg2(QStringLiteral("x"), mtError, mbAbort | mbRetry | mbIgnore, {}, true), mrIgnore);
}

TEST_F(MessageDlgTest, DefaultAndCancelButtons) {
    // The rows fix the precedence. For the default, OK comes before Yes, and Retry is taken when
    // neither is there. For Escape, Cancel comes before No and No before OK, so Yes, No and OK
    // together give OK as default and No for Escape. An empty name means no such button.
    const struct {
        unsigned buttons;
        const char* def;
        const char* cancel;
    } cases[] = {
        {mbOK, "OK", "OK"},
        {mbOK | mbCancel, "OK", "Cancel"},
        {mbYes | mbNo, "Yes", "No"},
        {mbYes | mbNo | mbCancel, "Yes", "Cancel"},
        {mbYes | mbNo | mbOK, "OK", "No"},
        {mbAbort | mbRetry | mbIgnore, "Retry", ""},
        {mbRetry | mbCancel, "Retry", "Cancel"},
        {mbClose | mbHelp, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons);
        TMessageForm f(QStringLiteral("t"), mtInformation, c.buttons, {}, false, QString(), 0);
        // A missing button is turned into an empty string so that it can be compared with the
        // empty names of the table.
        EXPECT_EQ(f.DefaultButton() ? f.DefaultButton()->objectName() : QString(), QLatin1String(c.def));
        EXPECT_EQ(f.CancelButton() ? f.CancelButton()->objectName() : QString(), QLatin1String(c.cancel));
        if (f.DefaultButton()) {
            EXPECT_TRUE(f.DefaultButton()->isDefault());
        }
    }
}

TEST_F(MessageDlgTest, ButtonsInBitOrderWithTheirResults) {
    // Sets one bit for each button; for twelve buttons that is 4096 - 1 = 4095. The three tables
    // below are indexed by bit number and need an entry for every button.
    const unsigned all = (1u << kMsgButtonCount) - 1;
    TMessageForm f(QStringLiteral("t"), mtCustom, all, {}, false, QString(), 0);
    const char* names[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help", "Close"};
    // Results do not follow the bit order: bit 2 is OK with result 1, while bit 0 is Yes with
    // result 6. Help has 0.
    const int results[] = {6, 7, 1, 2, 3, 4, 5, 12, 13, 14, 0, 8};
    const char* russian[] = {"Да",  "Нет",          "ОК",          "Отмена", "Прервать", "Повтор",
                             "Пропустить", "Все", "Нет для всех", "Да для всех", "Помощь", "Закрыть"};
    // Starts left of any position in the window, so the first button passes; after that each must
    // lie strictly to the right of the one before.
    int lastX = -1;
    for (int i = 0; i < kMsgButtonCount; ++i) {
        QPushButton* b = f.Button(1u << i);
        ASSERT_NE(b, nullptr) << i;
        EXPECT_EQ(b->objectName(), QLatin1String(names[i]));
        EXPECT_EQ(b->property("modalResult").toInt(), results[i]);
        EXPECT_EQ(b->text(), QString::fromUtf8(russian[i]));
        EXPECT_GT(b->x(), lastX);
        lastX = b->x();
    }
    // The row is centred.
    const int left = f.Button(mbYes)->x();
    const int right = f.width() - (f.Button(mbClose)->x() + f.Button(mbClose)->width());
    EXPECT_LE(std::abs(left - right), 1);
}

TEST_F(MessageDlgTest, CaptionsAndTextsFollowTheLanguage) {
    const struct {
        bool english;
        int kind;
        const char* caption;
        const char* yes;
        const char* no;
    } cases[] = {
        {false, mtConfirmation, "Подтверждение", "Да", "Нет"},
        {true, mtConfirmation, "Confirm", "&Yes", "&No"},
        {false, mtWarning, "Внимание", "Да", "Нет"},
        {true, mtWarning, "Warning", "&Yes", "&No"},
        {false, mtError, "Ошибка", "Да", "Нет"},
        {true, mtError, "Error", "&Yes", "&No"},
        {false, mtInformation, "Информация", "Да", "Нет"},
        {true, mtInformation, "Information", "&Yes", "&No"},
    };
    for (const auto& c : cases) {
        // Set before the window is built, since the captions and button texts are checked on a
        // newly made one.
        SetInterfaceLanguageEnglish(c.english);
        TMessageForm f(QStringLiteral("t"), c.kind, mbYes | mbNo, {}, false, QString(), 0);
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(f.Button(mbYes)->text(), QString::fromUtf8(c.yes));
        EXPECT_EQ(f.Button(mbNo)->text(), QString::fromUtf8(c.no));
    }
    SetInterfaceLanguageEnglish(false);
    // A custom message has no caption of its own kind and takes the application's display name; it
    // shows no image either. A title passed by the caller replaces the caption of the kind, but
    // the image stays.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Ravovazid"));
    TMessageForm custom(QStringLiteral("t"), mtCustom, mbOK, {}, false, QString(), 0);
    EXPECT_EQ(custom.windowTitle(), QStringLiteral("Ravovazid"));
    EXPECT_EQ(custom.findChild<QLabel*>(QStringLiteral("Image")), nullptr);
    TMessageForm given(QStringLiteral("t"), mtError, mbOK, {}, false, QStringLiteral("Сервис"), 0);
    EXPECT_EQ(given.windowTitle(), QStringLiteral("Сервис"));
    EXPECT_NE(given.findChild<QLabel*>(QStringLiteral("Image")), nullptr);
}

TEST_F(MessageDlgTest, LongTextWrapsWithinHalfTheScreen) {
    // Six characters 400 times make 2400, far more than fits on one line of half the screen, so
    // the label has to wrap.
    const QString text = QStringLiteral("слово ").repeated(400);
    TMessageForm f(text, mtWarning, mbOK, {}, false, QString(), 0);
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    auto* label = f.findChild<QLabel*>(QStringLiteral("Message"));
    // One pixel is allowed for rounding when the screen width is halved.
    EXPECT_LE(label->width(), screenWidth / 2 + 1);
    EXPECT_GT(label->height(), 3 * label->fontMetrics().height());
    EXPECT_GE(label->height(), 32);
    // The button row must start below the whole wrapped text, so the window has to grow with the
    // label.
    EXPECT_GE(f.Button(mbOK)->y(), label->y() + label->height());
}

TEST_F(MessageDlgTest, NonModalButtonsCallTheHandler) {
    int calls = 0, last = -1;
    // Without the modal argument the results arrive through this handler, once for each button
    // press it is told about.
    MessageDlg2(QStringLiteral("Повторить?"), mtError, mbRetry | mbCancel | mbHelp,
                [&](QDialog*, int result) {
                    ++calls;
                    last = result;
                });
    QPointer<QDialog> w = CurrentMessageWindow();
    ASSERT_TRUE(w);
    int helpContext = 0;
    // Installed after the window was opened and still reached by the later Help click on a new
    // window. The first window has no help context, so only the second can bring 77.
    SetMessageHelpHandler([&](int ctx) { helpContext = ctx; });
    w->findChild<QPushButton*>(QStringLiteral("Retry"))->click();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last, mrRetry);
    EXPECT_TRUE(w->isVisible());  // the handler decides whether to close
    w->findChild<QPushButton*>(QStringLiteral("Help"))->click();
    EXPECT_EQ(calls, 1);  // Help does not call the handler
    // Escape presses Cancel, so the handler gets mrCancel just as for a click. The handler never
    // closes the window, which is why the test does so next.
    PressKey(w, Qt::Key_Escape);
    EXPECT_EQ(last, mrCancel);
    w->close();
    FlushDeletes();
    EXPECT_TRUE(w.isNull());

    // A help context reaches the help hook.
    MessageDlg2(QStringLiteral("?"), mtInformation, mbOK | mbHelp, {}, false, QString(), 77);
    CurrentMessageWindow()->findChild<QPushButton*>(QStringLiteral("Help"))->click();
    EXPECT_EQ(helpContext, 77);
    // Help leaves the window open, so it remains current; TearDown closes it.
    EXPECT_NE(CurrentMessageWindow(), nullptr);
}

TEST_F(MessageDlgTest, ClosingUnregistersThatWindow) {
    MessageDlg2(QStringLiteral("A"), mtWarning, mbOK);
    QPointer<QDialog> a = CurrentMessageWindow();
    MessageDlg2(QStringLiteral("B"), mtWarning, mbOK);
    QPointer<QDialog> b = CurrentMessageWindow();
    ASSERT_TRUE(a && b && a != b);
    // The newest window is current and the one opened before it is previous: B, then A.
    EXPECT_EQ(PreviousMessageWindow(), a.data());

    // Closing the older window leaves the newer one registered and current.
    a->close();
    FlushDeletes();
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(CurrentMessageWindow(), b.data());
    // Only B is left, so there is no previous window. Closing A must remove A's own entry and not
    // simply the newest one.
    EXPECT_EQ(PreviousMessageWindow(), nullptr);
    EXPECT_TRUE(TopFormsContain(b));
    EXPECT_EQ(MessageWindowsInTopForms(), 1);

    // Closing the current one makes the previous current again.
    MessageDlg2(QStringLiteral("C"), mtWarning, mbOK);
    QPointer<QDialog> c = CurrentMessageWindow();
    // B and C are open at this point. Closing C through its button must bring B back as current.
    c->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    FlushDeletes();
    EXPECT_EQ(CurrentMessageWindow(), b.data());
    EXPECT_TRUE(TopFormsContain(b));
    EXPECT_FALSE(TopFormsContain(c));
    b->close();
    FlushDeletes();
    EXPECT_EQ(MessageWindowsInTopForms(), 0);
}

TEST_F(MessageDlgTest, WindowPrompterAsksModally) {
    TWindowPrompter prompter;
    // Clicks No although the default passed to Ask is mrYes, so the result can only come from the
    // button.
    WhenModal([](TMessageForm* f) { f->Button(mbNo)->click(); });
    EXPECT_EQ(prompter.Ask(QStringLiteral("Выйти?"), mtConfirmation, mbYes | mbNo, mrYes), mrNo);
    // Returns without waiting, unlike Ask, and leaves its window open for the checks below.
    prompter.Tell(QStringLiteral("Готово"), mtInformation);
    ASSERT_NE(CurrentMessageWindow(), nullptr);
    EXPECT_FALSE(CurrentMessageWindow()->isModal());
    EXPECT_EQ(CurrentMessageWindow()->windowTitle(), QStringLiteral("Информация"));
}

}  // namespace
