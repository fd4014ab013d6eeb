// The history download service: names from the server, the wanted-file
// queue and its choice of the next file in virtual time, and downloads from
// a real nginx over TLS (fixture archives made with 7z), hostile answers
// included.

#include "../core/test_sr_support.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseObject.h"
#include "sources/sr_HistArchive.h"
#include "sources/sr_HistNames.h"
#include "sources/sr_HistoryServer.h"
#include "sources/sr_NetClientFX.h"
#include "platform/pf_DesktopAutomation.h"
#include "support_history_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Each body stands for the whole text of last.txt. An accepted name comes back without its line
// ending, and the open form "040326-1900-" keeps its trailing dash.
TEST(HistNames, ServerNamesAreDataNotPaths) {
    struct Case {
        const char* body;
        bool ok;
        const char* name;
    } cases[] = {
        {"040326\r\n", true, "040326"},
        {"040326-0600-1000\n", true, "040326-0600-1000"},
        {"040326-1900-\n", true, "040326-1900-"},
        {"../../etc/passwd\n", false, ""},
        {"040326/../../x\n", false, ""},
        {"/etc/040326\n", false, ""},
        {"040326-0600-1000-1\n", false, ""},
        {"04032\n", false, ""},
        {"\n\n\n\n", false, ""},
        {"123456-9999-9999\n", false, ""},   // no such date or time
        {"040326-0700-1000\n", false, ""},   // not a part boundary
        {"\xd9\xa0\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\n", false, ""},  // other scripts' digits
        {"040326-0600-10000000000000000000000000000000000000000000000000000000000000000", false, ""},  // too long
    };
    for (const Case& c : cases) {
        QString name;
        EXPECT_EQ(ParseLastTxt(QByteArray(c.body), name), c.ok) << c.body;
        // The name is compared only for accepted bodies, so the test makes no demand on what a
        // refusal leaves in it.
        if (c.ok) {
            EXPECT_EQ(name, QString::fromLatin1(c.name));
        }
    }
}

TEST(HistNames, FileNamesAndTheirDayParts) {
    // The day 5 March 2024 is written ddmmyy as 050324 under a year/month folder. The kind picks
    // the extension: .7z for text, .xpo for trade data.
    const int day = int(DaysFromCivil(2024, 3, 5));
    EXPECT_EQ(DailyFileName(day, hkText), QStringLiteral("2024/03/050324.7z"));
    EXPECT_EQ(DailyFileName(day, hkTrade), QStringLiteral("2024/03/050324.xpo"));
    struct Case {
        const char* name;
        int part;
        // The end is in minutes after midnight: 0600 is 360, 1030 is 630, 2130 is 1290. A bare
        // date is part 8 and ends at 1440, while the open "1900-" ends where it starts, at 1140,
        // and does not count as a boundary.
        int endMinutes;
        bool boundary;
    } cases[] = {
        {"050324", 8, 1440, true},         {"050324-0000-0600", 1, 360, true}, {"050324-0600-1900", 2, 1140, true},
        {"050324-0600-1030", 2, 630, false}, {"050324-1900-2130", 4, 1290, false}, {"050324-1900-", 4, 1140, false},
    };
    for (const Case& c : cases) {
        RHistFilePart p;
        // A name that fails to decode ends the test here, since the checks below would otherwise
        // read a part that was not filled in.
        ASSERT_TRUE(DecodeHistBaseName(QString::fromLatin1(c.name), p)) << c.name;
        EXPECT_EQ(p.DayNumber, day);
        EXPECT_EQ(p.Part, c.part) << c.name;
        // Times are day numbers with a fraction, so 10:30 is day + 630/1440 = day + 0.4375. The
        // tolerance of 1e-9 day is under a tenth of a millisecond.
        EXPECT_NEAR(p.EndTime, day + c.endMinutes / 1440.0, 1e-9) << c.name;
        EXPECT_EQ(p.OnBoundary, c.boundary) << c.name;
    }
}

