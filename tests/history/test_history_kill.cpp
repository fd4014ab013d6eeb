// A child storing bars is killed with SIGKILL at random moments, many times.
// Every reopening must find the files sound and every bar of the last
// completed save pass unchanged.

#include "kill_child_bars.h"
#include "support_history.h"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class KillTest : public WorkDirTest {};

// Starts the child and returns the bar count of its last completed pass
// seen before the kill.
long long RunAndKill(const QString& dir, long long first, long long perPass, int killAfterMs) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const QByteArray d = dir.toLocal8Bit();
    const std::string a1 = std::to_string(first), a2 = std::to_string(perPass);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(RV_KILL_CHILD, RV_KILL_CHILD, d.constData(), a1.c_str(), a2.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The kill moment is real time on purpose: it must fall anywhere inside
    // the child's work, which runs at the machine's own speed.
    ::usleep(useconds_t(killAfterMs) * 1000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(fds[0]);
    long long done = first;
    size_t pos = 0;
    while (true) {
        const size_t nl = out.find('\n', pos);
        if (nl == std::string::npos) break;
        done = std::stoll(out.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return done;
}

}  // namespace

TEST_F(KillTest, EverySavedBarSurvivesKillNine) {
    const QString dir = WorkDir();
    ResetSymbolTables();
    AddKillChildSymbols();
    std::mt19937 rng(20201);
    std::uniform_int_distribution<int> delay(5, 120);
    long long confirmed = 0;
    int passesSeen = 0;
    for (int run = 0; run < 40; ++run) {
        const long long perPass = 97 + run * 13 % 500;
        const long long done = RunAndKill(dir, confirmed, perPass, delay(rng));
        ASSERT_GE(done, confirmed);
        if (done > confirmed) ++passesSeen;
        confirmed = done;

        TestOwner owner;
        {
            TQBase base(QBaseDefaultFile(), &owner);
            ASSERT_TRUE(base.Started()) << "run " << run << ": " << owner.errors.join('\n').toStdString();
            for (long long i = 0; i < confirmed; ++i) {
                for (int s = 1; s <= kKillChildSymbols; ++s) {
                    PldDay day = nullptr;
                    const double t = KillChildTime(i);
                    const double dayStart = std::floor(t - 1e-9);
                    ASSERT_TRUE(base.FindDay(s, dayStart + 0.5, false, day, true, true)) << "run " << run << " bar " << i;
                    const int slot = int(std::llround((t - dayStart) * 1440)) - 1;
                    const RBar& b = day->Data->m1()[slot];
                    const KillBar want = KillChildBar(s, i);
                    ASSERT_TRUE(b.O == want.O && b.H == want.H && b.L == want.L && b.C == want.C) << "run " << run << " bar " << i << " symbol " << s;
                }
            }
            EXPECT_TRUE(owner.errors.isEmpty()) << owner.errors.join('\n').toStdString();
        }
        ExpectSound(QBaseDefaultFile());
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(passesSeen, 5);
    std::printf("kill test: %lld bars of %d symbols confirmed over %d runs with new passes\n", confirmed, kKillChildSymbols, passesSeen);
}
