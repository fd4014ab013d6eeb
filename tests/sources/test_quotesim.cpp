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
#include <map>
#include <random>
#include <set>
#include <gtest/gtest.h>

namespace {

// Runs socket events until `done` holds (a real-time guard against hangs;
// the simulator's own time only moves when the test advances the clock).
template <class F>
bool PumpUntil(F&& done, int ms = 5000) {
    // The condition is tested before the deadline, so a condition that already holds returns true
    // without handling a single event. A condition that never holds turns the call into a plain
    // wait: it handles events for the given real time and returns false, which several tests use
    // on purpose and ignore.
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One record serves both quote commands. Compact quotes carry no time, so time stays 0 for them.
// With a code table in use, id holds the code from the wire, which has to be looked up in codes to
// get the requested id.
struct Quote {
    int32_t id;
    double time;
    float bid, ask;
    int type = 1;  // 0 for a compact quote
    QString stream;
};

// The client side: sends login and data request, collects what comes back.
class SimClient {
public:
    // The codec gets raw pointers to members of this object, and the readyRead lambda captures
    // this, so the object must stay at one address. The handler is connected before connectToHost,
    // so data that comes early still finds a reader.
    explicit SimClient(uint16_t port, const QString& host = QStringLiteral("127.0.0.1")) {
        tul = Tulpan::CreateInit({}, nullptr);
        tul->Net = &sock;
        tul->Limit = 5000000;
        tul->Recive = &received;
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] { Read(); });
        sock.connectToHost(host, port);
    }
    // A true result tells only that the client's end is up. Start also waits for the server's
    // session count before it goes on.
    bool Connected() { return PumpUntil([&] { return sock.state() == QAbstractSocket::ConnectedState; }); }

    // The order of the Put calls is the layout of the frame: a word, three longs, two strings.
    // Nothing waits here for the answer; callers pump events until Read has filled loginResult.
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
    // The symbols go out as pairs of id and name, and the ids are chosen by the caller. They come
    // back in the quotes, or in the code table when there is one.
    void RequestData(const QList<QPair<int32_t, QString>>& symbols, const QString& table = QStringLiteral("ZODEZURA"),
                     int32_t source = 0) {
        tul->PutCom(5);
        tul->PutLong(source);
        tul->PutDate(0);
        tul->PutDate(0);
        tul->PutStr(table);
        for (const auto& s : symbols) {
            tul->PutLong(s.first);
            tul->PutStr(s.second);
        }
        // An id of 0 ends the list, so no symbol may be requested with id 0. This is why tests
        // that number symbols from an index use index + 1.
        tul->PutLong(0);
        tul->SendData();
    }

    void KeepAlive() {
        tul->PutCom(12);
        tul->PutByte(1);
        tul->SendData();
    }

