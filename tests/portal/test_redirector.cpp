// The Portal Redirector: a relay to the project's own Portal Server that a
// program cannot tell from a direct connection, exact bytes both ways under
// load, a slow reader that throttles the sender instead of growing memory,
// a remote computer that never answers (virtual time), the allow-list and the
// connection cap, and the address-in-use comment.

#include "portal/sr_PortalClient.h"
#include "portal/sr_Redirector.h"
#include "support_portal_peer.h"
#include "test_portal_server_support.h"

#include <QRandomGenerator>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A scripted remote computer: accepts connections and keeps what each sends.
struct Remote {
    QTcpServer server;
    std::vector<std::unique_ptr<QTcpSocket>> socks;
    std::vector<QByteArray> in;
    bool reading = true;
    Remote() {
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                s->setParent(nullptr);
                const size_t i = socks.size();
                socks.emplace_back(s);
                in.emplace_back();
                if (!reading) s->setReadBufferSize(1);
                QObject::connect(s, &QTcpSocket::readyRead, [this, i] { Read(i); });
            }
        });
    }
    void Read(size_t i) {
        if (reading) in[i] += socks[i]->readAll();
    }
    void StartReading() {
        reading = true;
        for (size_t i = 0; i < socks.size(); ++i) {
            socks[i]->setReadBufferSize(0);
            Read(i);
        }
    }
};

QByteArray RandomBytes(int n) {
    std::vector<quint32> words(size_t(n + 3) / 4);
    QRandomGenerator::global()->fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char*>(words.data()), n);
}

class RedirectorTest : public PortalServerTest {
protected:
    void SetUp() override {
        PortalServerTest::SetUp();
        RegisterRedirectorClass();
        RegisterPortalClientClass();
        MakeServiceListCorp();
        TsrPortalClient::ResetProgramState();
        relayPort_ = FreePort();
        ASSERT_NE(relayPort_, 0);
    }
    void TearDown() override {
        if (red_) red_->fm = nullptr;
        red_ = nullptr;
        PortalServerTest::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TSrRedirectorMS* MakeRedirector(const QString& hostS, int portS) {
        red_ = Make<TSrRedirectorMS>(QStringLiteral("Redirector"), [&](TKVIniFile& ini, const QString& sec) {
            ini.WriteString(sec, QStringLiteral("Port"), QString::number(relayPort_));
            ini.WriteString(sec, QStringLiteral("HostS"), hostS);
            ini.WriteString(sec, QStringLiteral("PortS"), QString::number(portS));
        });
        red_->fm = &redView_;
        return red_;
    }
    void StartRedirector() {
        red_->Start();
        ASSERT_TRUE(red_->Started()) << red_->Comment().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return !red_->Setup().Busy(); }));
    }
    std::unique_ptr<QTcpSocket> ConnectRelay(const QString& from = QString()) {
        auto s = std::make_unique<QTcpSocket>();
        if (!from.isEmpty()) s->bind(QHostAddress(from), 0);
        s->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(relayPort_));
        WaitUntil([&] { return s->state() == QAbstractSocket::ConnectedState || s->state() == QAbstractSocket::UnconnectedState; },
                  5000);
        return s;
    }
    int relayPort_ = 0;
    TSrRedirectorMS* red_ = nullptr;
    LogView redView_;
};

