// The connection worker over real loopback sockets: hello replies, status
// exchange, quote records relayed from a source through the Portal Client,
// the idle status, refusals, and the Portal Client's life with its worker.

#include "support_portal_peer.h"

#include <gtest/gtest.h>

namespace {

// The bid record's fields, by record offset.
struct Rec {
    QString name;
    int r = 0;
    QByteArray b;
    explicit Rec(const QByteArray& block) : b(block) {
        const int len = uint8_t(b[36]) - 1;
        name = QString::fromLatin1(b.mid(40, len));
        r = 41 + len;
    }
    int32_t at(int off) const { return I32(b, r + off); }
    uint8_t byte(int off) const { return uint8_t(b[r + off]); }
};

}  // namespace

TEST_F(PortalTest, HelloRepliesOfBothLengths) {
    struct Case {
        int size;
        int reply;
    } cases[] = {{172, 172}, {468, 468}, {200, 468}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Peer* p = Hello("Signal Reader", c.size);
        ASSERT_EQ(lastHelloReply.size(), c.reply);
        EXPECT_EQ(U32(lastHelloReply, 48), 0u);  // the block counter
        EXPECT_EQ(U32(lastHelloReply, 52), portal::StampOf(NowLocal()));
        EXPECT_TRUE(lastHelloReply.startsWith("DBCQSHdr"));
        // The counter restarts after the hello: the first status carries 0.
        const QByteArray st = Status(p);
        ASSERT_EQ(st.size(), 94);
        EXPECT_EQ(U32(st, 12), 0u);
        EXPECT_EQ(U16(st, 32), 7);
    }
}

TEST_F(PortalTest, QuotesRelayedAsBidRecordsWithSignalNames) {
    Sym("EUR")->SetRound(4);
    Peer* p = Hello("Signal Reader");
    TsrPortalClient* pc = TsrPortalClient::FindByApp(QStringLiteral("Signal Reader"));
    ASSERT_NE(pc, nullptr);
    EXPECT_TRUE(pc->Started());
    EXPECT_EQ(pc->Caption, QStringLiteral("Portal Client [Signal Reader]"));
    EXPECT_EQ(MainIni().ReadString(pc->Sini, QStringLiteral("Class"), QString()), QStringLiteral("FRMPORTALCLIENT"));
    Post("EURUSD", 1.08000f, 1.08010f);  // before quotes are allowed: nothing sent
    Status(p);
    EXPECT_FALSE(Worker()->flQuote);
    Status(p);  // the third answered block allows quotes
    EXPECT_TRUE(Worker()->flQuote);

    Clock().advance(3000);
    Post("EURUSD", 1.08245f, 1.08255f);

    QByteArray b;
    ASSERT_TRUE(Pump([&] { return !(b = p->TakeBlock()).isEmpty(); }));
    Rec r(b);
    EXPECT_EQ(r.name, QStringLiteral("EUR A0-FX"));
    EXPECT_EQ(U16(b, 32), 10);
    EXPECT_EQ(b.size(), r.name.size() + 243);
    EXPECT_EQ(r.at(8), 10825);
    EXPECT_EQ(r.at(12), 10825);
    EXPECT_EQ(r.at(16), 10826);  // 1.08255f lies just above the tie
    EXPECT_EQ(r.at(36), 10800);  // the previous bid reaches the record
    EXPECT_EQ(r.at(40), 24);  // (1.08245f - 1.08f) x 10^4 = 24.4999...
    EXPECT_EQ(r.at(20), 10825);  // the day's high
    EXPECT_EQ(r.at(24), 10800);  // and low
    EXPECT_EQ(r.byte(84), 111);
    // The record's time is the send clock's, not the time of the first block.
    const TDateTimeParts t = DecodeDateTime(NowLocal());
    EXPECT_EQ(r.byte(87), t.second);
    EXPECT_EQ(r.byte(88), t.minute);
    EXPECT_EQ(r.byte(120), t.second);
    EXPECT_EQ(U32(b, 16), portal::StampOf(NowLocal()));
    EXPECT_EQ(U32(b, 12), 2u);  // two status blocks went before
    EXPECT_TRUE(p->in.isEmpty());  // no trade record by default

    // With trade records on, the trade form follows with the next number.
    pc->TradeRecord = true;
    Post("EURUSD", 1.08250f, 1.08260f);
    QByteArray b1, b2;
    ASSERT_TRUE(Pump([&] { return p->in.size() >= 2 * (r.name.size() + 243) - 74; }));
    b1 = p->TakeBlock();
    b2 = p->TakeBlock();
    EXPECT_EQ(U16(b1, 32), 10);
    EXPECT_EQ(U16(b2, 32), 1);
    EXPECT_EQ(b2.size(), b1.size() - 74);
    EXPECT_EQ(U32(b2, 12), U32(b1, 12) + 1);
    EXPECT_EQ(QByteArray(b1.constData() + r.r + 96, 4), QByteArray("--  "));
}

