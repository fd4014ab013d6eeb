// The process launcher: argument vectors reach the program untouched, runs
// report how they ended, and End() refuses processes the launcher did not
// start.
#include "platform/pf_Launcher.h"
#include "platform/pf_VirtualClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Turns the callback-based Run into a blocking call by spinning the Qt event loop until the
// callback sets done. The default timeoutMs of 0 is what the tests pass when they set no limit of
// their own.
pf::LaunchResult RunAndWait(const QString& program, const QStringList& args, int timeoutMs = 0) {
    pf::LaunchResult got;
    bool done = false;
    pf::CurrentLauncher().Run(program, args, {}, timeoutMs, [&](const pf::LaunchResult& r) {
        got = r;
        done = true;
    });
    // Real time, not the virtual clock. Each wait for events is capped at 50 ms so that the
    // deadline is checked again even when nothing arrives.
    QDeadlineTimer deadline(20000);
    while (!done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(done);
    return got;
}

TEST(Launcher, RunPassesArgumentsVerbatimAndReportsTheExit) {
    // A shell would expand these; the launcher must hand them over as they are.
    const QStringList args = {QStringLiteral("-c"), QStringLiteral("printf '%s|' \"$@\"; exit 3"), QStringLiteral("x"),
                              QStringLiteral("$HOME"), QStringLiteral("a b;c"), QStringLiteral("*")};
    // With sh -c the first argument after the script becomes $0, so "x" is not printed. "$@" then
    // holds the three remaining arguments and printf ends each with a bar.
    const pf::LaunchResult r = RunAndWait(QStringLiteral("/bin/sh"), args);
    EXPECT_TRUE(r.Started);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 3);
    // The program started and kept its time, so the non-zero exit code alone makes the result not
    // Ok.
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Out, QByteArray("$HOME|a b;c|*|"));
}

TEST(Launcher, MissingProgramIsReportedNotStarted) {
    const pf::LaunchResult r = RunAndWait(QStringLiteral("/nonexistent/program"), {});
    EXPECT_FALSE(r.Started);
    EXPECT_FALSE(r.Error.isEmpty());
}

TEST(Launcher, RunPastItsTimeLimitIsKilled) {
    // Installed before Run so that the 5000 ms limit is counted on this clock and the test need
    // not wait in real time.
    pf::ScopedVirtualClock clock;
    bool done = false;
    pf::LaunchResult got;
    pf::CurrentLauncher().Run(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, {}, 5000,
                              [&](const pf::LaunchResult& r) {
                                  got = r;
                                  done = true;
                              });
    // 4999 ms is one short of the limit. The next single millisecond reaches 5000, and the
    // callback has to arrive inside that advance, because no event loop runs in between.
    clock->advance(4999);
    EXPECT_FALSE(done);
    clock->advance(1);
    ASSERT_TRUE(done);
    EXPECT_TRUE(got.TimedOut);
    EXPECT_FALSE(got.Ok());
}

TEST(Launcher, EndsOnlyWhatItStarted) {
    QString error;
    const qint64 pid = pf::CurrentLauncher().Start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, QString(), {}, &error);
    ASSERT_GT(pid, 0) << error.toStdString();
    EXPECT_TRUE(pf::CurrentLauncher().IsRunning(pid));
    // Not started by the launcher: the test's own parent and itself.
    EXPECT_FALSE(pf::CurrentLauncher().End(getppid()));
    EXPECT_FALSE(pf::CurrentLauncher().End(getpid()));
    EXPECT_TRUE(pf::CurrentLauncher().End(pid));
    // Checked with no event processing after End, so the process must already count as gone when
    // End returns.
    EXPECT_FALSE(pf::CurrentLauncher().IsRunning(pid));
    // Once ended, the id is forgotten.
    EXPECT_FALSE(pf::CurrentLauncher().End(pid));
}

TEST(Launcher, StartOfMissingProgramGivesNoId) {
    QString error;
    EXPECT_EQ(pf::CurrentLauncher().Start(QStringLiteral("/nonexistent/program"), {}, QString(), {}, &error), 0);
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
