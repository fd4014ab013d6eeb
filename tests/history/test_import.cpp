// Text imports of the four formats into a running History Database service:
// what is stored where, and what is rejected and why.

#include "history/sr_QBase.h"
#include "history/sr_QBaseImport.h"
#include "support_history.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QFile>

namespace {

// The trailing slash matters, because fixture names are appended to this path without a separator.
const QString kData = QStringLiteral(RV_TESTDATA "/history/");

// Fixture that gives each test a running service with EURUSD as id 1 and GBPUSD as id 2. Tests
// import text through svc_ and read the result back from the engine with StoredBar, so they check
// what was stored as well as what the report claims.
class ImportTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        eur_ = AddSymbol(1, QStringLiteral("EURUSD"));
        gbp_ = AddSymbol(2, QStringLiteral("GBPUSD"));
        gbp_->FXName = QStringLiteral("GBP/USD");
        // The order is fixed: the id and class name are announced first, then the service is
        // constructed, created and started. The symbols are already registered by then.
        TService::PrepareCreate(7, QStringLiteral("TfrmQBase"));
        svc_ = std::make_unique<TSrQBase>();
        svc_->Create();
        svc_->Start();
        ASSERT_TRUE(svc_->Running());
    }
    void TearDown() override {
        // Hooks are global and the tests install lambdas that capture their own locals by
        // reference. They are dropped first, so that none can be called after those locals are
        // gone.
        HistoryHooks() = THistoryHooks{};
        // The service goes while the base fixture's environment still exists.
        svc_.reset();
        HistoryTest::TearDown();
    }
    // The stored bar of a stamp (00:00 is the last minute of the day before);
    // {-1,...} when the day does not exist.
    Bar4 StoredBar(int id, double stamp) {
        // Rounding to a whole minute absorbs the error of a day fraction held in a double. A stamp
        // names the end of its minute, so slot 0 is 00:01 and slot 599 is 10:00. For 16 June 00:00
        // the slot comes out as -1 and becomes slot 1439 of 15 June.
        const int64_t minute = std::llround(stamp * 1440.0);
        int64_t day = minute / 1440;
        int slot = int(minute % 1440) - 1;
        if (slot < 0) {
            --day;
            slot = 1439;
        }
        PldDay d = nullptr;
        // Noon is used for the lookup, so rounding cannot move it into a neighbouring day. A day
        // without data counts as missing too; -1 can't be mistaken for an empty minute, which
        // reads as zeros.
        if (!svc_->QBase->FindDay(id, double(day) + 0.5, false, d, true, true) || !d || !d->Data) return Bar4{-1, -1, -1, -1};
        const RBar& b = d->Data->bars[slot];
        return Bar4{b.O, b.H, b.L, b.C};
    }
    static double At(int y, int mo, int d, int h, int mi) { return EncodeDateTime(y, mo, d, h, mi, 0); }
    // Copies a fixture under another name, for imports that take the symbol from the file name.
    QString Copy(const QString& fixture, const QString& name) {
        const QString to = Path(name);
        // QFile::copy does not overwrite, so a leftover target would make it fail.
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(kData + fixture, to));
        return to;
    }
    std::unique_ptr<TSrQBase> svc_;
    // Plain pointers that the fixture does not delete. SetUp assigns them anew, so a value taken
    // before a repeated SetUp must not be kept.
    TSymbol* eur_ = nullptr;
    TSymbol* gbp_ = nullptr;
};

const Bar4 kA{1.1f, 1.101f, 1.099f, 1.1005f};
const Bar4 kB{1.1005f, 1.102f, 1.1f, 1.1015f};
const Bar4 kMidnight{1.2f, 1.21f, 1.19f, 1.205f};
// An empty minute of a day that exists, as opposed to the -1 bar that StoredBar returns for a
// missing day.
const Bar4 kNone{0, 0, 0, 0};

