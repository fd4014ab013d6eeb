// The service registry, loading the service list, the Random source and the
// service log.

#include "core/sr_Rnd.h"
#include "test_sr_support.h"

#include <QElapsedTimer>
#include <cmath>

namespace {

// Stand-ins for service classes that other parts of the program provide.
class FakeInternetQuotes : public TestSource {
public:
    // The base Create runs first and the two settings follow it. OnlyOne makes the loader skip a
    // second section of this class, and the global pointer is how the start-up tests find the
    // instance.
    void Create() override {
        TestSource::Create();
        OnlyOne = true;
        InternetQuoteService = this;
    }
};

class FakeHistoryDatabase : public TestBarStore {
public:
    void Create() override {
        TestBarStore::Create();
        NeedData = 1;
        OnlyOne = true;
        HistoryDatabaseService = this;
        Default(QStringLiteral("ZODEZURA"), QString());
    }
};

// Adds nothing to TestClient. It gives the registered factory a type of its own, which the quote
// check later casts back to in order to read Received.
class FakeOutput : public TestClient {};

class RegistryTest : public ServiceTest {
protected:
    // The type list has to be filled before a test creates or loads a service, so it is built here
    // after the base has prepared the environment.
    void SetUp() override {
        ServiceTest::SetUp();
        MakeServiceListCorp();
    }
    // Writes the ini section that the loader reads back as one service. Nothing is created here,
    // so tests can add sections and links freely before they call LoadServiceList.
    void Section(int id, const char* cls, bool autoStart = false, const QString& name = QString()) {
        TKVIniFile& ini = MainIni();
        const QString sec = QStringLiteral("Service_") + QString::number(id);
        ini.WriteString(sec, QStringLiteral("Class"), QString::fromLatin1(cls));
        ini.WriteString(sec, QStringLiteral("Name"), name.isEmpty() ? QStringLiteral("S%1").arg(id) : name);
        ini.WriteBool(sec, QStringLiteral("AutoStart"), autoStart);
        // The counter is only ever raised, so sections may be written in any order: ids 3 and 7
        // leave it at 7. The next new service then gets an id that no section uses.
        if (ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 0) < id)
            ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), id);
    }
};

TEST_F(RegistryTest, TwelveTypesInTheirOrder) {
    const char* captions[] = {"VA-Roruriz",   "Zodezura History Server", "Portal Server", "Portal Client",
                              "Portal Redirector", "TradeStation",       "Excel RTD",     "DDE Server",
                              "History Database",  "ASCII Maker",        "Texter",        "Random"};
    // ASSERT rather than EXPECT, because the loop below would index past the end of a shorter
    // list.
    ASSERT_EQ(ServiceTypeList.size(), 12u);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(ServiceTypeList[i]->ClName, QString::fromLatin1(captions[i]));
    EXPECT_TRUE(ServiceTypeList[0]->Comment.startsWith(QStringLiteral("Cервис")));
    EXPECT_TRUE(ServiceTypeList[0]->Comment.contains(QStringLiteral("\r\n\r\nДанные, пропущенные")));
    EXPECT_EQ(ServiceTypeList[11]->Comment, QStringLiteral("Генератор случайных чисел."));
    EXPECT_EQ(ServiceTypeList[11]->FClass, QStringLiteral("TfrmRND"));
    MakeServiceListCorp();  // once only
    EXPECT_EQ(ServiceTypeList.size(), 12u);
}

// Lookup ignores case, accepts the name without its leading T and also accepts the form class.
// Whatever spelling was used, the service reports the registered spelling "TSrRND". Unknown,
// unavailable and empty names give a null pointer.
TEST_F(RegistryTest, CreateServiceByClassName) {
    struct Case {
        const char* name;
        bool created;
    } cases[] = {{"TSrRND", true}, {"tsrrnd", true}, {"SrRnd", true}, {"TfrmRND", true},
                 {"TsrTS", false},  // its class is not built into this program
                 {"TsrNoSuch", false}, {"", false}};
    int id = 100;
    for (const Case& k : cases) {
        TService* s = CreateService(QString::fromLatin1(k.name), ++id);
        EXPECT_EQ(s != nullptr, k.created) << k.name;
        if (s) {
            EXPECT_EQ(s->ID, id);
            EXPECT_EQ(s->ClassName, QStringLiteral("TSrRND"));
            EXPECT_EQ(s->fmClass, QStringLiteral("TfrmRND"));
            // The service was never appended to ServiceList, so the test owns it and deletes it
            // directly.
            delete s;
        }
    }
}