TEST_F(PortalTest, SymbolWithoutSignalNameIsNotSentAndLoggedOnce) {
    // Take EUR's alias out of the SIGNAL table.
    TSymbolBasic* eur = Sym("EUR");
    Syn(2)->RemoveLinks(eur);
    Syn(2)->Reindex();
    ++SymbolTablesVersion;
    Peer* p = Hello("Signal Reader");
    Status(p);
    Status(p);
    Post("EURUSD", 1.1f, 1.2f);
    Post("EURUSD", 1.1f, 1.2f);
    Post("GBPUSD", 1.3f, 1.4f);
    QByteArray b;
    ASSERT_TRUE(Pump([&] { return !(b = p->TakeBlock()).isEmpty(); }));
    EXPECT_EQ(Rec(b).name, QStringLiteral("GBP A0-FX"));
    EXPECT_EQ(Worker()->RecordsSkipped, 2);  // both EUR quotes counted, none sent
}

TEST_F(PortalTest, IdlePeerGetsStatusEvery57Seconds) {
    Peer* p = Hello("Signal Reader");
    Clock().advance(120000);  // no status exchanged yet: nothing
    Pump([] { return false; }, 3);
    EXPECT_TRUE(p->in.isEmpty());
    Status(p);
    const int64_t t0 = Clock().monotonicMs();
    QByteArray st;
    ASSERT_TRUE(Pump([&] { return !(st = p->TakeBlock()).isEmpty(); }, 4000));
    const int64_t waited = Clock().monotonicMs() - t0;
    EXPECT_GE(waited, 56000);
    EXPECT_LE(waited, 58100);
    EXPECT_EQ(U16(st, 32), 7);
    ASSERT_TRUE(Pump([&] { return !(st = p->TakeBlock()).isEmpty(); }, 4000));
    EXPECT_GE(Clock().monotonicMs() - t0, 2 * 56000);
}

TEST_F(PortalTest, UnknownBlockAnsweredWithStatusOnlyWhenLast) {
    Peer* p = Hello("Signal Reader");
    p->sock.write(PeerBlock("WHATEVER") + PeerBlock("MESSAGE_STATUS"));
    ASSERT_TRUE(Pump([&] { return p->in.size() >= 94; }));
    Pump([] { return false; }, 5);
    EXPECT_EQ(p->in.size(), 94);  // one reply: the status block
    p->in.clear();
    p->sock.write(PeerBlock("MESSAGE_STATUS") + PeerBlock("WHATEVER"));
    ASSERT_TRUE(Pump([&] { return p->in.size() >= 2 * 94; }));
    Pump([] { return false; }, 5);
    EXPECT_EQ(p->in.size(), 2 * 94);  // the answer and the fallback status
}

TEST_F(PortalTest, RefusalsCloseTheConnection) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString log;
    } cases[] = {
        {"size 0", PeerBlock("MESSAGE_STATUS") + QByteArray(24, '\0'), QStringLiteral("Ошибка обработки полученного блока")},
        {"oversize", QByteArray::fromHex("0000000000000000813E"), QStringLiteral("out of range")},
        {"undersize", QByteArray::fromHex("00000000000000000500"), QStringLiteral("out of range")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.Errors.clear();
        Peer* p = Hello("Signal Reader");
        const int gone = server.Gone;
        p->sock.write(c.bytes);
        ASSERT_TRUE(Pump([&] { return p->sock.state() != QAbstractSocket::ConnectedState; }));
        EXPECT_EQ(server.Gone, gone + 1);
        ASSERT_EQ(server.Errors.size(), 1);
        EXPECT_TRUE(server.Errors[0].contains(c.log)) << server.Errors[0].toStdString();
        // The Portal Client was stopped with its worker gone.
        TsrPortalClient* pc = TsrPortalClient::FindByApp(QStringLiteral("Signal Reader"));
        ASSERT_NE(pc, nullptr);
        EXPECT_FALSE(pc->Started());
        EXPECT_EQ(pc->Woker, nullptr);
    }
}

