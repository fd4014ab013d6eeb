// The History Database service: creation, start and stop, quotes into minute
// bars, the flush of finished minutes and the save pass in virtual time, the
// running minute in history answers, the missed-history watch and deletion.

#include "core/mn_IniFiles.h"
#include "core/sr_ObjectTools.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseExport.h"
#include "support/mn_Progress.h"
#include "support_history.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QFileInfo>

namespace {

// A quote source that posts what the test gives it.
class Source : public TService {
public:
    void Create() override {
        TService::Create();
        qServer = true;
    }
    void Post(const QString& name, float bid, double dtGmt) {
        TQuote q;
        QuoteCreate(q);
        q.SymbolName = name;
        q.Value1 = bid;
        q.Value2 = bid + 0.0002f;
        q.DT = dtGmt;
        QuotePost(q);
    }
};

class FakeDownloader : public THistoryDownloader {
public:
    bool running = true;
    int noData = 5;
    double histText = 0;
    int downloads = 0, firstQ = 0;
    QStringList logs;
    bool Running() const override { return running; }
    int NoDataTime() const override { return noData; }
    double HistTextDT() const override { return histText; }
    void SetHistTextDT(double dt) override { histText = dt; }
    void SetFirstQText(double) override { ++firstQ; }
    void DownloadTXT() override { ++downloads; }
    void Log(const QString& t) override { logs << t; }
    bool HReplace() const override { return false; }
};

class QBaseServiceTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        AddSymbol(1, QStringLiteral("EURUSD"));
        AddSymbol(2, QStringLiteral("GBPUSD"));
    }
    void TearDown() override {
        SetHistoryDownloader(nullptr);
        svc_.reset();
        src_.reset();
        HistoryTest::TearDown();
    }
    TSrQBase& Make(int id = 7) {
        TService::PrepareCreate(id, QStringLiteral("TfrmQBase"));
        svc_ = std::make_unique<TSrQBase>();
        svc_->Create();
        return *svc_;
    }
    Source& MakeSource() {
        TService::PrepareCreate(3, QStringLiteral("TfrmObject"));
        src_ = std::make_unique<Source>();
        src_->Create();
        src_->Start();
        TService::LinkQuoteClient(src_.get(), svc_.get());
        return *src_;
    }
    // Now on the virtual clock as a GMT date-time.
    double Now() const { return NowGmt(); }
    void Advance(int64_t ms) { (*clock_)->advance(ms); }
    // The stored minute bar of a database-zone stamp, or nullopt.
    std::optional<Bar4> Stored(int id, double stamp) {
        const int64_t minute = std::llround(stamp * 1440.0);
        const int64_t day = (minute - 1) / 1440;
        const int slot = int(minute - 1 - day * 1440);
        PldDay d = nullptr;
        if (!svc_->QBase->FindDay(id, double(day) + 0.5, false, d, true, true) || !d || !d->Data) return std::nullopt;
        const RBar& b = d->Data->bars[slot];
        if (b.O == 0) return std::nullopt;
        return Bar4{b.O, b.H, b.L, b.C};
    }
    TSymbolBasic* eur() const { return GetSymbolByID(1); }
    std::unique_ptr<TSrQBase> svc_;
    std::unique_ptr<Source> src_;
};

// Waits for the worker thread and the main-thread slices of an import.
bool WaitImport(const std::function<bool()>& finished) {
    QElapsedTimer t;
    t.start();
    while (!finished() && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return finished();
}

double Minute(double t) { return std::ceil(t * 1440.0 - 1e-6) / 1440.0; }

}  // namespace

TEST_F(QBaseServiceTest, FirstCreationSetsAutoStartOnceAndReferencesTheService) {
    TSrQBase& s = Make();
    EXPECT_TRUE(s.AutoStart);
    EXPECT_TRUE(s.OnlyOne);
    EXPECT_FALSE(s.MustClose);
    EXPECT_EQ(HistoryDatabaseService, &s);
    EXPECT_FALSE(MainIni().ReadBool(s.Sini, QStringLiteral("FirstCreate"), true));
    EXPECT_EQ(s.BaseFile, QBaseDefaultFile());
    MainIni().WriteBool(s.Sini, QStringLiteral("AutoStart"), false);
    svc_.reset();
    EXPECT_EQ(HistoryDatabaseService, nullptr);
    TSrQBase& again = Make();
    EXPECT_FALSE(again.AutoStart);
}