TEST(HistNames, FormChecks) {
    // Six signature bytes followed by five others: the check looks at the start of the data and
    // accepts whatever follows.
    EXPECT_TRUE(Has7zSignature(QByteArray("7z\xBC\xAF\x27\x1C rest", 11)));
    EXPECT_FALSE(Has7zSignature(QByteArray("<html>")));
    // The length is given because the literal starts with a zero byte; without it QByteArray would
    // stop there and the trailer would be empty.
    const QByteArray trailer("\x00\x30\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);
    EXPECT_TRUE(HasXpoTrailer(QByteArray("data") + trailer));
    // The trailer alone, with no data before it, is the shortest accepted file at 14 bytes.
    // Dropping its first byte leaves 13 matching bytes, which must be refused.
    EXPECT_TRUE(HasXpoTrailer(trailer));
    EXPECT_FALSE(HasXpoTrailer(trailer.mid(1)));
}

// ---- Archives ----

class HistArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running, so machines without the
        // tools report a skip and not a failure.
        if (!HistoryToolsPresent()) GTEST_SKIP() << "7z, zip, openssl or nginx missing";
    }
    // The fixture object is new for each test, so every test gets its own empty folder, and the
    // folder is removed along with it.
    QTemporaryDir dir;
    QString P(const QString& rel) const { return dir.path() + QLatin1Char('/') + rel; }
    // 7z runs inside cwd so that members are stored under the relative names given in args. The
    // archive path therefore has to be absolute, which P() provides.
    bool make(const QString& archive, const QStringList& args, const QString& cwd) {
        QDir().mkpath(cwd);
        return RunTool(QStringLiteral("7z"), QStringList{QStringLiteral("a"), archive} + args, cwd);
    }
    // Creates the parent folders first. A failed open returns from this helper alone and the test
    // goes on, though already marked as failed. The file is closed on return, so 7z can read all
    // of it at once.
    void write(const QString& rel, const QByteArray& data) {
        QDir().mkpath(QFileInfo(P(rel)).absolutePath());
        QFile f(P(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
};

TEST_F(HistArchiveTest, OnlyTheExpectedRegularMemberUnderTheCapIsExtracted) {
    write(QStringLiteral("src/050324.txt"), "S,EURUSD\n");
    ASSERT_TRUE(make(P(QStringLiteral("good.7z")), {QStringLiteral("050324.txt")}, P(QStringLiteral("src"))));
    // The cap is 1 MB (1 << 20 bytes). The "out" folder does not exist yet, so the extraction has
    // to create it. The 9 bytes expected below are "S,EURUSD" and its line feed.
    THistExtractResult r = ExtractArchiveMember(P(QStringLiteral("good.7z")), QStringLiteral("050324.txt"), P(QStringLiteral("out/050324.txt")), 1 << 20);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Size, 9);

    // A member that climbs out of the folder is never the expected one.
    write(QStringLiteral("deep/a/050324.txt"), "x");
    // Run from "deep", 7z stores the member as a/050324.txt. The file name matches the wanted one
    // but the folder before it does not, and the comparison must be on the full member name.
    ASSERT_TRUE(RunTool(QStringLiteral("7z"), {QStringLiteral("a"), P(QStringLiteral("climb.7z")), QStringLiteral("a/050324.txt")},
                        P(QStringLiteral("deep"))));
    r = ExtractArchiveMember(P(QStringLiteral("climb.7z")), QStringLiteral("050324.txt"), P(QStringLiteral("out2/050324.txt")), 1 << 20);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("out2/050324.txt"))));
    // Here the archive is good and the requested name is the bad part: a name with "../" in it is
    // refused as well.
    EXPECT_FALSE(ExtractArchiveMember(P(QStringLiteral("good.7z")), QStringLiteral("../050324.txt"), P(QStringLiteral("o/x")), 1 << 20).Ok);

    // A symbolic link under the expected name.
    QDir().mkpath(P(QStringLiteral("ln")));
    QFile::link(QStringLiteral("/etc/passwd"), P(QStringLiteral("ln/050324.txt")));
    // -snl makes 7z store the link itself. Without it the target's contents would be packed as a
    // regular file and the case would test nothing about links.
    ASSERT_TRUE(RunTool(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-snl"), P(QStringLiteral("link.7z")), QStringLiteral("050324.txt")},
                        P(QStringLiteral("ln"))));
    r = ExtractArchiveMember(P(QStringLiteral("link.7z")), QStringLiteral("050324.txt"), P(QStringLiteral("out3/050324.txt")), 1 << 20);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("out3/050324.txt"))));

    // A bomb: 64 MB of zeros against a 1 MB cap; nothing is left behind.
    write(QStringLiteral("bomb/050324.txt"), QByteArray(64 << 20, '0'));
    ASSERT_TRUE(make(P(QStringLiteral("bomb.7z")), {QStringLiteral("050324.txt")}, P(QStringLiteral("bomb"))));
    r = ExtractArchiveMember(P(QStringLiteral("bomb.7z")), QStringLiteral("050324.txt"), P(QStringLiteral("out4/050324.txt")), 1 << 20);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("out4/050324.txt"))));
    // Hidden files are listed too, so a partly written temporary file with a leading dot would
    // also be noticed. A missing folder gives an empty list and passes.
    EXPECT_TRUE(QDir(P(QStringLiteral("out4"))).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A truncated archive whose first bytes are right.
    QFile g(P(QStringLiteral("bomb.7z")));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    // A 7z archive keeps its member directory at the end, so the first half has the right
    // signature but no usable directory.
    write(QStringLiteral("cut.7z"), g.read(g.size() / 2));
    // The cap is raised to 128 MB, above the 64 MB member, so that the size limit cannot be what
    // refuses the file; the damage has to be.
    r = ExtractArchiveMember(P(QStringLiteral("cut.7z")), QStringLiteral("050324.txt"), P(QStringLiteral("out5/050324.txt")), 128 << 20);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("out5/050324.txt"))));
}

// ---- The service ----

// Bars of a fixture day in the program's own text format.
QByteArray DayText(int day, int symbolsFrom, int minutes, float base) {
    // The L line names both symbols even when symbolsFrom leaves the first one without bars.
    QByteArray t = "L,EURUSD,GBPUSD\n";
    const char* names[] = {"EURUSD", "GBPUSD"};
    // symbolsFrom 0 writes both symbols and 1 writes GBPUSD alone. Each symbol section repeats the
    // day number before its bars.
    for (int s = symbolsFrom; s < 2; ++s) {
        t += "S," + QByteArray(names[s]) + "\nD," + QByteArray::number(day) + "\n";
        // Minutes count from 1, so a full day is 1 to 1440; Close() subtracts 1 to get the index
        // of the stored bar.
        for (int m = 1; m <= minutes; ++m) {
            // With base 1.1, the EURUSD bar of minute 60 opens at 1.1 + 0.006 = 1.10600, with high
            // 1.10620, low 1.10580 and close 1.10610. GBPUSD lies a whole unit higher, so swapped
            // symbols or minutes show up in the prices.
            const float o = base + s + m * 0.0001f;
            t += QByteArray::number(m) + "," + QByteArray::number(o, 'f', 5) + "," + QByteArray::number(o + 0.0002f, 'f', 5) + "," +
                 QByteArray::number(o - 0.0002f, 'f', 5) + "," + QByteArray::number(o + 0.0001f, 'f', 5) + "\n";
        }
    }
    return t;
}

// Base for the service tests. It fixes the virtual clock, keeps pointers to the service and the
// database that a test makes, and leaves starting the service to the test, so that dates and
// settings can be put in place first.
class HistoryServerTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // At 10:00 on 4 March 2026 the last complete day is 3 March. The file names expected
        // throughout these tests follow from this moment.
        Clock().setDateTime(EncodeDateTime(2026, 3, 4, 10, 0, 0));
        src_ = Make<TestSource>(QStringLiteral("KV-Server"));
        InternetQuoteService = src_;
    }
    void TearDown() override {
        // The fixture does not delete the service; it forgets it and clears the registered
        // downloader before the base class takes the rest apart, so neither is used to reach the
        // service afterwards.
        svc_ = nullptr;
        SetHistoryDownloader(nullptr);
        ServiceTest::TearDown();
    }
    // The callback writes the service's own ini section while the service is being made. Start is
    // not called here. Only the latest service is remembered in svc_, which is the one Run() and
    // Names() look at.
    TsrHistoryServer* MakeService(const std::function<void(TKVIniFile&, const QString&)>& settings = {}) {
        svc_ = Make<TsrHistoryServer>(QStringLiteral("VA-Roruriz"), settings);
        svc_->ClassName = QStringLiteral("TsrHistoryServer");  // as the registry names it
        return svc_;
    }
    // The database is started at once because imports need it running. Tests that look at the
    // queue alone do without it.
    TSrQBase* MakeBase() {
        hd_ = Make<TSrQBase>(QStringLiteral("History Database"));
        hd_->Start();
        return hd_;
    }
    // Runs network events until `done`; virtual time moves on by a second
    // only while no request or extraction is in flight, so a slow machine
    // never turns real waiting into virtual time-outs.
    bool Run(const std::function<bool()>& done, int realMs = 60000) {
        // This deadline is in real time and only guards against a hang; the service's own timers
        // follow the virtual clock.
        QDeadlineTimer deadline(realMs);
        // The condition is tested before the deadline, so a result that arrives in the last round
        // still counts as success.
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // While something is in flight only real time passes, with a short sleep to avoid a
            // busy loop. As a result a virtual time-out cannot fire inside Run() during a
            // download, and a test that wants one must advance the clock itself.
            if (svc_ && (svc_->Downloading || svc_->Extracting)) QThread::msleep(2);
            else Clock().advance(1000);
        }
        return true;
    }
    // Gives the queue in its own order as "file #Mode", so one comparison covers order, names and
    // priority. It needs a service from MakeService.
    QStringList Names() const {
        QStringList n;
        for (const TFileGet& e : svc_->List) n << e.FileName + QLatin1Char(' ') + HistModeText(e.MakeListMode);
        return n;
    }
    TestSource* src_ = nullptr;
    TsrHistoryServer* svc_ = nullptr;
    TSrQBase* hd_ = nullptr;
};

