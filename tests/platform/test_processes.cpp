// Finding and ending the program's own processes by executable and id.

#include "platform/pf_Processes.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(Processes, FindsAndEndsOnlyCopiesOfTheGivenExecutable) {
    const QString sleepExe = QStandardPaths::findExecutable("sleep");
    ASSERT_FALSE(sleepExe.isEmpty());
    QProcess a, b;
    a.start(sleepExe, {"30"});
    b.start(sleepExe, {"30"});
    // processId() is 0 until the process has started, so both waits come before the ids are read.
    ASSERT_TRUE(a.waitForStarted());
    ASSERT_TRUE(b.waitForStarted());
    const QList<pid_t> found = pf::ProcessesOfExecutable(sleepExe);
    EXPECT_TRUE(found.contains(pid_t(a.processId())));
    EXPECT_TRUE(found.contains(pid_t(b.processId())));
    // This test runs from that very executable, so its own id would match if the search did not
    // leave it out.
    EXPECT_FALSE(pf::ProcessesOfExecutable(pf::OwnExecutable()).contains(getpid())) << "never this process";

    // The result is the number of processes ended, here one.
    EXPECT_EQ(pf::EndProcesses({pid_t(a.processId())}), 1);
    EXPECT_TRUE(a.waitForFinished(5000));
    EXPECT_EQ(b.state(), QProcess::Running) << "only the named process is ended";
    b.kill();
    b.waitForFinished();
}