TEST_F(PortalTest, FloodOfHellosCreatesAFewPortalClientsOnly) {
    const int cap = TsrPortalClient::kMaxCreatedPerAddress;
    for (int i = 0; i < cap + 3; ++i) {
        const QByteArray name = "Flood " + QByteArray::number(i);
        Peer* p = Connect();
        p->sock.write(PeerHello(172, name.constData()));
        if (i < cap) {
            EXPECT_TRUE(Pump([&] { return p->in.size() >= 172; })) << i;
        } else {
            EXPECT_TRUE(Pump([&] { return p->sock.state() != QAbstractSocket::ConnectedState; })) << i;
            EXPECT_TRUE(p->in.isEmpty());
        }
    }
    int clients = 0;
    for (TService* s : ServiceList) clients += dynamic_cast<TsrPortalClient*>(s) != nullptr;
    EXPECT_EQ(clients, cap);
    // A known program is found again by name, cap or not.
    Peer* again = Hello("Flood 0");
    EXPECT_EQ(lastHelloReply.size(), 172);
    EXPECT_EQ(again->sock.state(), QAbstractSocket::ConnectedState);
}

TEST_F(PortalTest, SecondConnectionOfTheSameProgramKeepsTheClient) {
    Peer* a = Hello("Signal Reader");
    TfrmPortalWoker* wa = Worker();
    Peer* b = Hello("Signal Reader");
    TfrmPortalWoker* wb = Worker();
    ASSERT_NE(wa, wb);
    TsrPortalClient* pc = TsrPortalClient::FindByApp(QStringLiteral("Signal Reader"));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->Woker, wb);
    a->sock.disconnectFromHost();
    ASSERT_TRUE(Pump([&] { return server.Gone == 1; }));
    // The first connection's close leaves the second one served.
    EXPECT_EQ(pc->Woker, wb);
    EXPECT_TRUE(pc->Started());
    Status(b);
    Status(b);
    Post("EURUSD", 1.1f, 1.2f);
    QByteArray rec;
    EXPECT_TRUE(Pump([&] { return !(rec = b->TakeBlock()).isEmpty(); }));
}

TEST_F(PortalTest, EquisPeerStartsAfterTheDelayAndRepeatedPermissionRequestRestartsNothing) {
    Peer* p = Hello("Equis Reader");
    TsrPortalClient* pc = TsrPortalClient::FindByApp(QStringLiteral("Equis Data Server 7"));
    ASSERT_NE(pc, nullptr);
    EXPECT_FALSE(pc->Started());
    EXPECT_TRUE(pc->MetaStockPeer());
    EXPECT_EQ(pc->NeedSyn, Syn(1));  // a MetaStock peer's client uses the company's names
    p->sock.write(PeerBlock("ROSCOMMAND_OP"));
    QByteArray rp;
    ASSERT_TRUE(Pump([&] { return !(rp = p->TakeBlock()).isEmpty(); }));
    EXPECT_EQ(rp.size(), 592);
    EXPECT_TRUE(server.Debug.contains(QStringLiteral("MetaStock connect!")));
    ASSERT_TRUE(Pump([&] { return pc->Started(); }, 1000));
    EXPECT_TRUE(Worker()->flQuote);
    const int starts = src->Starts;
    // Again while running with this worker: answered, nothing restarted.
    p->sock.write(PeerBlock("ROSCOMMAND_OP"));
    ASSERT_TRUE(Pump([&] { return !(rp = p->TakeBlock()).isEmpty(); }));
    Clock().advance(61000);
    Pump([] { return false; }, 600);
    EXPECT_EQ(src->Starts, starts);
    EXPECT_EQ(Worker()->TimerTag, 0);
    // MetaStock peers get trade records only, named by the SIGNAL table.
    p->in.clear();
    Post("EURUSD", 1.1f, 1.2f);
    QByteArray rec;
    ASSERT_TRUE(Pump([&] {
        QByteArray x = p->TakeBlock();
        while (!x.isEmpty() && U16(x, 32) == 7) x = p->TakeBlock();  // idle status blocks
        rec = x;
        return !rec.isEmpty();
    }));
    EXPECT_EQ(U16(rec, 32), 1);
    EXPECT_EQ(Rec(rec).name, QStringLiteral("EUR A0-FX"));
}