// One minute to look up after the import; Stamp follows the same end-of-minute rule as StoredBar.
struct Expected {
    int Symbol;
    double Stamp;
    Bar4 Bar;
};
struct ImportCase {
    const char* Name;
    TImportFormat Format;
    const char* Fixture;
    bool FixedSymbol;  // the symbol is given (no symbol in the file)
    // Read can exceed Stored plus Rejected, because header, list, symbol and day lines are read
    // but are neither. The first case reads 11 lines: 4 stored, 6 rejected and 1 left over.
    int64_t Read, Stored, Rejected;
    // The counts add up to Rejected, and the whole map is compared, so an unexpected reason fails
    // the case as well.
    std::map<QString, int64_t> Reasons;
    std::vector<Expected> Bars;
};

using R = std::map<QString, int64_t>;
QString Rs(const char* r) { return QString::fromLatin1(r); }

std::vector<ImportCase> Cases() {
    const double d15 = EncodeDate(2020, 6, 15), d16 = EncodeDate(2020, 6, 16);
    // One minute as a fraction of a day: d15 + 600 * m is 10:00 on 15 June, while d16 alone is the
    // last minute of 15 June.
    const double m = 1.0 / 1440.0;
    return {
        {"MetaStock: CRLF, period header, unknown ticker, invalid bar, bad fields, 00:00, company name", TImportFormat::MetaStock,
         "metastock.txt", false, 11, 4, 6,
         R{{Rs(ImportReason::UnknownTicker), 1},
           {Rs(ImportReason::InvalidBar), 1},
           {Rs(ImportReason::Date), 1},
           {Rs(ImportReason::Time), 1},
           {Rs(ImportReason::Price), 1},
           {Rs(ImportReason::Format), 1}},
         {{1, d15 + 600 * m, kA},
          {1, d15 + 601 * m, kB},
          {1, d16, kMidnight},
          {1, d15 + 602 * m, kNone},
          {2, d15 + 600 * m, Bar4{1.25f, 1.26f, 1.24f, 1.255f}}}},
        {"MetaStock: semicolons, comma decimals, LF, lower-case ticker", TImportFormat::MetaStock, "metastock_comma.txt", false, 2, 1, 0, R{},
         {{1, d15 + 603 * m, kA}}},
        {"TradeStation: zero price, open outside the range, bad date, HH:MM, 00:00", TImportFormat::TradeStation, "EURUSD-1.txt", true, 7, 3,
         3, R{{Rs(ImportReason::InvalidBar), 2}, {Rs(ImportReason::Date), 1}},
         {{1, d15 + 600 * m, kA}, {1, d15 + 601 * m, kB}, {1, d16, kMidnight}, {1, d15 + 602 * m, kNone}}},
        {"TradeStation: semicolons and comma decimals", TImportFormat::TradeStation, "tradestation_comma.txt", true, 2, 1, 0, R{},
         {{1, d15 + 605 * m, kA}}},
        {"HyperTools: suffix, one hour later, weekend rows, unknown ticker", TImportFormat::HyperTools, "hypertools.txt", false, 7, 2, 4,
         R{{Rs(ImportReason::Weekend), 2}, {Rs(ImportReason::UnknownTicker), 1}, {Rs(ImportReason::Format), 1}},
         {{1, d15 + 600 * m, kA}, {1, d15, kMidnight}, {1, EncodeDate(2020, 6, 13) + 600 * m, Bar4{-1, -1, -1, -1}}}},
        {"HyperTools: comma decimals", TImportFormat::HyperTools, "hypertools_comma.txt", false, 2, 1, 0, R{}, {{1, d15 + 602 * m, kA}}},
        {"Ravovazid: list line, bars before a symbol, day lines, 00:00, unknown symbol, trimmed lines", TImportFormat::Ravovazid,
         "ravovazid.txt", false, 15, 4, 4,
         R{{Rs(ImportReason::NoSymbol), 1},
           {Rs(ImportReason::InvalidBar), 1},
           {Rs(ImportReason::Format), 1},
           {Rs(ImportReason::UnknownTicker), 1}},
         {{1, d15 + 600 * m, kA},
          {1, d15 + 601 * m, kB},
          {1, d16, kMidnight},
          // The day line holds across symbol lines.
          {2, d16 + 600 * m, Bar4{1.25f, 1.26f, 1.24f, 1.255f}}}},
    };
}

}  // namespace

