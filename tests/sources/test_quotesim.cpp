// The quote-server simulator, driven by a client made of the frame codec over
// a real loopback connection. Quote pacing runs in virtual time.

#include "core/mn_Time.h"
#include "platform/pf_VirtualClock.h"
#include "qs_Server.h"
#include "sources/sr_NetTulpan.h"

#include "rv_test.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Runs socket events until `done` holds (a real-time guard against hangs;
// the simulator's own time only moves when the test advances the clock).
template <class F>
bool PumpUntil(F&& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Quote {
    int32_t id;
    double time;
    float bid, ask;
};

// The client side: sends login and data request, collects what comes back.
class SimClient {
public:
    explicit SimClient(uint16_t port) {
        tul = Tulpan::CreateInit({}, nullptr);
        tul->Net = &sock;
        tul->Limit = 5000000;
        tul->Recive = &received;
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] { Read(); });
        sock.connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    bool Connected() { return PumpUntil([&] { return sock.state() == QAbstractSocket::ConnectedState; }); }

    void Login() {
        tul->PutCom(1);
        tul->PutWord(8);
        tul->PutLong(0);
        tul->PutLong(0);
        tul->PutLong(0);
        tul->PutStr(QStringLiteral("127.0.0.1"));
        tul->PutStr(QStringLiteral("0.1.0"));
        tul->SendData();
    }
    void RequestData(const QList<QPair<int32_t, QString>>& symbols) {
        tul->PutCom(5);
        tul->PutLong(0);
        tul->PutDate(0);
        tul->PutDate(0);
        tul->PutStr(QStringLiteral("ZODEZURA"));
        for (const auto& s : symbols) {
            tul->PutLong(s.first);
            tul->PutStr(s.second);
        }
        tul->PutLong(0);
        tul->SendData();
    }

    void Read() {
        try {
            while (tul->LoadData()) {
                plainBytes += tul->Len;
                const uint16_t com = tul->GetWord();
                commands << com;
                switch (com) {
                    case 1:
                        loginResult = tul->GetByte();
                        if (loginResult == 0)
                            clientKind = tul->GetByte();
                        else
                            reason = tul->GetStr();
                        break;
                    case 7:
                        while (int32_t id = tul->GetLong()) {
                            Quote q{id, 0, 0, 0};
                            EXPECT_EQ(tul->GetByte(), 1);
                            q.time = tul->GetDate();
                            q.bid = tul->GetSingle();
                            q.ask = tul->GetSingle();
                            quotes.push_back(q);
                        }
                        break;
                    case 17:
                        while (uint16_t id = tul->GetWord()) {
                            Quote q{id, 0, 0, 0};
                            q.bid = tul->GetSingle();
                            q.ask = tul->GetSingle();
                            quotes.push_back(q);
                        }
                        break;
                    case 21:
                        while (uint16_t id = tul->GetWord()) {
                            dayStats << id;
                            tul->GetDate();
                            for (int i = 0; i < 5; ++i) tul->GetSingle();
                        }
                        break;
                    case 24:
                        serverTime = tul->GetDate();
                        break;
                    default:
                        break;
                }
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "client: " << e.what();
            sock.abort();
        }
    }

    QTcpSocket sock;
    std::unique_ptr<Tulpan> tul;
    int64_t received = 0;
    int64_t plainBytes = 0;
    QList<uint16_t> commands;
    int loginResult = -1;
    int clientKind = -1;
    QString reason;
    double serverTime = 0;
    QList<int> dayStats;
    std::vector<Quote> quotes;
};

class QuoteSim : public ::testing::Test {
protected:
    void Start(QuoteSimOptions o) {
        o.host = QHostAddress(QStringLiteral("127.0.0.1"));
        o.port = 0;
        server = std::make_unique<QuoteSimServer>(o);
        QString error;
        ASSERT_TRUE(server->Listen(&error)) << error.toStdString();
        client = std::make_unique<SimClient>(server->Port());
        ASSERT_TRUE(client->Connected());
        ASSERT_TRUE(PumpUntil([&] { return server->Sessions() == 1; }));
    }
    void LoginAndRequest() {
        client->Login();
        ASSERT_TRUE(PumpUntil([&] { return client->loginResult >= 0 && client->commands.contains(6); }));
        client->RequestData({{1, QStringLiteral("EURUSD")}, {2, QStringLiteral("gbpusd")}});
        ASSERT_TRUE(PumpUntil([&] { return client->commands.contains(21); }));
    }
    // Advances virtual time in ticks and waits for the quotes to arrive.
    bool Run(int64_t ms, size_t expect) {
        for (int64_t t = 0; t < ms; t += 10) clock->advance(10);
        return PumpUntil([&] { return client->quotes.size() >= expect; });
    }
    ~QuoteSim() override {
        client.reset();
        server.reset();
    }

    pf::ScopedVirtualClock clock{1767225600000};  // 2026-01-01 00:00 GMT
    std::unique_ptr<QuoteSimServer> server;
    std::unique_ptr<SimClient> client;
};

}  // namespace

