#pragma once
// Shared pieces of the network client tests: a scripted quote server on
// loopback (the server side of the frame codec over a QTcpServer), and a
// fixture with the default symbol tables, a virtual clock and a recording host.

#include "../core/test_sr_support.h"
#include "sources/sr_NetClient.h"
#include "sources/sr_NetClientFX.h"
#include "sources/sr_NetTulpan.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <vector>

// Runs socket events until `done` holds; a real-time guard stops a hang.
// Service timers only move when the test advances the virtual clock.
template <class F>
bool PumpUntil(F&& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
// Lets queued events run for a short real-time while.
inline void PumpFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One frame the client sent: command and the plain payload.
struct SentFrame {
    uint16_t Com = 0;
    QByteArray Payload;
};

// A quote server whose every answer the test writes.
class FakeQuoteServer {
public:
    FakeQuoteServer() {
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++Connections;
                if (sock) sock->deleteLater();
                sock = s;
                tul = Tulpan::CreateInit({}, nullptr);
                tul->Net = sock;
                tul->Limit = 50000000;
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    if (s != sock) return;
                    try {
                        while (tul->LoadData()) {
                            SentFrame f;
                            f.Com = tul->GetWord();
                            f.Payload = QByteArray(tul->Buf.constData() + 6, tul->Len - 6);
                            Frames.push_back(f);
                            if (OnFrame) OnFrame(f);
                        }
                    } catch (const std::exception&) {
                        ++Errors;
                    }
                });
            }
        });
    }
    ~FakeQuoteServer() {
        if (sock) sock->abort();
    }
    uint16_t Port() const { return server.serverPort(); }
    bool Listening() const { return server.isListening(); }
    // Builds and sends one frame.
    void Send(uint16_t com, const std::function<void(Tulpan&)>& body) {
        tul->PutCom(com);
        body(*tul);
        tul->SendData();
        sock->flush();
    }
    // Sends raw bytes.
    void SendRaw(const QByteArray& bytes) {
        sock->write(bytes);
        sock->flush();
    }
    int Count(uint16_t com) const {
        int n = 0;
        for (const auto& f : Frames) n += f.Com == com;
        return n;
    }
    const SentFrame* Last(uint16_t com) const {
        for (auto it = Frames.rbegin(); it != Frames.rend(); ++it)
            if (it->Com == com) return &*it;
        return nullptr;
    }
    // Answers a login with result 0 and the given client kind.
    void AcceptLogin(uint8_t kind = 2) {
        Send(1, [&](Tulpan& t) {
            t.PutByte(0);
            t.PutByte(kind);
        });
    }

    QTcpServer server;
    QTcpSocket* sock = nullptr;
    std::unique_ptr<Tulpan> tul;
    std::vector<SentFrame> Frames;
    std::function<void(const SentFrame&)> OnFrame;
    int Connections = 0;
    int Errors = 0;
};

// Reads the primitives of a payload the client sent.
class PayloadReader : public TulpanCustom {
public:
    explicit PayloadReader(const SentFrame& f) {
        Buf = QByteArray(6, 0) + f.Payload;
        BufSize = int32_t(Buf.size());
        Len = BufSize;
        Ofs = 6;
    }
    void lgh(const QString&, QByteArrayView) override {}
    void lg(const QString&) override {}
    bool Debug() override { return false; }
    void NetSend() override {}
    int64_t NetReceive(int64_t) override { return 0; }
    bool AtEnd() const { return Ofs >= Len; }
};

// A network client that records what it posts.
template <class Base>
class Recording : public Base {
public:
    std::vector<TQuote> Posted;
    void QuotePost(TQuote& q) override {
        Posted.push_back(q);
        Base::QuotePost(q);
    }
};
using RecNetClient = Recording<TSrNetClient>;
using RecNetClientFX = Recording<TsrNetClientFX>;

// Also remembers the messages shown to the user.
class NetHost : public RecordingHost {
public:
    QStringList Messages;
    // Caption and help topic of each message (empty and 0 for plain ones).
    QStringList Captions;
    std::vector<int> HelpContexts;
    void ShowMessage(const QString& text, TMsgKind) override {
        Messages << text;
        Captions << QString();
        HelpContexts.push_back(0);
    }
    void ShowMessage(const QString& text, TMsgKind, const QString& caption, int helpContext) override {
        Messages << text;
        Captions << caption;
        HelpContexts.push_back(helpContext);
    }
    void ClearMessages() {
        Messages.clear();
        Captions.clear();
        HelpContexts.clear();
    }
};

class NetClientTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        SetHost(&net_);
        RegisterSourceServiceClasses();
    }
    // A client of the fake server on 127.0.0.1, with a recording client.
    // The watchdogs are off unless `more` switches them on.
    template <class T = RecNetClient>
    T* MakeClient(uint16_t port, const std::function<void(TKVIniFile&, const QString&)>& more = {}) {
        auto* c = Make<T>(QStringLiteral("Net"), [&](TKVIniFile& ini, const QString& sec) {
            ini.WriteString(sec, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
            ini.WriteString(sec, QStringLiteral("Port"), QString::number(port));
            ini.WriteBool(sec, QStringLiteral("cntConnect"), false);
            ini.WriteBool(sec, QStringLiteral("cntData"), false);
            if (more) more(ini, sec);
        });
        c->NeedSyn = Syn(1);
        c->SynonymID = 1;
        return c;
    }
    // Starts the client and completes the login on the fake server.
    bool Connect(TSrNetClient* c, FakeQuoteServer& srv, uint8_t kind = 2) {
        c->Start();
        if (!PumpUntil([&] { return srv.Count(1) >= 1; })) return false;
        srv.AcceptLogin(kind);
        return PumpUntil([&] { return srv.Count(5) >= 1; });
    }
    NetHost net_;
};