TEST_F(HistoryServerTest, StartQueuesTheMissingDaysAndLastTxtOnce) {
    TsrHistoryServer* s = MakeService([](TKVIniFile& ini, const QString& sec) {
        ini.WriteBool(sec, QStringLiteral("HistText"), true);
        // A loopback port where the fixtures start no server, so a test of the queue contacts no
        // outside host and its downloads bring in no data.
        ini.WriteString(sec, QStringLiteral("HistHost"), QStringLiteral("127.0.0.1:9"));
    });
    // The history ends at the start of 1 March and the clock stands at 4 March, so days 1, 2 and 3
    // are missing in full. The current day is not requested as a daily file; last.txt tells which
    // part of it exists.
    s->SetHistDT(hkText, EncodeDateTime(2026, 3, 1, 0, 0, 0));
    s->Start();
    ASSERT_TRUE(s->Started());
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("2026/03/010326.7z #Normal"), QStringLiteral("2026/03/020326.7z #Normal"),
                                    QStringLiteral("2026/03/030326.7z #Normal"), QStringLiteral("today/last.txt #Normal")}));
    // Asking again adds nothing; a block request for a queued day promotes it.
    s->DownloadTXT();
    EXPECT_EQ(s->List.size(), 4u);
    // A block is a day counted from kBlockDayBase to fit 16 bits, a part number and an end time.
    // Part 8 of 2 March is the whole day, which is already queued. Part 2 starts at 06:00 and ends
    // here at 09:30, giving today/040326-0600-0930.
    std::vector<RBlock> blocks{{uint16_t(DaysFromCivil(2026, 3, 2) - kBlockDayBase), 8, 0},
                               {uint16_t(DaysFromCivil(2026, 3, 4) - kBlockDayBase), 2, EncodeDateTime(2026, 3, 4, 9, 30, 0)}};
    s->RequestBlocks(blocks);
    EXPECT_TRUE(Names().contains(QStringLiteral("2026/03/020326.7z #Block")));
    EXPECT_TRUE(Names().contains(QStringLiteral("today/040326-0600-0930.7z #Block")));
    // Four entries plus one: the promoted day kept its entry and changed its mode, and only the
    // block of the current day was added.
    EXPECT_EQ(s->List.size(), 5u);
    // The chart never asks for a day that is not complete yet.
    s->RequestChartDays({int(DaysFromCivil(2026, 3, 4)), int(DaysFromCivil(2026, 2, 27))});
    // 27 February lies before the history date, so Start had not queued it; a chart request
    // reaches back past that date.
    EXPECT_TRUE(Names().contains(QStringLiteral("2026/02/270226.7z #Chart")));
    EXPECT_FALSE(Names().contains(QStringLiteral("2026/03/040326.7z #Chart")));
    s->Stop();
    EXPECT_TRUE(s->List.empty());
}

TEST_F(HistoryServerTest, QueueEmptiedAfterATextFileCallsTheDownloadHookOnce) {
    int calls = 0;
    // The hook table outlives the test while the lambda refers to a local counter, so the hook has
    // to be cleared before the test returns.
    HistoryHooks().AfterDownload = [&] { ++calls; };
    TsrHistoryServer* s = MakeService([](TKVIniFile& ini, const QString& sec) {
        ini.WriteBool(sec, QStringLiteral("HistText"), true);
        ini.WriteString(sec, QStringLiteral("HistHost"), QStringLiteral("127.0.0.1:9"));
    });
    s->SetHistDT(hkText, EncodeDateTime(2026, 3, 1, 0, 0, 0));
    s->Start();
    ASSERT_TRUE(s->Started());
    // Sets up by hand the state after a finished download: one loaded entry, f pointing at it and
    // nothing in flight. StartDownload then has to drop the entry and find the queue empty, which
    // is the moment when the hook may be called.
    auto finishOnly = [&](int kind) {
        s->List.clear();
        TFileGet e;
        e.FileName = QStringLiteral("2026/03/010326.7z");
        e.FileType = kind;
        e.Loaded = true;
        s->List.push_back(e);
        // The pointer is taken from the queue after the insertion, because f must refer to the
        // stored entry and not to the local copy.
        s->f = &s->List.back();
        s->Downloading = false;
        s->Extracting = 0;
        s->StartDownload();
        EXPECT_TRUE(s->List.empty());
    };
    finishOnly(hkTrade);
    EXPECT_EQ(calls, 0);  // a trade-data file does not start the platform
    finishOnly(hkText);
    EXPECT_EQ(calls, 1);
    s->StartDownload();  // an empty queue with nothing finished: no new call
    EXPECT_EQ(calls, 1);
    HistoryHooks().AfterDownload = nullptr;
    s->Stop();
}

TEST_F(HistoryServerTest, NextFilePrefersFewestAttemptsAndSwitchesKindsPastTheMargin) {
    TsrHistoryServer* s = MakeService();
    // Puts an entry straight into the queue with a chosen attempt count and time, so the choice
    // can be tested without any real download.
    auto add = [&](const char* name, int kind, int tries, double tryDT, int mode = hmNormal) {
        TFileGet e;
        e.FileName = QString::fromLatin1(name);
        e.FileType = kind;
        e.TryCount = tries;
        e.TryDT = tryDT;
        e.MakeListMode = mode;
        s->List.push_back(e);
    };
    // All attempts lie a day back, and that of "c" half a day further. Among the text files "b"
    // and "c" tie at 2 attempts against 5 for "a", and the older attempt decides for "c".
    const double t = NowLocal() - 1;
    add("a", hkText, 5, t);
    add("b", hkText, 2, t);
    add("c", hkText, 2, t - 0.5);
    add("x", hkTrade, 0, t);
    // Making "a" the current file sets text as the kind in use, which is the kind that "x" would
    // have to displace.
    s->f = &s->List.front();
    s->Start();  // no kinds enabled: nothing queued
    // Fewest attempts of the same kind, older attempt on a tie; the other
    // kind's 0 attempts are not more than 3 below 2.
    s->StartDownload();
    // The null check turns a missing choice into a readable mismatch with an empty name instead of
    // a crash.
    EXPECT_EQ(s->f ? s->f->FileName : QString(), QStringLiteral("c"));
    s->Stop();
}