TEST_F(QBaseServiceTest, BaseFilePathRule) {
    EXPECT_EQ(ResolveBaseFile(QString()), QBaseDefaultFile());
    EXPECT_EQ(ResolveBaseFile(QStringLiteral("Other/My.q1")), QDir::cleanPath(WorkPath(QStringLiteral("Other/My.q1"))));
    EXPECT_EQ(ResolveBaseFile(QStringLiteral("/no/such/place/x.q1")), QBaseDefaultFile());
    WriteFileBytes(Path("abs.q1"), QByteArray());
    EXPECT_EQ(ResolveBaseFile(Path("abs.q1")), Path("abs.q1"));
}

TEST_F(QBaseServiceTest, StartOpensTheEngineAndStopSavesAndCloses) {
    EXPECT_FALSE(StartHD());  // no History Database service yet
    TSrQBase& s = Make();
    EXPECT_FALSE(s.Running());
    EXPECT_TRUE(StartHD());
    EXPECT_TRUE(s.Running());
    for (const char* d : {"History", "History/Import", "History/Download"}) EXPECT_TRUE(QFileInfo(Path(d)).isDir()) << d;
    const double t = EncodeDateTime(2020, 6, 15, 11, 0, 0);
    s.PutBar(1, t, 1.1f, 1.2f, 1.0f, 1.15f);
    s.Stop();
    EXPECT_FALSE(s.Running());
    EXPECT_EQ(s.QBase, nullptr);
    // The bar is on disk: a new engine reads it.
    TQBase& b = Open();
    PldDay d = nullptr;
    ASSERT_TRUE(b.FindDay(1, t, false, d, true, true));
    EXPECT_FLOAT_EQ(d->Data->bars[659].C, 1.15f);
}

TEST_F(QBaseServiceTest, StartHDWithoutServiceReportsNotRunning) { EXPECT_FALSE(StartHD()); }

TEST_F(QBaseServiceTest, QuotesBecomeMinuteBarsStampedInTheReferenceZone) {
    TSrQBase& s = Make();
    s.Start();
    Source& src = MakeSource();
    const double t0 = Now();  // 2020-06-15 10:00:00 GMT
    Advance(10000);
    src.Post(QStringLiteral("EURUSD"), 1.1000f, Now());
    Advance(20000);
    src.Post(QStringLiteral("EURUSD"), 1.1010f, Now());
    Advance(10000);
    src.Post(QStringLiteral("EURUSD"), 1.0990f, Now());
    Advance(5000);
    src.Post(QStringLiteral("EURUSD"), 1.1005f, Now());
    Advance(20);
    // The running minute is not stored yet but is merged into answers.
    const double stamp = GmtToGmt1(Minute(t0 + 10.0 / 86400));
    EXPECT_FALSE(Stored(1, stamp));
    THistList* list = nullptr;
    double last = 0;
    ASSERT_TRUE(s.GetHistory(list, 1, 1, last, stamp - 1.0 / 24, stamp, false));
    ASSERT_EQ(list->size(), 1u);
    EXPECT_FLOAT_EQ(list->back().O, 1.1f);
    EXPECT_FLOAT_EQ(list->back().H, 1.101f);
    EXPECT_FLOAT_EQ(list->back().L, 1.099f);
    EXPECT_FLOAT_EQ(list->back().C, 1.1005f);
    FreeHistory(list);
    // Summer: the reference zone is two hours ahead of GMT.
    EXPECT_NEAR((stamp - (t0 + 1.0 / 1440)) * 24, 2.0, 1e-6);
    // The first quote of the next minute stores the finished one.
    Advance(20000);
    src.Post(QStringLiteral("EURUSD"), 1.2f, Now());
    Advance(20);
    const auto bar = Stored(1, stamp);
    ASSERT_TRUE(bar);
    EXPECT_EQ(*bar, (Bar4{1.1f, 1.101f, 1.099f, 1.1005f}));
}

