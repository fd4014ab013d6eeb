// The internet quote service: presets, the host list and the port choice by
// client kind.

#include "test_netclient_support.h"

#include "core/sr_Rnd.h"

#include <algorithm>

namespace {

class NetClientFX : public NetClientTest {
protected:
    void TearDown() override {
        // Reset before the base teardown, so the global does not carry a pointer to this test's
        // client into the next test.
        InternetQuoteService = nullptr;
        NetClientTest::TearDown();
    }
    RecNetClientFX* MakeFX(const std::function<void(TKVIniFile&, const QString&)>& settings = {}) {
        const int id = GetID(QStringLiteral("ServiceID"));
        // Settings go in before Create, which takes them over into the fields; written later they
        // would miss the checks. The section name is built from the id just drawn, so id 7 gives
        // Service_7.
        if (settings) settings(MainIni(), QStringLiteral("Service_") + QString::number(id));
        // The constructor takes no arguments, so the id is handed over beforehand and has to be
        // the one the section was named after.
        TService::PrepareCreate(id, QString());
        auto* s = new RecNetClientFX;
        s->Create();
        ServiceList.Append(s);
        return s;
    }
};

TEST_F(NetClientFX, Presets) {
    auto* s = MakeFX([](TKVIniFile& ini, const QString& sec) {
        ini.WriteInteger(sec, QStringLiteral("cntCTime"), 3);
        ini.WriteInteger(sec, QStringLiteral("cntDelta1"), 4);
        ini.WriteInteger(sec, QStringLiteral("cntDelta2"), 25);
    });
    const QString host = QString::fromLatin1(kCompanyDefaultHost);
    EXPECT_EQ(s->Host, host);
    EXPECT_EQ(s->Port, QStringLiteral("2597"));
    EXPECT_TRUE(s->NewsClient);
    EXPECT_TRUE(s->OnlyOne);
    EXPECT_EQ(InternetQuoteService, s);
    // Stored 3 and 4 come back as 10 while 25 stays 25: small values are raised to 10, larger ones
    // kept.
    EXPECT_EQ(s->cntCTime, 10);
    EXPECT_EQ(s->cntDelta1, 10);
    EXPECT_EQ(s->cntDelta2, 25);
    EXPECT_FALSE(s->IgnorWorkWeek);
    EXPECT_TRUE(s->MustConnect && s->MustData);
    EXPECT_EQ(s->StreamName, QStringLiteral("ZODEZURA"));
    ASSERT_NE(s->NeedSyn, nullptr);
    EXPECT_EQ(s->NeedSyn->UpperName, QStringLiteral("ZODEZURA"));
    EXPECT_EQ(s->Caption, QStringLiteral("KV-Server - ") + host + QStringLiteral(" : 2597"));
    // The caption made from host and port is also stored as Name in the service's own section.
    EXPECT_EQ(MainIni().ReadString(s->Sini, QStringLiteral("Name"), QString()), s->Caption);
    delete s;
    EXPECT_EQ(InternetQuoteService, nullptr);
    // The default of -1 tells a missing key from a stored one, so 3 proves that the value was
    // written.
    EXPECT_EQ(MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("NewsLive"), -1), 3);
}

// The host is looked up in two steps: the service's own Host wins, and without it DefaultHost from
// the Server section applies.
TEST_F(NetClientFX, BuiltInHostIsASetting) {
    MainIni().WriteString(QStringLiteral("Server"), QStringLiteral("DefaultHost"), QStringLiteral("127.0.0.1"));
    auto* s = MakeFX();
    EXPECT_EQ(s->Host, QStringLiteral("127.0.0.1"));
    auto* t = MakeFX([](TKVIniFile& ini, const QString& sec) { ini.WriteString(sec, QStringLiteral("Host"), QStringLiteral("10.1.1.1")); });
    EXPECT_EQ(t->Host, QStringLiteral("10.1.1.1"));
}