TEST_F(HistoryServerTest, DayChangeAfterSixMinutesReloadsThePreviousDay) {
    TsrHistoryServer* s = MakeService([](TKVIniFile& ini, const QString& sec) {
        ini.WriteBool(sec, QStringLiteral("HistText"), true);
        ini.WriteString(sec, QStringLiteral("HistHost"), QStringLiteral("127.0.0.1:9"));
    });
    Clock().setDateTime(EncodeDateTime(2026, 3, 4, 22, 50, 0));  // 23:50 reference time
    // With the history complete up to now, whatever is queued after midnight comes from the day
    // change and not from a gap.
    s->SetHistDT(hkText, NowLocal());
    s->Start();
    // Start has queued its own files; they are removed and the download state is reset, so that
    // the later checks see new entries alone.
    s->List.clear();
    s->f = nullptr;
    s->Downloading = false;
    Clock().advance(15 * 60 * 1000);  // 00:05 reference time: not yet
    EXPECT_TRUE(s->List.empty());
    // The history looks complete up to now, on the new day...
    s->SetHistDT(hkText, NowLocal());
    // Two more minutes bring local time to 23:07, which is 00:07 in reference time and past the
    // six-minute mark.
    Clock().advance(2 * 60 * 1000);  // 00:07
    // ...but the whole previous day is fetched again.
    EXPECT_TRUE(Names().contains(QStringLiteral("2026/03/040326.7z #Normal"))) << Names().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(Names().contains(QStringLiteral("today/last.txt #Normal")));
    // The text date goes back to the start of 4 March in reference time, which is 23:00 on 3 March
    // local time, so the whole day counts as missing again.
    EXPECT_NEAR(s->HistTextDT(), Gmt1ToLocal(DaysFromCivil(2026, 3, 4)), 1e-9);
    s->Stop();
}

TEST_F(HistoryServerTest, AfterSleepRestoresTheDatesOfTheLastNormalTick) {
    TsrHistoryServer* s = MakeService([](TKVIniFile& ini, const QString& sec) {
        ini.WriteBool(sec, QStringLiteral("HistText"), true);
        ini.WriteString(sec, QStringLiteral("HistHost"), QStringLiteral("127.0.0.1:9"));
    });
    const double before = EncodeDateTime(2026, 3, 2, 0, 0, 0);
    s->SetHistDT(hkText, before);
    s->Start();
    // One second lets a normal tick run, and that tick remembers the current dates. The date set
    // after it belongs to no tick, so AfterSleep must drop it and return to 2 March.
    Clock().advance(1000);
    s->SetHistDT(hkText, NowLocal());  // moved on while the machine went to sleep
    s->AfterSleep();
    EXPECT_NEAR(s->HistTextDT(), before, 1e-9);
    EXPECT_TRUE(Names().contains(QStringLiteral("2026/03/020326.7z #Normal")));
    s->Stop();
}

// ---- Against a real HTTPS server ----

class HistoryDownloadTest : public HistoryServerTest {
protected:
    void SetUp() override {
        // The base set-up comes first even when the test is then skipped, so that TearDown has
        // something complete to undo.
        HistoryServerTest::SetUp();
        if (!HistoryToolsPresent()) GTEST_SKIP() << "7z, zip, openssl or nginx missing";
    }
    // The server has to be started before this is called, as every test here does. The extra CA
    // file lets the service accept the fixture's own certificate while verification stays on.
    TsrHistoryServer* MakeNet(TestHistoryServer& srv) {
        const QString host = srv.HostPort(), ca = srv.CaFile();
        return MakeService([host, ca](TKVIniFile& ini, const QString& sec) {
            ini.WriteBool(sec, QStringLiteral("HistText"), true);
            ini.WriteString(sec, QStringLiteral("HistHost"), host);
            ini.WriteString(sec, QStringLiteral("HistServer"), host);
            ini.WriteString(sec, QStringLiteral("ExtraCaFile"), ca);
        });
    }
    // Returns the stored close of one minute, counted from 1 to 1440, or nothing when the day, its
    // data or the bar is missing. Symbol 1 is EURUSD and 2 is GBPUSD in the fixture days. It needs
    // MakeBase first.
    std::optional<float> Close(int id, int day, int minute) {
        PldDay d = nullptr;
        // Noon of the day is looked up, so the time falls well inside the day and not on its edge.
        if (!hd_->QBase->FindDay(id, day + 0.5, false, d, true, true) || !d || !d->Data) return std::nullopt;
        const RBar& b = d->Data->bars[minute - 1];
        // A bar with a zero open is an empty slot, since every minute of the day has a place in
        // the array whether it was imported or not.
        if (b.O == 0) return std::nullopt;
        return b.C;
    }
    // Counts the filled slots of a day. A missing day and a day without bars both give 0, so 0
    // means that nothing was stored.
    int StoredMinutes(int id, int day) {
        PldDay d = nullptr;
        if (!hd_->QBase->FindDay(id, day + 0.5, false, d, true, true) || !d || !d->Data) return 0;
        int n = 0;
        for (int i = 0; i < 1440; ++i) n += d->Data->bars[i].O != 0;
        return n;
    }
};