// SlSort holds two saved places, 0 -> 5 and 1 -> 3. Those ids come first in that order, and the
// remaining ids 1, 2, 4 and 6 follow in ascending order.
TEST_F(RegistryTest, LoadOrderSavedFirstThenAscending) {
    for (int id = 1; id <= 6; ++id) Section(id, "TSrRND");
    TKVIniFile& ini = MainIni();
    ini.WriteInteger(QStringLiteral("SlSort"), QStringLiteral("Count"), 2);
    ini.WriteInteger(QStringLiteral("SlSort"), QStringLiteral("0"), 5);
    ini.WriteInteger(QStringLiteral("SlSort"), QStringLiteral("1"), 3);
    EXPECT_EQ(ServiceLoadOrder(), (std::vector<int>{5, 3, 1, 2, 4, 6}));

    LoadServiceList(TLoadOptions{true});
    ASSERT_EQ(ServiceList.Count(), 6);
    const int expected[] = {5, 3, 1, 2, 4, 6};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ServiceList[i]->ID, expected[i]);
        // SGR is the position in the list counted from 1, not the id: service 5 is first and gets
        // 1.
        EXPECT_EQ(ServiceList[i]->SGR, i + 1);
    }
    // Saving writes the display order back.
    ServiceList.Move(0, 5);
    // The move turned 5 3 1 2 4 6 into 3 1 2 4 6 5. The order must be saved before Clear empties
    // the list, and the check afterwards reads what was stored.
    SaveServiceOrder();
    ServiceList.Clear();
    EXPECT_EQ(ServiceLoadOrder(), (std::vector<int>{3, 1, 2, 4, 6, 5}));
}

// The stored counters claim two billion entries while only two sections, one sort entry and one
// link exist. The result must follow the entries that are present: 7 from SlSort, then 3.
TEST_F(RegistryTest, HugeCountersDoNotStallLoading) {
    Section(3, "TSrRND");
    Section(7, "TSrRND");
    TKVIniFile& ini = MainIni();
    ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 2000000000);
    ini.WriteInteger(QStringLiteral("SlSort"), QStringLiteral("Count"), 2000000000);
    ini.WriteInteger(QStringLiteral("SlSort"), QStringLiteral("0"), 7);
    ini.WriteInteger(QStringLiteral("Service_3"), QStringLiteral("ClientCount"), 2000000000);
    ini.WriteInteger(QStringLiteral("Service_3"), QStringLiteral("Client1"), 7);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(ServiceLoadOrder(), (std::vector<int>{7, 3}));
    LoadServiceList(TLoadOptions{true});
    EXPECT_EQ(ServiceList.Count(), 2);
    // A generous limit for slow machines, yet far too short for a loop that looks up an ini key
    // for each counted entry.
    EXPECT_LT(t.elapsed(), 5000);
}