TEST_F(NetClientFX, HostList) {
    const QString q = QString::fromLatin1(kCompanyQuoteHost), ip = QString::fromLatin1(kCompanyFallbackIp);
    struct Case {
        const char* name;
        QString server2, blank, ip2q, host;
        QStringList list;
        int index;
    };
    const Case cases[] = {
        {"defaults", {}, {}, {}, {}, {q, ip}, 1},
        {"second equals the first default", q, {}, {}, {}, {q, ip}, 1},
        {"own entries", QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.4"), QStringLiteral("10.0.0.4"),
         {q, QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.4")}, 0},
        {"names are not addresses", {}, QStringLiteral("a.b"), QStringLiteral("1.2.3"), ip, {q, ip}, 0},
        {"host absent", {}, {}, {}, QStringLiteral("other"), {q, ip}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Creating a client writes the Server section, so without this the second host of one case
        // would become the input of the next.
        MainIni().EraseSection(QStringLiteral("Server"));
        if (!k.server2.isEmpty()) MainIni().WriteString(QStringLiteral("Server"), QStringLiteral("Server2q1"), k.server2);
        auto* s = MakeFX([&](TKVIniFile& ini, const QString& sec) {
            // The key really is two spaces. Its value and ip2q join the list only as full
            // addresses: "a.b" and the three-part "1.2.3" are dropped.
            if (!k.blank.isEmpty()) ini.WriteString(sec, QStringLiteral("  "), k.blank);
            if (!k.ip2q.isEmpty()) ini.WriteString(sec, QStringLiteral("ip2q"), k.ip2q);
            if (!k.host.isEmpty()) ini.WriteString(sec, QStringLiteral("Host"), k.host);
        });
        EXPECT_EQ(s->HostList, k.list);
        EXPECT_EQ(s->HostIndex, k.index);
        // The second entry in use is written back. In the second case Server2q1 starts equal to
        // the first host, is replaced by the fallback address, and the setting has to follow.
        EXPECT_EQ(MainIni().ReadString(QStringLiteral("Server"), QStringLiteral("Server2q1"), QString()), k.list[1]);
        EXPECT_EQ(MainIni().ReadString(QStringLiteral("Server"), QStringLiteral("Server1q"), QString()), q);
        delete s;
    }
}

// Client kind 0 moves to port 2595 with RealClient set, kind 1 back to 2597;
// kind 2 changes nothing. A needed change restarts the service after the frame.
TEST_F(NetClientFX, PortChoiceByClientKind) {
    // The loopback host keeps connection attempts on this machine, and the two switches turn the
    // watchdogs off, so that they do not disturb the restarts under test.
    auto* s = MakeFX([](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        ini.WriteBool(sec, QStringLiteral("cntConnect"), false);
        ini.WriteBool(sec, QStringLiteral("cntData"), false);
    });
    s->Start();
    struct Step {
        uint8_t kind;
        bool restarts;
        const char* port;
        bool real;
    };
    // The steps build on each other. Kind 0 moves 2597 to 2595, a second 0 finds nothing to
    // change, 2 keeps 2595 and 1 goes back to 2597; reordering them changes the expected results.
    for (const Step& k : {Step{2, false, "2597", false}, Step{0, true, "2595", true}, Step{0, false, "2595", true},
                          Step{2, false, "2595", true}, Step{1, true, "2597", false}}) {
        // Kind and restart flag in one number: 1 is kind 0 with a restart, 20 is kind 2 without.
        SCOPED_TRACE(int(k.kind) * 10 + k.restarts);
        EXPECT_EQ(s->ChangePort(k.kind), k.restarts);
        EXPECT_EQ(s->Port, QString::fromLatin1(k.port));
        EXPECT_EQ(s->RealClient, k.real);
        // The defaults equal the starting state, so the first step passes even when nothing has
        // been stored yet.
        EXPECT_EQ(MainIni().ReadString(s->Sini, QStringLiteral("Port"), QStringLiteral("2597")), QString::fromLatin1(k.port));
        EXPECT_EQ(MainIni().ReadBool(s->Sini, QStringLiteral("RealClient"), false), k.real);
        // The restart is queued, not done inside ChangePort. The events have to run before Started
        // can show that the service came back.
        PumpFor(20);
        EXPECT_TRUE(s->Started());
    }
    s->Stop();
}

// Through the server: a login answer of kind 0 abandons the frame (no data
// request) and restarts on port 2595.
TEST_F(NetClientFX, LoginKindZeroRestartsOnTheRealPort) {
    FakeQuoteServer srv;
    auto* s = MakeFX([&](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        // The client starts on the fake server's port, so a later 2595 must come from the login
        // answer.
        ini.WriteString(sec, QStringLiteral("Port"), QString::number(srv.Port()));
        ini.WriteBool(sec, QStringLiteral("cntConnect"), false);
        ini.WriteBool(sec, QStringLiteral("cntData"), false);
    });
    s->Start();
    // Command 1 is the login; answering before it arrives would leave the server without a
    // connection to send on.
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(1) == 1; }));
    srv.AcceptLogin(0);
    ASSERT_TRUE(PumpUntil([&] { return s->Port == QStringLiteral("2595"); }));
    // A request that must not come gives no event to wait for, so some time passes before the
    // frames with command 5 are counted.
    PumpFor(50);
    EXPECT_EQ(srv.Count(5), 0);
    EXPECT_TRUE(s->RealClient);
    EXPECT_TRUE(s->Started());
    EXPECT_EQ(s->Caption, QStringLiteral("KV-Server - 127.0.0.1 : 2595"));
    s->Stop();
}

TEST_F(NetClientFX, RegisteredClass) {
    MakeServiceListCorp();
    // Services are created by the class name kept in the settings, so this string has to stay
    // registered. The cast shows that the registration yields this very class.
    TService* s = CreateService(QStringLiteral("TsrNetClientFX"), 42);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(dynamic_cast<TsrNetClientFX*>(s), nullptr);
    delete s;
}

// Stands in for the History Database service in this test program.
class StandInDatabase : public TService {
public:
    void Create() override {
        TService::Create();
        NeedData = 1;
        HistoryDatabaseService = this;
    }
    ~StandInDatabase() override {
        if (HistoryDatabaseService == this) HistoryDatabaseService = nullptr;
    }
};