TEST_F(HistoryDownloadTest, EndToEndThreeMissingDaysAreImportedExactly) {
    TestHistoryServer srv;
    const int d1 = int(DaysFromCivil(2026, 3, 1)), d2 = d1 + 1, d3 = d1 + 2, today = d1 + 3;
    // Each day's prices start 0.01 above the day before, so a day imported under the wrong date
    // fails the price check and not just the count.
    for (int d : {d1, d2, d3})
        ASSERT_TRUE(srv.Pack(QStringLiteral("history/") + DailyFileName(d, hkText), QStringLiteral("7z"),
                             {{DayBaseName(d) + QStringLiteral(".txt"), DayText(d, 0, 120, 1.1f + 0.01f * (d - d1))}}));
    srv.Put(QStringLiteral("history/today/last.txt"), "040326-0600-1000\r\n");
    ASSERT_TRUE(srv.Pack(QStringLiteral("history/today/040326-0600-1000.7z"), QStringLiteral("7z"),
                         {{QStringLiteral("040326-0600-1000.txt"), DayText(today, 0, 5, 1.2f)}}));
    ASSERT_TRUE(srv.Start()) << srv.Log().toStdString();
    MakeBase();
    ASSERT_TRUE(hd_->Running());
    TsrHistoryServer* s = MakeNet(srv);
    s->SetHistDT(hkText, EncodeDateTime(2026, 3, 1, 0, 0, 0));
    s->Start();
    // Four imports are the three days and the current-day part. One entry may stay in the queue,
    // so the wait does not insist on an empty one.
    ASSERT_TRUE(Run([&] { return s->Imported >= 4 && s->List.size() <= 1; })) << Names().join(QLatin1Char(',')).toStdString();
    for (int d : {d1, d2, d3}) {
        EXPECT_EQ(StoredMinutes(1, d), 120) << d;
        EXPECT_EQ(StoredMinutes(2, d), 120) << d;
        ASSERT_TRUE(Close(1, d, 60).has_value());
        // For 2 March this is 1.1 + 0.01 + 0.006 + 0.0001 = 1.1161. The text carries five
        // decimals, hence the tolerance of 1e-5.
        EXPECT_NEAR(*Close(1, d, 60), 1.1f + 0.01f * (d - d1) + 60 * 0.0001f + 0.0001f, 1e-5);
    }
    // 5 March was not served, so bars there would mean that a day number had been shifted during
    // the import.
    EXPECT_EQ(StoredMinutes(1, d3 + 2), 0);
    // Daily archives went to the year/month cache; the current-day file did not.
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("History/Download/2026/03/010326.7z"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("History/Import/2026/03/010326.txt"))));
    // The history date must have reached at least the start of the current day in reference time.
    // The slack of 1e-6 day is under a tenth of a second.
    EXPECT_GE(s->HistTextDT(), Gmt1ToLocal(today) - 1e-6);
    s->Stop();
    // A reload of a date deletes that date's cached archive.
    EXPECT_GE(s->DeleteDateFiles(d1), 1);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("History/Download/2026/03/010326.7z"))));
}

TEST_F(HistoryDownloadTest, HostileAnswersAreRefusedAndCountedAsAttempts) {
    TestHistoryServer srv;
    const int d0 = int(DaysFromCivil(2026, 3, 2)), d1 = d0 + 1;
    // A truncated archive whose first bytes are right, HTML where an archive
    // is expected, and a path in last.txt.
    ASSERT_TRUE(srv.Pack(QStringLiteral("history/") + DailyFileName(d0, hkText), QStringLiteral("7z"),
                         {{DayBaseName(d0) + QStringLiteral(".txt"), DayText(d0, 0, 1440, 1.1f)}}));
    {
        QFile full(srv.Root() + QStringLiteral("/history/") + DailyFileName(d0, hkText));
        // The archive is packed whole, read back and cut in half. It is closed before Put writes
        // the short version over the same path.
        ASSERT_TRUE(full.open(QIODevice::ReadOnly));
        const QByteArray half = full.read(full.size() / 2);
        full.close();
        srv.Put(QStringLiteral("history/") + DailyFileName(d0, hkText), half);
    }
    srv.Put(QStringLiteral("history/") + DailyFileName(d1, hkText), "<html><body>not here</body></html>");
    srv.Put(QStringLiteral("history/today/last.txt"), "../../../etc/passwd\n");
    ASSERT_TRUE(srv.Start()) << srv.Log().toStdString();
    MakeBase();
    TsrHistoryServer* s = MakeNet(srv);
    s->SetHistDT(hkText, EncodeDateTime(2026, 3, 2, 0, 0, 0));
    s->Start();
    // Tells by file name whether a day is still wanted. An entry leaves the queue on success or
    // when given up, so the checks after the wait establish which of the two happened.
    auto queued = [&](int day) {
        return std::any_of(s->List.begin(), s->List.end(), [&](const TFileGet& e) { return e.FileName == DailyFileName(day, hkText); });
    };
    // Both days are given up after ten attempts each, not fetched forever.
    ASSERT_TRUE(Run([&] { return !queued(d0) && !queued(d1); }, 90000)) << Names().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(s->Imported, 0);
    EXPECT_EQ(StoredMinutes(1, d0), 0);
    // A refused archive must not reach the cache folder, where the good daily archives of the
    // previous test end up.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("History/Download/")) + DailyFileName(d0, hkText)));
    for (const TFileGet& e : s->List) EXPECT_FALSE(e.FileName.contains(QLatin1String(".."))) << e.FileName.toStdString();
    // The whole History tree is walked, because a file written under the name from last.txt could
    // land in any of its folders.
    QDirIterator it(Path(QStringLiteral("History")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) EXPECT_FALSE(it.next().contains(QLatin1String("passwd")));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("etc/passwd"))));
    s->Stop();
}

TEST_F(HistoryDownloadTest, AStalledDownloadIsAbortedAfterTenMinutesAndTriedAgain) {
    TestHistoryServer srv;
    const int d1 = int(DaysFromCivil(2026, 3, 3));
    // The signature is right and about 200,000 bytes follow. At 2000 bytes a second that takes
    // around 100 real seconds, so the transfer is still running when the clock jumps.
    QByteArray big("7z\xBC\xAF\x27\x1C", 6);
    big.append(QByteArray(200000, 'x'));
    srv.Put(QStringLiteral("history/") + DailyFileName(d1, hkText), big);
    ASSERT_TRUE(srv.Start(false, /*limitRateBytes=*/2000)) << srv.Log().toStdString();
    MakeBase();
    TsrHistoryServer* s = MakeNet(srv);
    s->SetHistDT(hkText, EncodeDateTime(2026, 3, 3, 0, 0, 0));
    s->Start();
    // Stops during the first attempt. Run() does not advance the clock while a download is in
    // flight, so no virtual time has yet counted against the transfer.
    ASSERT_TRUE(Run([&] { return s->Downloading && !s->List.empty() && s->List.front().TryCount == 1; }));
    // Ten minutes without progress (the network events do not run meanwhile).
    Clock().advance(10 * 60 * 1000 + 1000);
    // The request was abandoned and the next one started (last.txt, which
    // has fewer attempts now).
    EXPECT_TRUE(s->Downloading);
    // An attempt is counted when a request starts, so the sum is 2: one for the stalled archive
    // and one for last.txt.
    int attempts = 0;
    for (const TFileGet& e : s->List) attempts += e.TryCount;
    EXPECT_EQ(attempts, 2);
    // Neither the partial file nor one under the final name may be left, or a cut-off transfer
    // could later pass for a finished one.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("History/Import/")) + DailyFileName(d1, hkText) + QStringLiteral(".part")));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("History/Import/")) + DailyFileName(d1, hkText)));
    s->Stop();
}