TEST_F(RedirectorTest, SettingsDefaults) {
    red_ = Make<TSrRedirectorMS>(QStringLiteral("R"));
    EXPECT_EQ(red_->Host, QStringLiteral("localhost"));
    EXPECT_EQ(red_->Port, QStringLiteral("2189"));
    EXPECT_EQ(red_->PortS, QStringLiteral("2189"));
    EXPECT_TRUE(QHostAddress(red_->HostS).isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16));
    EXPECT_EQ(red_->ClientName, QStringLiteral("Client"));
    EXPECT_EQ(red_->SubServerName, QStringLiteral("Server"));
    EXPECT_FALSE(red_->RDebug);
    EXPECT_EQ(TsrRedirector::ResolveHost(QStringLiteral(" LocalHost ")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(TsrRedirector::ResolveHost(QStringLiteral("10.1.2.3")), QStringLiteral("10.1.2.3"));
}

// A program talking to the Portal Server through the relay gets the very
// bytes it gets from the server directly.
TEST_F(RedirectorTest, PortalServerAnswersThroughTheRelayAsDirectly) {
    MakeServer(true, false);
    StartAndSettle();
    MakeRedirector(QStringLiteral("localhost"), port_);
    StartRedirector();

    // Both programs say hello at the same moment of the virtual clock; the
    // workers answer from their queue timer as the clock moves on.
    Peer direct, relayed;
    direct.sock.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port_));
    relayed.sock.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(relayPort_));
    ASSERT_TRUE(WaitUntil([&] { return srv_->ClientBox.size() == 2; }));
    direct.sock.write(PeerHello(172, "Signal Reader"));
    relayed.sock.write(PeerHello(172, "Signal Reader"));
    WaitUntil([] { return false; }, 300);
    for (int i = 0; i < 500 && (direct.in.size() < 172 || relayed.in.size() < 172); ++i) {
        Clock().advance(20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (Peer* p : {&direct, &relayed}) {
            if (p->sock.state() == QAbstractSocket::ConnectedState) p->sock.waitForReadyRead(1);
            p->Read();
        }
    }
    ASSERT_GE(direct.in.size(), 172);
    EXPECT_TRUE(direct.in.startsWith("DBCQSHdr"));
    EXPECT_EQ(relayed.in.toHex().toStdString(), direct.in.toHex().toStdString());
    direct.sock.disconnectFromHost();
    relayed.sock.disconnectFromHost();
    // Closing the program's side closes the relay and the Portal Server's connection.
    EXPECT_TRUE(WaitUntil(
        [&] {
            Clock().advance(20);
            return red_->ClientBox.empty() && srv_->ClientBox.empty();
        },
        10000));
    EXPECT_EQ(red_->Comment(), QString());
    EXPECT_GE(redView_.Count(QStringLiteral("Подключился клиент 127.0.0.1")), 1);
}

