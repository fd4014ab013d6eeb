// The ASCII Maker: line formats and file names, the reading of TradeStation
// lines, the price rounding, the schedule, the settings repairs, golden files
// of every format and interval built from a fixture database, appending and
// trimming across days, weeks and the summer-time change, and a reader that
// never sees a partial file.

#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/sr_ObjectTools.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseAscii.h"
#include "support_history.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <atomic>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace ascii;

namespace {

int64_t M(int y, int mo, int d, int hh = 0, int mm = 0) { return ToMinutes(EncodeDateTime(y, mo, d, hh, mm, 0)); }

}  // namespace

// ---- Pure formats ----

TEST(AsciiFormat, PricesRoundToNearestWithTiesAwayFromZero) {
    struct Case {
        float v;
        int dec;
        const char* text;
    } cases[] = {
        {150.125f, 2, "150.13"},  // an exact tie goes away from zero
        {-150.125f, 2, "-150.13"},
        {150.375f, 2, "150.38"},
        {0.5f, 0, "1"},
        {2.5f, 0, "3"},
        {1.0950f, 4, "1.0950"},  // the float is 1.09500002...: not a tie
        {1.09506f, 4, "1.0951"},
        {150.124f, 2, "150.12"},
        {0.0f, 4, "0.0000"},
        {123456.0f, 2, "123456.00"},
        {1.2345678f, 5, "1.23457"},
    };
    for (const Case& c : cases) EXPECT_EQ(PriceText(c.v, c.dec), QByteArray(c.text)) << c.v << " " << c.dec;
}

TEST(AsciiFormat, FileNamesComeFromAFixedTableAndRefusePathNames) {
    EXPECT_EQ(MetaStockFileName(5), QStringLiteral("5-min.txt"));
    EXPECT_EQ(MetaStockFileName(60), QStringLiteral("60-min.txt"));
    EXPECT_EQ(MetaStockFileName(-1), QStringLiteral("Daily.txt"));
    EXPECT_EQ(MetaStockFileName(-2), QStringLiteral("Weekly.txt"));
    EXPECT_EQ(MetaStockFileName(-3), QStringLiteral("Monthly.txt"));
    EXPECT_EQ(TradeStationFileName(QStringLiteral("EUR"), 60), QStringLiteral("EUR-60.txt"));
    EXPECT_EQ(TradeStationFileName(QStringLiteral("EUR"), -1), QStringLiteral("EUR-Daily.txt"));
    for (const char* bad : {"../EVIL", "A/B", "A\\B", "..", "", " "})
        EXPECT_TRUE(TradeStationFileName(QString::fromLatin1(bad), 5).isEmpty()) << bad;
    EXPECT_TRUE(TradeStationFileName(QStringLiteral("EUR"), 0).isEmpty());
}

TEST(AsciiFormat, LinesOfBothFormats) {
    QByteArray ms, ts;
    AppendMetaStockLine(ms, "EURUSD", -1, M(2024, 3, 7, 23, 58), 1.0950f, 1.0990f, 1.0930f, 1.0970f, 4);
    AppendMetaStockLine(ms, "EURUSD", 5, M(2024, 3, 7, 10, 15), 1.0950f, 1.0960f, 1.0940f, 1.0955f, 4);
    EXPECT_EQ(ms, QByteArray("EURUSD,D,20240307,1.0950,1.0990,1.0930,1.0970\r\nEURUSD,5,20240307,101500,1.0950,1.0960,1.0940,1.0955\r\n"));
    AppendTradeStationLine(ts, true, M(2024, 3, 7, 10, 15), 1.0950f, 1.0960f, 1.0940f, 1.0955f, 4);
    AppendTradeStationLine(ts, false, M(2024, 3, 7, 23, 58), 1.0950f, 1.0990f, 1.0930f, 1.0970f, 4);
    EXPECT_EQ(ts, QByteArray("03/07/2024,1015,1.0950,1.0960,1.0940,1.0955\r\n03/07/2024,1.0950,1.0990,1.0930,1.0970\r\n"));
    EXPECT_EQ(ts.indexOf(','), 10);
}