TEST_F(PortalTest, FeedRestartAtMostOncePerMinute) {
    const int starts = src->Starts;
    Peer* a = Hello("Program A");
    EXPECT_EQ(src->Starts, starts + 1);  // the first start of a client restarts the feed
    Peer* b = Hello("Program B");
    EXPECT_EQ(src->Starts, starts + 1);  // the second within a minute does not
    TsrPortalClient* pb = TsrPortalClient::FindByApp(QStringLiteral("Program B"));
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->SkippedRestarts, 1);
    Clock().advance(60000);
    Hello("Program C");
    EXPECT_EQ(src->Starts, starts + 2);
    (void)a;
    (void)b;
}

TEST_F(PortalTest, ClientStartedByUserOnlySetsComment) {
    Peer* p = Hello("Signal Reader");
    p->sock.disconnectFromHost();
    ASSERT_TRUE(Pump([&] { return server.Gone == 1; }));
    TsrPortalClient* pc = TsrPortalClient::FindByApp(QStringLiteral("Signal Reader"));
    ASSERT_NE(pc, nullptr);
    pc->Start();
    EXPECT_FALSE(pc->Started());
    EXPECT_EQ(pc->Comment(), QStringLiteral("Сервис автоматически запускает Portal Server"));
    // A quote while no worker is attached goes nowhere.
    TQuote q;
    q.SymbolID = Sym("EUR")->ID;
    q.Value1 = 1;
    pc->QuoteProcess(q);
    // Both record formats off: the bid record comes back on apply.
    pc->BidRecord = pc->TradeRecord = false;
    pc->Apply();
    EXPECT_TRUE(pc->BidRecord);
}

TEST_F(PortalTest, ServerStopClosesWorkersAndDayBarsAreKept) {
    Sym("EUR")->SetRound(4);
    Peer* p = Hello("Signal Reader");
    Status(p);
    Status(p);
    Post("EURUSD", 1.2345f, 1.2346f);
    QByteArray rec;
    ASSERT_TRUE(Pump([&] { return !(rec = p->TakeBlock()).isEmpty(); }));
    TsrPortalClient* pc = TsrPortalClient::FindByApp(QStringLiteral("Signal Reader"));
    Worker()->CloseFromServer();
    EXPECT_EQ(server.Gone, 1);
    EXPECT_FALSE(pc->Started());
    const QString id = QString::number(Sym("EUR")->ID);
    EXPECT_EQ(MainIni().ReadString(pc->Sini, QStringLiteral("DayBarO_") + id, QString()), QStringLiteral("1.2345"));
    EXPECT_EQ(MainIni().ReadInteger(pc->Sini, QStringLiteral("DayBarDT_") + id, 0), int(DayNumber(NowLocal())));
    ASSERT_TRUE(Pump([&] { return p->sock.state() != QAbstractSocket::ConnectedState; }));
}

TEST_F(PortalTest, GlobalServerPeerMarksAndClearsTheProgramWideFlag) {
    Peer* p = Hello("Omega Server");
    EXPECT_TRUE(Worker()->GlobalServer);
    EXPECT_TRUE(GlobalWatch().PeerConnected);
    EXPECT_EQ(server.Cleared, 1);
    GlobalWatch().Available = true;
    GlobalWatch().GlobalOnLine = true;
    p->sock.disconnectFromHost();
    ASSERT_TRUE(Pump([&] { return server.Gone == 1; }));
    EXPECT_FALSE(GlobalWatch().PeerConnected);
    EXPECT_EQ(server.Countdowns, 1);
}
