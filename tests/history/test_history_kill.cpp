// A child storing bars is killed with SIGKILL at random moments, many times.
// Every reopening must find the files sound and every bar of the last
// completed save pass unchanged.

#include "kill_child_bars.h"
#include "support_history.h"

#include <QDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class KillTest : public WorkDirTest {};

// Runs the child with the given arguments, kills it after `killAfterMs` (or,
// with `untilLines`, as soon as it has written that many lines, at the latest
// after `killAfterMs`) and returns the lines it wrote.
std::vector<long long> RunChildAndKill(const QString& dir, const std::string& a1, const std::string& a2, int killAfterMs,
                                       size_t untilLines = 0) {
    std::vector<long long> lines;
    int fds[2];
    if (::pipe(fds) != 0) return lines;
    const QByteArray d = dir.toLocal8Bit();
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
    std::string out;
    char buf[4096];
    ssize_t n;
    if (untilLines > 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfterMs);
        while (size_t(std::count(out.begin(), out.end(), '\n')) < untilLines) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) continue;
            if ((n = ::read(fds[0], buf, sizeof buf)) <= 0) break;
            out.append(buf, size_t(n));
        }
    } else {
        ::usleep(useconds_t(killAfterMs) * 1000);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(fds[0]);
    size_t pos = 0;
    while (true) {
        const size_t nl = out.find('\n', pos);
        if (nl == std::string::npos) break;
        lines.push_back(std::stoll(out.substr(pos, nl - pos)));
        pos = nl + 1;
    }
    return lines;
}

// The aggregation rule of derived bars, one bar at a time.
void Fold(RBar& acc, const RBar& b) {
    if (b.O == 0) return;
    if (acc.O == 0) {
        acc = b;
        return;
    }
    acc.H = std::max(acc.H, b.H);
    acc.L = std::min(acc.L, b.L);
    acc.C = b.C;
}

// Whether the five-minute, hour and daily bars of a block follow from its
// minute bars.
bool DerivedBarsFollow(const RBar* bars, const RdbDay& header) {
    auto same = [](const RBar& want, const RBar& got) {
        return want.O == 0 ? got.O == 0 : (want.O == got.O && want.H == got.H && want.L == got.L && want.C == got.C);
    };
    for (int level = 0; level < 3; ++level) {
        const int count = level == 0 ? 288 : level == 1 ? 24 : 1;
        const int width = level == 0 ? 5 : level == 1 ? 12 : 24;
        const RBar* src = level == 0 ? bars : bars + (level == 1 ? kM5Offset : kMHOffset);
        for (int j = 0; j < count; ++j) {
            RBar acc;
            for (int i = j * width; i < (j + 1) * width; ++i) Fold(acc, src[i]);
            const RBar got = level == 2 ? RBar{header.O, header.H, header.L, header.C} : bars[(level == 0 ? kM5Offset : kMHOffset) + j];
            if (!same(acc, got)) return false;
        }
    }
    return true;
}

// Starts the bar-storing child and returns the bar count of its last
// completed pass seen before the kill.
long long RunAndKill(const QString& dir, long long first, long long perPass, int killAfterMs) {
    const auto lines = RunChildAndKill(dir, std::to_string(first), std::to_string(perPass), killAfterMs);
    return lines.empty() ? first : lines.back();
}

// The automatic import's files: one per symbol, each `kImportDays` days of
// minute bars from its own first day, so the stamp the child reports tells
// the file.
constexpr int kImportDays = 20;
double ImportFirstDay(int s) { return EncodeDate(2020, 2 * s, 3); }
QString ImportPrice(int s, int i, double add) { return QString::number(1.0 + double((s * 131 + i * 7) % 1000) / 1000.0 + add, 'f', 4); }

void WriteImportFiles(const QString& folder) {
    QDir().mkpath(folder);
    const char* names[kKillChildSymbols] = {"EURUSD", "GBPUSD", "USDJPY"};
    for (int s = 1; s <= kKillChildSymbols; ++s) {
        QByteArray text = "Date,Time,Open,High,Low,Close\r\n";
        for (int i = 0; i < kImportDays * 1440; ++i) {
            const TDateTimeParts p = DecodeDateTime(ImportFirstDay(s) + i / 1440);
            const int y = p.year, m = p.month, d = p.day;
            const int hm = 1 + i % 1440;  // 00:01 .. 24:00 as the next day's 00:00
            const int day = hm == 1440 ? d + 1 : d;
            text += QStringLiteral("%1/%2/%3,%4%5,%6,%7,%8,%9\r\n")
                        .arg(m, 2, 10, QLatin1Char('0'))
                        .arg(day, 2, 10, QLatin1Char('0'))
                        .arg(y)
                        .arg(hm % 1440 / 60, 2, 10, QLatin1Char('0'))
                        .arg(hm % 60, 2, 10, QLatin1Char('0'))
                        .arg(ImportPrice(s, i, 0), ImportPrice(s, i, 0.01), ImportPrice(s, i, -0.01), ImportPrice(s, i, 0.005))
                        .toLatin1();
        }
        WriteFileBytes(folder + QStringLiteral("/%1-1.txt").arg(QLatin1String(names[s - 1])), text);
    }
}

}  // namespace