TEST(AsciiFormat, StampConventionsAndReadingBack) {
    int64_t w = 0;
    // A 5-minute bar at 00:00 is written at 23:58 of the day before and read back as 00:00.
    ASSERT_TRUE(WrittenStamp(M(2024, 3, 8), false, 5, false, 1, w));
    EXPECT_EQ(w, M(2024, 3, 7, 23, 58));
    QByteArray line;
    AppendTradeStationLine(line, true, w, 1, 1, 1, 1, 4);
    EXPECT_EQ(ReadTradeStationStamp(line, true, 5, true), M(2024, 3, 8));
    // Two-minute bars really end at 23:58: no adjustment below 5 minutes.
    EXPECT_EQ(ReadTradeStationStamp(line, true, 2, true), M(2024, 3, 7, 23, 58));
    EXPECT_EQ(ReadTradeStationStamp(line, true, 4, true), M(2024, 3, 7, 23, 58));
    // A 1-minute bar at 00:00 stays under its own date.
    ASSERT_TRUE(WrittenStamp(M(2024, 3, 8), false, 1, false, 1, w));
    EXPECT_EQ(w, M(2024, 3, 8));
    // MetaStock minute bars are never moved.
    ASSERT_TRUE(WrittenStamp(M(2024, 3, 8), true, 5, false, 1, w));
    EXPECT_EQ(w, M(2024, 3, 8));
    // A daily bar is written under the day it covers and read back at 23:58.
    ASSERT_TRUE(WrittenStamp(M(2024, 3, 8), false, -1, false, 1, w));
    line.clear();
    AppendTradeStationLine(line, false, w, 1, 1, 1, 1, 4);
    EXPECT_TRUE(line.startsWith("03/07/2024,1.0000"));
    EXPECT_EQ(ReadTradeStationStamp(line, false, -1, true), M(2024, 3, 7, 23, 58));
    // Sunday bars only with WeekEnd.
    EXPECT_FALSE(WrittenStamp(M(2024, 3, 10, 12, 0), false, 5, false, 1, w));
    EXPECT_TRUE(WrittenStamp(M(2024, 3, 10, 12, 0), false, 5, true, 1, w));
    // Lines that are no bar lines read as 0.
    for (const char* bad : {"", "\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\"", "03/07/2024,10", "3/07/2024,1015,1,1,1,1",
                            "13/07/2024,1015,1,1,1,1", "02/30/2024,1015,1,1,1,1", "03/07/2024,2515,1,1,1,1", "ab/cd/efgh,1015,1,1,1,1"})
        EXPECT_EQ(ReadTradeStationStamp(QByteArray(bad), true, 5, true), 0) << bad;
}

TEST(AsciiFormat, NextStartIsTheNextMultipleOfThePeriodAfterMidnight) {
    EXPECT_DOUBLE_EQ(NextStartAfter(EncodeDateTime(2024, 3, 7, 10, 17, 0), 60), EncodeDateTime(2024, 3, 7, 11, 0, 0));
    EXPECT_NEAR(NextStartAfter(EncodeDateTime(2024, 3, 7, 0, 20, 0), 7), EncodeDateTime(2024, 3, 7, 0, 21, 0), 1e-9);
    EXPECT_NEAR(NextStartAfter(EncodeDateTime(2024, 3, 7, 23, 50, 0), 20), EncodeDateTime(2024, 3, 8, 0, 0, 0), 1e-9);
}

TEST(AsciiFormat, PeriodRule) {
    int64_t P = 0, E = 0;
    PeriodRule(EncodeDateTime(2024, 3, 7, 10, 17, 30), 5, P, E);
    EXPECT_EQ(P, M(2024, 3, 7, 10, 17));
    EXPECT_EQ(E, M(2024, 3, 7, 10, 22));
    PeriodRule(EncodeDate(2024, 3, 7), -1, P, E);
    EXPECT_EQ(P, M(2024, 3, 8));
    EXPECT_EQ(E, M(2024, 3, 8, 23, 58));
    PeriodRule(EncodeDate(2024, 3, 7), -2, P, E);  // a Thursday: its week's Monday
    EXPECT_EQ(P, M(2024, 3, 4));
    EXPECT_EQ(E, M(2024, 3, 8, 23, 58));
    PeriodRule(EncodeDate(2024, 3, 10), -2, P, E);  // a Sunday: the next day
    EXPECT_EQ(P, M(2024, 3, 11));
    PeriodRule(EncodeDate(2024, 3, 7), -3, P, E);
    EXPECT_EQ(P, M(2024, 2, 28, 23, 58));  // the first of the month - 1 day - 2 minutes
    EXPECT_EQ(E, M(2024, 3, 31, 23, 58));
}