// Megabytes both ways arrive unchanged; the counts in the comment follow
// the connections; the remote side's close reaches the program after the
// last bytes.
TEST_F(RedirectorTest, BytesArriveExactlyBothWaysAndCloseFollows) {
    Remote remote;
    MakeRedirector(QStringLiteral("127.0.0.1"), remote.server.serverPort());
    StartRedirector();
    QByteArray toRemote = RandomBytes(3 << 20), toProgram = RandomBytes(2 << 20);
    auto a = ConnectRelay();
    auto b = ConnectRelay();
    ASSERT_TRUE(WaitUntil([&] { return remote.socks.size() == 2; }));
    EXPECT_EQ(red_->Comment(), QStringLiteral("Подключено: 2"));
    EXPECT_EQ(red_->ClientEntries(), (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")}));
    QByteArray gotA;
    QObject::connect(a.get(), &QTcpSocket::readyRead, [&] { gotA += a->readAll(); });
    a->write(toRemote);
    remote.socks[0]->write(toProgram);
    ASSERT_TRUE(WaitUntil([&] { return remote.in[0].size() >= toRemote.size() && gotA.size() >= toProgram.size(); }, 60000))
        << remote.in[0].size() << " " << gotA.size();
    EXPECT_TRUE(remote.in[0] == toRemote);
    EXPECT_TRUE(gotA == toProgram);
    EXPECT_TRUE(remote.in[1].isEmpty());
    EXPECT_EQ(red_->ClientBox[0].Relay->FromClientBytes, toRemote.size());
    EXPECT_EQ(red_->ClientBox[0].Relay->FromServerBytes, toProgram.size());

    // The remote side sends its last words and closes.
    remote.socks[0]->write("bye");
    remote.socks[0]->disconnectFromHost();
    ASSERT_TRUE(WaitUntil([&] { return a->state() == QAbstractSocket::UnconnectedState; }, 10000));
    gotA += a->readAll();
    EXPECT_TRUE(gotA.endsWith("bye"));
    ASSERT_TRUE(WaitUntil([&] { return red_->ClientBox.size() == 1; }));
    EXPECT_EQ(red_->Comment(), QStringLiteral("Подключено: 1"));
    // The program's close reaches the remote side.
    b->disconnectFromHost();
    ASSERT_TRUE(WaitUntil([&] { return remote.socks[1]->state() == QAbstractSocket::UnconnectedState; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return red_->ClientBox.empty(); }));
    EXPECT_EQ(red_->Comment(), QString());
}

// A remote side that does not read: the program's data backs up in TCP,
// not in the relay, and arrives whole once the remote side reads again.
TEST_F(RedirectorTest, SlowReaderKeepsTheRelayBounded) {
    Remote remote;
    remote.reading = false;
    MakeRedirector(QStringLiteral("127.0.0.1"), remote.server.serverPort());
    StartRedirector();
    auto a = ConnectRelay();
    ASSERT_TRUE(WaitUntil([&] { return remote.socks.size() == 1 && red_->ClientBox.size() == 1; }));
    const QByteArray data = RandomBytes(32 << 20);
    a->write(data);
    // Two read buffers and two write buffers of at most two blocks each.
    const int64_t cap = 6 * TRedirectorRelay::kBufSize;
    int64_t most = 0;
    for (int i = 0; i < 150; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        most = std::max(most, red_->BufferedBytes());
    }
    EXPECT_LE(most, cap);
    EXPECT_GT(most, 0);
    // The sender is held back: the kernel buffers are full and part of the
    // data has not left the program.
    EXPECT_GT(a->bytesToWrite(), 0);
    remote.StartReading();
    ASSERT_TRUE(WaitUntil(
        [&] {
            most = std::max(most, red_->BufferedBytes());
            return remote.in[0].size() >= data.size();
        },
        120000))
        << remote.in[0].size();
    EXPECT_TRUE(remote.in[0] == data);
    EXPECT_LE(most, cap);
}

// A remote computer that takes no connection: the program waits, and after
// the time-out its connection is closed and the error logged.
TEST_F(RedirectorTest, RemoteThatNeverAnswersTimesOut) {
    // A listener whose accept queue is full drops further connection requests.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ASSERT_EQ(::listen(fd, 0), 0);
    const quint16 deaf = ntohs(sa.sin_port);
    std::vector<std::unique_ptr<QTcpSocket>> fill;
    for (int i = 0; i < 3; ++i) {
        fill.push_back(std::make_unique<QTcpSocket>());
        fill.back()->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), deaf);
        fill.back()->waitForConnected(300);
    }
    MakeRedirector(QStringLiteral("127.0.0.1"), deaf);
    StartRedirector();
    auto a = ConnectRelay();
    ASSERT_TRUE(WaitUntil([&] { return red_->ClientBox.size() == 1; }));
    a->write("held until the remote side answers");
    WaitUntil([] { return false; }, 200);
    ASSERT_FALSE(red_->ClientBox.front().Relay->ConSubServer) << "the accept queue was not full";
    EXPECT_TRUE(red_->ClientBox.front().Relay->WaitSubServer);
    Clock().advance(TsrRedirector::kConnectTimeoutMs - 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(red_->ClientBox.size(), 1u);
    Clock().advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return red_->ClientBox.empty(); }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return a->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(redView_.Count(QStringLiteral(".Connect ")), 1);
    EXPECT_EQ(red_->Comment(), QString());
    ::close(fd);
}

