// The main window's update check: the Help menu's command runs a manual
// check whose failure is shown in a message window, and the main timer runs
// the automatic check five minutes after the start, silently. The update
// host is a loopback port nobody listens on.

#include "app/forms/mn_Main.h"
#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "core/sr_Rnd.h"
#include "core/forms/sr_RndForm.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "support_main_window.h"
#include "support/mn_UpdateCheck.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QTcpServer>
#include <QToolButton>
#include <optional>

namespace {

// The default prompter is enough here, because results are read from the log and from the message
// windows.
class MainWindowUpdates : public MainWindowFixture<> {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe closes when SetUp returns, which
        // leaves an address that refuses connections.
        ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        host_ = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        // Has to be stored before a test calls open(), since the update address is already fixed
        // when the window exists.
        MainIni().WriteString(QStringLiteral("Main"), QStringLiteral("UpdateHost"), host_);
    }
    void TearDown() override {
        window_.reset();
        // Message windows can outlive the main window and would be found by the next test. The
        // cast gives null for other widgets, and deleting null does nothing.
        for (QWidget* w : QApplication::topLevelWidgets()) delete qobject_cast<QDialog*>(w);
        MainWindowFixture::TearDown();
    }
    QString updateLog() const { return QString::fromUtf8(ReadFileBytes(Path(QStringLiteral("Log/Update.log")))); }
    QStringList checkWindows() const {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* m = qobject_cast<TMessageForm*>(w);
            // Hidden windows are left out, so a closed message that is not yet deleted does not
            // count as shown.
            if (!m || !m->isVisible() || m->windowTitle() != QStringLiteral("Проверка обновлений Ravovazid")) continue;
            for (QLabel* l : m->findChildren<QLabel*>())
                if (!l->text().isEmpty()) texts << l->text();
        }
        return texts;
    }

    QString host_;
};

}  // namespace

TEST_F(MainWindowUpdates, TheHelpMenuCommandRunsAManualCheckAndShowsItsFailure) {
    TfrmMain& w = open();
    ASSERT_EQ(w.cmdHelp->menu(), w.mnuHelp);
    ASSERT_NE(w.mnuCheckUpdates, nullptr);
    EXPECT_TRUE(w.mnuHelp->actions().contains(w.mnuCheckUpdates));
    EXPECT_EQ(w.mnuCheckUpdates->text(), QStringLiteral("Проверить наличие новой версии"));
    ASSERT_NE(w.httpCheckUpdates, nullptr);
    EXPECT_EQ(w.httpCheckUpdates->UpdateUrl(), QStringLiteral("https://") + host_ + QStringLiteral("/ravovazid/update"));
    w.mnuCheckUpdates->trigger();
    // The connection fails in real time, which the virtual clock does not drive, so the test has
    // to wait for the window.
    ASSERT_TRUE(WaitUntil([&] { return !checkWindows().isEmpty(); })) << updateLog().toStdString();
    EXPECT_TRUE(checkWindows().contains(QStringLiteral("Ошибка подключения к сайту, проверьте интернет соединение")));
    const QString log = updateLog();
    EXPECT_TRUE(log.contains(QStringLiteral("  Ravovazid: Проверка обновлений вручную\r\n")));
    // The text stops before the code itself, whose value the test leaves open.
    EXPECT_TRUE(log.contains(QStringLiteral("Ravovazid: Ошибка проверки обновлений: адрес https://%1/ravovazid/update недоступен, код: ").arg(host_)));
    // The next check closes the window of this one before it starts.
    w.mnuCheckUpdates->trigger();
    // Checked without waiting: the old window must be gone by the time trigger() returns, before
    // the new result can arrive.
    EXPECT_TRUE(checkWindows().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return checkWindows().size() == 1; }));
}

TEST_F(MainWindowUpdates, TheMainTimerChecksFiveMinutesAfterTheStartWithoutWindows) {
    open();
    (*clock_)->advance(1000);  // the first tick
    (*clock_)->advance(4 * 60 * 1000);
    // 1 second and 4 minutes make 241 seconds, still short of the 300 at which the first check is
    // due.
    EXPECT_FALSE(updateLog().contains(QStringLiteral("Автоматическая проверка обновлений")));
    (*clock_)->advance(2 * 60 * 1000);
    // Now at 361 seconds: the check has started, and the ticks after it have not started another.
    EXPECT_EQ(updateLog().count(QStringLiteral("Автоматическая проверка обновлений")), 1);
    // The failure has to arrive before the clock moves on, because the checks below count from a
    // finished, failed attempt.
    ASSERT_TRUE(WaitUntil([&] { return updateLog().contains(QStringLiteral("Ошибка проверки обновлений")); }));
    EXPECT_TRUE(checkWindows().isEmpty()) << "an automatic check shows nothing";
    // Failed: the next one an hour after this attempt, not before.
    (*clock_)->advance(50 * 60 * 1000);
    // The attempt was made at about 300 seconds, so the next is due near 3900; the clock now
    // stands at 3361.
    EXPECT_EQ(updateLog().count(QStringLiteral("Автоматическая проверка обновлений")), 1);
    (*clock_)->advance(15 * 60 * 1000);
    // Fifteen more minutes bring it to 4261 seconds, past the hour, and exactly one more check has
    // run.
    EXPECT_EQ(updateLog().count(QStringLiteral("Автоматическая проверка обновлений")), 2);
}

TEST_F(MainWindowUpdates, AutomaticChecksCanBeSwitchedOff) {
    open();
    // Changed before the clock first moves, so no tick has seen the option switched on.
    Config.ConfAutoCheckUpdates = false;
    (*clock_)->advance(int64_t(3) * 3600 * 1000);
    // Three hours cover both the first check after five minutes and several hourly repeats.
    EXPECT_FALSE(updateLog().contains(QStringLiteral("Автоматическая проверка обновлений")));
}