TEST(AsciiFormat, TailPlanKeepsTheFourthLastBarAndHonoursDt1) {
    QByteArray f = TradeStationHeader(true);
    for (int i = 1; i <= 6; ++i) AppendTradeStationLine(f, true, M(2024, 3, 7, 10, i), 1, 1, 1, 1, 4);
    const QByteArray header = FirstLine(f);
    TTailPlan p = PlanTail(header, f, 0, 1, 0);
    ASSERT_FALSE(p.Emptied);
    EXPECT_EQ(p.R, M(2024, 3, 7, 10, 3));
    EXPECT_EQ(f.left(int(p.Keep)).count('\n'), 4);  // header and three bars
    // From a tail piece the decision is the same.
    const int64_t off = f.size() - 200;
    TTailPlan q = PlanTail(header, f.mid(int(off)), off, 1, 0);
    ASSERT_FALSE(q.NeedMore);
    EXPECT_EQ(q.Keep, p.Keep);
    // dt1 removes everything from dt1 on first.
    p = PlanTail(header, f, 0, 1, M(2024, 3, 7, 10, 2));
    EXPECT_TRUE(p.Emptied);
    // A header alone stays a header alone.
    p = PlanTail(header, TradeStationHeader(true), 0, 1, 0);
    EXPECT_TRUE(p.Emptied);
    EXPECT_TRUE(p.TimeColumn);
}

TEST(AsciiFormat, TrimPlanCases) {
    auto file = [](std::initializer_list<int64_t> stamps) {
        QByteArray f = TradeStationHeader(true);
        for (int64_t s : stamps) AppendTradeStationLine(f, true, s, 1, 1, 1, 1, 4);
        return f;
    };
    auto plan = [](QByteArray bytes, double dt) {
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        return PlanTrim(b, dt, 1);
    };
    const double dt = EncodeDateTime(2024, 3, 7, 10, 0, 0);  // first required bar 10:01
    EXPECT_EQ(plan(file({M(2024, 3, 7, 10, 1), M(2024, 3, 7, 10, 2)}), dt).kind, TTrimPlan::Nothing);
    TTrimPlan p = plan(file({M(2024, 3, 7, 9, 59), M(2024, 3, 7, 10, 0), M(2024, 3, 7, 10, 1)}), dt);
    EXPECT_EQ(p.kind, TTrimPlan::CopyFrom);
    EXPECT_EQ(p.Dropped, 2);
    EXPECT_EQ(plan(file({M(2024, 3, 7, 9, 58), M(2024, 3, 7, 9, 59)}), dt).kind, TTrimPlan::Delete);
    EXPECT_EQ(plan(file({M(2024, 3, 7, 10, 5)}), dt).kind, TTrimPlan::CheckBase);
    EXPECT_EQ(plan(TradeStationHeader(true), dt).kind, TTrimPlan::Nothing);
}

// ---- The service over a fixture database ----

