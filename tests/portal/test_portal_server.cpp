// The Portal Server: listeners, the allow-list, the connection cap, the
// address-in-use messages, the client list and the GlobalServer watchdog in
// virtual time.

#include "platform/pf_DesktopAutomation.h"
#include "platform/pf_Launcher.h"
#include "test_portal_server_support.h"

#include <QFileInfo>
#include <memory>

namespace {

const QString kLocalInUse = QStringLiteral("Адрес 127.0.0.1, необходимый для работы сервиса, уже используется другой программой");

// Connects a client (optionally from a given loopback source address) and
// waits until it is connected.
std::unique_ptr<QTcpSocket> Connect(int port, const QString& from = QString(), const QString& to = QStringLiteral("127.0.0.1")) {
    auto s = std::make_unique<QTcpSocket>();
    if (!from.isEmpty()) s->bind(QHostAddress(from), 0);
    s->connectToHost(QHostAddress(to), quint16(port));
    // A refused peer is connected and dropped at once: wait for either.
    WaitUntil([&] { return s->state() == QAbstractSocket::ConnectedState || s->state() == QAbstractSocket::UnconnectedState; },
              5000);
    // The wait's result is not checked, so after 5 s the socket may still be connecting. A caller
    // that depends on the outcome has to look at state() or wait for a change on the server's
    // side.
    return s;
}

TEST(PortalAllowList, DecisionTable) {
    const auto local = TsrPortalServer::AllowedNetworks(false, QStringLiteral("192.168.1.20"));
    QList<QPair<QHostAddress, int>> net = local;
    net.append({QHostAddress(QStringLiteral("192.168.1.20")), 24});
    const struct {
        const char* peer;
        bool local, net;
    } rows[] = {
        {"127.0.0.1", true, true},       {"127.0.0.2", true, true},        {"::1", true, true},
        {"::ffff:127.0.0.1", true, true}, {"192.168.1.77", false, true},    {"::ffff:192.168.1.5", false, true},
        {"192.168.2.1", false, false},    {"10.0.0.1", false, false},       {"8.8.8.8", false, false},
        {"0.0.0.0", false, false},        {"fe80::1", false, false},
    };
    for (const auto& r : rows) {
        const QHostAddress a(QString::fromLatin1(r.peer));
        EXPECT_EQ(TsrPortalServer::AddressAllowed(a, local), r.local) << r.peer;
        EXPECT_EQ(TsrPortalServer::AddressAllowed(a, net), r.net) << r.peer;
    }
    EXPECT_FALSE(TsrPortalServer::AddressAllowed(QHostAddress(), net));
    // A host that is no address of this computer adds no network.
    EXPECT_EQ(TsrPortalServer::AllowedNetworks(true, QStringLiteral("203.0.113.9")), local);
    EXPECT_EQ(TsrPortalServer::AllowedNetworks(true, QStringLiteral("0.0.0.0")), local);
}

TEST(PortalDefaultHost, IsAnIPv4AddressAndNeverTheWildcard) {
    const QString h = TsrPortalServer::DefaultHost();
    const QHostAddress a(h);
    EXPECT_EQ(a.protocol(), QAbstractSocket::IPv4Protocol) << h.toStdString();
    EXPECT_NE(a, QHostAddress(QHostAddress::AnyIPv4));
}

TEST_F(PortalServerTest, SettingsDefaultsAndTheGlobalReference) {
    auto* s = Make<TsrPortalServer>(QStringLiteral("P"));
    srv_ = s;
    EXPECT_TRUE(s->OnlyOne);
    EXPECT_TRUE(s->Local);
    EXPECT_FALSE(s->NetServer);
    EXPECT_TRUE(s->RestoreDef);
    EXPECT_EQ(s->Port, 2189);
    EXPECT_NE(s->Host, QStringLiteral("0.0.0.0"));
    EXPECT_FALSE(s->Host.isEmpty());
    EXPECT_EQ(PortalServer, s);
    EXPECT_EQ(PortalServerApi(), static_cast<TPortalServerApi*>(s));
    ServiceList.Clear();
    // TearDown writes through srv_ when it is not null, so the pointer has to go together with the
    // service it pointed to.
    srv_ = nullptr;
    EXPECT_EQ(PortalServer, nullptr);
    EXPECT_EQ(PortalServerApi(), nullptr);
}

TEST_F(PortalServerTest, ListenerCombinations) {
    const struct {
        bool local, net;
        bool started, localOpen, netOpen;
    } rows[] = {
        {true, false, true, true, false},
        {false, true, true, false, true},
        {true, true, true, true, true},
        {false, false, false, false, false},
    };
    // Each row builds a new service on the same port number, so the stop at the end of a row must
    // really free the port or the next row cannot listen.
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "local " << r.local << " net " << r.net);
        MakeServer(r.local, r.net);
        StartAndSettle();
        EXPECT_EQ(srv_->Started(), r.started);
        EXPECT_EQ(srv_->LocalListening(), r.localOpen);
        EXPECT_EQ(srv_->NetListening(), r.netOpen);
        if (r.localOpen) EXPECT_EQ(Connect(port_)->state(), QAbstractSocket::ConnectedState);
        if (r.netOpen) EXPECT_EQ(Connect(port_, QString(), QStringLiteral("127.0.0.2"))->state(), QAbstractSocket::ConnectedState);
        StopAndSettle();
        EXPECT_FALSE(srv_->Listening());
        ServiceList.Clear();
        srv_ = nullptr;
    }
}