// The history host sends a daily file and last.txt on to plain HTTP. The
// service never follows: the plain server is not asked, nothing is stored,
// and the attempts count like any failed download.
TEST_F(HistoryDownloadTest, ARedirectToPlainHttpIsRefused) {
    TestHistoryServer srv;
    const int d1 = int(DaysFromCivil(2026, 3, 3));
    // The archive is valid, so if the service did follow the redirect, the import would succeed
    // and the checks on stored data would show it.
    ASSERT_TRUE(srv.Pack(QStringLiteral("plain/") + DailyFileName(d1, hkText), QStringLiteral("7z"),
                         {{DayBaseName(d1) + QStringLiteral(".txt"), DayText(d1, 0, 10, 1.1f)}}));
    QFile af(srv.Root() + QStringLiteral("/plain/") + DailyFileName(d1, hkText));
    ASSERT_TRUE(af.open(QIODevice::ReadOnly));
    const QByteArray archive = af.readAll();
    QTcpServer plain;
    // Port 0 lets the system pick a free port; the real number is read from serverPort() when the
    // redirect target is built.
    ASSERT_TRUE(plain.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    int asked = 0;
    // One signal may stand for several waiting connections, so the loop takes them all. The
    // counter goes up on connecting, even if no request follows.
    QObject::connect(&plain, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* c = plain.nextPendingConnection()) {
            ++asked;
            // The socket is also the context object, so the handler goes away with it. The archive
            // is captured by value and does not depend on the enclosing scope.
            QObject::connect(c, &QTcpSocket::readyRead, c, [c, archive] {
                const QByteArray req = c->readAll();
                const QByteArray body = req.contains("last.txt") ? QByteArray("040326-0600-1000\r\n") : archive;
                c->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                c->disconnectFromHost();
            });
        }
    });
    const QString to = QStringLiteral("http://127.0.0.1:%1").arg(plain.serverPort());
    // "location =" matches exactly these two paths. The lines have to be added before Start, as
    // nginx reads its configuration when it is started.
    srv.ExtraConf << QStringLiteral("location = /history/today/last.txt { return 302 %1/history/today/last.txt; }").arg(to)
                  << QStringLiteral("location = /history/%1 { return 302 %2/history/%1; }").arg(DailyFileName(d1, hkText), to);
    ASSERT_TRUE(srv.Start()) << srv.Log().toStdString();
    MakeBase();
    TsrHistoryServer* s = MakeNet(srv);
    s->SetHistDT(hkText, EncodeDateTime(2026, 3, 3, 0, 0, 0));
    s->Start();
    // Adds up the attempts separately for last.txt (true) and for the daily files (false), so that
    // the wait can require both kinds to have been redirected.
    auto tries = [&](bool last) {
        int n = 0;
        for (const TFileGet& e : s->List)
            if (e.Last == last) n += e.TryCount;
        return n;
    };
    // Two attempts of each kind mean that the first one ended and the file was asked for again, so
    // the refusal went through the normal retry path.
    ASSERT_TRUE(Run([&] { return tries(false) >= 2 && tries(true) >= 2 && !s->Downloading; })) << Names().join(QLatin1Char(',')).toStdString();
    // The plain server lives in this thread and sees a connection only when events run. These
    // rounds give a late one the chance to be counted before the check for zero.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(s->Imported, 0);
    EXPECT_FALSE(s->MustDownload);
    EXPECT_EQ(StoredMinutes(1, d1), 0);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("History/Import/")) + DailyFileName(d1, hkText)));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("History/Download/")) + DailyFileName(d1, hkText)));
    s->Stop();
}

// Trade XPO files come from "/history-xpo/": a daily file with the right
// trailer is stored byte for byte and the trade date moves on; one shorter
// than the trailer is refused; last.txt names the current-day XPO file.
TEST_F(HistoryDownloadTest, TradeXpoFilesAreFetchedAndCheckedAgainstTheServer) {
    TestHistoryServer srv;
    const int d1 = int(DaysFromCivil(2026, 3, 2)), d2 = d1 + 1;
    const QByteArray trailer("\x00\x30\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);
    const QByteArray good = QByteArray("XPO trade data of 2 March") + trailer;
    srv.Put(QStringLiteral("history-xpo/") + DailyFileName(d1, hkTrade), good);
    // One byte short of the trailer: 13 bytes, every one of them matching the end of a good file.
    srv.Put(QStringLiteral("history-xpo/") + DailyFileName(d2, hkTrade), trailer.mid(1));
    // last.txt is served from "history/" for trade data too; only the XPO files themselves come
    // from "history-xpo/".
    srv.Put(QStringLiteral("history/today/last.txt"), "040326-0600-1000\r\n");
    const QByteArray today = QByteArray("today") + trailer;
    srv.Put(QStringLiteral("history-xpo/today/040326-0600-1000.xpo"), today);
    ASSERT_TRUE(srv.Start()) << srv.Log().toStdString();
    MakeBase();
    const QString host = srv.HostPort(), ca = srv.CaFile();
    TsrHistoryServer* s = MakeService([host, ca](TKVIniFile& ini, const QString& sec) {
        ini.WriteBool(sec, QStringLiteral("HistTrade"), true);
        ini.WriteBool(sec, QStringLiteral("Send2Global"), false);
        ini.WriteString(sec, QStringLiteral("HistHost"), host);
        ini.WriteString(sec, QStringLiteral("HistServer"), host);
        ini.WriteString(sec, QStringLiteral("ExtraCaFile"), ca);
    });
    s->SetHistDT(hkTrade, EncodeDateTime(2026, 3, 2, 0, 0, 0));
    s->Start();
    // The pointer leads into the live queue and may not outlast the next change to it, so the wait
    // looks the entry up afresh in each round. Null means that the file is not queued.
    auto entry = [&](const QString& name) -> const TFileGet* {
        for (const TFileGet& e : s->List)
            if (e.FileName == name) return &e;
        return nullptr;
    };
    const QString n1 = DailyFileName(d1, hkTrade), n2 = DailyFileName(d2, hkTrade);
    const QString cur = QStringLiteral("today/040326-0600-1000.xpo");
    // A missing file and an empty one both read as empty, which the wait below uses to tell
    // whether the current-day file has arrived.
    auto read = [&](const QString& rel) {
        QFile f(Path(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Waits for all three outcomes: the good day has left the queue, the short one is still there
    // after at least one attempt, and the current-day file is stored.
    ASSERT_TRUE(Run([&] {
        const TFileGet* e2 = entry(n2);
        return !entry(n1) && e2 && e2->TryCount >= 1 && !read(QStringLiteral("History/Import/") + cur).isEmpty() && !s->Downloading;
    })) << Names().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(read(QStringLiteral("History/Import/") + n1), good);
    EXPECT_EQ(read(QStringLiteral("History/Import/") + cur), today);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("History/Import/")) + n2));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("History/Import/")) + n2 + QStringLiteral(".part")));
    // The trade date moved on with the files stored.
    EXPECT_GE(s->HistDT(hkTrade), Gmt1ToLocal(d2) - 1e-6);
    s->Stop();
}

