// End to end: the quote-server simulator feeds the internet quote service,
// an analysis program connects to the portal over loopback, says hello and
// exchanges status blocks, and every record it receives matches a quote the
// simulator sent (SIGNAL name, scaled bid and ask, stamp of the send clock).

#include "../sources/test_e2e_sim_support.h"
#include "portal/sr_PortalClient.h"
#include "portal/sr_PortalProtocol.h"
#include "portal/sr_PortalShared.h"
#include "portal/sr_PortalWoker.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <cstring>

namespace {

// The low byte comes first. Each byte goes through uint8_t because char may be signed, and a byte
// such as 0xAC would then spread its sign over the high half. The caller makes sure that all bytes
// read lie inside the block.
uint16_t W16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }
uint32_t W32(const QByteArray& b, int at) { return uint32_t(W16(b, at)) | (uint32_t(W16(b, at + 2)) << 16); }

class NoServer : public TPortalServerApi {
public:
    bool IsLocalMode() const override { return true; }
    bool IsRunning() const override { return true; }
    void ConnectionNamed(TPortalConnection*, const QString&) override {}
    void ConnectionGone(TPortalConnection*) override {}
    void ClearComment() override {}
    void LogError(const QString& t) override { Errors << t; }
    void LogDebug(const QString&) override {}
    void StartGlobalCountdown() override {}
    void StopGlobalWatch() override {}
    QStringList Errors;
};

class PortalE2E : public SimE2E {
protected:
    void SetUp() override {
        SimE2E::SetUp();
        RegisterPortalClientClass();
        MakeServiceListCorp();
        TsrPortalClient::ResetProgramState();
        SetPortalServerApi(&server);
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        // One newConnection signal can cover several waiting sockets, hence the loop. The number
        // is worked out before the push, so the first connection gets 0 + 1 = 1.
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = listener.nextPendingConnection())
                conns.push_back(CreatePortalConnection(s, int(conns.size()) + 1, QStringLiteral("127.0.0.1"), &server));
        });
    }
    void TearDown() override {
        peer.abort();
        for (TPortalConnection* c : conns) c->CloseFromServer();
        conns.clear();
        // Deletions asked for with deleteLater are carried out here, while the server API pointer
        // is still set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetPortalServerApi(nullptr);
        SimE2E::TearDown();
    }
    // Virtual time in 10-ms steps; the peer's socket is looked at directly.
    template <class F>
    bool Run(F&& done, int64_t ms) {
        // A budget of 2000 ms means at most 200 passes, not two seconds of waiting. New bytes are
        // appended before the predicate runs, so a predicate may itself take blocks out of the
        // buffer.
        for (int64_t t = 0; t < ms; t += 10) {
            Clock().advance(10);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (peer.state() == QAbstractSocket::ConnectedState) peer.waitForReadyRead(1);
            in += peer.readAll();
            if (done()) return true;
        }
        return done();
    }
    QByteArray TakeBlock() {
        // The size is the 16-bit field at offset 8, so ten bytes must be in before it can be read.
        // An empty result means "not complete yet": the bytes stay in the buffer and the next call
        // tries again.
        if (in.size() < 10) return {};
        const int size = W16(in, 8);
        if (in.size() < size) return {};
        QByteArray b = in.left(size);
        in.remove(0, size);
        return b;
    }
    QByteArray Block(const char* name) {
        // 20 header bytes, the name and a closing zero: MESSAGE_STATUS gives 21 + 14 = 35. Only
        // the low byte of the size is written, so a block must stay below 256 bytes.
        QByteArray b(21 + int(std::strlen(name)), '\0');
        b[8] = char(b.size());
        std::memcpy(b.data() + 20, name, std::strlen(name));
        return b;
    }
    NoServer server;
    QTcpServer listener;
    std::vector<TPortalConnection*> conns;
    QTcpSocket peer;
    QByteArray in;
};

}  // namespace