TEST_F(PortalServerTest, ConnectionsAreListedAndLeaveTheListWhenClosedByTheServer) {
    MakeServer(true, false);
    StartAndSettle();
    auto a = Connect(port_);
    auto b = Connect(port_);
    ASSERT_TRUE(WaitUntil([&] { return srv_->ClientBox.size() == 2; }));
    EXPECT_EQ(srv_->ClientEntries(), (QStringList{QStringLiteral("1 127.0.0.1"), QStringLiteral("2 127.0.0.1")}));
    EXPECT_EQ(srv_->ClientBox[0].Woker->Caption(), QStringLiteral("Client 1 127.0.0.1"));
    srv_->ConnectionNamed(srv_->ClientBox[1].Woker, QStringLiteral("Signal 4.1"));
    EXPECT_EQ(srv_->ClientEntries().at(1), QStringLiteral("Signal 4.1"));
    StopAndSettle();
    EXPECT_TRUE(srv_->ClientBox.empty());
    EXPECT_TRUE(WaitUntil([&] { return a->state() == QAbstractSocket::UnconnectedState; }, 5000));
}

TEST_F(PortalServerTest, PeerOutsideTheAllowListIsRefusedCountedAndLogged) {
    MakeServer(true, false);
    StartAndSettle();
    srv_->Allowed = {{QHostAddress(QStringLiteral("127.0.0.1")), 32}};
    auto outsider = Connect(port_, QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(WaitUntil([&] { return srv_->RefusedCount == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return outsider->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_TRUE(srv_->ClientBox.empty());
    EXPECT_EQ(view_.Count(QStringLiteral("127.0.0.2")), 1);
    auto insider = Connect(port_, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(WaitUntil([&] { return srv_->ClientBox.size() == 1; }));
    // More refusals within a minute are counted but not logged each time.
    auto second = Connect(port_, QStringLiteral("127.0.0.2"));
    auto third = Connect(port_, QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(WaitUntil([&] { return srv_->RefusedCount == 3; }));
    EXPECT_EQ(view_.Count(QStringLiteral("127.0.0.2")), 1);
    // Time here moves only when told to, so the second and third refusals fell into the same
    // interval as the first. This step ends the interval and lets the next refusal write a line.
    Clock().advance(TsrPortalServer::kRefusedLogIntervalMs);
    auto fourth = Connect(port_, QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(WaitUntil([&] { return srv_->RefusedCount == 4; }));
    EXPECT_EQ(view_.Count(QStringLiteral("127.0.0.2")), 2);
    // The new line gives the total, 4, and the refusals since the previous line, 3: the two that
    // were kept out of the log and the one that caused this line.
    EXPECT_TRUE(view_.Lines.last().contains(QStringLiteral(": 4 ")) && view_.Lines.last().contains(QStringLiteral(": 3)")))
        << view_.Lines.last().toStdString();
}

TEST_F(PortalServerTest, The33rdConnectionIsRefused) {
    MakeServer(true, false);
    StartAndSettle();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < TsrPortalServer::kMaxConnections; ++i) clients.push_back(Connect(port_));
    ASSERT_TRUE(WaitUntil([&] { return int(srv_->ClientBox.size()) == TsrPortalServer::kMaxConnections; }));
    auto extra = Connect(port_);
    ASSERT_TRUE(WaitUntil([&] { return srv_->RefusedCount == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return extra->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(int(srv_->ClientBox.size()), TsrPortalServer::kMaxConnections);
    // A place that frees up is taken again.
    srv_->ClientBox.front().Woker->CloseFromServer();
    auto again = Connect(port_);
    ASSERT_TRUE(WaitUntil([&] { return int(srv_->ClientBox.size()) == TsrPortalServer::kMaxConnections; }));
    // An unchanged count shows that the late client was let in and not refused. Its number is 33
    // with a limit of 32: numbers of closed connections are not handed out again, and the refused
    // client did not use one up.
    EXPECT_EQ(srv_->RefusedCount, 1);
    EXPECT_EQ(srv_->ClientEntries().last(), QStringLiteral("33 127.0.0.1"));
}

TEST_F(PortalServerTest, PortTakenOnLoopbackGivesTheAddressInUseMessageAndNoService) {
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port_)));
    MakeServer(true, false);
    StartAndSettle();
    EXPECT_FALSE(srv_->Started());
    EXPECT_FALSE(srv_->Listening());
    EXPECT_EQ(Comment(), kLocalInUse);
    // The same text must arrive by three ways: the service comment, a message to the user and the
    // error log, where the service name and the failing step go in front of it.
    ASSERT_FALSE(msgHost_.Messages.empty());
    EXPECT_EQ(msgHost_.Messages.front().Text, kLocalInUse);
    ASSERT_FALSE(msgHost_.Errors.isEmpty());
    EXPECT_TRUE(msgHost_.Errors.join('\n').contains(QStringLiteral("Portal.Start: ") + kLocalInUse));
    // Nothing was set up for a service that serves nothing.
    EXPECT_FALSE(MainIni().ReadBool(QStringLiteral("WinRos"), QStringLiteral("Change"), false));
}

TEST_F(PortalServerTest, NetworkListenerFailureNamesTheHostAndStopsTheService) {
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress(QStringLiteral("127.0.0.2")), quint16(port_)));
    MakeServer(true, true, QStringLiteral("127.0.0.2"));
    StartAndSettle();
    EXPECT_FALSE(srv_->Started());
    EXPECT_FALSE(srv_->Listening());
    EXPECT_EQ(Comment(), QStringLiteral("Адрес 127.0.0.2, необходимый для работы сервиса, уже используется другой программой"));
    // An address this computer does not have is reported the same way.
    ServiceList.Clear();
    MakeServer(false, true, QStringLiteral("203.0.113.9"));
    StartAndSettle();
    EXPECT_FALSE(srv_->Started());
    EXPECT_TRUE(Comment().contains(QStringLiteral("203.0.113.9")));
}

// ---------------------------------------------------------------------------
// GlobalServer watchdog

class ScriptedDesktop : public pf::DesktopAutomation {
public:
    bool Available = true;
    QStringList Windows;  // titles present
    QStringList Keys;     // "title:keys"
    QStringList Activated;
    bool available() const override { return Available; }
    pf::WindowHandle findWindowByTitle(const QString& t) override {
        const int i = Windows.indexOf(t);
        // A handle is the index in Windows plus one, which keeps 0 for a title that is not there:
        // the first title gets 1.
        return i < 0 ? 0 : pf::WindowHandle(i + 1);
    }
    bool activateWindow(pf::WindowHandle w) override {
        if (w == 0 || int(w) > Windows.size()) return false;
        Activated << Windows[int(w) - 1];
        return true;
    }
    bool sendKeys(pf::WindowHandle w, const QString& k) override {
        if (w == 0 || int(w) > Windows.size()) return false;
        Keys << Windows[int(w) - 1] + QLatin1Char(':') + k;
        return true;
    }
};

class RecordingLauncher : public pf::Launcher {
public:
    struct Started {
        QString Program;
        QStringList Args, Env;
        QString WorkDir;
    };
    std::vector<Started> Starts;
    bool Running = true;
    qint64 Start(const QString& p, const QStringList& a, const QString& w, const QStringList& e, QString*) override {
        // The fields are filled in the order of the struct, environment before working folder,
        // while the parameters come the other way round.
        Starts.push_back({p, a, e, w});
        return 4242 + qint64(Starts.size());
    }
    bool IsRunning(qint64) const override { return Running; }
};

class PortalWatchdogTest : public PortalServerTest {
protected:
    void SetUp() override {
        PortalServerTest::SetUp();
        pf::SetDesktopAutomation(&desktop_);
        pf::SetLauncher(&launcher_);
        // The base SetUp resets these globals, so they are filled after it, and before the service
        // starts and begins its countdown.
        TGlobalWatch& w = GlobalWatch();
        w.Available = true;
        w.ServerExe = QStringLiteral("C:\\Omega Research\\Program\\Server.exe");
        w.GlobalOnLine = true;
        w.GlobalStart = true;
        w.GlobalWait = 10;
        MakeServer(true, false);
        StartAndSettle();
        ASSERT_TRUE(srv_->Started());
    }
    void TearDown() override {
        pf::SetDesktopAutomation(nullptr);
        pf::SetLauncher(nullptr);
        PortalServerTest::TearDown();
    }
    void Seconds(int n) {
        // Single seconds instead of one jump, so a countdown that ticks once a second goes through
        // every value.
        for (int i = 0; i < n; ++i) Clock().advance(1000);
    }
    ScriptedDesktop desktop_;
    RecordingLauncher launcher_;
};

TEST_F(PortalWatchdogTest, CountsDownThenLaunchesServerExeUnderWineOnce) {
    Seconds(4);
    EXPECT_EQ(Comment(), QStringLiteral("До переподключения GlobalServer: 6"));
    EXPECT_TRUE(launcher_.Starts.empty());
    Seconds(7);  // past 10 s
    ASSERT_EQ(launcher_.Starts.size(), 1u);
    const auto& s = launcher_.Starts[0];
    EXPECT_EQ(s.Program, QFileInfo(FakeWine::Tool()).absoluteFilePath());
    EXPECT_EQ(s.Args, QStringList{QStringLiteral("C:\\Omega Research\\Program\\Server.exe")});
    EXPECT_TRUE(s.Env.contains(QStringLiteral("WINEPREFIX=") + fake_->PrefixDir()));
    EXPECT_EQ(s.WorkDir, fake_->PrefixDir() + QStringLiteral("/drive_c/Omega Research/Program"));
    EXPECT_EQ(view_.Count(QStringLiteral("GlobalServer: Запуск")), 1);
    // While the launched GlobalServer runs, it is not started a second time.
    Seconds(60);
    EXPECT_EQ(launcher_.Starts.size(), 1u);
    // The rounds go on while the program runs, one about every 11 s, so 60 s hold about five. The
    // check asks for three, which leaves room for a round of another length.
    EXPECT_GE(view_.Count(QStringLiteral("GlobalServer: Перезапуск")), 3);
    // Once it has ended, the next round launches it again.
    launcher_.Running = false;
    Seconds(15);
    EXPECT_EQ(launcher_.Starts.size(), 2u);
}

TEST_F(PortalWatchdogTest, DesktopWindowGetsTheOnlineKeys) {
    desktop_.Windows = {QStringLiteral("GlobalServer"), QStringLiteral("GlobalServer - Desktop Edition by Omega Research")};
    Seconds(11);
    // The whole sequence is compared, order included. Two escapes go to the short-titled window;
    // then the menu of the desktop window is opened with F10, walked down seven entries and
    // confirmed.
    QStringList want{QStringLiteral("GlobalServer:{ESC}"), QStringLiteral("GlobalServer:{ESC}"),
                     QStringLiteral("GlobalServer - Desktop Edition by Omega Research:{F10}")};
    for (int i = 0; i < 7; ++i) want << QStringLiteral("GlobalServer - Desktop Edition by Omega Research:{DOWN}");
    want << QStringLiteral("GlobalServer - Desktop Edition by Omega Research:{ENTER}");
    EXPECT_EQ(desktop_.Keys, want);
    EXPECT_EQ(GlobalWatch().Attempts, 1);
    EXPECT_EQ(launcher_.Starts.size(), 1u);  // GlobalStart launches as well
    // The countdown starts over.
    Seconds(3);
    // The round ended at second 11 and the wait began again at 10, so three seconds later 7 are
    // left.
    EXPECT_EQ(Comment(), QStringLiteral("До переподключения GlobalServer: 7"));
}

TEST_F(PortalWatchdogTest, ConnectedPeerClearsTheCommentAndNothingIsLaunched) {
    GlobalWatch().PeerConnected = true;
    Seconds(30);
    EXPECT_TRUE(Comment().isEmpty());
    EXPECT_TRUE(launcher_.Starts.empty());
    srv_->StopGlobalWatch();
    // With the peer gone, the watch alone would now launch; the stop of the watch has to hold
    // until a countdown is asked for.
    GlobalWatch().PeerConnected = false;
    Seconds(30);
    EXPECT_TRUE(launcher_.Starts.empty());
    srv_->StartGlobalCountdown();
    Seconds(11);
    EXPECT_EQ(launcher_.Starts.size(), 1u);
    // A stopped Portal Server restarts nothing, even when asked to count down.
    StopAndSettle();
    srv_->StartGlobalCountdown();
    Seconds(30);
    EXPECT_EQ(launcher_.Starts.size(), 1u);
    // A program reported as running is not launched again, so the earlier one has to have ended
    // for the second launch to show.
    launcher_.Running = false;
    StartAndSettle();
    Seconds(11);
    EXPECT_EQ(launcher_.Starts.size(), 2u);  // started again, the countdown runs again
}

TEST_F(PortalWatchdogTest, UnavailableDesktopAutomationIsSaidOnce) {
    desktop_.Available = false;
    Seconds(60);
    EXPECT_EQ(view_.Count(QStringLiteral("недоступно")), 1);
}

}  // namespace
