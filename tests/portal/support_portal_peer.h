/*
 * Runs real portal workers against test peers over loopback TCP. The fixture's listener turns each
 * accepted socket into a worker and records it in the fake server, whose lists and counters the
 * tests inspect. A Peer collects the replies and cuts them into blocks, while the free helpers
 * build requests and read little-endian fields. Time moves only as Pump or Post advances the
 * virtual clock, so waiting for a reply also drives the workers' timers.
 */
#pragma once
// Shared pieces of the worker tests: a loopback listener that hands every
// accepted socket to a connection worker, a fake Portal Server, and a peer
// that speaks as an analysis program.

#include "../core/test_sr_support.h"
#include "portal/sr_PortalClient.h"
#include "portal/sr_PortalProtocol.h"
#include "portal/sr_PortalShared.h"
#include "portal/sr_PortalWoker.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstring>
#include <memory>
#include <vector>

// Keeps what the workers report so that tests can check it. Local and Running are plain switches a
// test may flip to change the answers the workers get.
class FakePortalServer : public TPortalServerApi {
public:
    bool Local = true, Running = true;
    QStringList Errors, Debug;
    // Workers in the order they were accepted. An entry is dropped as soon as its worker reports
    // itself gone, so indexes shift after a close.
    std::vector<TPortalConnection*> Live;
    int Gone = 0, Countdowns = 0, Cleared = 0;
    bool IsLocalMode() const override { return Local; }
    bool IsRunning() const override { return Running; }
    void ConnectionNamed(TPortalConnection*, const QString&) override {}
    void ConnectionGone(TPortalConnection* c) override {
        ++Gone;
        Live.erase(std::remove(Live.begin(), Live.end(), c), Live.end());
    }
    void ClearComment() override { ++Cleared; }
    void LogError(const QString& t) override { Errors << t; }
    void LogDebug(const QString& t) override { Debug << t; }
    void StartGlobalCountdown() override { ++Countdowns; }
    void StopGlobalWatch() override {}
};

// An analysis program on the other end of a loopback connection.
struct Peer {
    QTcpSocket sock;
    QByteArray in;
    Peer() {
        // The slot uses this object's address, so a Peer must stay where it was made; the fixture
        // holds each one through a unique_ptr.
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] { Read(); });
    }
    void Read() { in += sock.readAll(); }
    // Takes the next whole block of the bytes received (blocks carry their
    // size at offset 8; the hello replies are 172 or 468 bytes).
    QByteArray Take(int size) {
        QByteArray b = in.left(size);
        in.remove(0, size);
        return b;
    }
    QByteArray TakeBlock() {
        // The size field takes bytes 8 and 9, so it can't be read from fewer than 10.
        if (in.size() < 10) return {};
        // The casts keep bytes above 127 from turning negative: D4 01 gives 0xD4 + 0x100 = 468.
        const int size = uint8_t(in[8]) | (uint8_t(in[9]) << 8);
        // An incomplete block stays in the buffer, and a later call tries again once more bytes
        // have come in.
        if (in.size() < size) return {};
        return Take(size);
    }
};

// A hello has its size at offset 16, not 8 as in later blocks, and the program name at 20. Size
// 172 is written as AC 00. The name must fit into size - 20 bytes, with room for a closing zero.
inline QByteArray PeerHello(int size, const char* app) {
    QByteArray h(size, '\0');
    std::memcpy(h.data(), "DBCQSHdr0140", 12);
    h[16] = char(size & 0xFF);
    h[17] = char((size >> 8) & 0xFF);
    std::memcpy(h.data() + 20, app, std::strlen(app));
    return h;
}

// With size 0 the block is just large enough for the 20-byte header, the name and a closing zero:
// MESSAGE_STATUS has 14 letters, so 35 bytes. A given size should be at least 20; a smaller one
// than needed cuts the name, so 24 keeps four letters, and a larger one leaves zeros for the
// caller to fill.
inline QByteArray PeerBlock(const char* name, int size = 0) {
    const int n = int(std::strlen(name));
    if (size == 0) size = 20 + n + 1;
    QByteArray b(size, '\0');
    b[8] = char(size & 0xFF);
    b[9] = char((size >> 8) & 0xFF);
    std::memcpy(b.data() + 20, name, size_t(std::min(n, std::max(0, size - 20))));
    return b;
}

// Low byte first: 34 12 reads as 0x1234. The offsets are not checked, so the block must reach past
// the last byte read.
inline uint16_t U16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }
inline uint32_t U32(const QByteArray& b, int at) { return uint32_t(U16(b, at)) | (uint32_t(U16(b, at + 2)) << 16); }
inline int32_t I32(const QByteArray& b, int at) { return int32_t(U32(b, at)); }

class PortalTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        RegisterPortalClientClass();
        MakeServiceListCorp();
        // The client's program-wide state and the global watch outlive a test, so both are reset
        // before a worker can use them.
        TsrPortalClient::ResetProgramState();
        GlobalWatch() = TGlobalWatch();
        SetPortalServerApi(&server);
        listener = std::make_unique<QTcpServer>();
        // Port 0 lets the system choose a free port; Connect asks the listener which one it got.
        ASSERT_TRUE(listener->listen(QHostAddress::LocalHost, 0));
        QObject::connect(listener.get(), &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* s = listener->nextPendingConnection()) {
                ++number;
                // PeerAddress is read at this moment, so a test that wants another address must
                // set it before connecting.
                server.Live.push_back(CreatePortalConnection(s, number, PeerAddress, &server));
            }
        });
        src = Make<TestSource>(QStringLiteral("Source"));
        src->NeedSyn = Syn(1);
        InternetQuoteService = src;
        src->Start();
    }
    void TearDown() override {
        // The peers drop first and the workers get some steps to notice; those still alive are
        // then closed from the server side.
        for (auto& p : peers) p->sock.abort();
        peers.clear();
        Pump([] { return false; }, 5);
        // Walks over a copy, because a closing worker may call ConnectionGone, which erases from
        // Live.
        for (TPortalConnection* c : std::vector<TPortalConnection*>(server.Live)) c->CloseFromServer();
        Pump([] { return false; }, 5);
        // Pending deletions are carried out while the listener and the server interface still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        listener.reset();
        SetPortalServerApi(nullptr);
        InternetQuoteService = nullptr;
        ServiceTest::TearDown();
    }
    // Runs the event loop and the virtual clock in 20-ms steps until done.
    bool Pump(const std::function<bool()>& done, int steps = 300) {
        // By default up to 300 steps of 20 ms, so 6 seconds of virtual time. The condition is
        // tested before each advance, so one that already holds costs no virtual time.
        for (int i = 0; i < steps; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            // Qt may leave a socket's read notifier off after a read outside
            // its own signal; looking at the socket directly never misses data.
            for (auto& p : peers) {
                if (p->sock.state() == QAbstractSocket::ConnectedState) p->sock.waitForReadyRead(1);
                p->Read();
            }
            if (done()) return true;
            Clock().advance(20);
        }
        return done();
    }
    Peer* Connect() {
        auto p = std::make_unique<Peer>();
        p->sock.connectToHost(QHostAddress::LocalHost, listener->serverPort());
        Peer* raw = p.get();
        peers.push_back(std::move(p));
        // Live plus Gone counts the workers accepted so far, so one that closes at once still
        // raises the sum. It is taken before events run, when the new connection can't have been
        // handled yet.
        const size_t before = server.Live.size() + size_t(server.Gone);
        EXPECT_TRUE(Pump([&] { return raw->sock.state() == QAbstractSocket::ConnectedState &&
                                      server.Live.size() + size_t(server.Gone) > before; }));
        return raw;
    }
    // Connects, says hello and waits for the reply.
    Peer* Hello(const char* app, int size = 172) {
        Peer* p = Connect();
        p->sock.write(PeerHello(size, app));
        // A hello of 172 bytes is answered in kind; any other size is expected to bring the
        // 468-byte reply.
        const int reply = size == 172 ? 172 : 468;
        EXPECT_TRUE(Pump([&] { return p->in.size() >= reply; }));
        // Takes exactly the reply, so bytes that follow it stay in the buffer for TakeBlock.
        if (p->in.size() >= reply) lastHelloReply = p->Take(reply);
        return p;
    }
    // A negative index means the newest live worker, and null is returned when none is left. Other
    // indexes must be within Live.
    TfrmPortalWoker* Worker(int i = -1) {
        if (server.Live.empty()) return nullptr;
        return static_cast<TfrmPortalWoker*>(i < 0 ? server.Live.back() : server.Live[size_t(i)]);
    }
    // Sends MESSAGE_STATUS and takes the status reply.
    QByteArray Status(Peer* p) {
        p->sock.write(PeerBlock("MESSAGE_STATUS"));
        QByteArray b;
        // The condition itself takes the block from the buffer and keeps it in b, so it must not
        // be evaluated again after it succeeds. On a timeout b stays empty.
        EXPECT_TRUE(Pump([&] { return !(b = p->TakeBlock()).isEmpty(); }));
        return b;
    }
    void Post(const char* name, float bid, float ask) {
        src->Post(QString::fromLatin1(name), bid, ask, Now());
        // Moves the clock on by 10 ms, so quotes posted one after another get different times.
        Clock().advance(10);
    }

    FakePortalServer server;
    std::unique_ptr<QTcpServer> listener;
    std::vector<std::unique_ptr<Peer>> peers;
    QString PeerAddress = QStringLiteral("127.0.0.1");
    int number = 0;
    TestSource* src = nullptr;
    QByteArray lastHelloReply;
};