TEST_F(ImportTest, EachFormatStoresGoodLinesAndReportsTheRest) {
    for (const ImportCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // The framework has already run SetUp once, so each case first discards that state and
        // builds a fresh one. Otherwise bars stored by an earlier case could satisfy the checks of
        // a later one. The last SetUp is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        // A symbol is passed just for the cases whose file names none; for the others the null
        // pointer leaves the choice to the text.
        const TImportReport rep =
            svc_->ImportFile(c.Format, kData + QString::fromLatin1(c.Fixture), false, false, false, c.FixedSymbol ? eur_ : nullptr);
        EXPECT_TRUE(rep.Error.isEmpty()) << rep.Error.toStdString();
        EXPECT_EQ(rep.LinesRead, c.Read) << rep.Summary().toStdString();
        EXPECT_EQ(rep.Stored, c.Stored) << rep.Summary().toStdString();
        EXPECT_EQ(rep.Rejected, c.Rejected) << rep.Summary().toStdString() << "\n" << rep.Samples.join('\n').toStdString();
        EXPECT_EQ(rep.Reasons, c.Reasons) << rep.Summary().toStdString();
        for (const Expected& e : c.Bars) {
            const Bar4 got = StoredBar(e.Symbol, e.Stamp);
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(got[size_t(i)], e.Bar[size_t(i)]) << FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), e.Stamp).toStdString();
        }
        // Saved after the file: nothing waits for the next save pass.
        EXPECT_EQ(svc_->QBase->UnsavedCount(), 0u);
    }
}

TEST_F(ImportTest, OwnFormatDayZeroMinuteIsTheLastSlotOfTheDayBefore) {
    WriteFileBytes(Path("d.txt"), "L,EURUSD\nS,EURUSD\nD,40000\n0,1.2,1.3,1.1,1.25\n");
    const TImportReport rep = svc_->ImportKVZ(Path("d.txt"), false, false, false);
    EXPECT_EQ(rep.Stored, 1);
    PldDay d = nullptr;
    ASSERT_TRUE(svc_->QBase->FindDay(1, 39999.5, false, d, true, true));
    EXPECT_FLOAT_EQ(d->Data->bars[1439].C, 1.25f);
    // Day 40000 must not come into being merely because the day line named it.
    EXPECT_FALSE(svc_->QBase->FindDay(1, 40000.5, false, d, false, true));
}

TEST_F(ImportTest, OwnFormatShowListStoresOnlyTickedSymbols) {
    QStringList offered;
    // Stands in for the symbol list window: it records the names offered, ticks one and returns
    // true to confirm. Returning false means the user cancelled.
    HistoryHooks().ChooseSymbols = [&](const QStringList& names, QStringList& ticked) {
        offered = names;
        ticked = {QStringLiteral("EURUSD")};
        return true;
    };
    const TImportReport rep = svc_->ImportKVZ(kData + QStringLiteral("ravovazid.txt"), false, false, true);
    // The names come from the file itself, so NOSUCH is offered although no such symbol is
    // registered.
    EXPECT_EQ(offered, (QStringList{"EURUSD", "GBPUSD", "NOSUCH"}));
    // Without a choice this file stores 4 bars; leaving out GBPUSD takes away one, which is
    // reported as NotChosen.
    EXPECT_EQ(rep.Stored, 3);
    EXPECT_EQ(rep.Reasons.at(Rs(ImportReason::NotChosen)), 1);
    HistoryHooks().ChooseSymbols = [](const QStringList&, QStringList&) { return false; };
    const TImportReport cancelled = svc_->ImportKVZ(kData + QStringLiteral("ravovazid.txt"), false, false, true);
    EXPECT_TRUE(cancelled.Cancelled);
    // This counts what the cancelled import stored; the bars of the first import are still in the
    // database.
    EXPECT_EQ(cancelled.Stored, 0);
}