TEST_F(KillTest, EverySavedBarSurvivesKillNine) {
    const QString dir = WorkDir();
    ResetSymbolTables();
    AddKillChildSymbols();
    // The kill moments reach past the time the child needs for its first
    // pass here, which is much longer under the sanitizers.
    long long confirmed = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const auto firstPass = RunChildAndKill(dir, "0", "97", 60000, 1);
    ASSERT_FALSE(firstPass.empty());
    confirmed = firstPass.back();
    const int startup = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    std::mt19937 rng(20201);
    std::uniform_int_distribution<int> delay(5, 120 + startup);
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
            // The derived bars of every stored day follow its minute bars,
            // and the daily bar (from the index) follows the hour bars; a
            // day whose minutes are all confirmed has exactly the daily bar
            // of the bars the child stored.
            const long long lastDay = confirmed > 0 ? (confirmed - 1) / 1440 : -1;
            for (long long k = 0; k <= lastDay + 1; ++k) {
                for (int s = 1; s <= kKillChildSymbols; ++s) {
                    PldDay day = nullptr;
                    if (!base.FindDay(s, KillChildTime(k * 1440) - 1.0 / 1440 + 0.5, false, day, true, true)) {
                        ASSERT_GT(k, lastDay) << "run " << run << " day " << k;
                        continue;
                    }
                    const RBar* bars = day->Data->bars;
                    ASSERT_TRUE(DerivedBarsFollow(bars, day->Day)) << "run " << run << " day " << k << " symbol " << s;
                    if ((k + 1) * 1440 <= confirmed) {
                        RBar want;
                        for (long long i = k * 1440; i < (k + 1) * 1440; ++i) {
                            const KillBar b = KillChildBar(s, i);
                            Fold(want, RBar{b.O, b.H, b.L, b.C});
                        }
                        ASSERT_TRUE(want.O == day->Day.O && want.H == day->Day.H && want.L == day->Day.L && want.C == day->Day.C)
                            << "run " << run << " day " << k << " symbol " << s;
                    }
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

// The automatic import saves after every file: a kill at any moment keeps
// every file the service had finished with.
TEST_F(KillTest, AutoImportKeepsEveryFinishedFile) {
    const QString dir = WorkDir();
    ResetSymbolTables();
    AddKillChildSymbols();
    const QString folder = dir + QStringLiteral("/import");
    WriteImportFiles(folder);
    // One run to the end tells how long the three files take here; the kill
    // moments then spread over that time and a little beyond.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(RunChildAndKill(dir, "import", folder.toStdString(), 60000, kKillChildSymbols).size(), size_t(kKillChildSymbols));
    const int whole = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> delay(std::max(1, whole / 10), whole * 6 / 5 + 1);
    std::vector<std::vector<Bar4>> want(kKillChildSymbols + 1);
    for (int s = 1; s <= kKillChildSymbols; ++s)
        for (int i = 0; i < kImportDays * 1440; ++i)
            want[s].push_back(Bar4{ImportPrice(s, i, 0).toFloat(), ImportPrice(s, i, 0.01).toFloat(), ImportPrice(s, i, -0.01).toFloat(),
                                   ImportPrice(s, i, 0.005).toFloat()});
    int filesSeen = 0, runsCut = 0;
    for (int run = 0; run < 12; ++run) {
        QDir(QBaseFolder()).removeRecursively();
        const auto firsts = RunChildAndKill(dir, "import", folder.toStdString(), delay(rng));
        std::set<int> finished;
        for (long long minute : firsts)
            for (int s = 1; s <= kKillChildSymbols; ++s)
                if (minute == std::llround(ImportFirstDay(s) * 1440.0) + 1) finished.insert(s);
        ASSERT_EQ(finished.size(), firsts.size()) << "run " << run << ": " << ::testing::PrintToString(firsts);
        filesSeen += int(finished.size());
        runsCut += finished.size() < size_t(kKillChildSymbols);
        if (finished.empty()) continue;
        TestOwner owner;
        TQBase base(QBaseDefaultFile(), &owner);
        ASSERT_TRUE(base.Started()) << "run " << run << ": " << owner.errors.join('\n').toStdString();
        for (int s : finished) {
            for (int i = 0; i < kImportDays * 1440; ++i) {
                PldDay day = nullptr;
                ASSERT_TRUE(base.FindDay(s, ImportFirstDay(s) + i / 1440 + 0.5, false, day, true, true)) << "run " << run << " bar " << i;
                const RBar& b = day->Data->m1()[i % 1440];
                ASSERT_EQ((Bar4{b.O, b.H, b.L, b.C}), want[s][size_t(i)]) << "run " << run << " symbol " << s << " bar " << i;
            }
        }
    }
    // Both kinds of moment were hit: before the end of the files and after.
    EXPECT_GT(filesSeen, 0);
    EXPECT_GT(runsCut, 0);
    std::printf("auto-import kill test: %d finished files checked, %d runs cut before the last file\n", filesSeen, runsCut);
}
