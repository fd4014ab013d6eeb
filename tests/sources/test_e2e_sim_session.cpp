// The session side of the simulator with the real client: the port answer
// moves the client to a port the simulator serves, a silent client is
// dropped after the idle time while a client that keeps alive stays, and the
// simulator program itself serves the client with its scripted messages.

#include "test_e2e_sim_support.h"

#include <QDateTime>
#include <QProcess>

namespace {

// A loopback address of its own, so that the fixed port of the port answer
// does not collide with parallel runs.
QHostAddress SpareLoopback() {
    static int n = 0;
    const int pid = int(QCoreApplication::applicationPid());
    return QHostAddress(QStringLiteral("127.%1.%2.%3").arg(100 + pid % 100).arg((pid / 100) % 250 + 1).arg(++n % 250 + 1));
}

// Kind 0 sends the client to port 2595: it goes there, is served there,
// keeps RealClient, and quotes flow.
TEST_F(SimE2E, PortAnswerMovesTheClientToAServedPort) {
    QuoteSimOptions o;
    o.host = SpareLoopback();
    o.port = 0;
    o.clientKind = 0;
    o.rate = 100;
    StartSim(o, true);
    ASSERT_TRUE(sim->Ports().contains(2595));
    const QString addr = o.host.toString();
    auto* c = MakeClient<RecNetClientFX>(sim->Port(), [&](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("Host"), addr);
        ini.WriteBool(sec, QStringLiteral("AutoScan"), false);
    });
    ASSERT_EQ(c->Host, addr);
    c->Start();
    ASSERT_TRUE(StepUntil([&] { return c->Port == QStringLiteral("2595") && !c->Posted.empty(); }, 5000))
        << c->Comment().toStdString() << " port " << c->Port.toStdString();
    EXPECT_TRUE(c->RealClient);
    EXPECT_EQ(MainIni().ReadString(c->Sini, QStringLiteral("Port"), QString()), QStringLiteral("2595"));
    EXPECT_TRUE(c->Connected());
    EXPECT_TRUE(Plausible(c->Posted.back()));
    // The first connection is gone; the client is served on 2595 alone.
    ASSERT_TRUE(PumpUntil([&] { return sim->Sessions() == 1; }));
    c->Stop();
}

// The simulator drops a client that sends nothing for the idle time. A
// client told a keep-alive interval shorter than that stays; one told a
// longer interval is dropped and says so.
TEST_F(SimE2E, IdleClientsAreDropped) {
    struct Case {
        int ping, idle;
        bool dropped;
    };
    for (const Case& k : {Case{2, -1, false}, Case{30, 10, true}}) {
        SCOPED_TRACE(k.ping);
        QuoteSimOptions o;
        o.rate = 5;
        o.ping = k.ping;
        o.idle = k.idle;
        StartSim(o);
        auto* c = MakeClient(sim->Port());
        c->Start();
        ASSERT_TRUE(StepUntil([&] { return c->Ping == k.ping && !c->Posted.empty(); }, 2000));
        Step(30000, 100);
        PumpFor(50);
        EXPECT_EQ(sim->IdleDrops(), k.dropped ? 1 : 0);
        EXPECT_EQ(c->Connected(), !k.dropped);
        if (k.dropped) {
            EXPECT_TRUE(c->Comment().contains(QStringLiteral("разорвана"))) << c->Comment().toStdString();
        }
        c->Stop();
        ServiceList.Clear();
        sim.reset();
    }
}

#ifdef RV_QUOTESIM
// The simulator program, as the README runs it, with scripted messages from
// the command line.
TEST_F(SimE2E, SimulatorProgramServesTheClient) {
    QProcess help;
    help.start(QStringLiteral(RV_QUOTESIM), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    const QString usage = QString::fromLocal8Bit(help.readAllStandardOutput());
    for (const char* opt : {"--script", "--event", "--idle", "--code-table", "--quotes", "--sources", "--kind", "--news-every"})
        EXPECT_TRUE(usage.contains(QLatin1String(opt))) << opt;

    uint16_t port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        port = probe.serverPort();
    }
    // The program runs on the real clock; shift its server clock to the
    // test's virtual time so the client takes its quote times.
    const double offset = (double(Clock().gmtMs()) - double(QDateTime::currentMSecsSinceEpoch())) / 1000.0;
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(QStringLiteral(RV_QUOTESIM),
               {QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port),
                QStringLiteral("--quiet"), QStringLiteral("--rate"), QStringLiteral("200"), QStringLiteral("--quotes"),
                QStringLiteral("mixed"), QStringLiteral("--code-table"), QStringLiteral("--counters"), QStringLiteral("9,10"),
                QStringLiteral("--time-offset"), QString::number(offset, 'f', 3), QStringLiteral("-e"),
                QStringLiteral("after 0 news Forex|From the program|One line"), QStringLiteral("-e"),
                QStringLiteral("after 1 pause 600"), QStringLiteral("-e"), QStringLiteral("after 1 holiday Program holiday")});
    ASSERT_TRUE(proc.waitForStarted(5000));
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        listening = s.waitForConnected(100);
        s.abort();
        if (!listening) PumpFor(50);
    }
    ASSERT_TRUE(listening) << QString::fromLocal8Bit(proc.readAll()).toStdString();
    auto* c = MakeClient(port);
    c->Start();
    const bool got = PumpUntil([&] { return c->Posted.size() >= 100 && c->inNewsRecived >= 1 && c->BlockNDAlert; }, 10000);
    proc.terminate();
    proc.waitForFinished(3000);
    ASSERT_TRUE(got) << "quotes " << c->Posted.size() << ", news " << c->inNewsRecived << ": " << c->Comment().toStdString();
    EXPECT_EQ(SymIni().ReadInteger(QStringLiteral("Symbol"), QStringLiteral("Ins"), 0), 9);
    EXPECT_EQ(c->Comment(), QStringLiteral("Program holiday"));
    for (const TQuote& q : c->Posted) ASSERT_TRUE(Plausible(q)) << "id " << q.SymbolID << " bid " << q.Value1;
    EXPECT_EQ(c->BadValueCount, 0);
    c->Stop();
}
#endif

}  // namespace