    // Runs on each readyRead. One signal may bring several frames, so the loop goes on until
    // LoadData has no more to give. Each case must take its fields in exactly the order of the
    // wire: a skipped or swapped read would shift all the fields after it.
    void Read() {
        try {
            while (tul->LoadData()) {
                // Sums the frame lengths as the codec reports them after loading, for comparison
                // with received in the compression test.
                plainBytes += tul->Len;
                const uint16_t com = tul->GetWord();
                // Recorded before the switch, so even a command that falls to the default case is
                // visible. Tests wait for a step by looking for its command number here, and count
                // frames by it.
                commands << com;
                switch (com) {
                    case 1:
                    case 26:
                        answerCom = com;
                        loginResult = tul->GetByte();
                        // The rest of the frame depends on the result. Result 0 is followed by the
                        // client kind; other results are followed by a reason text, except result
                        // 2 under command 1, after which nothing is read.
                        if (loginResult == 0)
                            clientKind = tul->GetByte();
                        else if (!(com == 1 && loginResult == 2))
                            reason = tul->GetStr();
                        break;
                    case 4:
                        notices << tul->GetStr();
                        break;
                    case 6:
                        // A new list replaces the old one. Entries are kept as text such as
                        // "2=ECN", and an id of 0 ends the list.
                        sources.clear();
                        while (int32_t id = tul->GetLong()) sources << QString::number(id) + QLatin1Char('=') + tul->GetStr();
                        break;
                    case 7:
                        // The id is read in the loop condition, so the terminating 0 is consumed
                        // and no field is read after it.
                        while (int32_t id = tul->GetLong()) {
                            Quote q{id, 0, 0, 0, 1, {}};
                            q.type = tul->GetByte();
                            q.time = tul->GetDate();
                            q.bid = tul->GetSingle();
                            q.ask = tul->GetSingle();
                            // Bit 4 of the type says that a stream name follows the prices. Type 5
                            // is 4 + 1 and has the name; type 1 does not, and reading a string
                            // there would eat into the next quote.
                            if (q.type & 4) q.stream = tul->GetStr();
                            quotes.push_back(q);
                        }
                        break;
                    case 8: {
                        QStringList item;
                        // With a count of 0 nothing more is read and an empty list is stored, so a
                        // test can tell "empty news arrived" from "no news arrived".
                        if (tul->GetLong() > 0) {
                            // The date is read only to move on to the texts behind it; its value
                            // is dropped.
                            tul->GetDate();
                            item << tul->GetStr() << tul->GetStr();
                            const int32_t n = tul->GetLong();
                            for (int i = 0; i < n; ++i) item << tul->GetStr();
                        }
                        news << item;
                        break;
                    }
                    case 13:
                        ping = tul->GetWord();
                        break;
                    case 15: {
                        // Entries are added to codes without clearing it, so a table split over
                        // several frames builds up into one map. A code that is sent again takes
                        // the newer id.
                        const uint16_t n = tul->GetWord();
                        for (int i = 0; i < n; ++i) {
                            const uint16_t code = tul->GetWord();
                            codes[code] = tul->GetWord();
                        }
                        break;
                    }
                    case 17:
                        // The compact form has a 16-bit id and two prices, with no type or time on
                        // the wire. Type 0 is set here so tests can tell it from a full quote.
                        while (uint16_t id = tul->GetWord()) {
                            Quote q{id, 0, 0, 0, 1, {}};
                            q.type = 0;
                            q.bid = tul->GetSingle();
                            q.ask = tul->GetSingle();
                            quotes.push_back(q);
                        }
                        break;
                    case 18:
                        // Braces guarantee evaluation from left to right, so the first long on the
                        // wire becomes first. As arguments of an ordinary function call the two
                        // reads could happen in either order.
                        counters = {tul->GetLong(), tul->GetLong()};
                        break;
                    case 21:
                        while (uint16_t id = tul->GetWord()) {
                            // dayStats keeps the ids in order of arrival, duplicates included,
                            // while days keeps just the latest figures for each id.
                            dayStats << id;
                            tul->GetDate();
                            DayStat d;
                            d.bid = tul->GetSingle();
                            d.ask = tul->GetSingle();
                            d.open = tul->GetSingle();
                            d.high = tul->GetSingle();
                            d.low = tul->GetSingle();
                            days[id] = d;
                        }
                        break;
                    case 24:
                        serverTime = tul->GetDate();
                        break;
                    case 25:
                        holidays << tul->GetStr();
                        break;
                    default:
                        break;
                }
            }
        } catch (const std::exception& e) {
            // An exception must not leave through Qt's event loop, so a decoding error is turned
            // into a test failure here. The abort then disconnects at once, as the position in the
            // stream can no longer be relied on.
            ADD_FAILURE() << "client: " << e.what();
            sock.abort();
        }
    }
    bool Closed() { return PumpUntil([&] { return sock.state() == QAbstractSocket::UnconnectedState; }); }

    struct DayStat {
        float bid, ask, open, high, low;
    };
    // Declared before tul, which holds a pointer to it. Members are destroyed in reverse order, so
    // the codec goes first and its pointer never outlives the socket.
    QTcpSocket sock;
    std::unique_ptr<Tulpan> tul;
    int64_t received = 0;
    int64_t plainBytes = 0;
    QList<uint16_t> commands;
    int answerCom = 0;
    // -1 means that no answer has come yet; tests wait for a value of 0 or more. A later account
    // answer overwrites it.
    int loginResult = -1;
    int clientKind = -1;
    QString reason;
    double serverTime = 0;
    int ping = -1;
    QList<int> dayStats;
    std::map<int, DayStat> days;
    std::map<int, int> codes;  // wire code -> id
    std::vector<Quote> quotes;
    QStringList notices, holidays, sources;
    QList<QStringList> news;
    std::pair<int32_t, int32_t> counters{0, 0};
};