TEST_F(QBaseServiceTest, FinishedMinuteIsFlushedWithinOneTimerTickOfItsEnd) {
    TSrQBase& s = Make();
    s.Start();
    Source& src = MakeSource();
    Advance(59000);  // 10:00:59
    src.Post(QStringLiteral("GBPUSD"), 1.25f, Now());
    const double stamp = GmtToGmt1(EncodeDateTime(2020, 6, 15, 10, 1, 0));
    Advance(980);  // 10:00:59.980: the minute is still running
    EXPECT_FALSE(Stored(2, stamp));
    RCachedBar cb;
    EXPECT_TRUE(s.CachedBar(2, cb));
    Advance(40);  // 10:01:00.020: two timer ticks later at most
    ASSERT_TRUE(Stored(2, stamp));
    EXPECT_FALSE(s.CachedBar(2, cb));
    // A late quote of the flushed minute is merged into it.
    src.Post(QStringLiteral("GBPUSD"), 1.27f, EncodeDateTime(2020, 6, 15, 10, 0, 59, 500));
    Advance(20);
    EXPECT_EQ(*Stored(2, stamp), (Bar4{1.25f, 1.27f, 1.25f, 1.27f}));
    // A quote of the next minute starts a new bar and leaves the old one alone.
    src.Post(QStringLiteral("GBPUSD"), 1.3f, Now());
    Advance(20);
    EXPECT_EQ(*Stored(2, stamp), (Bar4{1.25f, 1.27f, 1.25f, 1.27f}));
}

TEST_F(QBaseServiceTest, SavePassRunsEveryThreeSeconds) {
    TSrQBase& s = Make();
    s.Start();
    Advance(100);
    s.PutBar(1, EncodeDateTime(2020, 6, 15, 12, 0, 0), 1.1f, 1.2f, 1.0f, 1.15f);
    EXPECT_GT(s.QBase->UnsavedCount(), 0u);
    Advance(2500);
    EXPECT_GT(s.QBase->UnsavedCount(), 0u);
    Advance(1000);
    EXPECT_EQ(s.QBase->UnsavedCount(), 0u);
}

TEST_F(QBaseServiceTest, MissedHistoryWatchAsksForADownloadAfterAGap) {
    FakeDownloader dl;
    SetHistoryDownloader(&dl);
    MainIni().WriteBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), false);
    TSrQBase& s = Make();
    s.Start();
    Source& src = MakeSource();
    src.Post(QStringLiteral("EURUSD"), 1.1f, Now());
    Advance(20);
    EXPECT_EQ(dl.downloads, 1);
    EXPECT_EQ(dl.firstQ, 1);
    dl.histText = NowLocal();
    // Quotes every 90 s keep the run going and move the text-history mark.
    for (int i = 0; i < 5; ++i) {
        Advance(90000);
        src.Post(QStringLiteral("EURUSD"), 1.1f, Now());
        Advance(20);
    }
    EXPECT_EQ(dl.downloads, 1);
    EXPECT_NEAR(dl.histText, NowLocal(), 1.0 / 86400);
    // A gap of NoDataTime minutes ends the run; the next quote starts a new one.
    Advance(5 * 60000);
    src.Post(QStringLiteral("EURUSD"), 1.1f, Now());
    Advance(20);
    src.Post(QStringLiteral("EURUSD"), 1.1f, Now());
    Advance(20);
    EXPECT_EQ(dl.downloads, 2);
}

TEST_F(QBaseServiceTest, FirstStartAfterInstallationDownloadsTextHistory) {
    FakeDownloader dl;
    SetHistoryDownloader(&dl);
    TSrQBase& s = Make();
    s.Start();
    EXPECT_EQ(dl.downloads, 1);
    EXPECT_FALSE(MainIni().ReadBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), true));
    s.Stop();
    s.Start();
    EXPECT_EQ(dl.downloads, 1);
}