TEST_F(HistoryDownloadTest, ACertificateOfAnotherCaIsRefused) {
    TestHistoryServer srv;
    const int d1 = int(DaysFromCivil(2026, 3, 3));
    // The archive is a good one, so nothing but the certificate check can keep it from being
    // imported.
    ASSERT_TRUE(srv.Pack(QStringLiteral("history/") + DailyFileName(d1, hkText), QStringLiteral("7z"),
                         {{DayBaseName(d1) + QStringLiteral(".txt"), DayText(d1, 0, 10, 1.1f)}}));
    ASSERT_TRUE(srv.Start(/*wrongCa=*/true)) << srv.Log().toStdString();
    MakeBase();
    TsrHistoryServer* s = MakeNet(srv);
    s->SetHistDT(hkText, EncodeDateTime(2026, 3, 3, 0, 0, 0));
    s->Start();
    // A second attempt at the first entry shows that the earlier one was refused and had ended
    // before the results are checked.
    ASSERT_TRUE(Run([&] { return !s->List.empty() && s->List.front().TryCount >= 2; }));
    EXPECT_EQ(s->Imported, 0);
    EXPECT_EQ(StoredMinutes(1, d1), 0);
    s->Stop();
}

}  // namespace

namespace {

// A scripted GlobalServer: its windows come and go as the keys arrive.
class FakeGlobalServer : public pf::DesktopAutomation {
public:
    // Titles of the open windows. A handle is the position plus one, with 0 for no window, so
    // closing a window shifts the handles after it and each has to be looked up again before use.
    QStringList Open{QStringLiteral("GlobalServer - Desktop Edition by Omega Research")};
    // Log of the accepted keys as "title:keys", written before they take effect.
    QStringList Sent;
    int ImportDialogs = 0;
    bool available() const override { return true; }
    pf::WindowHandle findWindowByTitle(const QString& t) override {
        const qsizetype i = Open.indexOf(t);
        return i < 0 ? 0 : pf::WindowHandle(i + 1);
    }
    bool sendKeys(pf::WindowHandle w, const QString& keys) override {
        // Handle 0 and handles past the last window are refused and not logged.
        if (w == 0 || w > pf::WindowHandle(Open.size())) return false;
        const QString title = Open[qsizetype(w - 1)];
        Sent << title + QLatin1Char(':') + keys;
        // F10 in the main window opens the import dialog; a single Enter there starts the reading,
        // and keys ending in three Enters finish it and bring up the message. The main title is
        // matched by its start, as the message window is called plain "GlobalServer".
        if (title.startsWith(QLatin1String("GlobalServer - Desktop")) && keys.startsWith(QLatin1String("{F10}"))) {
            Open << QStringLiteral("Import Data");
        } else if (title == QLatin1String("Import Data") && keys == QLatin1String("{ENTER}")) {
            Open << QStringLiteral("Reading available symbols");
            readingTicks_ = 1;
        } else if (title == QLatin1String("Import Data") && keys.endsWith(QLatin1String("{ENTER}{ENTER}{ENTER}"))) {
            Open.removeAll(QStringLiteral("Import Data"));
            Open << QStringLiteral("GlobalServer");  // the "import done" message
            ++ImportDialogs;
        } else if (title == QLatin1String("GlobalServer") && keys == QLatin1String("{ENTER}")) {
            Open.removeAll(QStringLiteral("GlobalServer"));
        }
        // Keys without a scripted effect, such as {MINIMIZE}, are still accepted.
        return true;
    }
    // The reading window goes away one tick after it came.
    void Tick() {
        // The test calls this after each clock step. The count set to 1 by the Enter drops to 0
        // here and the window closes; at 0 nothing happens.
        if (readingTicks_ > 0 && --readingTicks_ == 0) Open.removeAll(QStringLiteral("Reading available symbols"));
    }

private:
    int readingTicks_ = 0;
};

TEST_F(HistoryServerTest, GlobalServerImportRunsEveryStepInBatchesOfAHundred) {
    FakeGlobalServer gs;
    // A pointer to a local object is installed globally, so it has to be reset before the test
    // ends.
    pf::SetDesktopAutomation(&gs);
    TsrHistoryServer* s = MakeService([](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("HistHost"), QStringLiteral("127.0.0.1:9"));
    });
    s->Start();
    // 150 XPO files waiting: two passes of at most 100.
    const QByteArray xpo = QByteArray("x") + QByteArray("\x00\x30\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);
    const int first = int(DaysFromCivil(2025, 6, 1));
    for (int d = 0; d < 150; ++d) {
        // The 150 days run from 1 June to 28 October 2025, so the files are spread over five month
        // folders and the import has to collect them from all of these.
        const QString p = s->ImportDir() + QLatin1Char('/') + DailyFileName(first + d, hkTrade);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xpo);
    }
    s->StartGlobalImport();
    ASSERT_EQ(s->com, 1);
    // The clock drives the import one step at a time. The limit of 200 virtual seconds makes a
    // stuck import fail instead of looping on.
    for (int i = 0; i < 200 && s->com != 0; ++i) {
        Clock().advance(1000);
        gs.Tick();
    }
    EXPECT_EQ(s->com, 0);
    // 150 files make one pass of 100 and one of 50, so two dialogs are completed.
    EXPECT_EQ(gs.ImportDialogs, 2);
    EXPECT_EQ(s->PendingXpoCount(), 0);
    EXPECT_TRUE(QDir(s->ImportTmpDir()).entryList({QStringLiteral("*.xpo")}, QDir::Files).isEmpty());
    // The last of the 150 days belongs to the second pass, so finding it in the download folder
    // shows that this pass was filed away too.
    EXPECT_TRUE(QFileInfo::exists(s->DownloadDir() + QLatin1Char('/') + DailyFileName(first + 149, hkTrade)));
    EXPECT_TRUE(gs.Sent.contains(QStringLiteral("GlobalServer - Desktop Edition by Omega Research:{MINIMIZE}")));
    s->Stop();
    pf::SetDesktopAutomation(nullptr);
}