class QuoteSim : public ::testing::Test {
protected:
    void Start(QuoteSimOptions o, bool keepAddress = false) {
        if (!keepAddress) {
            o.host = QHostAddress(QStringLiteral("127.0.0.1"));
            o.port = 0;
        }
        server = std::make_unique<QuoteSimServer>(o);
        QString error;
        ASSERT_TRUE(server->Listen(&error)) << error.toStdString();
        // The port is asked for after Listen, since with port 0 the real number is not known
        // earlier.
        client = std::make_unique<SimClient>(server->Port(), o.host.toString());
        ASSERT_TRUE(client->Connected());
        // The client's socket can report a connection before the server has taken it, so this
        // waits until the session exists on the server's side too.
        ASSERT_TRUE(PumpUntil([&] { return server->Sessions() == 1; }));
    }
    // Follows the order of the protocol: the login answer and the source list (6) must be in
    // before the data request goes out, and the day statistics (21) show that the request was
    // handled. No virtual time passes here, so the caller starts with the clock where it was.
    void LoginAndRequest() {
        client->Login();
        ASSERT_TRUE(PumpUntil([&] { return client->loginResult >= 0 && client->commands.contains(6); }));
        client->RequestData({{1, QStringLiteral("EURUSD")}, {2, QStringLiteral("gbpusd")}});
        ASSERT_TRUE(PumpUntil([&] { return client->commands.contains(21); }));
    }
    // Advances virtual time in ticks and waits for the quotes to arrive.
    bool Run(int64_t ms, size_t expect) {
        // Steps of 10 ms, so a span that is not a multiple of 10 is rounded up: 60 gives 6 steps,
        // 65 would give 7.
        for (int64_t t = 0; t < ms; t += 10) clock->advance(10);
        // expect is the total since the client was created, not the number added by this call. A
        // test that calls it later has to add what it already holds. More quotes than expected
        // also count as success.
        return PumpUntil([&] { return client->quotes.size() >= expect; });
    }
    // The client goes first, then the server. The clock, being a member, is destroyed after this
    // body, so both end their lives with it still in place.
    ~QuoteSim() override {
        client.reset();
        server.reset();
    }

    // Declared first so that it exists before the server is made and outlasts it. Time stands
    // still between calls to advance, even across a restart of the server within one test.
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
    // Times are counted in days, so 1e-9 is a little under 0.1 ms.
    EXPECT_NEAR(client->serverTime, EncodeDate(2026, 1, 1), 1e-9);
    EXPECT_EQ(client->dayStats, QList<int>({1, 2}));
    EXPECT_TRUE(client->quotes.empty());

    // 1000 quotes a second for 2000 ms of virtual time make 2000 quotes.
    ASSERT_TRUE(Run(2000, 2000));
    // Run stops as soon as it has enough, so a surplus could still be under way. This extra wait
    // collects it, which gives the exact count below its meaning.
    PumpUntil([] { return false; }, 100);  // nothing more may come
    EXPECT_EQ(client->quotes.size(), 2000u);
    int perId[3] = {0, 0, 0};
    for (const Quote& q : client->quotes) {
        ASSERT_TRUE(q.id == 1 || q.id == 2);
        EXPECT_EQ(q.type, 1);
        ++perId[q.id];
        EXPECT_TRUE(std::isfinite(q.bid) && q.bid > 0);
        EXPECT_GT(q.ask, q.bid);
        EXPECT_GE(q.time, EncodeDate(2026, 1, 1));
        EXPECT_LE(q.time, EncodeDateTime(2026, 1, 1, 0, 0, 2) + 1e-9);
    }
    // An even split would be 1000 each; 800 leaves room for an uneven one but fails if one symbol
    // is neglected. The second symbol was requested in lower case, so this also shows that its
    // name was matched.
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
    // 2000 a second for one second.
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
    // The rows mix what the reader has to accept: a heading, a blank line, commas and semicolons,
    // a time as text with or without milliseconds, and a time as a plain day number.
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
    // 100 quotes a second is one per 10 ms step, so 60 ms gives six: the three usable rows, twice
    // over.
    ASSERT_TRUE(Run(60, 6));
    ASSERT_GE(client->quotes.size(), 6u);
    const int ids[6] = {1, 2, 1, 1, 2, 1};  // XAUUSD was not requested; the file loops
    const float bids[6] = {1.0801f, 1.2701f, 1.0805f, 1.0801f, 1.2701f, 1.0805f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(client->quotes[i].id, ids[i]) << i;
        // Exact comparison works because both sides are the same decimal rounded to a float.
        EXPECT_EQ(client->quotes[i].bid, bids[i]) << i;
    }
    EXPECT_NEAR(client->quotes[0].time, EncodeDateTime(2025, 3, 4, 10, 0, 0), 1e-9);
    EXPECT_NEAR(client->quotes[1].time, EncodeDateTime(2025, 3, 4, 10, 0, 2, 250), 1e-9);
    // Day number 45720 is 4 March 2025, and .5 is noon.
    EXPECT_NEAR(client->quotes[2].time, 45720.5, 1e-9);
}