TEST_F(QBaseServiceTest, DeleteRangeZeroesOnlyExistingDays) {
    TSrQBase& s = Make();
    s.Start();
    const double d = EncodeDate(2020, 6, 15), m = 1.0 / 1440;
    for (int i = 600; i < 610; ++i) s.PutBar(1, d + i * m, 1.1f, 1.2f, 1.0f, 1.15f);
    EXPECT_EQ(s.DeleteRange(2, d + 600 * m, d + 609 * m), 0);
    // 23:58 of the 15th to 00:02 of the 16th: the 16th does not exist.
    EXPECT_EQ(s.DeleteRange(1, d + 1438 * m, d + 1442 * m), 3);
    EXPECT_EQ(s.DeleteRange(1, d + 602 * m, d + 605 * m), 4);
    EXPECT_TRUE(Stored(1, d + 601 * m));
    EXPECT_FALSE(Stored(1, d + 602 * m));
    EXPECT_FALSE(Stored(1, d + 605 * m));
    EXPECT_TRUE(Stored(1, d + 606 * m));
}

TEST_F(QBaseServiceTest, AutoImportPassImportsEveryMatchingFileAndSavesEach) {
    TSrQBase& s = Make();
    s.Start();
    QDir().mkpath(Path("auto"));
    s.AutoImportDir = Path("auto");
    s.AutoImport = true;
    s.AutoImportInterval = 1;
    // Nothing found: the time of the last pass does not move.
    EXPECT_EQ(s.AutoImportPass(), 0);
    EXPECT_EQ(s.AutoImportDT, 0);
    WriteFileBytes(Path("auto/EURUSD-1.txt"), "Date,Time,Open,High,Low,Close\r\n06/15/2020,1000,1.1,1.2,1.0,1.15\r\n");
    WriteFileBytes(Path("auto/GBPUSD-1.txt"), "Date,Time,Open,High,Low,Close\r\n06/15/2020,1000,1.3,1.4,1.2,1.35\r\n");
    WriteFileBytes(Path("auto/other.txt"), "x");
    std::vector<TImportReport> got;
    // The timer starts the pass once the interval has passed.
    Advance(61000);
    EXPECT_TRUE(s.ImportRunning());
    EXPECT_GT(s.AutoImportDT, 0);
    EXPECT_TRUE(WaitImport([&] { return !s.ImportRunning(); }));
    EXPECT_EQ(s.QBase->UnsavedCount(), 0u);
    const double stamp = EncodeDateTime(2020, 6, 15, 10, 0, 0);
    EXPECT_FLOAT_EQ(Stored(1, stamp)->at(3), 1.15f);
    EXPECT_FLOAT_EQ(Stored(2, stamp)->at(3), 1.35f);
}

TEST_F(QBaseServiceTest, AsyncImportReportsEveryFileAndCanBeCancelled) {
    TSrQBase& s = Make();
    s.Start();
    QByteArray big = "Date,Time,Open,High,Low,Close\r\n";
    for (int i = 0; i < 1440 * 20; ++i) {
        const int day = 15 + i / 1440 % 5, hm = i % 1440;
        big += QStringLiteral("06/%1/2020,%2%3,1.1,1.2,1.0,1.15\r\n")
                   .arg(day)
                   .arg(hm / 60, 2, 10, QLatin1Char('0'))
                   .arg(hm % 60, 2, 10, QLatin1Char('0'))
                   .toLatin1();
    }
    WriteFileBytes(Path("EURUSD-1.txt"), big);
    std::vector<TImportReport> reports;
    bool done = false;
    ASSERT_TRUE(s.ImportAsync(TImportFormat::TradeStation, {Path("EURUSD-1.txt"), Path("EURUSD-1.txt")}, false, false, false,
                              [&](const std::vector<TImportReport>& r) {
                                  reports = r;
                                  done = true;
                              }));
    EXPECT_FALSE(s.ImportAsync(TImportFormat::TradeStation, {Path("EURUSD-1.txt")}, false, false, false, nullptr));
    ASSERT_TRUE(WaitImport([&] { return done; }));
    ASSERT_EQ(reports.size(), 2u);
    for (const TImportReport& r : reports) {
        EXPECT_EQ(r.LinesRead, 1440 * 20 + 1);
        EXPECT_EQ(r.Stored, 1440 * 20);
        EXPECT_EQ(r.Rejected, 0);
    }
    done = false;
    ASSERT_TRUE(s.ImportAsync(TImportFormat::TradeStation, {Path("EURUSD-1.txt"), Path("EURUSD-1.txt")}, false, false, false,
                              [&](const std::vector<TImportReport>& r) {
                                  reports = r;
                                  done = true;
                              }));
    s.CancelImport();
    ASSERT_TRUE(WaitImport([&] { return done; }));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].Cancelled);
}