TEST_F(PortalE2E, RelayedRecordsMatchTheSimulatorQuotes) {
    QuoteSimOptions o;
    o.rate = 50;
    StartSim(o);
    auto* c = MakeClient<RecNetClientFX>(sim->Port());
    ASSERT_EQ(InternetQuoteService, c);
    c->Start();
    ASSERT_TRUE(StepUntil([&] { return !c->Posted.empty(); }, 5000)) << c->Comment().toStdString();

    // The analysis program: hello, then two status requests.
    peer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    // Both ends are awaited: the peer can be connected before the listener has handed its socket
    // over, and conns.front() is used below.
    ASSERT_TRUE(Run([&] { return peer.state() == QAbstractSocket::ConnectedState && !conns.empty(); }, 2000));
    QByteArray hello(172, '\0');
    std::memcpy(hello.data(), "DBCQSHdr0140", 12);
    hello[16] = char(172);
    std::memcpy(hello.data() + 20, "4.1", 3);
    peer.write(hello);
    ASSERT_TRUE(Run([&] { return in.size() >= 172; }, 2000));
    // The reply to the hello has no block header, so TakeBlock would misread its text as a size;
    // it is cut off by its fixed length instead.
    in.remove(0, 172);
    // Starting the Portal Client restarted the feed; wait for it to flow again.
    ASSERT_TRUE(StepUntil([&] { return c->Connected(); }, 5000));
    for (int i = 0; i < 2; ++i) {
        peer.write(Block("MESSAGE_STATUS"));
        QByteArray st;
        ASSERT_TRUE(Run([&] { return !(st = TakeBlock()).isEmpty(); }, 2000));
        EXPECT_EQ(W16(st, 32), 7);
    }
    auto* w = static_cast<TfrmPortalWoker*>(conns.front());
    ASSERT_TRUE(w->flQuote);
    // Taken before the records are collected: one mark limits the search among the posted quotes,
    // the other is the lower bound for the stamps.
    const size_t postedBefore = c->Posted.size();
    const double from = NowLocal();

    std::vector<QByteArray> records;
    ASSERT_TRUE(Run([&] {
        // Empties the buffer of whole blocks on each pass and keeps type 10, the bid record; a
        // status answer (type 7) is dropped.
        for (QByteArray b = TakeBlock(); !b.isEmpty(); b = TakeBlock())
            if (W16(b, 32) == 10) records.push_back(b);
        return records.size() >= 40;
    }, 20000));
    ASSERT_GT(c->Posted.size(), postedBefore);

    // Every record is one of the quotes the simulator sent since quoting began.
    TSynonym* fx = Syn(1);
    TSynonym* signal = Syn(2);
    int matched = 0;
    uint32_t lastNumber = 0;
    for (const QByteArray& b : records) {
        // The length byte counts the closing zero: 7 for EURUSD gives len = 6, and the record body
        // starts at 41 + 6 = 47.
        const int len = uint8_t(b[36]) - 1;
        const QString name = QString::fromLatin1(b.mid(40, len));
        const int r = 41 + len;
        const int32_t bid = int32_t(W32(b, r + 12)), ask = int32_t(W32(b, r + 16));
        bool found = false;
        for (size_t i = postedBefore; i < c->Posted.size() && !found; ++i) {
            const TQuote& q = c->Posted[i];
            // The symbol is looked up by ID, then among the synonyms, then in the common list. A
            // quote without a symbol, or with another alias, cannot match.
            TSymbolBasic* s = q.SymbolID > 0 ? GetSymbolByID(q.SymbolID) : nullptr;
            if (!s) s = fx->FindByUpperName(q.SymbolName.toUpper());
            if (!s) s = SymbolList.FindUpper(q.SymbolName.toUpper());
            if (!s || signal->AliasOf(s).toUpper() != name) continue;
            // The quote is scaled by the portal's own functions, so whole numbers are compared and
            // no tolerance is needed. The bid stands in the body twice, at r + 8 and r + 12.
            int32_t qb = 0, qa = 0;
            const int digits = portal::ScaleDigits(s->Round());
            ASSERT_TRUE(portal::ScalePrice(q.Value1, digits, qb));
            ASSERT_TRUE(portal::ScalePrice(q.Value2, digits, qa));
            found = qb == bid && qa == ask && int32_t(W32(b, r + 8)) == qb;
        }
        EXPECT_TRUE(found) << name.toStdString() << " " << bid << "/" << ask << " first posted: "
                           << c->Posted[postedBefore].SymbolName.toStdString() << " id " << c->Posted[postedBefore].SymbolID;
        matched += found;
        // Stamps of the send clock, and block numbers that only grow.
        const uint32_t stamp = W32(b, 16);
        EXPECT_GE(stamp, portal::StampOf(from));
        EXPECT_LE(stamp, portal::StampOf(NowLocal()));
        // Gaps between the numbers pass, repeats do not, and the first number must already be
        // above 0.
        const uint32_t number = W32(b, 12);
        EXPECT_GT(number, lastNumber);
        lastNumber = number;
    }
    EXPECT_EQ(matched, int(records.size()));
    c->Stop();
}
