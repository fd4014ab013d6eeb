// The desktop program as a user runs it: two copies, and a clean stop.

#include "rv_test.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace {

// Runs the built program as a child process and watches it from outside, through its log file,
// exit code and standard error. Each test gets its own working and runtime folders, and SetUp
// writes the settings file before anything is launched. Copies started within one test share both
// folders, so they also write to the same log. The program runs in real time, so each wait has an
// upper limit.
class DesktopProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work_.isValid());
        ASSERT_TRUE(runtime_.isValid());
        // A user who has chosen the language already, with one Random source
        // (a new working directory would get the internet quote service,
        // which connects to the company's servers).
        WriteFileBytes(work_.path() + "/Ravovazid.ini",
                       "[Main]\nLang=0\nServiceID=1\n[Service_1]\nClass=TSrRND\nName=Random\nServiceType=Random\nAutoStart=1\n");
    }
    QProcessEnvironment env(const QString& answer = {}) const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("XDG_RUNTIME_DIR", runtime_.path());
        e.insert("XDG_CONFIG_HOME", runtime_.path() + "/config");
        if (!answer.isEmpty()) e.insert("RAVOVAZID_ANSWER", answer);
        return e;
    }
    void start(QProcess& p, const QString& answer = {}) const {
        p.setProcessEnvironment(env(answer));
        p.setProgram(QString(RV_BINARY_DIR) + "/ravovazid");
        p.setArguments({"/W:" + work_.path()});
        p.start();
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    QString log() const { return QString::fromUtf8(ReadFileBytes(work_.path() + "/Log/Ravovazid.log")); }
    // Waits (real time, bounded) until the program log holds the text.
    bool waitForLog(const QString& text, int ms = 20000) const {
        // The whole log is read again on each round, so text written before the call counts too.
        // The text waited for must therefore be one that only the expected event writes.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (log().contains(text)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    QTemporaryDir work_, runtime_;
};

}  // namespace

TEST_F(DesktopProcessTest, SecondCopyAnsweringNoRaisesTheFirstAndExits) {
    QProcess first;
    start(first);
    // The first copy must have finished loading before the second starts, otherwise the second
    // might not find it running.
    ASSERT_TRUE(waitForLog("Загрузка сервисов завершена")) << log().toStdString();

    QProcess second;
    start(second, "no");
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    // This line comes from the first copy, which may write it after the second has already exited,
    // so it is waited for and not read once.
    EXPECT_TRUE(waitForLog("Другая копия программы подняла это окно")) << log().toStdString();
    EXPECT_TRUE(log().contains("Ravovazid уже запущен")) << "the second copy asked the question";

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    // A process that SIGTERM simply kills reports CrashExit. NormalExit with code 0 shows that the
    // signal led to an orderly stop.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    const QString text = log();
    EXPECT_TRUE(text.contains("Остановка сервиса Random"));
    EXPECT_TRUE(text.contains("Освобождение списков"));
    EXPECT_FALSE(text.contains("ERROR")) << text.toStdString();
}

TEST_F(DesktopProcessTest, GlobalHotKeyWorksFromAnyApplicationOnX11) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb"), xdotool = QStandardPaths::findExecutable("xdotool");
    if (xvfb.isEmpty() || xdotool.isEmpty()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    int display = 90;
    while (display < 120 && QFile::exists(QString("/tmp/.X%1-lock").arg(display))) ++display;
    const QString name = QString(":%1").arg(display);
    QProcess x;
    x.start(xvfb, {name, "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    ASSERT_TRUE(x.waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    // A started Xvfb process does not accept clients yet. Its socket file appears once it listens,
    // and the program must not connect earlier.
    while (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display)) && t.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    QProcess program;
    QProcessEnvironment e = env();
    // Replaces the offscreen platform set by env(), which has no X server and so no key that could
    // be grabbed for all applications.
    e.insert("QT_QPA_PLATFORM", "xcb");
    e.insert("DISPLAY", name);
    program.setProcessEnvironment(e);
    program.start(QString(RV_BINARY_DIR) + "/ravovazid", {"/W:" + work_.path()});
    ASSERT_TRUE(program.waitForStarted(10000));
    EXPECT_TRUE(waitForLog("Загрузка сервисов завершена")) << log().toStdString();
    EXPECT_FALSE(log().contains("Глобальная горячая клавиша Ctrl+Alt+Q недоступна"));

    QProcess key;
    key.setProcessEnvironment(e);
    // The key goes to the X server as a whole and not to a window of the program, so only a global
    // grab can catch it.
    key.start(xdotool, {"key", "ctrl+alt+q"});
    ASSERT_TRUE(key.waitForFinished(10000));
    EXPECT_TRUE(waitForLog("Горячая клавиша Ctrl+Alt+Q")) << log().toStdString();

    ::kill(pid_t(program.processId()), SIGTERM);
    // An EXPECT, so that a program that hangs still lets the lines below stop the X server.
    EXPECT_TRUE(program.waitForFinished(20000));
    x.terminate();
    x.waitForFinished(5000);
}

// A settings file written by an earlier run, in a folder where nothing can be
// written now (a file-size limit of 0 holds for root too): the desktop
// program refuses to start instead of losing every later setting.
TEST_F(DesktopProcessTest, WriteCheckFailsOnTheSecondRunWhenNothingCanBeWritten) {
    WriteFileBytes(work_.path() + "/Ravovazid.ini", "[Main]\nLang=0\ninicheck=1\n");
    QProcess p;
    // The modifier runs in the child between fork and exec, so the limit leaves the test process
    // alone. SIGXFSZ is ignored because its default action would kill the program at its first
    // write; ignored, the write fails with an error the program can handle, and the setting
    // survives exec.
    p.setChildProcessModifier([] {
        struct rlimit none {0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    start(p, "yes");
    const bool ended = p.waitForFinished(20000);
    // A program that runs on against expectation is killed before the assertion leaves the test.
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the program refused to start";
    EXPECT_EQ(p.exitCode(), 1);
    // The log cannot be written under this limit, so the reason has to appear on standard error.
    EXPECT_TRUE(p.readAllStandardError().contains("Ravovazid.ini"));
}