namespace {

// Progress windows whose cancel button is pressed after a number of looks
// at it; they count the looks, so a test sees the work ask between steps.
class CancellingFactory : public TProgressFactory {
public:
    int cancelAfter = 3;
    int looks = 0;
    class View : public THeadlessProgressView {
    public:
        explicit View(CancellingFactory& f) : f_(f) {}
        bool CancelByUser() const override { return ++f_.looks > f_.cancelAfter; }

    private:
        CancellingFactory& f_;
    };
    std::unique_ptr<TProgressView> CreateProgress(TProgressKind) override { return std::make_unique<View>(*this); }
};

struct ScopedFactory {
    explicit ScopedFactory(TProgressFactory* f) { SetProgressFactory(f); }
    ~ScopedFactory() { SetProgressFactory(nullptr); }
};

QByteArray TradeStationDays(int days) {
    QByteArray big = "Date,Time,Open,High,Low,Close\r\n";
    for (int i = 0; i < 1440 * days; ++i) {
        const int day = 1 + i / 1440, hm = i % 1440;
        big += QStringLiteral("06/%1/2020,%2%3,1.1,1.2,1.0,1.15\r\n")
                   .arg(day)
                   .arg(hm / 60, 2, 10, QLatin1Char('0'))
                   .arg(hm % 60, 2, 10, QLatin1Char('0'))
                   .toLatin1();
    }
    return big;
}

}  // namespace

// Cancel in the import's progress window is seen between the slices of the
// import (the event loop runs between them): the import stops, and every bar
// it stored before is saved.
TEST_F(QBaseServiceTest, CancelInTheImportProgressWindowStopsAndKeepsWhatWasStored) {
    TSrQBase& s = Make();
    s.Start();
    WriteFileBytes(Path("EURUSD-1.txt"), TradeStationDays(20));
    CancellingFactory factory;
    ScopedFactory scoped(&factory);
    std::vector<TImportReport> reports;
    bool done = false;
    int ticks = 0;
    ASSERT_TRUE(s.ImportAsync(TImportFormat::TradeStation, {Path("EURUSD-1.txt"), Path("EURUSD-1.txt")}, true, false, false,
                              [&](const std::vector<TImportReport>& r) {
                                  reports = r;
                                  done = true;
                              }));
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    ASSERT_TRUE(WaitImport([&] { return done; }));
    ASSERT_EQ(reports.size(), 1u);  // the second file is not begun
    EXPECT_TRUE(reports[0].Cancelled);
    EXPECT_GT(reports[0].Stored, 0);
    EXPECT_LT(reports[0].Stored, 1440 * 20);
    EXPECT_GT(factory.looks, factory.cancelAfter);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(s.QBase->UnsavedCount(), 0u);
    const int64_t stored = reports[0].Stored;
    s.Stop();
    TQBase& b = Open();
    int64_t n = 0;
    QGet g;
    ASSERT_TRUE(b.GetRequest(1, EncodeDate(2020, 6, 1), EncodeDate(2020, 7, 1), 1, g));
    while (b.Get(g, true)) ++n;
    EXPECT_EQ(n, stored);
}