TEST_F(ImportTest, TradeStationSymbolFromFileNameOrSkipped) {
    const TImportReport rep = svc_->ImportTradeStation(kData + QStringLiteral("EURUSD-1.txt"), false, false, false);
    EXPECT_EQ(rep.Stored, 3);
    // The same content under a name that matches no symbol. The file is skipped as a whole, so
    // NoSymbol is counted once and not for each bar.
    const TImportReport skipped = svc_->ImportTradeStation(Copy(QStringLiteral("EURUSD-1.txt"), QStringLiteral("NOSUCH-1.txt")), false, false, false);
    EXPECT_EQ(skipped.Stored, 0);
    EXPECT_EQ(skipped.Reasons.at(Rs(ImportReason::NoSymbol)), 1);
}

// A zero bar in a file clears its minute, as a write of the engine does.
TEST_F(ImportTest, ZeroBarClearsTheMinute) {
    const double d = EncodeDate(2020, 6, 15), m = 1.0 / 1440.0;
    // Two filled minutes, one for each format below: the MetaStock line clears 10:00 and the
    // Ravovazid line clears minute 601, which is 10:01. Day 43997 is 15 June 2020.
    svc_->QBase->Put(1, d + 600 * m, kA[0], kA[1], kA[2], kA[3]);
    svc_->QBase->Put(1, d + 601 * m, kB[0], kB[1], kB[2], kB[3]);
    const struct {
        TImportFormat Format;
        QByteArray Text;
    } files[] = {
        {TImportFormat::MetaStock, "<TICKER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\nEURUSD,20200615,1000,0,0,0,0\r\n"},
        {TImportFormat::Ravovazid, "L,EURUSD\r\nS,EURUSD\r\nD,43997\r\n601,0,0,0,0\r\n"},
    };
    for (const auto& f : files) {
        WriteFileBytes(Path("zero.txt"), f.Text);
        const TImportReport rep = svc_->ImportFile(f.Format, Path("zero.txt"), false, false, false);
        // A bar with all four prices zero counts as stored, not as an invalid bar.
        EXPECT_EQ(rep.Stored, 1) << rep.Summary().toStdString();
        EXPECT_EQ(rep.Rejected, 0) << rep.Summary().toStdString();
    }
    EXPECT_EQ(StoredBar(1, d + 600 * m), kNone);
    EXPECT_EQ(StoredBar(1, d + 601 * m), kNone);
    PldDay day = nullptr;
    // The day itself remains and can still be found after its last bar is cleared.
    ASSERT_TRUE(svc_->QBase->FindDay(1, d + 0.5, false, day, true, true));
    EXPECT_EQ(day->Day.O, 0.0f);  // the day holds no bar any more
}

// HyperTools dates in the user's short date format: a US file (month first)
// imports, and the report says which form was read.
TEST_F(ImportTest, HyperToolsDatesInTheUsersFormat) {
    // A default-constructed QLocale copies the current default, so it has to be taken before
    // setDefault.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The first two rows are month first, with a long and a short year; the third has dots and day
    // first. Each row has a different date, so a misread date shows up as a missing bar.
    WriteFileBytes(Path("us.txt"), "Symbol,Date,Time,Open,High,Low,Close\r\n"
                                   "EURUSD A0-FX,06/15/2020,09:00,1.1000,1.1010,1.0990,1.1005\r\n"
                                   "EURUSD A0-FX,6/16/20,09:00,1.1005,1.1020,1.1000,1.1015\r\n"
                                   "EURUSD A0-FX,17.06.2020,09:00,1.1000,1.1010,1.0990,1.1005\r\n");
    const TImportReport rep = svc_->ImportHT(Path("us.txt"), false, false, false);
    // Restored straight after the import, since the default locale is shared by the whole process.
    QLocale::setDefault(saved);
    EXPECT_EQ(rep.Stored, 3) << rep.Summary().toStdString() << rep.Samples.join('\n').toStdString();
    // The file says 09:00; HyperTools times are stored one hour later.
    EXPECT_EQ(StoredBar(1, At(2020, 6, 15, 10, 0)), kA);
    EXPECT_EQ(StoredBar(1, At(2020, 6, 16, 10, 0)), kB);
    EXPECT_EQ(StoredBar(1, At(2020, 6, 17, 10, 0)), kA);
    // Three rows but two forms, because both slash dates were read by the same one. The expected
    // text is asked of Qt, whose short format is not the same in every version.
    EXPECT_EQ(rep.DateForms, (QStringList{QLocale(QLocale::English, QLocale::UnitedStates).dateFormat(QLocale::ShortFormat),
                                          QStringLiteral("dd.mm.yyyy")}));
    EXPECT_TRUE(rep.Summary().contains(QStringLiteral("dates: "))) << rep.Summary().toStdString();
}