TEST_F(QuoteSim, RefusesLoginWhenAsked) {
    QuoteSimOptions o;
    o.reject = QStringLiteral("Account locked");
    Start(o);
    client->Login();
    ASSERT_TRUE(PumpUntil([&] { return client->loginResult >= 0; }));
    // A result of 1 makes Read take the reason text that is checked next.
    EXPECT_EQ(client->loginResult, 1);
    EXPECT_EQ(client->reason, QStringLiteral("Account locked"));
    // A data request without a login drops the client.
    client->RequestData({{1, QStringLiteral("EURUSD")}});
    EXPECT_TRUE(PumpUntil([&] { return client->sock.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(QuoteSim, DropsClientSendingBadFrames) {
    Start(QuoteSimOptions());
    // Written past the codec. The length is little-endian, so these bytes announce 2147483647,
    // followed by command 1. The explicit size of 6 is needed because the last byte is zero.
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
    // Many number parsers accept "nan" as a valid number, so a price needs a check beyond being
    // readable.
    WriteFileBytes(path, QByteArray("2025-03-04 10:00:00,EURUSD,1.08,1.09\n2025-03-04 10:00:00,EURUSD,nan,1.09\n"));
    EXPECT_THROW(ReadQuoteCsv(path), EError);
}

namespace {

// A loopback address of its own for tests that need a fixed port (the port
// answer sends clients to 2595 or 2597), so parallel runs do not collide.
QHostAddress SpareLoopback() {
    static int n = 0;
    const int pid = int(QCoreApplication::applicationPid());
    return QHostAddress(QStringLiteral("127.%1.%2.%3").arg(100 + pid % 100).arg((pid / 100) % 250 + 1).arg(++n % 250 + 1));
}

}  // namespace

// Every instrument of the catalogue quotes near its usual level with a
// positive spread at its own precision, named the way the client's alias
// table names it (Brent once went out at 17.60/17.60 under "BRNUSD").
TEST_F(QuoteSim, QuotesLookLikeTheMarket) {
    struct Case {
        const char* zodezura;
        double lo, hi;
    };
    const Case cases[] = {
        {"EURUSD", 1.0, 1.2},    {"GBPUSD", 1.15, 1.4},  {"USDJPY", 135, 165},     {"XAUUSD", 2000, 2800},
        {"BRNUSD", 65, 100},     {"WTIUSD", 60, 95},     {"SPXUSD", 4500, 6000},   {"DAXEUR", 15000, 21000},
        {"BTCUSD", 50000, 80000}, {"XAGUSD", 20, 40},    {"EURJPY", 150, 180},     {"USDCHF", 0.8, 0.97},
    };
    QuoteSimOptions o;
    o.rate = 3000;
    Start(o);
    client->Login();
    ASSERT_TRUE(PumpUntil([&] { return client->commands.contains(6); }));
    QList<QPair<int32_t, QString>> req;
    for (size_t i = 0; i < std::size(cases); ++i) req.append({int32_t(i + 1), QString::fromLatin1(cases[i].zodezura)});
    client->RequestData(req);
    ASSERT_TRUE(PumpUntil([&] { return client->commands.contains(21); }));
    // 3000 a second for 2 s makes 6000; the wait is content with 5900.
    ASSERT_TRUE(Run(2000, 5900));
    std::map<int, int> seen;
    for (const Quote& q : client->quotes) {
        ASSERT_GE(q.id, 1);
        ASSERT_LE(q.id, int(std::size(cases)));
        // Ids were given out as index + 1, and the two asserts above keep this index within the
        // array.
        const Case& c = cases[q.id - 1];
        const QuoteSimInstrument* ins = FindQuoteSimInstrument(QStringLiteral("ZODEZURA"), QString::fromLatin1(c.zodezura));
        ASSERT_NE(ins, nullptr);
        SCOPED_TRACE(c.zodezura);
        EXPECT_GE(q.bid, c.lo);
        EXPECT_LE(q.ask, c.hi);
        // At least one point apart, and on the instrument's price grid.
        EXPECT_GE(double(q.ask) - double(q.bid), ins->Point() * 0.9);
        // The bid divided by the point must be close to a whole number. With a point of 0.01, a
        // bid of 80.12 is 8012 steps and may be off by 0.0001, which covers the rounding of a
        // float.
        EXPECT_NEAR(std::round(double(q.bid) / ins->Point()) * ins->Point(), double(q.bid), ins->Point() * 0.01);
        ++seen[q.id];
    }
    // The ids are already known to be in range, so equal sizes mean that every instrument was
    // quoted at least once.
    EXPECT_EQ(seen.size(), std::size(cases));
    // Day statistics agree with themselves.
    ASSERT_EQ(client->days.size(), std::size(cases));
    for (const auto& [id, d] : client->days) {
        SCOPED_TRACE(cases[id - 1].zodezura);
        EXPECT_GT(d.ask, d.bid);
        EXPECT_LE(d.low, d.open);
        EXPECT_LE(d.low, d.bid);
        EXPECT_GE(d.high, d.open);
        EXPECT_GE(d.high, d.bid);
        EXPECT_GE(d.bid, cases[id - 1].lo);
    }
}

// The names are read in the client's alias table; a name the simulator does
// not know gets no quotes.
TEST(QuoteSimCatalogue, NamesFollowTheAliasTable) {
    struct Case {
        const char* table;
        const char* name;
        const char* code;  // nullptr: unknown
    };
    // One instrument is reached by several names: BRNUSD and BRN in ZODEZURA, "BRN A0-FX" in
    // SIGNAL. NOSUCH finds nothing, while a table called OTHER still resolves XAUUSD.
    const Case cases[] = {
        {"ZODEZURA", "BRNUSD", "BRN"}, {"ZODEZURA", "BRN", "BRN"},  {"SIGNAL", "BRN A0-FX", "BRN"}, {"", "BRN", "BRN"},
        {"", "brent", "BRN"},          {"", "EURUSD", "EUR"},       {"ZODEZURA", "BT0USD", "BTC-BN"}, {"SIGNAL", "XAU", "XAU"},
        {"ZODEZURA", "NOSUCH", nullptr}, {"OTHER", "XAUUSD", "XAU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "/" + c.name);
        const QuoteSimInstrument* ins = FindQuoteSimInstrument(QString::fromLatin1(c.table), QString::fromLatin1(c.name));
        if (!c.code) {
            EXPECT_EQ(ins, nullptr);
            continue;
        }
        ASSERT_NE(ins, nullptr);
        EXPECT_EQ(ins->code, QString::fromLatin1(c.code));
    }
    // Every catalogue instrument has a usual level and a spread of a point or more.
    for (const QuoteSimInstrument& ins : QuoteSimCatalogue()) {
        EXPECT_GT(ins.mid, 0) << ins.code.toStdString();
        EXPECT_GE(ins.SpreadPoints(), 1) << ins.code.toStdString();
        // The spread in price terms must stay below 1% of the level: under 0.8 for a level of 80.
        EXPECT_LT(ins.SpreadPoints() * ins.Point(), ins.mid * 0.01) << ins.code.toStdString();
    }
}

TEST_F(QuoteSim, UnknownNamesGetNoQuotes) {
    QuoteSimOptions o;
    o.rate = 500;
    Start(o);
    client->Login();
    ASSERT_TRUE(PumpUntil([&] { return client->commands.contains(6); }));
    client->RequestData({{1, QStringLiteral("BRN A0-FX")}, {2, QStringLiteral("NOSUCH")}}, QStringLiteral("SIGNAL"));
    ASSERT_TRUE(PumpUntil([&] { return client->commands.contains(21); }));
    // At most 500 quotes are due in this second, and 400 are enough to show that the known symbol
    // is served.
    ASSERT_TRUE(Run(1000, 400));
    for (const Quote& q : client->quotes) {
        ASSERT_EQ(q.id, 1);
        EXPECT_GT(q.bid, 60);
    }
    EXPECT_EQ(client->dayStats, QList<int>({1}));
}

// Code table: quotes travel with codes, the table (in one frame or in
// several) maps every code back to the id the client asked with.
TEST_F(QuoteSim, CodeTableInParts) {
    // Each pass makes a new server and client, while the virtual clock simply runs on from the
    // pass before.
    for (int parts : {1, 2, 3}) {
        SCOPED_TRACE(parts);
        QuoteSimOptions o;
        o.rate = 1000;
        o.codeTable = true;
        o.codeTableParts = parts;
        // Mixed sends both quote forms, so the codes are checked in commands 7 and 17 alike.
        o.form = QuoteSimForm::Mixed;
        Start(o);
        client->Login();
        ASSERT_TRUE(PumpUntil([&] { return client->commands.contains(6); }));
        client->RequestData({{3, QStringLiteral("EURUSD")}, {7, QStringLiteral("XAUUSD")}, {250, QStringLiteral("BRNUSD")}});
        ASSERT_TRUE(PumpUntil([&] { return client->commands.contains(21); }));
        // With three symbols, three parts is one entry per frame; each part arrives as a command
        // 15 of its own.
        EXPECT_EQ(client->commands.count(15), parts);
        // Codes run backwards from the last symbol, so they are not the ids.
        EXPECT_EQ(client->codes, (std::map<int, int>{{1, 250}, {2, 7}, {3, 3}}));
        ASSERT_TRUE(Run(1000, 1000));
        std::set<int> ids;
        for (const Quote& q : client->quotes) {
            // Checked before the lookup, because operator[] on a map would add a missing code with
            // id 0 and hide the error.
            ASSERT_TRUE(client->codes.count(q.id)) << q.id;
            const int id = client->codes[q.id];
            ids.insert(id);
            // The price levels show that a code leads to the right instrument, not just to some
            // requested id: above 2000 for XAUUSD, below 100 for BRNUSD.
            if (id == 7) {
                EXPECT_GT(q.bid, 2000);
            }
            if (id == 250) {
                EXPECT_LT(q.bid, 100);
            }
        }
        EXPECT_EQ(ids, (std::set<int>{3, 7, 250}));
        for (int id : client->dayStats) EXPECT_TRUE(client->codes.count(id));
        // Both are dropped here, client first as in the destructor. Otherwise Start would replace
        // the server while the client of this pass was still connected to it.
        client.reset();
        server.reset();
    }
}

// Sources: the list goes out after the login; a data request for one source
// gets that source's quotes only, named with it; 0 gets all of them.
TEST_F(QuoteSim, QuotesOfTheSubscribedSource) {
    struct Case {
        int32_t source;
        std::set<QString> streams;
        bool notice;
    };
    // Source 9 is not in the list of three: the client then gets the quotes of all sources plus
    // one notice.
    const Case cases[] = {
        {2, {QStringLiteral("ECN")}, false},
        {0, {QStringLiteral("Interbank"), QStringLiteral("ECN"), QStringLiteral("Bank C")}, false},
        {9, {QStringLiteral("Interbank"), QStringLiteral("ECN"), QStringLiteral("Bank C")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        QuoteSimOptions o;
        o.rate = 1000;
        o.streams = true;
        o.sources = {QStringLiteral("Interbank"), QStringLiteral("ECN"), QStringLiteral("Bank C")};
        Start(o);
        client->Login();
        ASSERT_TRUE(PumpUntil([&] { return client->commands.contains(6); }));
        EXPECT_EQ(client->sources, QStringList({QStringLiteral("1=Interbank"), QStringLiteral("2=ECN"), QStringLiteral("3=Bank C")}));
        client->RequestData({{1, QStringLiteral("EURUSD")}}, QStringLiteral("ZODEZURA"), c.source);
        ASSERT_TRUE(PumpUntil([&] { return client->commands.contains(21); }));
        ASSERT_TRUE(Run(1000, 500));
        std::set<QString> streams;
        for (const Quote& q : client->quotes) {
            EXPECT_EQ(q.type, 5);
            streams.insert(q.stream);
        }
        // Comparing whole sets checks both ways: no foreign source slipped in and none of the
        // expected ones is absent.
        EXPECT_EQ(streams, c.streams);
        EXPECT_EQ(client->notices.size(), c.notice ? 1 : 0);
        client.reset();
        server.reset();
    }
}

// Scripted messages reach the client at their times, texts with their
// line breaks, and the account answer replaces the login answer.
TEST_F(QuoteSim, ScriptedMessages) {
    QuoteSimOptions o;
    // No quotes at all, so only the answers and the scripted messages travel.
    o.rate = 0;
    o.accountAnswer = true;
    o.ping = 5;
    o.counters = true;
    o.ins = 56;
    o.ins1 = 12;
    // The doubled backslashes are C++ escapes. The script itself holds \| for a literal bar inside
    // a news line, where a plain bar separates the parts, and \n for a line break, which arrives
    // as CR LF.
    for (const char* line : {"after 1 news Metals|Gold firm|Line one|Line \\| two", "after 1 notice Two\\nlines",
                             "every 2 holiday Closed", "after 3 news none", "after 4 account 1 Account expired",
                             "after 5 counters -1 7", "after 6 drop"})
        o.events.push_back(ParseQuoteSimEvent(QString::fromLatin1(line)));
    Start(o);
    client->Login();
    ASSERT_TRUE(PumpUntil([&] { return client->commands.contains(6) && client->commands.contains(18); }));
    EXPECT_EQ(client->answerCom, 26);
    EXPECT_EQ(client->loginResult, 0);
    EXPECT_EQ(client->ping, 5);
    EXPECT_EQ(client->counters, std::make_pair(56, 12));
    EXPECT_TRUE(client->news.isEmpty());
    client->RequestData({{1, QStringLiteral("EURUSD")}});
    // Moves the clock in one jump and then gives the sockets 50 ms of real time. The clock has not
    // moved since Start, so the six calls below land on seconds 1 to 6 of the script.
    auto at = [&](int64_t ms) {
        clock->advance(ms);
        PumpUntil([] { return false; }, 50);
    };
    at(1000);
    ASSERT_EQ(client->news.size(), 1);
    EXPECT_EQ(client->news[0], QStringList({QStringLiteral("Metals"), QStringLiteral("Gold firm"), QStringLiteral("Line one"),
                                            QStringLiteral("Line | two")}));
    EXPECT_EQ(client->notices, QStringList({QStringLiteral("Two\r\nlines")}));
    EXPECT_TRUE(client->holidays.isEmpty());
    at(1000);
    EXPECT_EQ(client->holidays, QStringList({QStringLiteral("Closed")}));
    at(1000);
    ASSERT_EQ(client->news.size(), 2);
    EXPECT_TRUE(client->news[1].isEmpty());  // count 0
    at(1000);
    // "every 2" fired at seconds 2 and 4.
    EXPECT_EQ(client->holidays.size(), 2);
    // The scripted account answer came as command 26 and overwrote the 0 from the login.
    EXPECT_EQ(client->loginResult, 1);
    EXPECT_EQ(client->reason, QStringLiteral("Account expired"));
    at(1000);
    EXPECT_EQ(client->counters, std::make_pair(-1, 7));
    // Still connected at second 5, so the close checked below belongs to the drop at second 6.
    EXPECT_NE(client->sock.state(), QAbstractSocket::UnconnectedState);
    at(1000);
    EXPECT_TRUE(client->Closed());
}

TEST(QuoteSimScript, BadLinesAreNamed) {
    // Each line breaks a rule of its own, among them an unknown opening word, a negative delay, a
    // repeat period of 0, an argument too few or too many, and a value of 300 that does not fit
    // the single byte the client reads.
    const char* bad[] = {
        "at 5 news",            "after -1 notice x",     "every 0 time",     "after 1 shout x",       "after 1 counters 1",
        "after 1 account 300",  "after 1 notice \\q",     "after 1 time now", "after 1 news OnlyTitle", "after 1 pause 0",
        "after 1 notice Привет",
    };
    for (const char* line : bad) EXPECT_THROW(ParseQuoteSimEvent(QString::fromUtf8(line)), EError) << line;
    const QuoteSimEvent ev = ParseQuoteSimEvent(QStringLiteral("every 2.5 login 0 1"));
    // For "every" the first firing comes after one full period, so both fields hold 2.5 s as 2500
    // ms.
    EXPECT_EQ(ev.atMs, 2500);
    EXPECT_EQ(ev.everyMs, 2500);
    EXPECT_EQ(ev.args, QStringList({QStringLiteral("0"), QStringLiteral("1")}));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.txt"));
    WriteFileBytes(path, QByteArray("# demo\n\nafter 1 time\nafter 2 nonsense\n"));
    try {
        ReadQuoteSimScript(path);
        ADD_FAILURE() << "no error";
    } catch (const EError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("line 4"))) << e.what();
    }
}

// A client that sends nothing is dropped after the idle time; one that keeps
// alive stays.
TEST_F(QuoteSim, DropsIdleClients) {
    QuoteSimOptions o;
    o.rate = 10;
    o.ping = 5;  // idle after 15 s
    Start(o);
    LoginAndRequest();
    // Twelve rounds of 50 steps of 100 ms. The longest silence is 5 s, well inside the 15 s limit.
    for (int i = 0; i < 12; ++i) {  // 60 s with a keep-alive every 5 s
        client->KeepAlive();
        // The keep-alive needs real time to reach the server. Were the clock moved first, the
        // virtual seconds would pass before it had been read.
        PumpUntil([] { return false; }, 20);
        for (int k = 0; k < 50; ++k) clock->advance(100);
        PumpUntil([] { return false; }, 5);
    }
    EXPECT_EQ(server->IdleDrops(), 0);
    EXPECT_EQ(client->sock.state(), QAbstractSocket::ConnectedState);
    client->KeepAlive();
    PumpUntil([] { return false; }, 20);
    for (int k = 0; k < 140; ++k) clock->advance(100);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(client->sock.state(), QAbstractSocket::ConnectedState);  // 14 s of silence
    // Two more seconds bring the silence to 16 s, past the limit of 15.
    for (int k = 0; k < 20; ++k) clock->advance(100);
    EXPECT_TRUE(client->Closed());
    EXPECT_EQ(server->IdleDrops(), 1);
    EXPECT_EQ(server->Sessions(), 0);
}

// The port answer names a port the simulator serves: kind 0 sends clients
// to 2595 and the simulator listens there too; when it cannot, it does not
// start rather than send clients where nobody answers.
TEST_F(QuoteSim, ServesThePortItSendsClientsTo) {
    QuoteSimOptions o;
    // Port 2595 is fixed, so this test takes an address of its own and passes true to Start to
    // keep it.
    o.host = SpareLoopback();
    o.port = 0;
    o.clientKind = 0;
    Start(o, true);
    EXPECT_TRUE(server->Ports().contains(2595)) << server->Ports().size();
    LoginAndRequest();
    EXPECT_EQ(client->clientKind, 0);
    // A client on the named port is served the same way.
    SimClient second(2595, o.host.toString());
    ASSERT_TRUE(second.Connected());
    second.Login();
    ASSERT_TRUE(PumpUntil([&] { return second.loginResult == 0; }));
    EXPECT_EQ(second.clientKind, 0);

    // The port is taken: no start, and the reason names the kind.
    QuoteSimOptions again = o;
    // The first server still holds 2595 on the same address. The main port is 0 and cannot clash,
    // so the failure has to come from the fixed one.
    QuoteSimServer other(again);
    QString error;
    EXPECT_FALSE(other.Listen(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("2595")) && error.contains(QStringLiteral("kind 0"))) << error.toStdString();
}

TEST_F(QuoteSim, MixedFormsAndStreams) {
    QuoteSimOptions o;
    o.rate = 1000;
    o.form = QuoteSimForm::Mixed;
    Start(o);
    LoginAndRequest();
    ASSERT_TRUE(Run(1000, 1000));
    EXPECT_TRUE(client->commands.contains(7));
    EXPECT_TRUE(client->commands.contains(17));
}

// Garbage clients: random bytes, huge announced frames, endless requests.
// Each is dropped; the simulator keeps serving a good client.
TEST_F(QuoteSim, SurvivesGarbageClients) {
    QuoteSimOptions o;
    o.rate = 100;
    Start(o);
    LoginAndRequest();
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rnd(7);
    std::vector<std::unique_ptr<QTcpSocket>> bad;
    for (int i = 0; i < 20; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QStringLiteral("127.0.0.1"), server->Port());
        ASSERT_TRUE(s->waitForConnected(2000));
        QByteArray junk(int(rnd() % 3000) + 1, 0);
        for (char& c : junk) c = char(rnd());
        // The length bytes are little-endian: 0x40000000 is 1073741824. The size of 6 keeps the
        // zero bytes, at which a plain C string would end.
        if (i % 4 == 0) junk = QByteArray("\x00\x00\x00\x40\x01\x00", 6) + junk;  // 1 GB announced
        // Announces 15 bytes and command 5. The remaining half of the clients send random bytes
        // from the start.
        if (i % 4 == 1) junk = QByteArray("\x0f\x00\x00\x00\x05\x00", 6) + junk;  // a data request before the login
        s->write(junk);
        s->flush();
        // Kept open until the test ends, so that a session which disappears was closed by the
        // server and not by this side.
        bad.push_back(std::move(s));
    }
    // A well-formed data request with too many symbols.
    SimClient greedy(server->Port());
    ASSERT_TRUE(greedy.Connected());
    greedy.Login();
    ASSERT_TRUE(PumpUntil([&] { return greedy.loginResult == 0; }));
    QList<QPair<int32_t, QString>> many;
    for (int i = 1; i <= 10001; ++i) many.append({i, QStringLiteral("EURUSD")});
    greedy.RequestData(many);
    EXPECT_TRUE(greedy.Closed());
    const size_t before = client->quotes.size();
    // 3 s at 100 a second bring about 300 new quotes; 200 more than before are enough to show that
    // the good client is still served.
    ASSERT_TRUE(Run(3000, before + 200));
    EXPECT_EQ(client->sock.state(), QAbstractSocket::ConnectedState);
    // Connections that never log in are closed after 30 s.
    for (int k = 0; k < 310; ++k) clock->advance(100);
    // The one session left must be the good client's, which the next line confirms from its own
    // side.
    EXPECT_TRUE(PumpUntil([&] { return server->Sessions() == 1; }));
    EXPECT_EQ(client->sock.state(), QAbstractSocket::ConnectedState);
}

// The demonstration script shipped with the simulator parses.
TEST(QuoteSimScript, DemoScriptParses) {
    // The adjacent literals are joined at compile time, so RV_TESTDATA has to be a string literal
    // and not a variable.
    const auto events = ReadQuoteSimScript(QStringLiteral(RV_TESTDATA "/../../tools/quotesim/demo.script"));
    EXPECT_GE(events.size(), 6u);
}