// Data the program sends while the remote side is still connecting is
// delivered in full once it answers.
TEST_F(RedirectorTest, DataSentBeforeTheRemoteAnswersIsDeliveredOnceItDoes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ASSERT_EQ(::listen(fd, 0), 0);
    const quint16 busy = ntohs(sa.sin_port);
    std::vector<std::unique_ptr<QTcpSocket>> fill;
    for (int i = 0; i < 3; ++i) {
        fill.push_back(std::make_unique<QTcpSocket>());
        fill.back()->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), busy);
        fill.back()->waitForConnected(300);
    }
    MakeRedirector(QStringLiteral("127.0.0.1"), busy);
    StartRedirector();
    auto a = ConnectRelay();
    ASSERT_TRUE(WaitUntil([&] { return red_->ClientBox.size() == 1; }));
    const QByteArray data = RandomBytes(200000);
    a->write(data);
    WaitUntil([] { return false; }, 200);
    ASSERT_FALSE(red_->ClientBox.front().Relay->ConSubServer) << "the accept queue was not full";
    // The queue empties: the relay's connection request gets through.
    std::vector<int> taken;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    QByteArray got;
    int relayed = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0;) taken.push_back(c);
            // The relay's connection is the one that carries bytes.
            for (int c : taken) {
                char buf[65536];
                const ssize_t n = ::recv(c, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    relayed = c;
                    got.append(buf, int(n));
                }
            }
            return got.size() >= data.size();
        },
        20000))
        << got.size();
    EXPECT_TRUE(got == data);
    EXPECT_TRUE(red_->ClientBox.front().Relay->ConSubServer);
    EXPECT_NE(relayed, -1);
    for (int c : taken) ::close(c);
    ::close(fd);
}

TEST_F(RedirectorTest, RefusalsOutsideTheAllowListAndPastTheCap) {
    Remote remote;
    MakeRedirector(QStringLiteral("127.0.0.1"), remote.server.serverPort());
    StartRedirector();
    // The Portal Redirector listens on loopback: loopback is what it serves.
    EXPECT_EQ(red_->Allowed, TsrPortalServer::AllowedNetworks(false, QString()));
    red_->Allowed = {{QHostAddress(QStringLiteral("127.0.0.1")), 32}};
    auto outsider = ConnectRelay(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(WaitUntil([&] { return red_->RefusedCount == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return outsider->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_TRUE(remote.socks.empty());
    EXPECT_EQ(redView_.Count(QStringLiteral("127.0.0.2")), 1);

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < TsrPortalServer::kMaxConnections; ++i) clients.push_back(ConnectRelay());
    ASSERT_TRUE(WaitUntil([&] { return int(red_->ClientBox.size()) == TsrPortalServer::kMaxConnections; }));
    auto extra = ConnectRelay();
    ASSERT_TRUE(WaitUntil([&] { return red_->RefusedCount == 2; }));
    EXPECT_TRUE(WaitUntil([&] { return extra->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(int(red_->ClientBox.size()), TsrPortalServer::kMaxConnections);
    // Logged once a minute at most.
    EXPECT_EQ(redView_.Count(QStringLiteral("отклонено")), 1);
    red_->Stop();
    EXPECT_TRUE(red_->ClientBox.empty());
    EXPECT_FALSE(red_->Listening());
    EXPECT_TRUE(WaitUntil([&] { return clients[0]->state() == QAbstractSocket::UnconnectedState; }, 5000));
}

TEST_F(RedirectorTest, PortInUseGivesTheCommentAndNoListener) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress(QStringLiteral("127.0.0.1")), quint16(relayPort_)));
    MakeRedirector(QStringLiteral("127.0.0.1"), 1);
    red_->Start();
    EXPECT_FALSE(red_->Started());
    EXPECT_FALSE(red_->Listening());
    EXPECT_EQ(red_->Comment(), QStringLiteral("Адрес необходимый для работы сервиса уже используется другой программой"));
    WaitUntil([&] { return !red_->Setup().Busy(); });
}

}  // namespace