TEST_F(RegistryTest, LinksAndAutoStartSourcesFirst) {
    // Sections of this class now build a FakeOutput, so the test can inspect what an output
    // receives.
    RegisterServiceClass(QStringLiteral("TSrDDEServer"), [] { return new FakeOutput; });
    Section(1, "TSrDDEServer", true, QStringLiteral("Output"));
    Section(2, "TSrRND", true, QStringLiteral("Random A"));
    Section(3, "TSrRND", false, QStringLiteral("Random B"));
    Section(4, "TsrNoSuchClass", true);
    Section(5, "TSrDDEServer", false, QStringLiteral("Idle output"));
    TKVIniFile& ini = MainIni();
    // Links are stored with the receiver: ClientN in the section of service 1 names the id of a
    // source. After loading they appear the other way round, as service 1 in the qClientList of
    // sources 2 and 3.
    ini.WriteInteger(QStringLiteral("Service_1"), QStringLiteral("ClientCount"), 3);
    ini.WriteInteger(QStringLiteral("Service_1"), QStringLiteral("Client1"), 2);
    ini.WriteInteger(QStringLiteral("Service_1"), QStringLiteral("Client2"), 99);  // gone: ignored
    ini.WriteInteger(QStringLiteral("Service_1"), QStringLiteral("Client3"), 3);
    // The keys with the n prefix fill nClientList, a list separate from the quote links.
    ini.WriteInteger(QStringLiteral("Service_5"), QStringLiteral("nClientCount"), 1);
    ini.WriteInteger(QStringLiteral("Service_5"), QStringLiteral("nClient1"), 2);

    struct StartLog : RecordingHost {
        QStringList Starts;
        void ShowStatus(const QString& text) override {
            // The prefix is 8 characters long including its space, so mid(8) leaves just the
            // service name.
            if (text.startsWith(QStringLiteral("Запуск: "))) Starts << text.mid(8);
        }
    } host;
    // Starts are reported while the list loads, so the host has to be in place beforehand. The
    // fixture's host is put back right after, because this one is a local object that ends with
    // the test.
    SetHost(&host);
    LoadServiceList();
    SetHost(&host_);

    TService* out = FindService(1);
    TService* a = FindService(2);
    TService* b = FindService(3);
    TService* idle = FindService(5);
    ASSERT_TRUE(out && a && b && idle);
    EXPECT_EQ(FindService(4), nullptr);
    EXPECT_EQ(out->Caption, QStringLiteral("Output"));
    EXPECT_EQ(a->qClientList, std::vector<TService*>{out});
    EXPECT_EQ(b->qClientList, std::vector<TService*>{out});
    EXPECT_EQ(a->nClientList, std::vector<TService*>{idle});
    EXPECT_TRUE(out->Started());
    EXPECT_TRUE(a->Started());
    EXPECT_FALSE(b->Started());
    EXPECT_FALSE(idle->Started());
    // Service 1 comes first by id but is started after service 2, which feeds it. Random B also
    // feeds it, yet stays stopped because its own AutoStart is off.
    EXPECT_EQ(host.Starts, (QStringList{QStringLiteral("Random A"), QStringLiteral("Output")}));
    EXPECT_TRUE(a->FirstRun);
    // The fallback is true, so a false result proves that loading stored the value. The services
    // loaded in this run still see FirstRun as true.
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Main"), QStringLiteral("FirstRun"), true));

    // Quotes flow from the Random source to the output.
    Clock().advance(1010);
    // One round of the default 1000 ms period brings five quotes. Random B is linked too but not
    // started, so it adds none.
    EXPECT_EQ(static_cast<FakeOutput*>(out)->Received.size(), 5u);
}

TEST_F(RegistryTest, NoAutoStartLoadsButStartsNothing) {
    Section(1, "TSrRND", true);
    LoadServiceList(TLoadOptions{true});
    ASSERT_NE(FindService(1), nullptr);
    EXPECT_FALSE(FindService(1)->Started());
}

TEST_F(RegistryTest, OnlyOneServicesAndTheStartUpHistoryDatabase) {
    RegisterServiceClass(QStringLiteral("TsrNetClientFX"), [] { return new FakeInternetQuotes; });
    // Registered as "TSrQBase" while the section below stores "TsrQBase"; class names are matched
    // without regard to case.
    RegisterServiceClass(QStringLiteral("TSrQBase"), [] { return new FakeHistoryDatabase; });
    Section(1, "TsrNetClientFX", true);
    Section(2, "TsrNetClientFX", true);  // a second only-one service: skipped
    LoadServiceList(TLoadOptions{true});
    ASSERT_NE(InternetQuoteService, nullptr);
    EXPECT_EQ(InternetQuoteService->ID, 1);
    EXPECT_EQ(FindService(2), nullptr);
    // A History Database service is created with a new id and subscribed to
    // the internet quote service once, though both its defaults and its links
    // name that source.
    ASSERT_NE(HistoryDatabaseService, nullptr);
    // The two sections raised the counter to 2. The skipped second section still keeps its id, so
    // the new service gets 3.
    EXPECT_EQ(HistoryDatabaseService->ID, 3);
    const QString sec = HistoryDatabaseService->Sini;
    TKVIniFile& ini = MainIni();
    EXPECT_EQ(ini.ReadString(sec, QStringLiteral("Class"), QString()), QStringLiteral("TsrQBase"));
    EXPECT_EQ(ini.ReadString(sec, QStringLiteral("Name"), QString()), QStringLiteral("History Database"));
    EXPECT_EQ(ini.ReadString(sec, QStringLiteral("ServiceType"), QString()), QStringLiteral("History Database"));
    EXPECT_EQ(ini.ReadInteger(sec, QStringLiteral("Client1"), 0), 1);
    // Comparing the whole vector also catches a duplicate: subscribing through both the defaults
    // and the links would leave two entries.
    EXPECT_EQ(InternetQuoteService->qClientList, std::vector<TService*>{HistoryDatabaseService});
    // Destroying them clears the process-wide references.
    ServiceList.Clear();
    // The fakes only set these pointers in Create and contain no code to reset them, so the reset
    // must come from the destruction of the services.
    EXPECT_EQ(InternetQuoteService, nullptr);
    EXPECT_EQ(HistoryDatabaseService, nullptr);
}

