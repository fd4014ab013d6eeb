// The whole chain on loopback: the quote-server simulator replays a file of
// quotes, the internet quote service receives them, and the History Database
// service turns them into minute bars that GetHistory returns stamped in the
// reference zone.

#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/sr_ObjectTools.h"
#include "history/sr_QBase.h"
#include "qs_Server.h"
#include "sources/sr_NetClientFX.h"
#include "support_history.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <map>

namespace {

// Records the quotes the History Database service processes.
class RecordingQBase : public TSrQBase {
public:
    std::vector<TQuote> Got;
    void QuoteProcess(TQuote& q) override {
        Got.push_back(q);
        TSrQBase::QuoteProcess(q);
    }
};

class ChainTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        clock_.emplace(DateTimeToUnixMs(EncodeDateTime(2026, 3, 4, 10, 0, 0)));
        InitSynonym();
        InitSymbol();
        WorkWeekActive = true;
        RegisterSourceServiceClasses();
        RegisterHistoryServiceClasses();
    }
    void TearDown() override {
        ServiceList.Clear();
        HistoryDatabaseService = nullptr;
        InternetQuoteService = nullptr;
        clock_.reset();
        WorkDirTest::TearDown();
    }
    template <class T>
    T* Make(const std::function<void(TKVIniFile&, const QString&)>& settings = {}) {
        const int id = GetID(QStringLiteral("ServiceID"));
        if (settings) settings(MainIni(), QStringLiteral("Service_") + QString::number(id));
        TService::PrepareCreate(id, QString());
        auto* s = new T;
        s->Create();
        ServiceList.Append(s);
        return s;
    }
    // Lets socket events run and moves virtual time on in 10-ms steps.
    bool StepUntil(const std::function<bool()>& done, int maxSteps = 3000) {
        for (int i = 0; i < maxSteps && !done(); ++i) {
            (*clock_)->advance(10);
            QDeadlineTimer d(3);
            while (!d.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return done();
    }
    ScopedTZ tz_{"UTC"};
    std::optional<pf::ScopedVirtualClock> clock_;
};

}  // namespace

TEST_F(ChainTest, SimulatorQuotesBecomeMinuteBarsInTheReferenceZone) {
    const QStringList csv = {
        "time,symbol,bid,ask",
        "2026-03-04 10:00:05,EURUSD,1.1000,1.1002",
        "2026-03-04 10:00:20,EURUSD,1.1010,1.1012",
        "2026-03-04 10:00:40,EURUSD,1.0990,1.0992",
        "2026-03-04 10:00:55,EURUSD,1.1005,1.1007",
        "2026-03-04 10:01:10,EURUSD,1.1020,1.1022",
        "2026-03-04 10:01:30,EURUSD,1.1030,1.1032",
    };
    WriteFileBytes(Path("quotes.csv"), csv.join(QStringLiteral("\n")).toLatin1());
    QuoteSimOptions o;
    o.port = 0;
    o.rate = 100;
    o.tickMs = 10;
    o.csvFile = Path("quotes.csv");
    o.csvTimes = true;
    QuoteSimServer sim(o);
    QString error;
    ASSERT_TRUE(sim.Listen(&error)) << error.toStdString();

    auto* net = Make<TsrNetClientFX>([&](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        ini.WriteString(sec, QStringLiteral("Port"), QString::number(sim.Port()));
        ini.WriteBool(sec, QStringLiteral("cntConnect"), false);
        ini.WriteBool(sec, QStringLiteral("cntData"), false);
    });
    net->Host = QStringLiteral("127.0.0.1");
    net->Port = QString::number(sim.Port());
    auto* hd = Make<RecordingQBase>();
    TService::LinkQuoteClient(net, hd);
    hd->Start();
    ASSERT_TRUE(hd->Running());
    net->Start();
    ASSERT_TRUE(StepUntil([&] { return hd->Got.size() >= 6; })) << "quotes received: " << hd->Got.size();
    net->Stop();
    sim.Close();
    ASSERT_GE(hd->Got.size(), 6u);
    // The simulator's EURUSD is the catalogue's euro symbol.
    TSymbolBasic* eur = GetSymbolByID(hd->Got[0].SymbolID);
    ASSERT_NE(eur, nullptr);
    EXPECT_EQ(eur->FXName.toUpper().remove(QLatin1Char('/')), QStringLiteral("EURUSD"));
    // What the simulator sent, in order, stamped with the file's times.
    const float bids[6] = {1.1000f, 1.1010f, 1.0990f, 1.1005f, 1.1020f, 1.1030f};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(hd->Got[i].SymbolID, eur->ID);
        EXPECT_FLOAT_EQ(hd->Got[i].Value1, bids[i]);
    }
    // Every minute of the run is over: the timer stores the last one too.
    (*clock_)->advance(3 * 60000);
    // Expected bars from the quotes received: open, high, low, close per
    // minute, stamped with the end of the minute in the reference zone
    // (GMT+1 in March).
    // The replay starts over after the last line; a quote sent again keeps
    // its time, so the close is the quote with the latest time.
    std::map<int64_t, Bar4> expected;
    std::map<int64_t, double> lastTime;
    for (const TQuote& q : hd->Got) {
        if (q.SymbolID != eur->ID) continue;
        const int64_t m = std::llround(MinuteCeil(q.DT) * 1440.0);
        auto it = expected.find(m);
        if (it == expected.end()) {
            expected[m] = Bar4{q.Value1, q.Value1, q.Value1, q.Value1};
            lastTime[m] = q.DT;
        } else {
            Bar4& b = it->second;
            b[1] = std::max(b[1], q.Value1);
            b[2] = std::min(b[2], q.Value1);
            if (q.DT > lastTime[m]) {
                b[3] = q.Value1;
                lastTime[m] = q.DT;
            }
        }
    }
    ASSERT_EQ(expected.size(), 2u);
    THistList* list = nullptr;
    double last = 0;
    const double from = EncodeDateTime(2026, 3, 4, 10, 0, 0), to = EncodeDateTime(2026, 3, 4, 12, 0, 0);
    ASSERT_TRUE(hd->GetHistory(list, 1, eur->ID, last, from, to, false));
    ASSERT_EQ(list->size(), expected.size());
    size_t i = 0;
    for (const auto& [m, b] : expected) {
        const RHistBar& got = (*list)[i++];
        EXPECT_NEAR(got.DT, double(m) / 1440.0 + 1.0 / 24, 1e-7) << FormatDateTime(QStringLiteral("hh:nn"), got.DT).toStdString();
        EXPECT_EQ((Bar4{got.O, got.H, got.L, got.C}), b);
    }
    EXPECT_NEAR((*list)[0].DT, EncodeDateTime(2026, 3, 4, 11, 1, 0), 1e-7);
    EXPECT_EQ((Bar4{(*list)[0].O, (*list)[0].H, (*list)[0].L, (*list)[0].C}), (Bar4{1.1f, 1.101f, 1.099f, 1.1005f}));
    FreeHistory(list);
}