// The export runs in steps from the event loop: its progress window's cancel
// is seen, no file is left behind and the database is untouched.
TEST_F(QBaseServiceTest, CancelInTheExportProgressWindowStopsTheExport) {
    TSrQBase& s = Make();
    s.Start();
    const double d = EncodeDate(2020, 1, 6);
    for (int day = 0; day < 300; day += 7)
        for (int id : {1, 2}) s.QBase->Put(id, d + day + 600.0 / 1440, 1.1f, 1.2f, 1.0f, 1.15f);
    s.QBase->SaveData(false);
    const QByteArray before = ReadFileBytes(BaseFile());
    CancellingFactory factory;
    ScopedFactory scoped(&factory);
    bool done = false, written = true;
    TExportReport rep;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    ASSERT_TRUE(ExportHistoryAsync(s, Path("History/out.txt"), {GetSymbolByID(1), GetSymbolByID(2)}, d, d + 300, true,
                                   [&](bool w, const TExportReport& r) {
                                       written = w;
                                       rep = r;
                                       done = true;
                                   }));
    EXPECT_TRUE(ExportRunning());
    EXPECT_FALSE(done);  // nothing ran yet: the steps come from the event loop
    ASSERT_TRUE(WaitImport([&] { return done; }));
    EXPECT_FALSE(ExportRunning());
    EXPECT_FALSE(written);
    EXPECT_TRUE(rep.Cancelled);
    EXPECT_GT(ticks, 0);
    EXPECT_FALSE(QFileInfo::exists(Path("History/out.txt")));
    EXPECT_EQ(ReadFileBytes(BaseFile()), before);
    // Without a cancel the same export writes every bar.
    factory.cancelAfter = 1 << 30;
    done = false;
    ASSERT_TRUE(ExportHistoryAsync(s, Path("History/out.txt"), {GetSymbolByID(1), GetSymbolByID(2)}, d, d + 300, true,
                                   [&](bool w, const TExportReport& r) {
                                       written = w;
                                       rep = r;
                                       done = true;
                                   }));
    ASSERT_TRUE(WaitImport([&] { return done; }));
    EXPECT_TRUE(written) << rep.Error.toStdString();
    EXPECT_EQ(rep.Bars, 2 * 43);
}

// Stopping the service during an import ends the import: whoever waits for
// it (the window's Import button) hears of it, and what was stored is saved.
TEST_F(QBaseServiceTest, StoppingTheServiceEndsARunningImport) {
    TSrQBase& s = Make();
    s.Start();
    WriteFileBytes(Path("EURUSD-1.txt"), TradeStationDays(20));
    std::vector<TImportReport> reports;
    bool done = false;
    ASSERT_TRUE(s.ImportAsync(TImportFormat::TradeStation, {Path("EURUSD-1.txt"), Path("EURUSD-1.txt")}, false, false, false,
                              [&](const std::vector<TImportReport>& r) {
                                  reports = r;
                                  done = true;
                              }));
    ASSERT_TRUE(WaitImport([&] { return eur() && eur()->QBaseMin > 0; }));
    s.Stop();
    EXPECT_TRUE(done);
    EXPECT_FALSE(s.ImportRunning());
    // The file in progress is reported cancelled; a file not begun is not
    // reported.
    ASSERT_GE(reports.size(), 1u);
    EXPECT_TRUE(reports.size() < 2 || reports.back().Cancelled);
    EXPECT_TRUE(reports.back().Cancelled || reports.back().Stored == 1440 * 20);
    // Started again, a new import runs.
    s.Start();
    done = false;
    ASSERT_TRUE(s.ImportAsync(TImportFormat::TradeStation, {Path("EURUSD-1.txt")}, false, false, false,
                              [&](const std::vector<TImportReport>& r) {
                                  reports = r;
                                  done = true;
                              }));
    ASSERT_TRUE(WaitImport([&] { return done; }));
    EXPECT_EQ(reports[0].Stored, 1440 * 20);
}