// ---- Random source ----

class RandomTest : public RegistryTest {
protected:
    // Creates a Random source with a fixed walk seed for repeatable prices. The settings callback
    // runs before CreateService, so that its values are in the ini when the service is built. The
    // service then joins ServiceList, and a caller that wants it gone earlier uses DestroyService.
    TSrRND* Random(const std::function<void(TKVIniFile&, const QString&)>& settings = {}) {
        ResetRandomWalk(12345);
        const int id = GetID(QStringLiteral("ServiceID"));
        if (settings) settings(MainIni(), QStringLiteral("Service_") + QString::number(id));
        auto* s = static_cast<TSrRND*>(CreateService(QStringLiteral("TSrRND"), id));
        ServiceList.Append(s);
        return s;
    }
};

TEST_F(RandomTest, IntervalFromTimerTick) {
    struct Case {
        float tick;
        int64_t ms;
    } cases[] = {{1, 1000}, {0.25f, 250}, {0.1f, 100}, {0.0025f, 2}, {0.0015f, 2}, {0, 0}, {-3, 0}, {0.0004f, 0}};
    for (const Case& k : cases) EXPECT_EQ(TSrRND::IntervalMs(k.tick), k.ms) << k.tick;
}

// A period of 0 or below: a timer without a period does not fire, so no
// quotes come at all (not a flood of them).
TEST_F(RandomTest, NoPeriodNoQuotes) {
    for (const char* tick : {"0", "-1"}) {
        SCOPED_TRACE(tick);
        auto* r = Random([&](TKVIniFile& ini, const QString& sec) { ini.WriteString(sec, QStringLiteral("TimerTick"), QString::fromLatin1(tick)); });
        r->Start();
        EXPECT_TRUE(r->Started());
        // Three seconds in all, enough for three rounds at the default period if the bad value
        // were replaced by it.
        for (int i = 0; i < 30; ++i) Clock().advance(100);
        EXPECT_EQ(r->QuotePostCount, 0);
        EXPECT_FALSE(r->Comment().isEmpty());
        // A period set later through the settings takes effect at once.
        r->TimerTick = 0.5f;
        r->Apply();
        Clock().advance(500);
        // 500 ms at a tick of 0.5 is exactly one round, one quote for each of the five currencies.
        EXPECT_EQ(r->QuotePostCount, 5);
        r->Stop();
        // Each pass makes its own service with a new id, so the old one is removed first.
        DestroyService(r);
    }
}

TEST_F(RandomTest, FirstRoundWithoutDayData) {
    auto* r = Random();
    EXPECT_TRUE(r->qServer);
    EXPECT_EQ(r->StreamName, QStringLiteral("RND"));
    EXPECT_EQ(r->NeedSyn, Syn(1));
    auto* c = Make<TestClient>(QStringLiteral("Client"));
    TService::LinkQuoteClient(r, c);
    // The client is started before the source, so it is already running when the first round goes
    // out.
    c->Start();
    r->Start();
    // Reaches the first tick of the default 1000 ms period; the further 10 ms leave time for the
    // quotes to arrive.
    Clock().advance(1000);
    Clock().advance(10);
    ASSERT_EQ(c->Received.size(), 5u);
    const char* names[] = {"GBP", "EUR", "AUD", "CHF", "JPY"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c->Received[size_t(i)].Name, QString::fromLatin1(names[i]));
    const float eur = c->Received[1].Bid;
    // The walk starts at 1 without day data and EUR is quoted 0.02 lower, so the centre is 0.98.
    // One step moves it by at most 0.0005 either way, and 1e-6 allows for float error.
    EXPECT_GE(eur, 0.9795f - 1e-6f);
    EXPECT_LE(eur, 0.9805f + 1e-6f);
    TSymbolBasic* e = Sym("EUR");
    EXPECT_NEAR(e->DayAsk - e->DayBid, 0.0005f, 1e-6f);
    EXPECT_NEAR(c->Received[4].Bid, 99.95f, 0.0051f);  // JPY: 100 - 0.05 with a step of at most 0.005
    EXPECT_EQ(e->DayStream, QStringLiteral("RND"));
}

