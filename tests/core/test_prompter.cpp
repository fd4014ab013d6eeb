// The prompter and progress seams: the headless versions answer with the
// default, never cancel, and write a log line.

#include "core/mn_Config.h"
#include "core/mn_Prompter.h"
#include "rv_test.h"

namespace {

// Checks the calls through which the program asks questions, tells messages and shows progress
// when there is no window. The headless versions answer at once and write to the program log in
// the test's work folder, so most tests make the calls first and then search the log text. One
// test puts its own prompter in place and takes it out again.
class PrompterTest : public WorkDirTest {
protected:
    QString ProgramLog() { return QString::fromUtf8(ReadFileBytes(Path(QStringLiteral("Log/Ravovazid.log")))); }
};

TEST(PrompterButtons, ResultsAndNames) {
    const struct {
        unsigned bit;
        int result;
        const char* name;
    } cases[] = {
        {mbYes, 6, "Yes"},        {mbNo, 7, "No"},           {mbOK, 1, "OK"},         {mbCancel, 2, "Cancel"},
        {mbAbort, 3, "Abort"},    {mbRetry, 4, "Retry"},     {mbIgnore, 5, "Ignore"}, {mbAll, 12, "All"},
        {mbNoToAll, 13, "NoToAll"}, {mbYesToAll, 14, "YesToAll"}, {mbHelp, 0, "Help"}, {mbClose, 8, "Close"},
        {mbYes | mbNo, 0, ""},    {1u << 12, 0, ""},
    };
    for (const auto& c : cases) {
        // A result of 0 does not by itself mean an unknown button: mbHelp gives 0 but has a name.
        // Combined bits and a bit outside the set give 0 and an empty name.
        EXPECT_EQ(MsgButtonResult(c.bit), c.result) << c.bit;
        EXPECT_STREQ(MsgButtonName(c.bit), c.name);
    }
}

TEST_F(PrompterTest, HeadlessAnswersWithTheDefaultAndLogs) {
    EXPECT_EQ(Prompter().Ask(QStringLiteral("Удалить сервис?\r\nДа или нет"), mtConfirmation, mbYes | mbNo, mrNo,
                             QStringLiteral("Random")),
              mrNo);
    EXPECT_EQ(Prompter().Ask(QStringLiteral("Продолжить?"), mtWarning, mbOK | mbCancel, mrOk), mrOk);
    Prompter().Tell(QStringLiteral("Готово"), mtInformation);
    const QString log = ProgramLog();
    // The line break in the question becomes " | ", which keeps the entry on one line. The title
    // comes before the question and is left out when there is none, as in the next check.
    EXPECT_TRUE(log.contains(QStringLiteral("Prompter: Random: Удалить сервис? | Да или нет [Yes,No] kind 3 -> No (default)")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Prompter: Продолжить? [OK,Cancel] kind 0 -> OK (default)")));
    // Tell expects no answer, so its entry has neither a button list nor an arrow.
    EXPECT_TRUE(log.contains(QStringLiteral("Prompter: Готово kind 2")));
}

TEST_F(PrompterTest, InstalledPrompterIsUsedUntilRemoved) {
    struct Fixed : TPrompter {
        // Retry differs from the default passed below, Cancel, so the result shows which prompter
        // answered.
        int Ask(const QString&, int, unsigned, int, const QString&) override { return mrRetry; }
        void Tell(const QString&, int, const QString&) override { ++told; }
        int told = 0;
    } fixed;
    SetPrompter(&fixed);
    EXPECT_EQ(Prompter().Ask(QStringLiteral("?"), mtError, mbRetry | mbCancel, mrCancel), mrRetry);
    Prompter().Tell(QStringLiteral("!"), mtError);
    EXPECT_EQ(fixed.told, 1);
    // The prompter is a local variable, so it has to be taken out before the test returns, or
    // later calls would reach a destroyed object.
    SetPrompter(nullptr);
    EXPECT_EQ(Prompter().Ask(QStringLiteral("?"), mtError, mbRetry | mbCancel, mrCancel), mrCancel);
}

TEST_F(PrompterTest, HeadlessProgressLogsAndNeverCancels) {
    auto view = ProgressFactory().CreateProgress(TProgressKind::Steps);
    auto* headless = dynamic_cast<THeadlessProgressView*>(view.get());
    // Stops the test here if the cast failed, since the pointer is used below to read the message.
    ASSERT_NE(headless, nullptr);
    view->SetCaption(QStringLiteral("Импорт"));
    view->ShowAtUserPos();
    view->SetMessage(QStringLiteral("EURUSD"));
    view->SetPosition(view->Position() + 1);
    EXPECT_EQ(view->Position(), 1);
    EXPECT_EQ(headless->Message(), QStringLiteral("EURUSD"));
    EXPECT_FALSE(view->CancelByUser());
    view->Close();
    const QString log = ProgramLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Progress: Импорт started")));
    EXPECT_TRUE(log.contains(QStringLiteral("Progress: Импорт ended")));
    EXPECT_FALSE(log.contains(QStringLiteral("EURUSD")));  // step lines only in maximum log mode
}

}  // namespace