// A GlobalServer that opens its reading window a while after the Enter of
// step 3 (or never) and closes it a while later, in virtual time.
class SlowGlobalServer : public FakeGlobalServer {
public:
    // Counted from the Enter: with 300 and 1100 the window can be found from 300 ms up to, but not
    // including, 1400 ms.
    int64_t AppearMs = 300, StayMs = 1100;  // AppearMs < 0: never
    // Virtual times of the two key presses that the test measures between; -1 means not yet sent.
    int64_t EnterAt = -1, Step41At = -1;
    pf::WindowHandle findWindowByTitle(const QString& t) override {
        if (t == QLatin1String("Reading available symbols")) {
            const int64_t now = pf::CurrentClock().monotonicMs();
            // Inside the interval the call goes on to the base class, which still has the title in
            // its list because this test does not call Tick(). Outside it the window is hidden by
            // returning 0.
            if (EnterAt < 0 || AppearMs < 0 || now < EnterAt + AppearMs || now >= EnterAt + AppearMs + StayMs) return 0;
        }
        return FakeGlobalServer::findWindowByTitle(t);
    }
    bool sendKeys(pf::WindowHandle w, const QString& keys) override {
        // The handle is checked here as well, since the title is read before the base class has
        // had the chance to refuse it.
        const QString title = w > 0 && w <= pf::WindowHandle(Open.size()) ? Open[qsizetype(w - 1)] : QString();
        const int64_t now = pf::CurrentClock().monotonicMs();
        if (title == QLatin1String("Import Data") && keys == QLatin1String("{ENTER}")) EnterAt = now;
        if (title == QLatin1String("Import Data") && keys.endsWith(QLatin1String("{ENTER}{ENTER}{ENTER}"))) Step41At = now;
        return FakeGlobalServer::sendKeys(w, keys);
    }
};

TEST_F(HistoryServerTest, GlobalServerWaitsForTheReadingWindowAndWatchesItEveryHalfSecond) {
    TsrHistoryServer* s = MakeService([](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("HistHost"), QStringLiteral("127.0.0.1:9"));
    });
    // One service goes through both cases, with a Stop and a new Start in between. The late window
    // comes first because it expects a log without the "not found" message, which the second case
    // makes the service write.
    for (const int64_t appear : {int64_t(300), int64_t(-1)}) {
        SCOPED_TRACE(appear < 0 ? "reading window never opens" : "reading window opens late");
        SlowGlobalServer gs;
        gs.AppearMs = appear;
        pf::SetDesktopAutomation(&gs);
        s->Start();
        const QString p = s->ImportDir() + QLatin1Char('/') + DailyFileName(int(DaysFromCivil(2025, 6, 2)), hkTrade);
        QDir().mkpath(QFileInfo(p).absolutePath());
        {
            QFile f(p);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("x") + QByteArray("\x00\x30\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14));
        }
        s->StartGlobalImport();
        int64_t gaveUpAfter = -1;
        // Steps of 50 ms, up to 30 virtual seconds, are fine enough to measure delays built from
        // half-second ticks.
        for (int i = 0; i < 600 && s->com != 0; ++i) {
            const int before = s->com;
            Clock().advance(50);
            // Falling back from step 30 to step 1 is the restart after a fruitless watch. The time
            // since the Enter is taken the first time this is seen.
            if (before == 30 && s->com == 1 && gaveUpAfter < 0) gaveUpAfter = pf::CurrentClock().monotonicMs() - gs.EnterAt;
            // Without a reading window the import would keep restarting, so the loop ends once the
            // delay has been measured.
            if (appear < 0 && gaveUpAfter >= 0) break;
        }
        const QByteArray log = ReadFileBytes(WorkPath(QStringLiteral("Log/")) + s->LogFileName);
        if (appear >= 0) {
            EXPECT_EQ(s->com, 0);
            EXPECT_EQ(gs.ImportDialogs, 1);
            EXPECT_FALSE(log.contains("данные не найдены")) << log.toStdString();
            // Ticks of half a second from step 40: the closing is seen at
            // the next one and step 41 runs at the one after.
            const int64_t closed = gs.EnterAt + gs.AppearMs + gs.StayMs;
            ASSERT_GE(gs.Step41At, closed);
            // With ticks 500 ms apart, at most 500 ms pass until the closing is noticed and 500
            // more until step 41 runs.
            EXPECT_LE(gs.Step41At - closed, 1000);
            EXPECT_EQ(s->gTimer->interval(), 1000);
        } else {
            // Given up after the five-second watch, not at once.
            EXPECT_GE(gaveUpAfter, 5000);
            // The 100 ms above five seconds allow for the 50 ms steps in which the clock is moved.
            EXPECT_LE(gaveUpAfter, 5100);
            EXPECT_TRUE(log.contains("GlobalServer: шаг 3 - данные не найдены, перезапуск импорта"));
            EXPECT_EQ(gs.ImportDialogs, 0);
        }
        s->Stop();
        // The half-second pace belongs to the watch alone, so after Stop the timer must be back at
        // one second for the next start.
        EXPECT_EQ(s->gTimer->interval(), 1000);
        pf::SetDesktopAutomation(nullptr);
    }
}

TEST_F(HistoryServerTest, WithoutDesktopAutomationTheImportIdles) {
    TsrHistoryServer* s = MakeService([](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("HistHost"), QStringLiteral("127.0.0.1:9"));
    });
    s->Start();
    // The step is set directly, without StartGlobalImport. The next tick has to put it back to 0
    // and note the missing automation, not try the step again each second.
    s->com = 1;
    Clock().advance(1000);
    EXPECT_EQ(s->com, 0);
    EXPECT_TRUE(s->AutomationMissingLogged);
    s->Stop();
}

TEST_F(HistoryServerTest, StartOfInternetQuoteServiceKeepsARunningHistoryDownloadService) {
    auto* fx = Make<TsrNetClientFX>(QStringLiteral("KV-Server"), [](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        ini.WriteString(sec, QStringLiteral("Port"), QStringLiteral("9"));
    });
    // Replaces the test source from SetUp with a real network client, whose Start is what this
    // test is about.
    InternetQuoteService = fx;
    TsrHistoryServer* s = MakeService([](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("HistHost"), QStringLiteral("127.0.0.1:9"));
    });
    s->Start();
    ASSERT_TRUE(s->Started());
    // The start time is kept and the clock moved on by a minute, so a restart of the service has
    // to show a strictly later value.
    const double firstStart = s->FirstQ_Text;
    Clock().advance(60000);
    fx->Start();
    EXPECT_TRUE(s->Started());
    EXPECT_GT(s->FirstQ_Text, firstStart);  // it was restarted to fill the gap
    fx->Stop();
    s->Stop();
}

}  // namespace