TEST_F(RandomTest, StartsFromTheDayBidAndKeepsItsPeriod) {
    Sym("EUR")->DayBid = 1.1000f;
    auto* r = Random([](TKVIniFile& ini, const QString& sec) { ini.WriteString(sec, QStringLiteral("TimerTick"), QStringLiteral("0.25")); });
    r->Start();
    EXPECT_EQ(r->gTimer->interval(), 250);
    Clock().advance(250);
    // The same 0.02 offset as without day data, now taken from the stored bid: 1.10 - 0.02 = 1.08.
    EXPECT_NEAR(Sym("EUR")->DayBid, 1.08f, 0.0005f + 1e-6f);
    Clock().advance(750);
    // 250 + 750 ms hold four periods of 250 ms, and four rounds of five quotes make 20.
    EXPECT_EQ(r->QuotePostCount, 20);
    r->Stop();
    Clock().advance(5000);
    EXPECT_EQ(r->QuotePostCount, 20);
    // Stop must also release the timer from the clock, not just ignore its ticks.
    EXPECT_EQ(Clock().activeTimers(), 0u);
}

TEST_F(RandomTest, TheStreamSurvivesTheNextStart) {
    auto* r = Random();
    const int id = r->ID;
    DestroyService(r);
    // Creating the service again under the same id reads the section left by the first one.
    // SynonymID is still 1, so the stream is reused instead of being numbered anew.
    auto* again = CreateService(QStringLiteral("TSrRND"), id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->StreamName, QStringLiteral("RND"));
    EXPECT_EQ(again->SynonymID, 1);
    delete again;
}

// ---- Service log ----

TEST_F(RegistryTest, ServiceLogStaysInTheLogFolder) {
    auto* s = Make<TestSource>(QStringLiteral("Log test"), [](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("LogFile"), QStringLiteral("../../escape/evil.log"));
    });
    // Only the last part of the configured path is kept. Joined unchanged to the Log folder, it
    // would lead to ../escape/evil.log, which the last check shows was not created.
    EXPECT_EQ(s->LogFileName, QStringLiteral("evil.log"));
    s->lg(QStringLiteral("hello"));
    const QByteArray log = ReadFileBytes(Path(QStringLiteral("Log/evil.log")));
    // A new log opens with a header naming the service and its id, ahead of the first entry.
    EXPECT_TRUE(log.startsWith(QStringLiteral("Log файл относится к сервису: Log test ID %1").arg(s->ID).toUtf8()));
    EXPECT_TRUE(log.contains("  hello"));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("../escape/evil.log"))));
}

TEST_F(RegistryTest, HexDump) {
    auto* s = Make<TestSource>(QStringLiteral("Hex"));
    // Sixteen letters, one control byte and Z make 18 bytes, enough for one full row and a short
    // second one. The escape ends before Z because Z is not a hex digit.
    QByteArray data("ABCDEFGHIJKLMNOP\x01Z", 18);
    s->lgh(QStringLiteral("frame"), data.constData(), int(data.size()));
    const QString log = QString::fromUtf8(ReadFileBytes(Path(QStringLiteral("Log/") + s->LogFileName)));
    EXPECT_TRUE(log.contains(QStringLiteral("frame size 18 ")));
    EXPECT_TRUE(log.contains(QStringLiteral("41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP")));
    // The second row holds 2 of 16 bytes. The 14 missing ones are padded with 3 spaces each, 42 in
    // all, so the text column stays aligned. The control byte 01 is shown as a dot.
    EXPECT_TRUE(log.contains(QStringLiteral("01 5A ") + QString(42, QLatin1Char(' ')) + QStringLiteral("  .Z")));
}

TEST_F(RegistryTest, ErrorsGoToBothLogs) {
    auto* s = Make<TestSource>(QStringLiteral("Err"));
    // One call writes to the service's own log and to the program log, where the text carries the
    // ERROR prefix.
    s->Eo(QStringLiteral("Err.Test: boom"));
    EXPECT_TRUE(ReadFileBytes(Path(QStringLiteral("Log/") + s->LogFileName)).contains("Err.Test: boom"));
    EXPECT_TRUE(ReadFileBytes(Path(QStringLiteral("Log/Ravovazid.log"))).contains("ERROR: Err.Test: boom"));
}

}  // namespace