namespace {

class AsciiTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        AddSymbol(2, QStringLiteral("EURUSD"))->SetRound(4);
        AddSymbol(9, QStringLiteral("GBPUSD"))->SetRound(4);
        SetNow(EncodeDateTime(2024, 3, 12, 12, 0, 0));
    }
    void TearDown() override {
        ascii_.reset();
        hd_.reset();
        HistoryTest::TearDown();
    }
    void SetNow(double gmt) { (*clock_)->setDateTime(gmt); }
    TSrQBase& HD() {
        if (!hd_) {
            TService::PrepareCreate(7, QStringLiteral("TfrmQBase"));
            hd_ = std::make_unique<TSrQBase>();
            hd_->Create();
            hd_->Start();
        }
        return *hd_;
    }
    TSrQBaseAscii& Ascii() {
        if (!ascii_) {
            TService::PrepareCreate(8, QStringLiteral("TfrmQBaseAscii"));
            ascii_ = std::make_unique<TSrQBaseAscii>();
            ascii_->Create();
            ascii_->HTaskList.clear();  // the nine default tasks are disabled; tests add their own
        }
        return *ascii_;
    }
    THTask& AddTask(int type, int interval, const QString& folder, const QString& symbols = QStringLiteral(",2,9,")) {
        auto t = std::make_unique<THTask>();
        t->Enable = true;
        t->HistoryType = type;
        t->Interval = interval;
        t->HistoryLen = 2;
        t->Refresh = 5;
        t->SymbolList = symbols;
        t->TextPath = Path(folder) + QLatin1Char('/');
        t->TimeType = 1;
        t->IntervalType = 1;
        t->StartDate = EncodeDate(2024, 3, 6);
        Ascii().HTaskList.push_back(std::move(t));
        return *Ascii().HTaskList.back();
    }
    // Minute bars of a symbol (database time, stamped with the minute's end).
    void Bar(int id, double stamp, float base) { HD().PutBar(id, stamp, base, base + 0.0010f, base - 0.0010f, base + 0.0005f); }
    void Fixture() {
        // Thursday to the next Monday, with bars at midnight, a run of minutes,
        // a Sunday evening and the last hour of the day.
        int k = 0;
        for (int day : {7, 8, 10, 11}) {
            for (auto [hh, mm] : std::initializer_list<std::pair<int, int>>{{0, 0}, {10, 11}, {10, 12}, {10, 13}, {10, 14}, {10, 15}, {10, 16}, {23, 0}}) {
                if (day == 10 && hh < 23) continue;
                const double t = EncodeDateTime(2024, 3, day, hh, mm, 0);
                Bar(2, t, 1.0950f + 0.0001f * float(k));
                Bar(9, t, 1.2700f + 0.0002f * float(k));
                ++k;
            }
        }
    }
    void Pass(bool all = false) {
        Ascii().Export2text(all, 0, 0);
        Ascii().FinishPass();
    }
    std::unique_ptr<TSrQBase> hd_;
    std::unique_ptr<TSrQBaseAscii> ascii_;
};

QString GoldenDir() { return QStringLiteral(RV_TESTDATA "/ascii"); }

QStringList FilesBelow(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

}  // namespace

TEST_F(AsciiTest, GoldenFilesOfEveryFormatAndInterval) {
    Fixture();
    for (int iv : {1, 5, 60, -1, -2, -3}) AddTask(0, iv, QStringLiteral("out/ms"));
    for (int iv : {1, 2, 5, 60, -1, -2, -3}) AddTask(1, iv, QStringLiteral("out/ts"));
    Pass();
    const QString out = Path("out");
    const QStringList files = FilesBelow(out);
    ASSERT_EQ(files.size(), 6 + 7 * 2) << files.join(QLatin1Char(' ')).toStdString();
    const bool update = qEnvironmentVariableIsSet("RV_UPDATE_GOLDEN");
    for (const QString& f : files) {
        const QByteArray got = ReadFileBytes(out + QLatin1Char('/') + f);
        if (update) {
            QDir().mkpath(QFileInfo(GoldenDir() + QLatin1Char('/') + f).absolutePath());
            WriteFileBytes(GoldenDir() + QLatin1Char('/') + f, got);
        }
        EXPECT_EQ(got.toStdString(), ReadFileBytes(GoldenDir() + QLatin1Char('/') + f).toStdString()) << f.toStdString();
    }
    EXPECT_EQ(FilesBelow(GoldenDir()), files);
    // No temporary file is left behind.
    for (const QString& f : files) EXPECT_FALSE(f.contains(QStringLiteral("$h$")));
}