class NewWorkingDirectory : public NetClientFX {
protected:
    void SetUp() override {
        NetClientFX::SetUp();
        RegisterServiceClass(QStringLiteral("TsrQBase"), [] { return new StandInDatabase; });
        RegisterCoreServiceClasses();
    }
    // What the add dialog does.
    TService* Add(const QString& cls, const QString& caption) {
        const int id = GetID(QStringLiteral("ServiceID"));
        TService* s = CreateService(cls, id);
        if (!s) return nullptr;
        ServiceList.Append(s);
        // Class and Name are what a later load needs to create the service again; an object in the
        // list alone would not outlast a restart.
        MainIni().WriteString(s->Sini, QStringLiteral("Class"), s->ClassName);
        MainIni().WriteString(s->Sini, QStringLiteral("Name"), caption);
        s->Caption = caption;
        return s;
    }
    // In memory a link is held by the source: the client stands in its qClientList.
    static bool Feeds(TService* source, TService* client) {
        const auto& l = source->qClientList;
        return std::find(l.begin(), l.end(), client) != l.end();
    }
    QByteArray ProgramLog() { return ReadFileBytes(Path(QStringLiteral("Log/Ravovazid.log"))); }
};

// A new working directory gets the internet quote service, started with the
// program, feeding the History Database; no Random source.
TEST_F(NewWorkingDirectory, GetsTheInternetQuoteServiceAndTheDatabaseLinked) {
    EnsureDefaultServices();
    LoadServiceList(TLoadOptions{true});
    ASSERT_EQ(ServiceList.Count(), 2);
    ASSERT_NE(InternetQuoteService, nullptr);
    ASSERT_NE(HistoryDatabaseService, nullptr);
    EXPECT_TRUE(InternetQuoteService->AutoStart);
    EXPECT_TRUE(HistoryDatabaseService->AutoStart);
    EXPECT_TRUE(Feeds(InternetQuoteService, HistoryDatabaseService));
    // Compared in upper case because the class name is spelled in mixed case elsewhere, as in
    // TSrRND.
    for (TService* s : ServiceList) EXPECT_NE(s->ClassName.toUpper(), QStringLiteral("TSRRND"));
    EXPECT_TRUE(ProgramLog().contains("Созданы сервисы по умолчанию: VA-Roruriz и History Database"));
    // A working directory that has services is left alone.
    const int before = MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 0);
    // ServiceID is the counter new ids are drawn from; if it stands still, the second call has
    // created no service.
    EnsureDefaultServices();
    EXPECT_EQ(MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 0), before);

    // A second quote source added later: the database is fed already.
    TService* rnd = Add(QStringLiteral("TSrRND"), QStringLiteral("Random"));
    ASSERT_NE(rnd, nullptr);
    EXPECT_FALSE(Feeds(rnd, HistoryDatabaseService));
}

// A History Database that nothing feeds (the start-up made it for a working
// directory without one): the quote service the user adds feeds it, kept
// over a restart, and the log says so.
TEST_F(NewWorkingDirectory, AnAddedQuoteServiceFeedsAnUnfedDatabase) {
    LoadServiceList(TLoadOptions{true});  // no services: the start-up creates the database
    TService* hd = HistoryDatabaseService;
    ASSERT_NE(hd, nullptr);
    TService* fx = Add(QStringLiteral("TsrNetClientFX"), QStringLiteral("VA-Roruriz"));
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(Feeds(fx, hd));
    EXPECT_TRUE(ProgramLog().contains(QStringLiteral("подключен источником котировок к сервису History Database").toUtf8()));
    EXPECT_EQ(MainIni().ReadInteger(hd->Sini, QStringLiteral("ClientCount"), 0), 1);
    // On disk the link is kept on the receiving side: the database's section lists the ids of its
    // sources, counted from Client1.
    EXPECT_EQ(MainIni().ReadInteger(hd->Sini, QStringLiteral("Client1"), 0), fx->ID);
    // Quotes of the new source reach the database.
    auto* eur = Sym("EUR");
    // The status is set by hand, so a quote can be posted without a connection.
    fx->SetStatus(1);
    hd->Start();
    TQuote q;
    fx->QuoteCreate(q);
    q.SymbolID = eur->ID;
    q.Value1 = 1.1f;
    q.Value2 = 1.2f;
    fx->QuotePost(q);
    // The post went through the source's client list, so one queued quote proves that the link
    // works and is not just recorded.
    EXPECT_EQ(hd->QueueCount(), 1);
    fx->SetStatus(0);
    hd->Stop();

    // The next start links them from the settings.
    ServiceList.Clear();
    LoadServiceList(TLoadOptions{true});
    // The list was cleared, so fx and hd must not be used from here on; the globals point to the
    // newly loaded services.
    ASSERT_NE(InternetQuoteService, nullptr);
    ASSERT_NE(HistoryDatabaseService, nullptr);
    EXPECT_TRUE(Feeds(InternetQuoteService, HistoryDatabaseService));
}

}  // namespace
