// The internet quote service: presets, the host list and the port choice by
// client kind.

#include "test_netclient_support.h"

namespace {

class NetClientFX : public NetClientTest {
protected:
    void TearDown() override {
        InternetQuoteService = nullptr;
        NetClientTest::TearDown();
    }
    RecNetClientFX* MakeFX(const std::function<void(TKVIniFile&, const QString&)>& settings = {}) {
        const int id = GetID(QStringLiteral("ServiceID"));
        if (settings) settings(MainIni(), QStringLiteral("Service_") + QString::number(id));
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
    EXPECT_EQ(s->cntCTime, 10);
    EXPECT_EQ(s->cntDelta1, 10);
    EXPECT_EQ(s->cntDelta2, 25);
    EXPECT_FALSE(s->IgnorWorkWeek);
    EXPECT_TRUE(s->MustConnect && s->MustData);
    EXPECT_EQ(s->StreamName, QStringLiteral("ZODEZURA"));
    ASSERT_NE(s->NeedSyn, nullptr);
    EXPECT_EQ(s->NeedSyn->UpperName, QStringLiteral("ZODEZURA"));
    EXPECT_EQ(s->Caption, QStringLiteral("KV-Server - ") + host + QStringLiteral(" : 2597"));
    EXPECT_EQ(MainIni().ReadString(s->Sini, QStringLiteral("Name"), QString()), s->Caption);
    delete s;
    EXPECT_EQ(InternetQuoteService, nullptr);
    EXPECT_EQ(MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("NewsLive"), -1), 3);
}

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
        MainIni().EraseSection(QStringLiteral("Server"));
        if (!k.server2.isEmpty()) MainIni().WriteString(QStringLiteral("Server"), QStringLiteral("Server2q1"), k.server2);
        auto* s = MakeFX([&](TKVIniFile& ini, const QString& sec) {
            if (!k.blank.isEmpty()) ini.WriteString(sec, QStringLiteral("  "), k.blank);
            if (!k.ip2q.isEmpty()) ini.WriteString(sec, QStringLiteral("ip2q"), k.ip2q);
            if (!k.host.isEmpty()) ini.WriteString(sec, QStringLiteral("Host"), k.host);
        });
        EXPECT_EQ(s->HostList, k.list);
        EXPECT_EQ(s->HostIndex, k.index);
        EXPECT_EQ(MainIni().ReadString(QStringLiteral("Server"), QStringLiteral("Server2q1"), QString()), k.list[1]);
        EXPECT_EQ(MainIni().ReadString(QStringLiteral("Server"), QStringLiteral("Server1q"), QString()), q);
        delete s;
    }
}

// Client kind 0 moves to port 2595 with RealClient set, kind 1 back to 2597;
// kind 2 changes nothing. A needed change restarts the service after the frame.
TEST_F(NetClientFX, PortChoiceByClientKind) {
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
    for (const Step& k : {Step{2, false, "2597", false}, Step{0, true, "2595", true}, Step{0, false, "2595", true},
                          Step{2, false, "2595", true}, Step{1, true, "2597", false}}) {
        SCOPED_TRACE(int(k.kind) * 10 + k.restarts);
        EXPECT_EQ(s->ChangePort(k.kind), k.restarts);
        EXPECT_EQ(s->Port, QString::fromLatin1(k.port));
        EXPECT_EQ(s->RealClient, k.real);
        EXPECT_EQ(MainIni().ReadString(s->Sini, QStringLiteral("Port"), QStringLiteral("2597")), QString::fromLatin1(k.port));
        EXPECT_EQ(MainIni().ReadBool(s->Sini, QStringLiteral("RealClient"), false), k.real);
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
        ini.WriteString(sec, QStringLiteral("Port"), QString::number(srv.Port()));
        ini.WriteBool(sec, QStringLiteral("cntConnect"), false);
        ini.WriteBool(sec, QStringLiteral("cntData"), false);
    });
    s->Start();
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(1) == 1; }));
    srv.AcceptLogin(0);
    ASSERT_TRUE(PumpUntil([&] { return s->Port == QStringLiteral("2595"); }));
    PumpFor(50);
    EXPECT_EQ(srv.Count(5), 0);
    EXPECT_TRUE(s->RealClient);
    EXPECT_TRUE(s->Started());
    EXPECT_EQ(s->Caption, QStringLiteral("KV-Server - 127.0.0.1 : 2595"));
    s->Stop();
}

TEST_F(NetClientFX, RegisteredClass) {
    MakeServiceListCorp();
    TService* s = CreateService(QStringLiteral("TsrNetClientFX"), 42);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(dynamic_cast<TsrNetClientFX*>(s), nullptr);
    delete s;
}

}  // namespace