TEST_F(AsciiTest, TradeStationAppendsAndTrimsAcrossDaysAndWeeks) {
    Fixture();
    THTask& t = AddTask(1, 5, QStringLiteral("ts"), QStringLiteral(",2,"));
    Pass();
    const QString F = Path("ts/EURUSD-5.txt");
    const QByteArray first = ReadFileBytes(F);
    ASSERT_TRUE(first.startsWith("\"Date\",\"Time\""));
    // New bars on Tuesday are appended; the lines before stay byte for byte.
    Bar(2, EncodeDateTime(2024, 3, 12, 9, 3, 0), 1.2f);
    Bar(2, EncodeDateTime(2024, 3, 12, 9, 7, 0), 1.3f);
    t.NextStart = 0;
    Pass();
    const QByteArray second = ReadFileBytes(F);
    EXPECT_TRUE(second.startsWith(first.left(first.size() - 3 * 45)));
    EXPECT_TRUE(second.endsWith("03/12/2024,0905,1.2000,1.2010,1.1990,1.2005\r\n03/12/2024,0910,1.3000,1.3010,1.2990,1.3005\r\n"))
        << second.right(200).toStdString();
    // The start moves to Friday: Thursday's lines are trimmed away, the rest kept.
    t.StartDate = EncodeDate(2024, 3, 8);
    t.NextStart = 0;
    Pass();
    const QByteArray third = ReadFileBytes(F);
    EXPECT_FALSE(third.contains("03/07/2024"));
    EXPECT_TRUE(third.startsWith("\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\"\r\n03/08/2024,1015,")) << third.left(120).toStdString();
    EXPECT_TRUE(third.endsWith(second.right(200)));
    // Across the weekend: Friday's lines go.
    t.StartDate = EncodeDate(2024, 3, 11);
    t.NextStart = 0;
    Pass();
    const QByteArray fourth = ReadFileBytes(F);
    EXPECT_TRUE(fourth.startsWith(QByteArray("\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\"\r\n03/11/2024,1015,")))
        << fourth.left(120).toStdString();
    // Running again changes nothing.
    t.NextStart = 0;
    Pass();
    EXPECT_EQ(ReadFileBytes(F), fourth);
}

TEST_F(AsciiTest, DayWeekAndMonthFilesStartAtTheFirstRequiredBarAndAreNotTrimmedAgain) {
    Fixture();
    for (int iv : {-1, -2, -3}) AddTask(1, iv, QStringLiteral("ts"), QStringLiteral(",2,"));
    Pass();
    struct Case {
        const char* file;
        const char* start;
    } cases[] = {
        {"ts/EURUSD-Daily.txt", "\"Date\",\"O\",\"H\",\"L\",\"C\"\r\n03/07/2024,"},  // the start 03/06 makes 03/07 the first required day
        {"ts/EURUSD-Weekly.txt", "\"Date\",\"O\",\"H\",\"L\",\"C\"\r\n03/08/2024,"},
        {"ts/EURUSD-Monthly.txt", "\"Date\",\"O\",\"H\",\"L\",\"C\"\r\n03/29/2024,"},  // stamped at the month's last trading day so far
    };
    std::vector<QByteArray> before;
    std::vector<ino_t> inodes;
    for (const Case& c : cases) {
        before.push_back(ReadFileBytes(Path(c.file)));
        EXPECT_TRUE(before.back().startsWith(c.start)) << c.file << "\n" << before.back().toStdString();
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(Path(c.file)).constData(), &st), 0);
        inodes.push_back(st.st_ino);
    }
    // The next pass keeps every first line; nothing is copied or rewritten.
    for (auto& t : Ascii().HTaskList) t->NextStart = 0;
    Pass();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ReadFileBytes(Path(cases[i].file)), before[i]) << cases[i].file;
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(Path(cases[i].file)).constData(), &st), 0);
        EXPECT_EQ(st.st_ino, inodes[i]) << cases[i].file;
    }
}