TEST_F(QuoteSim, StreamsFullQuotesAtTheRate) {
    QuoteSimOptions o;
    o.rate = 1000;
    Start(o);
    LoginAndRequest();
    EXPECT_EQ(client->loginResult, 0);
    EXPECT_EQ(client->clientKind, 2);
    EXPECT_NEAR(client->serverTime, EncodeDate(2026, 1, 1), 1e-9);
    EXPECT_EQ(client->dayStats, QList<int>({1, 2}));
    EXPECT_TRUE(client->quotes.empty());

    ASSERT_TRUE(Run(2000, 2000));
    PumpUntil([] { return false; }, 100);  // nothing more may come
    EXPECT_EQ(client->quotes.size(), 2000u);
    int perId[3] = {0, 0, 0};
    for (const Quote& q : client->quotes) {
        ASSERT_TRUE(q.id == 1 || q.id == 2);
        ++perId[q.id];
        EXPECT_TRUE(std::isfinite(q.bid) && q.bid > 0);
        EXPECT_GT(q.ask, q.bid);
        EXPECT_GE(q.time, EncodeDate(2026, 1, 1));
        EXPECT_LE(q.time, EncodeDateTime(2026, 1, 1, 0, 0, 2) + 1e-9);
    }
    EXPECT_GT(perId[1], 800);
    EXPECT_GT(perId[2], 800);
    // EURUSD walks from its usual level.
    EXPECT_NEAR(client->quotes.front().id == 1 ? client->quotes.front().bid : 1.085f, 1.085f, 0.01f);
}

TEST_F(QuoteSim, CompactAndCompressed) {
    QuoteSimOptions o;
    o.rate = 2000;
    o.compact = true;
    o.compress = true;
    Start(o);
    LoginAndRequest();
    ASSERT_TRUE(Run(1000, 2000));
    EXPECT_TRUE(client->commands.contains(17));
    EXPECT_FALSE(client->commands.contains(7));
    // Frames of 60 bytes and more came compressed: fewer bytes on the wire
    // than the frames held once unpacked.
    EXPECT_LT(client->received, client->plainBytes * 9 / 10);
}

TEST_F(QuoteSim, ReplaysCsvForRequestedSymbols) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quotes.csv"));
    WriteFileBytes(path, QByteArray("time,symbol,bid,ask\n"
                                    "2025-03-04 10:00:00,EURUSD,1.0801,1.0803\n"
                                    "2025-03-04 10:00:01,XAUUSD,2300.5,2301\n"
                                    "2025-03-04 10:00:02.250,GBPUSD,1.2701,1.2704\n"
                                    "\n"
                                    "45720.5;EURUSD;1.0805;1.0807\n"));
    QuoteSimOptions o;
    o.rate = 100;
    o.csvFile = path;
    o.csvTimes = true;
    Start(o);
    LoginAndRequest();
    ASSERT_TRUE(Run(60, 6));
    ASSERT_GE(client->quotes.size(), 6u);
    const int ids[6] = {1, 2, 1, 1, 2, 1};  // XAUUSD was not requested; the file loops
    const float bids[6] = {1.0801f, 1.2701f, 1.0805f, 1.0801f, 1.2701f, 1.0805f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(client->quotes[i].id, ids[i]) << i;
        EXPECT_EQ(client->quotes[i].bid, bids[i]) << i;
    }
    EXPECT_NEAR(client->quotes[0].time, EncodeDateTime(2025, 3, 4, 10, 0, 0), 1e-9);
    EXPECT_NEAR(client->quotes[1].time, EncodeDateTime(2025, 3, 4, 10, 0, 2, 250), 1e-9);
    EXPECT_NEAR(client->quotes[2].time, 45720.5, 1e-9);
}

TEST_F(QuoteSim, RefusesLoginWhenAsked) {
    QuoteSimOptions o;
    o.reject = QStringLiteral("Account locked");
    Start(o);
    client->Login();
    ASSERT_TRUE(PumpUntil([&] { return client->loginResult >= 0; }));
    EXPECT_EQ(client->loginResult, 1);
    EXPECT_EQ(client->reason, QStringLiteral("Account locked"));
    // A data request without a login drops the client.
    client->RequestData({{1, QStringLiteral("EURUSD")}});
    EXPECT_TRUE(PumpUntil([&] { return client->sock.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(QuoteSim, DropsClientSendingBadFrames) {
    Start(QuoteSimOptions());
    client->sock.write(QByteArray("\xff\xff\xff\x7f\x01\x00", 6));
    EXPECT_TRUE(PumpUntil([&] { return client->sock.state() == QAbstractSocket::UnconnectedState; }));
    clock->advance(10);
    EXPECT_EQ(server->Sessions(), 0);
}

TEST(QuoteSimCsv, NamesTheBadLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.csv"));
    WriteFileBytes(path, QByteArray("2025-03-04 10:00:00,EURUSD,1.08,1.09\n2025-13-04 10:00:00,EURUSD,1.08,1.09\n"));
    try {
        ReadQuoteCsv(path);
        ADD_FAILURE() << "no error";
    } catch (const EError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("bad line 2"))) << e.what();
    }
    WriteFileBytes(path, QByteArray("2025-03-04 10:00:00,EURUSD,1.08,1.09\n2025-03-04 10:00:00,EURUSD,nan,1.09\n"));
    EXPECT_THROW(ReadQuoteCsv(path), EError);
}