// Cancelling the symbol choice of a TradeStation file ends the import: that
// file and the ones after it store nothing.
TEST_F(ImportTest, CancelledSymbolChoiceEndsTheImport) {
    int asked = 0;
    // A null symbol is the cancel answer. The counter shows how often the import asked.
    HistoryHooks().ChooseSymbol = [&](const QString&) -> TSymbolBasic* {
        ++asked;
        return nullptr;
    };
    const TImportReport one = svc_->ImportTradeStation(kData + QStringLiteral("EURUSD-1.txt"), false, false, true);
    EXPECT_TRUE(one.Cancelled);
    EXPECT_EQ(one.Stored, 0);
    std::vector<TImportReport> reports;
    bool done = false;
    // The same file is queued twice, so a second question would show that the import went on after
    // the cancel.
    ASSERT_TRUE(svc_->ImportAsync(TImportFormat::TradeStation, {kData + QStringLiteral("EURUSD-1.txt"), kData + QStringLiteral("EURUSD-1.txt")}, false,
                                  false, true, [&](const std::vector<TImportReport>& r) {
                                      reports = r;
                                      done = true;
                                  }));
    // The callback arrives through the event loop, so it must be pumped. The limit turns a lost
    // callback into a failed test instead of a hang.
    for (int i = 0; i < 1000 && !done; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(done);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].Cancelled);
    // One question from the direct import and one from the queued pair; a third would mean the
    // second file had been started.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(eur_->QBaseMin, 0);  // nothing stored under the file's name
}

// The name is read as day, month and two-digit year, optionally followed by a start and an end
// time: 150310-0600-1900 is 15 March 2010, minutes 360 to 1140. Impossible dates, reversed times
// and other names give no period.
TEST_F(ImportTest, MetaStockClearPeriodFromFileName) {
    struct {
        const char* Name;
        bool Ok;
        // Both ends are included. Without times the period is 1 to 1440, the whole day in
        // end-of-minute stamps. A start of 0000 also becomes 1, because minute 0 belongs to the
        // day before.
        int FirstMin, LastMin;  // minutes of 2010-03-15
    } table[] = {
        {"150310-0600-1900.txt", true, 360, 1140}, {"150310.txt", true, 1, 1440}, {"150310-0000-0010.txt", true, 1, 10},
        {"150380.txt", false, 0, 0},  // 2080? years from 75 on clear nothing
        {"150375.txt", false, 0, 0},  {"321310.txt", false, 0, 0},           {"data.txt", false, 0, 0},
        {"150310-1900-0600.txt", false, 0, 0},
    };
    const double day = EncodeDate(2010, 3, 15);
    for (const auto& t : table) {
        SCOPED_TRACE(t.Name);
        double a = 0, b = 0;
        ASSERT_EQ(MetaStockClearPeriod(QString::fromLatin1(t.Name), a, b), t.Ok);
        if (!t.Ok) continue;
        EXPECT_EQ(std::llround((a - day) * 1440), t.FirstMin);
        EXPECT_EQ(std::llround((b - day) * 1440), t.LastMin);
    }
}