TEST_F(AsciiTest, TrimmingCopiesNothingWhenNothingIsDropped) {
    Fixture();
    AddTask(1, 1, QStringLiteral("ts"), QStringLiteral(",2,"));
    Pass();
    const QString F = Path("ts/EURUSD-1.txt");
    struct stat a {}, b {};
    ASSERT_EQ(stat(QFile::encodeName(F).constData(), &a), 0);
    // The file's first bar is 03/07 00:00, the first required one for a start at 03/06 23:59.
    Ascii().TrimEdges(F, EncodeDateTime(2024, 3, 6, 23, 59, 0), 0, 1, 2);
    ASSERT_EQ(stat(QFile::encodeName(F).constData(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    // A later start drops lines: the file is replaced.
    Ascii().TrimEdges(F, EncodeDateTime(2024, 3, 7, 10, 12, 0), 0, 1, 2);
    ASSERT_EQ(stat(QFile::encodeName(F).constData(), &b), 0);
    EXPECT_NE(a.st_ino, b.st_ino);
    EXPECT_TRUE(ReadFileBytes(F).startsWith("\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\"\r\n03/07/2024,1013,"));
}

TEST_F(AsciiTest, ReexportAfterImportRewritesFromDt1AndIsNotLostDuringAPass) {
    Fixture();
    AddTask(1, 1, QStringLiteral("ts"), QStringLiteral(",2,"));
    Ascii().Start();
    Pass();
    const QString F = Path("ts/EURUSD-1.txt");
    ASSERT_TRUE(ReadFileBytes(F).contains("03/08/2024,1012,1.0960,"));
    // Thursday's bars are corrected in the database.
    Bar(2, EncodeDateTime(2024, 3, 8, 10, 12, 0), 2.0f);
    // A pass is running when the re-export is asked for: it runs after it.
    Ascii().HTaskList.front()->NextStart = 0;
    Ascii().Export2text(false, 0, 0);
    EXPECT_TRUE(Ascii().TasksLocked());
    AsciiMakerAfterImport(EncodeDateTime(2024, 3, 8, 10, 12, 0), EncodeDateTime(2024, 3, 8, 10, 12, 0));
    for (int i = 0; i < 100 && (Ascii().ExportStarted); ++i) (*clock_)->runDue();
    EXPECT_FALSE(Ascii().TasksLocked());
    const QByteArray b = ReadFileBytes(F);
    EXPECT_TRUE(b.contains("03/08/2024,1012,2.0000,2.0010,1.9990,2.0005\r\n")) << b.toStdString();
    EXPECT_FALSE(b.contains("03/08/2024,1012,1.0960,"));
    EXPECT_EQ(b.count("03/08/2024,1013,"), 1);
}

TEST_F(AsciiTest, SummerTimeChangeInLocalTime) {
    // New York changes its clocks two weeks before Europe: local stamps move
    // by 5 instead of 6 hours in between.
    ScopedTZ tz("America/New_York");
    SetNow(EncodeDateTime(2024, 3, 11, 12, 0, 0));
    for (int day = 8; day <= 11; ++day)
        for (int h : {5, 6, 7}) Bar(2, EncodeDateTime(2024, 3, day, h, 0, 0), 1.1f + 0.01f * float(day) + 0.001f * float(h));
    THTask& t = AddTask(1, 60, QStringLiteral("ts"), QStringLiteral(",2,"));
    t.TimeType = 0;
    Pass();
    const QString F = Path("ts/EURUSD-60.txt");
    const QByteArray a = ReadFileBytes(F);
    // Friday 05:00 reference time is 23:00 Thursday in New York (EST, 6 hours);
    // Monday 05:00 is 00:00 Monday (EDT, 5 hours).
    EXPECT_TRUE(a.contains("03/07/2024,2300,")) << a.toStdString();
    EXPECT_TRUE(a.contains("03/11/2024,0000,")) << a.toStdString();
    // Appending after the change: no line twice, in time order.
    Bar(2, EncodeDateTime(2024, 3, 11, 8, 0, 0), 1.5f);
    t.NextStart = 0;
    Pass();
    const QByteArray b = ReadFileBytes(F);
    EXPECT_TRUE(b.startsWith(a.left(a.size() - 3 * 45)));
    QList<QByteArray> lines = b.split('\n');
    int64_t prev = 0;
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        const int64_t s = ReadTradeStationStamp(lines[i], true, 60, true);
        ASSERT_GT(s, prev) << lines[i].toStdString();
        prev = s;
    }
    EXPECT_TRUE(b.endsWith("03/11/2024,0300,1.5000,1.5010,1.4990,1.5005\r\n")) << b.toStdString();
}

TEST_F(AsciiTest, SymbolNameThatWouldMakeAPathIsRefusedAndLogged) {
    TSymbol* s = AddSymbol(5, QStringLiteral("../EVIL"));
    Bar(5, EncodeDateTime(2024, 3, 8, 10, 0, 0), 1.0f);
    Fixture();
    AddTask(1, 1, QStringLiteral("ts/in"), QStringLiteral(",5,2,"));
    Pass();
    EXPECT_FALSE(QFileInfo::exists(Path("ts/EVIL-1.txt")));
    EXPECT_TRUE(QFileInfo::exists(Path("ts/in/EURUSD-1.txt")));
    const QByteArray log = ReadFileBytes(Path(QStringLiteral("Log/") + Ascii().LogFileName));
    EXPECT_TRUE(log.contains(s->UpperName.toUtf8())) << log.toStdString();
    EXPECT_EQ(Ascii().RefusedSymbols, 1);
}

TEST_F(AsciiTest, SettingsRepairsAndRoundTrip) {
    TKVIniFile& ini = MainIni();
    const QString sec = QStringLiteral("Service_8");
    struct Row {
        int interval, refresh, wantInterval, wantRefresh;
    } rows[] = {{5, 0, 5, 20}, {5, -3, 5, 20}, {0, 5, 1, 5}, {-4, 5, 1, 5}, {-3, 5, -3, 5}, {240, 60, 240, 60}};
    ini.WriteBool(sec, QStringLiteral("FirstHTask"), false);
    ini.WriteInteger(sec, QStringLiteral("HTaskCount"), int(std::size(rows)));
    int i = 0;
    for (const Row& r : rows) {
        ++i;
        ini.WriteInteger(sec, QStringLiteral("HTask%1_Interval").arg(i), r.interval);
        ini.WriteInteger(sec, QStringLiteral("HTask%1_Refresh").arg(i), r.refresh);
    }
    TService::PrepareCreate(8, QStringLiteral("TfrmQBaseAscii"));
    ascii_ = std::make_unique<TSrQBaseAscii>();
    ascii_->Create();
    ASSERT_EQ(ascii_->HTaskList.size(), std::size(rows));
    i = 0;
    for (const Row& r : rows) {
        const THTask& t = *ascii_->HTaskList[size_t(i++)];
        EXPECT_EQ(t.Interval, r.wantInterval) << i;
        EXPECT_EQ(t.Refresh, r.wantRefresh) << i;
        EXPECT_TRUE(t.Enable);
        EXPECT_EQ(t.TextPath, TSrQBaseAscii::DefaultTextPath());
    }
    // The default folder is stored relative to the program folder.
    ascii_->SaveHTask();
    EXPECT_EQ(ini.ReadString(sec, QStringLiteral("HTask1_TextPath"), QString()), QStringLiteral("History/Ascii/"));
}

TEST_F(AsciiTest, FirstCreationMakesNineDisabledDefaultTasks) {
    TService::PrepareCreate(8, QStringLiteral("TfrmQBaseAscii"));
    ascii_ = std::make_unique<TSrQBaseAscii>();
    ascii_->Create();
    ASSERT_EQ(ascii_->HTaskList.size(), 9u);
    for (const auto& t : ascii_->HTaskList) EXPECT_FALSE(t->Enable);
    EXPECT_EQ(ascii_->HTaskList[6]->Interval, -1);
    EXPECT_EQ(ascii_->HTaskList[6]->HistoryLen, 2000);
    EXPECT_EQ(ascii_->HTaskList[6]->TimeType, 1);
    EXPECT_EQ(ascii_->HTaskList[3]->TimeType, 0);
    EXPECT_EQ(AsciiMakerService(), ascii_.get());
}

TEST_F(AsciiTest, TimerRunsDueTasksOnScheduleAndNeedsTheDatabase) {
    // Without a History Database nothing is exported and the comment says why.
    TSrQBaseAscii& a = Ascii();
    AddTask(0, 5, QStringLiteral("ms"));
    a.Start();
    (*clock_)->advance(11000);
    EXPECT_FALSE(QFileInfo::exists(Path("ms/5-min.txt")));
    EXPECT_FALSE(a.Comment().isEmpty());
    Fixture();  // starts the database
    (*clock_)->advance(11000);
    EXPECT_TRUE(QFileInfo::exists(Path("ms/5-min.txt")));
    const THTask& t = *a.HTaskList.front();
    EXPECT_GT(t.NextStart, t.LastStart);
    EXPECT_TRUE(a.Comment().isEmpty());
    // The end of the working week asks for a pass of the started service.
    QFile::remove(Path("ms/5-min.txt"));
    a.HTaskList.front()->NextStart = NowLocal() + 1;
    AsciiMakerWorkWeekEnd();
    a.FinishPass();
    EXPECT_FALSE(QFileInfo::exists(Path("ms/5-min.txt")));  // not due: the pass runs only due tasks
    a.HTaskList.front()->NextStart = 0;
    AsciiMakerWorkWeekEnd();
    a.FinishPass();
    EXPECT_TRUE(QFileInfo::exists(Path("ms/5-min.txt")));
    EXPECT_TRUE(ReadFileBytes(Path(QStringLiteral("Log/") + a.LogFileName)).contains("Экспорт истории после окончания рабочей недели"));
    // Not due again before NextStart.
    QFile::remove(Path("ms/5-min.txt"));
    (*clock_)->advance(11000);
    EXPECT_FALSE(QFileInfo::exists(Path("ms/5-min.txt")));
    (*clock_)->advance(5 * 60000);
    EXPECT_TRUE(QFileInfo::exists(Path("ms/5-min.txt")));
}

TEST_F(AsciiTest, AReaderNeverSeesAPartialFile) {
    Fixture();
    for (int d = 0; d < 3; ++d)
        for (int m = 0; m < 600; ++m) Bar(2, EncodeDateTime(2024, 3, 11, 0, 0, 0) + d + m / 1440.0, 1.1f + 0.0001f * float(m));
    AddTask(1, 1, QStringLiteral("ts"), QStringLiteral(",2,"));
    AddTask(0, 1, QStringLiteral("ms"), QStringLiteral(",2,9,"));
    Pass();
    const std::string ts = QFile::encodeName(Path("ts/EURUSD-1.txt")).toStdString();
    const std::string ms = QFile::encodeName(Path("ms/1-min.txt")).toStdString();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        while (!stop) {
            for (const std::string& p : {ts, ms}) {
                std::ifstream in(p, std::ios::binary);
                if (!in) continue;
                std::stringstream ss;
                ss << in.rdbuf();
                const std::string s = ss.str();
                ++reads;
                const bool header = s.rfind("\"Date\",\"Time\"", 0) == 0 || s.rfind("<TICKER>", 0) == 0;
                if (!header || s.size() < 2 || s.compare(s.size() - 2, 2, "\r\n") != 0) ++bad;
            }
        }
    });
    for (int i = 0; i < 40; ++i) {
        Bar(2, EncodeDateTime(2024, 3, 13, 10, i, 0), 1.3f);
        for (auto& t : Ascii().HTaskList) t->NextStart = 0;
        Pass();
    }
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
}