TEST_F(ImportTest, MetaStockClearingZeroesThePeriodBeforeTheTickersBars) {
    const double d = EncodeDate(2010, 3, 15), m = 1.0 / 1440.0;
    // Five minutes, 09:59 to 10:03, so one bar lies on each side of the period 10:00 to 10:02.
    for (int i = 599; i <= 603; ++i) svc_->QBase->Put(1, d + i * m, 1.3f, 1.4f, 1.2f, 1.3f);
    svc_->QBase->Put(2, d + 601 * m, 1.3f, 1.4f, 1.2f, 1.3f);  // a ticker not in the file keeps its bars
    WriteFileBytes(Path("150310-1000-1002.txt"), "<TICKER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\n"
                                                 "EURUSD,20100315,1001,1.1,1.2,1.0,1.1\r\n");
    const TImportReport rep = svc_->ImportMetaStock(Path("150310-1000-1002.txt"), false, true, false);
    EXPECT_EQ(rep.Stored, 1);
    // Minutes 600, 601 and 602, including the one the file then fills again.
    EXPECT_EQ(rep.Cleared, 3);
    EXPECT_FLOAT_EQ(StoredBar(1, d + 599 * m)[3], 1.3f);
    EXPECT_FLOAT_EQ(StoredBar(1, d + 600 * m)[3], 0.0f);
    // Holds the file's price because clearing comes before storing; the other order would leave
    // zero here.
    EXPECT_FLOAT_EQ(StoredBar(1, d + 601 * m)[3], 1.1f);
    EXPECT_FLOAT_EQ(StoredBar(1, d + 602 * m)[3], 0.0f);
    EXPECT_FLOAT_EQ(StoredBar(1, d + 603 * m)[3], 1.3f);
    EXPECT_FLOAT_EQ(StoredBar(2, d + 601 * m)[3], 1.3f);
    // Without clearing, nothing else changes.
    svc_->QBase->Put(1, d + 600 * m, 1.3f, 1.4f, 1.2f, 1.3f);
    EXPECT_EQ(svc_->ImportMetaStock(Path("150310-1000-1002.txt"), false, false, false).Cleared, 0);
    EXPECT_FLOAT_EQ(StoredBar(1, d + 600 * m)[3], 1.3f);
}

TEST_F(ImportTest, PriceParsing) {
    struct {
        const char* Text;
        // Whether a comma may be the decimal sign. It may not where commas separate the fields, so
        // "1,2345" is accepted or refused by this flag alone.
        bool CommaOk, Ok;
        float Value;
    } table[] = {
        {"1.2345", false, true, 1.2345f}, {"1,2345", true, true, 1.2345f}, {"1,2345", false, false, 0},
        {" 7 ", false, true, 7.0f},       {"abc", true, false, 0},          {"", true, false, 0},
        {"1.2.3", true, false, 0},        {"inf", true, false, 0},          {"nan", true, false, 0},
        {"+2.5", false, true, 2.5f},
    };
    for (const auto& t : table) {
        float v = 0;
        const char* b = t.Text;
        // The parser takes a begin and an end pointer, so a field can be read in place from a
        // longer line.
        EXPECT_EQ(ParseImportPrice(b, b + strlen(b), t.CommaOk, v), t.Ok) << t.Text;
        // The value is checked only on success; nothing is expected of it after a refusal.
        if (t.Ok) {
            EXPECT_FLOAT_EQ(v, t.Value) << t.Text;
        }
    }
}

// A file that cannot be opened comes back as a report with Error set, so callers have to look at
// Error and not just at the counts.
TEST_F(ImportTest, MissingFileIsReportedNotThrown) {
    const TImportReport rep = svc_->ImportMetaStock(Path("nope.txt"), false, false, false);
    EXPECT_FALSE(rep.Error.isEmpty());
    EXPECT_EQ(rep.Stored, 0);
}