namespace {

class CountingFactory : public TProgressFactory {
public:
    int created = 0, closed = 0, live = 0;
    class View : public THeadlessProgressView {
    public:
        explicit View(CountingFactory& f) : f_(f) { ++f_.live; }
        ~View() override { --f_.live; }
        void Close() override { ++f_.closed; }

    private:
        CountingFactory& f_;
    };
    std::unique_ptr<TProgressView> CreateProgress(TProgressKind) override {
        ++created;
        return std::make_unique<View>(*this);
    }
};

}  // namespace

// A pass runs in slices from the event loop; one that goes on for a while
// shows its progress, which goes away at its end. Meanwhile other timers run.
TEST_F(AsciiTest, LongPassRunsInSlicesAndShowsProgress) {
    Fixture();
    for (int i = 0; i < 3; ++i) AddTask(1, 1, QStringLiteral("ts%1").arg(i));
    CountingFactory factory;
    SetProgressFactory(&factory);
    TSrQBaseAscii& a = Ascii();
    a.SliceSteps = 1;
    a.SliceGapMs = 400;
    int ticks = 0;
    pf::Timer other([&] { ++ticks; });
    other.start(100);
    a.Export2text(false, 0, 0);
    int slices = 0;
    while (a.ExportStarted && slices < 100) {
        (*clock_)->advance(400);
        ++slices;
    }
    SetProgressFactory(nullptr);
    EXPECT_FALSE(a.ExportStarted);
    EXPECT_GE(slices, 6);  // three tasks of two symbols, one file per slice
    EXPECT_GT(ticks, slices);
    EXPECT_EQ(factory.created, 1);
    EXPECT_EQ(factory.live, 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("ts%1/EURUSD-1.txt").arg(i))));
}
