// The network client against a scripted quote server on loopback: login, the
// data request, every server message, frame errors and host switching.
// Service timers run in virtual time; the sockets are real.

#include "test_netclient_support.h"

#include "qs_Server.h"

#include <cmath>
#include <set>
#include <limits>

namespace {

// Drives a real network client over loopback sockets against a scripted server and checks what the
// client posts, stores, logs and shows. A test usually sets the ini values, starts the client,
// waits for its login (message 1) or its data request (message 5), then has the server send frames
// and pumps the event loop until a counter or field shows they were handled. Only then does it
// check the results. Sockets need real pumping while timers move with Clock().advance(), so many
// tests use both. Dates are counted in days, which makes one second 1/86400.
constexpr double kSecond = 1.0 / 86400.0;

// Fixture shared by the tests here: gtest builds a new one for each test, so the server's
// connection and message counts start afresh every time.
class NetClientMessages : public NetClientTest {
protected:
    void SetUp() override {
        NetClientTest::SetUp();
        // The clock warning is shown once and its state belongs to the class, not to a client.
        // Without this reset, a test expecting the warning could fail because an earlier one had
        // used it up.
        TSrNetClient::ResetClockWarning();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test waits on a
        // server that never opened its port.
        ASSERT_TRUE(srv.Listening());
    }
    // Reads the whole log file again at each call, so counts taken from it are cumulative and
    // later writes show up.
    QByteArray ServiceLog(TService* c) { return ReadFileBytes(Path(QStringLiteral("Log/") + c->LogFileName)); }
    // Returns a client that is past login and data request. It uses EXPECT because ASSERT needs a
    // void function, so a failed connection is reported but the test goes on with the client.
    RecNetClient* ConnectedClient(const std::function<void(TKVIniFile&, const QString&)>& more = {}) {
        auto* c = MakeClient(srv.Port(), more);
        EXPECT_TRUE(Connect(c, srv));
        return c;
    }
    FakeQuoteServer srv;
};

// Checks the two frames the client sends by itself, field by field and in wire order: the login,
// then the symbol request that follows its acceptance.
TEST_F(NetClientMessages, LoginAndDataRequest) {
    TSymbolBasic* eur = Sym("EUR");
    TSymbolBasic* gbp = Sym("GBP");
    ASSERT_TRUE(eur && gbp);
    auto* c = MakeClient(srv.Port(), [&](TKVIniFile& ini, const QString& sec) {
        // Switches GBP off for this service, so exactly one symbol that is not deleted must be
        // missing from the request.
        ini.WriteBool(sec + QStringLiteral(".rt"), QString::number(gbp->ID), false);
        ini.WriteInteger(sec, QStringLiteral("ServiceW"), 7);
    });
    c->Start();
    // Last(1) is dereferenced next, so the login must have arrived first.
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(1) == 1; }));
    {
        PayloadReader r(*srv.Last(1));
        EXPECT_EQ(r.GetWord(), 8);
        EXPECT_EQ(r.GetLong(), 0);
        EXPECT_EQ(r.GetLong(), 0);
        EXPECT_EQ(r.GetLong(), 0);
        EXPECT_EQ(r.GetStr(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(r.GetStr(), ProgramVersion());
        EXPECT_TRUE(r.AtEnd());
    }
    // Checked before the server answers: this flag is already set once the login is out, and does
    // not wait for acceptance.
    EXPECT_TRUE(c->ConnectedData);
    EXPECT_EQ(c->HostList, QStringList{QStringLiteral("127.0.0.1")});
    srv.AcceptLogin(2);
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(5) == 1; }));
    EXPECT_TRUE(c->Connected());
    PayloadReader r(*srv.Last(5));
    // The ServiceW value written to the ini above comes back as the first field of the request.
    EXPECT_EQ(r.GetLong(), 7);
    EXPECT_EQ(r.GetDate(), 0.0);
    EXPECT_EQ(r.GetDate(), 0.0);
    EXPECT_EQ(r.GetStr(), QStringLiteral("ZODEZURA"));
    QStringList names;
    std::vector<int> ids;
    // The list is made of pairs of ID and name, and an ID of 0 with no name after it ends the
    // list.
    while (int32_t id = r.GetLong()) {
        ids.push_back(id);
        names << r.GetStr();
    }
    EXPECT_TRUE(r.AtEnd());
    int expected = 0;
    // Adds 1 for each symbol not marked deleted; deleted ones are not requested.
    for (TSymbol* s : SymbolList) expected += !s->Deleted;
    EXPECT_EQ(int(ids.size()), expected - 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), gbp->ID), 0);
    const auto at = std::find(ids.begin(), ids.end(), eur->ID);
    // Must be fatal, since the position found is used below to index the names.
    ASSERT_NE(at, ids.end());
    const QString alias = Syn(1)->AliasOf(eur);
    // The name sent is this service's alias in upper case, or the symbol's own upper-case name if
    // it has no alias.
    EXPECT_EQ(names[int(at - ids.begin())], alias.isEmpty() ? eur->UpperName : alias.toUpper());
    EXPECT_TRUE(net_.Messages.isEmpty());
}

// With every symbol switched off the request still goes out, its list holding just the closing 0,
// and the user gets one message about it.
TEST_F(NetClientMessages, NoSymbolRequestedStillSendsTheRequestAndWarns) {
    auto* c = MakeClient(srv.Port(), [&](TKVIniFile& ini, const QString& sec) {
        for (TSymbol* s : SymbolList) ini.WriteBool(sec + QStringLiteral(".rt"), QString::number(s->ID), false);
    });
    ASSERT_TRUE(Connect(c, srv));
    PayloadReader r(*srv.Last(5));
    // These four reads step over the fields before the symbol list: the ServiceW number, two dates
    // and a string. Their order must match the request's layout.
    r.GetLong();
    r.GetDate();
    r.GetDate();
    r.GetStr();
    EXPECT_EQ(r.GetLong(), 0);
    EXPECT_TRUE(r.AtEnd());
    ASSERT_EQ(net_.Messages.size(), 1);
    EXPECT_TRUE(net_.Messages[0].contains(QStringLiteral("Не был запрошен ни один символ")));
}

// Full quotes: type, time, values, the stream rule and the value filter.
TEST_F(NetClientMessages, FullQuotes) {
    // One combination of the two service options that change how a quote is stamped and named.
    struct Case {
        bool override_;
        bool hostTime;
        const char* stream;
    };
    for (const Case& k : {Case{false, false, "LP1"}, Case{true, false, ""}, Case{false, true, "LP1"}}) {
        // Makes a failure traceable to its pass: 0 for neither option, 2 for the stream override,
        // 1 for host time.
        SCOPED_TRACE(k.override_ * 2 + k.hostTime);
        // A server for each pass, so the message counts and the last frames kept do not carry over
        // from the pass before.
        FakeQuoteServer s2;
        auto* c = MakeClient(s2.Port(), [&](TKVIniFile& ini, const QString& sec) {
            ini.WriteBool(sec, QStringLiteral("StreamOverride"), k.override_);
            ini.WriteBool(sec, QStringLiteral("HostTime"), k.hostTime);
            ini.WriteString(sec, QStringLiteral("StreamName"), QStringLiteral("OWN"));
        });
        ASSERT_TRUE(Connect(c, s2));
        const int eur = Sym("EUR")->ID, gbp = Sym("GBP")->ID;
        // Five seconds in the past, far more than the 1e-9 day (about 0.1 ms) tolerance below, so
        // a quote stamped by the host clock cannot be mistaken for one with the sent time.
        const double t = Now() - 5 * kSecond;
        s2.Send(7, [&](Tulpan& w) {
            w.PutLong(eur);
            w.PutByte(1);
            w.PutDate(t);
            w.PutSingle(1.1f);
            w.PutSingle(1.2f);
            w.PutLong(gbp);
            // A quote of type 5 carries a stream name after its two values; the type 1 quotes have
            // none. Leaving the name out here would shift every field after it.
            w.PutByte(5);
            w.PutDate(t);
            w.PutSingle(1.3f);
            w.PutSingle(1.4f);
            w.PutStr(QStringLiteral("LP1"));
            w.PutLong(eur);  // not a number: not posted
            w.PutByte(1);
            w.PutDate(t);
            w.PutSingle(std::numeric_limits<float>::quiet_NaN());
            w.PutSingle(1.2f);
            w.PutLong(eur);  // a time of 0: not posted unless the host clock stamps it
            w.PutByte(1);
            w.PutDate(0);
            w.PutSingle(1.5f);
            w.PutSingle(1.6f);
            w.PutLong(0);
        });
        // This counter takes in refused quotes as well, so 4 is reached in all three passes and
        // means the whole frame was read.
        ASSERT_TRUE(PumpUntil([&] { return c->inQuoteRecive == 4; }));
        // Posted and refused quotes add up to 4. The NaN quote is always refused; the one with
        // time 0 is refused too unless HostTime stamps it, which gives 3 and 1 instead of 2 and 2.
        ASSERT_EQ(c->Posted.size(), k.hostTime ? 3u : 2u);
        EXPECT_EQ(c->BadValueCount, k.hostTime ? 1 : 2);
        EXPECT_EQ(c->Posted[0].SymbolID, eur);
        EXPECT_EQ(c->Posted[0].QType, 1);
        EXPECT_FLOAT_EQ(c->Posted[0].Value1, 1.1f);
        EXPECT_FLOAT_EQ(c->Posted[0].Value2, 1.2f);
        // A type 1 quote brings no stream name, so the configured name is used whatever the
        // override says.
        EXPECT_EQ(c->Posted[0].Stream(), QStringLiteral("OWN"));
        // Equality with Now() holds because the clock is virtual and has not moved since the quote
        // was handled.
        EXPECT_NEAR(c->Posted[0].DT, k.hostTime ? Now() : t, 1e-9);
        EXPECT_EQ(c->Posted[1].QType, 5);
        // The name sent by the server wins unless StreamOverride is on.
        EXPECT_EQ(c->Posted[1].Stream(), k.override_ ? QStringLiteral("OWN") : QStringLiteral("LP1"));
        // The server goes out of scope at the end of the pass, so the client is stopped while its
        // peer still exists.
        c->Stop();
    }
}

// Once a code table has arrived, quote codes up to 100 are looked up in it, while larger ones are
// taken as symbol IDs.
TEST_F(NetClientMessages, CodeTableTranslatesCodesUpTo100) {
    auto* c = ConnectedClient();
    const int eur = Sym("EUR")->ID;
    const int big = 150;
    srv.Send(15, [&](Tulpan& w) {
        // The number of pairs that follow, each a code and a symbol ID.
        w.PutWord(3);
        w.PutWord(5);
        w.PutWord(uint16_t(eur));
        w.PutWord(101);  // outside the table: skipped
        w.PutWord(9);
        w.PutWord(0);
        w.PutWord(1);
    });
    const double t = Now();
    srv.Send(7, [&](Tulpan& w) {
        // Covers the three outcomes: 5 has an entry, 6 is in range but has none, and 150 is beyond
        // the table.
        for (int code : {5, 6, big}) {
            w.PutLong(code);
            w.PutByte(1);
            w.PutDate(t);
            w.PutSingle(1);
            w.PutSingle(2);
        }
        w.PutLong(0);
    });
    ASSERT_TRUE(PumpUntil([&] { return c->Posted.size() == 3; }));
    EXPECT_TRUE(c->SymbolDecode);
    EXPECT_EQ(c->Posted[0].SymbolID, eur);
    // A code in range without an entry becomes symbol 0 and is still posted, not dropped at this
    // stage.
    EXPECT_EQ(c->Posted[1].SymbolID, 0);
    // Above 100 the code passes through unchanged even with decoding switched on.
    EXPECT_EQ(c->Posted[2].SymbolID, big);
}

// Compact quotes run on the server clock carried forward by the local clock,
// within the server's minute.
TEST_F(NetClientMessages, CompactQuotesNeedTheServerClock) {
    // Compact quotes carry no time of their own, so their stamp is worked out from the last server
    // time. The test goes through four states: no server time yet, inside the minute, past its
    // end, and a local clock set back.
    auto* c = ConnectedClient();
    const int eur = Sym("EUR")->ID;
    // A compact record is just a symbol ID as a word and two values, and a word of 0 ends the
    // frame.
    auto compact = [&] {
        srv.Send(17, [&](Tulpan& w) {
            w.PutWord(uint16_t(eur));
            w.PutSingle(1.25f);
            w.PutSingle(1.26f);
            w.PutWord(0);
        });
    };
    compact();
    // Nothing visible happens when the first quote is dropped, so there is nothing to wait for.
    // Frames are handled in order, so once the 77 is stored the quote frame has been dealt with.
    srv.Send(18, [](Tulpan& w) {  // a marker: the frame before it is done
        w.PutLong(77);
        w.PutLong(0);
    });
    ASSERT_TRUE(PumpUntil([&] { return SymIni().ReadInteger(QStringLiteral("Symbol"), QStringLiteral("Ins"), 0) == 77; }));
    EXPECT_TRUE(c->Posted.empty());
    // A compact quote that comes before any server time is not even counted as received.
    EXPECT_EQ(c->inQuoteRecive, 0);

    const double server = Now() - 40 * kSecond;  // 09:59:20
    srv.Send(24, [&](Tulpan& w) { w.PutDate(server); });
    ASSERT_TRUE(PumpUntil([&] { return c->ServerDT1 > 0; }));
    // ServerDT2 is the end of the server's minute: 09:59:20 is floored to 09:59 and one minute is
    // added, giving 10:00:00. The 1e-7 keeps rounding error from pushing a time right on a minute
    // into the one before.
    EXPECT_NEAR(c->ServerDT2, std::floor(server * 1440 + 1e-7) / 1440 + 1.0 / 1440, 1e-9);
    Clock().advance(10000);
    compact();
    ASSERT_TRUE(PumpUntil([&] { return c->Posted.size() == 1; }));
    // The stamp is the server time plus the local time gone by: 09:59:20 + 10 s = 09:59:30.
    EXPECT_NEAR(c->Posted[0].DT, server + 10 * kSecond, 1e-9);
    EXPECT_EQ(c->Posted[0].SymbolID, eur);
    EXPECT_FLOAT_EQ(c->Posted[0].Value1, 1.25f);
    // 50 s have now passed, which would give 10:00:10, so the stamp is held at the minute's end,
    // 10:00:00.
    Clock().advance(40000);  // past the end of the server minute
    compact();
    ASSERT_TRUE(PumpUntil([&] { return c->Posted.size() == 2; }));
    EXPECT_NEAR(c->Posted[1].DT, c->ServerDT2, 1e-9);
    // Carrying the time forward would now give 09:58:10, earlier than the server time received.
    // The client then uses the minute's end as well.
    Clock().setGmtMs(Clock().gmtMs() - 120000);  // the local clock steps back: before the server time
    compact();
    ASSERT_TRUE(PumpUntil([&] { return c->Posted.size() == 3; }));
    EXPECT_NEAR(c->Posted[2].DT, c->ServerDT2, 1e-9);
    // Three of the four compact quotes sent are counted; the one before the server time is not.
    EXPECT_EQ(c->inQuoteRecive, 3);
}

// Two server times far from the local clock give a single warning, yet both are taken as the
// server's time.
TEST_F(NetClientMessages, ServerClockFarOffWarnsOnce) {
    auto* c = ConnectedClient();
    srv.Send(24, [&](Tulpan& w) { w.PutDate(Now() - 10.0 / 1440); });
    srv.Send(24, [&](Tulpan& w) { w.PutDate(Now() - 20.0 / 1440); });
    // Only the second time, 20 minutes back, meets the 15 minute bound, so this waits until both
    // frames are handled.
    ASSERT_TRUE(PumpUntil([&] { return c->ServerDT1 > 0 && c->ServerDT1 < Now() - 15.0 / 1440; }));
    ASSERT_EQ(net_.Messages.size(), 1);
    EXPECT_TRUE(net_.Messages[0].startsWith(QStringLiteral("Возможно, локальное время неверно.")));
    // The text names 10 minutes, the difference of the first frame, which shows the second one
    // raised nothing.
    EXPECT_TRUE(net_.Messages[0].contains(QStringLiteral("0 час. 10 мин.")));
    // An implausible time is not taken.
    const double before = c->ServerDT1;
    // Infinity and a date of 100 days are both refused and counted, and neither may touch the
    // server time already held.
    srv.Send(24, [&](Tulpan& w) { w.PutDate(std::numeric_limits<double>::infinity()); });
    srv.Send(24, [&](Tulpan& w) { w.PutDate(100.0); });
    ASSERT_TRUE(PumpUntil([&] { return c->BadValueCount == 2; }));
    // Exact comparison is right here, as the value must not have been written at all.
    EXPECT_EQ(c->ServerDT1, before);
}

// Day statistics rows update the symbols directly. Skipped rows must still be read in full, or the
// rows after them would be read from the wrong place.
TEST_F(NetClientMessages, DayStatistics) {
    ConnectedClient();
    TSymbolBasic* eur = Sym("EUR");
    const double t = Now() - 60 * kSecond;
    // One row in wire order: code, time, bid, ask, then open, high and low.
    auto row = [&](Tulpan& w, int code, double time, float bid) {
        w.PutWord(uint16_t(code));
        w.PutDate(time);
        w.PutSingle(bid);
        w.PutSingle(bid + 0.0002f);
        w.PutSingle(1.0f);
        w.PutSingle(1.5f);
        w.PutSingle(0.9f);
    };
    srv.Send(21, [&](Tulpan& w) {
        row(w, eur->ID, t, 1.2f);
        row(w, 2001, t, 9);   // above 2000: skipped
        row(w, 1999, t, 9);   // no such symbol: skipped
        // Half a day older than the first row, so its bid of 1.1 must not replace the 1.2 already
        // stored.
        row(w, eur->ID, t - 0.5, 1.1f);  // older: only open, high and low
        w.PutWord(0);
    });
    ASSERT_TRUE(PumpUntil([&] { return eur->DayDT > 0; }));
    // Times travel in GMT and are stored as local time.
    EXPECT_NEAR(eur->DayDT, GmtToLocal(t), 1e-9);
    EXPECT_EQ(eur->DayDT1, DayNumber(eur->DayDT + DeltaGmt1));
    EXPECT_FLOAT_EQ(eur->DayBid, 1.2f);
    EXPECT_FLOAT_EQ(eur->DayAsk, 1.2002f);
    EXPECT_FLOAT_EQ(eur->DayH, 1.5f);
}

// Sends one frame each of several short messages and checks where every value ends up, then checks
// the keep-alive timing.
TEST_F(NetClientMessages, SmallMessages) {
    auto* c = ConnectedClient();
    srv.Send(18, [](Tulpan& w) {
        w.PutLong(123);
        w.PutLong(-4);
    });
    srv.Send(6, [](Tulpan& w) {
        w.PutLong(3);
        w.PutStr(QStringLiteral("A"));
        w.PutLong(-1);  // no name follows
        w.PutLong(7);
        // The control character is removed from the name, while the markup characters stay as
        // plain text.
        w.PutStr(QStringLiteral("B\x01<b>"));
        w.PutLong(0);
    });
    srv.Send(25, [](Tulpan& w) { w.PutStr(QStringLiteral("Christmas\r\n\x07")); });
    srv.Send(4, [](Tulpan& w) { w.PutStr(QStringLiteral("Notice\x1b[0m")); });
    // Sent last on purpose: frames are handled in order, so a Ping of 5 means the frames before it
    // are done too.
    srv.Send(13, [](Tulpan& w) { w.PutWord(5); });
    ASSERT_TRUE(PumpUntil([&] { return c->Ping == 5; }));
    EXPECT_EQ(SymIni().ReadInteger(QStringLiteral("Symbol"), QStringLiteral("Ins"), 0), 123);
    EXPECT_EQ(SymIni().ReadInteger(QStringLiteral("Symbol"), QStringLiteral("Ins1"), 0), -4);
    // A fixed entry for all sources with ID 0 comes first, followed by the two named ones. The ID
    // of -1 adds no entry.
    ASSERT_EQ(c->SList.size(), 3);
    EXPECT_EQ(c->SList[0], qMakePair(QStringLiteral("Все источники"), 0));
    EXPECT_EQ(c->SList[1], qMakePair(QStringLiteral("A"), 3));
    EXPECT_EQ(c->SList[2], qMakePair(QStringLiteral("B<b>"), 7));
    EXPECT_EQ(c->Comment(), QStringLiteral("Christmas"));
    EXPECT_TRUE(c->BlockNDAlert);
    ASSERT_EQ(net_.Messages.size(), 1);
    // Only the escape character itself is removed; the printable rest of the sequence remains.
    EXPECT_TRUE(net_.Messages[0].endsWith(QStringLiteral("Notice[0m")));
    // Keep-alive every 5 s of the program's seconds.
    Clock().advance(4000);
    // Gives the sockets real time to deliver a frame, so the count of 0 means none was sent at 4 s
    // and not that it was still on its way.
    PumpFor(30);
    EXPECT_EQ(srv.Count(12), 0);
    // Completes the fifth second, when the first keep-alive is due.
    Clock().advance(1000);
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(12) == 1; }));
    PayloadReader r(*srv.Last(12));
    EXPECT_EQ(r.GetByte(), 1);
    EXPECT_TRUE(r.AtEnd());
    Clock().advance(5000);
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(12) == 2; }));
}

// Follows the news item's group and the stored time of the latest news, NewsDT, which may only
// move forward.
TEST_F(NetClientMessages, News) {
    auto* c = ConnectedClient();
    const double t = Now() - 60 * kSecond;
    // A frame without items, which must not raise the news count: the wait below expects exactly
    // 1.
    srv.Send(8, [](Tulpan& w) { w.PutLong(0); });
    srv.Send(8, [&](Tulpan& w) {
        w.PutLong(1);
        w.PutDate(t);
        // An empty group name is taken as Forex.
        w.PutStr(QString());
        w.PutStr(QStringLiteral("Title"));
        w.PutLong(1000);  // refused count: no lines read, still counted
    });
    ASSERT_TRUE(PumpUntil([&] { return c->inNewsRecived == 1; }));
    EXPECT_TRUE(c->HaveNews);
    EXPECT_EQ(c->LastNewsGroup, QStringLiteral("Forex"));
    // The time is stored as local time, converted from the GMT value sent.
    EXPECT_NEAR(MainIni().ReadFloat(c->Sini, QStringLiteral("NewsDT"), 0), GmtToLocal(t), 1e-9);
    srv.Send(8, [&](Tulpan& w) {
        w.PutLong(1);
        // One whole day older than the first item.
        w.PutDate(t - 1);
        w.PutStr(QStringLiteral("Metals"));
        w.PutStr(QStringLiteral("Older"));
        w.PutLong(2);
        w.PutStr(QStringLiteral("line 1"));
        w.PutStr(QStringLiteral("line 2"));
    });
    ASSERT_TRUE(PumpUntil([&] { return c->inNewsRecived == 2; }));
    EXPECT_EQ(c->LastNewsGroup, QStringLiteral("Metals"));
    // The older item is counted and sets the group, but leaves the stored time alone.
    EXPECT_NEAR(MainIni().ReadFloat(c->Sini, QStringLiteral("NewsDT"), 0), GmtToLocal(t), 1e-9);
}

// Refusals stop the service after the frame; the rest of the frame and what
// follows it in the same read are not handled.
TEST_F(NetClientMessages, LoginAndAccountAnswers) {
    // One server answer and what must follow from it: whether it carries a reason text, stops the
    // service, and how many messages the user sees.
    struct Case {
        uint16_t com;
        uint8_t result;
        bool reason;
        bool stops;
        int messages;
    };
    // For message 1, results 1 and 2 stop the service and 5 does not; for message 26, both results
    // tried here stop it. Only message 1 with result 1 opens a window, although both message 26
    // cases carry a reason too.
    const Case cases[] = {
        {1, 1, true, true, 1}, {1, 2, false, true, 0}, {1, 5, false, false, 0}, {26, 3, true, true, 0}, {26, 1, true, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.com * 100 + k.result);
        net_.ClearMessages();
        FakeQuoteServer s2;
        auto* c = MakeClient(s2.Port());
        // Started by hand and not through Connect(), since the test gives its own answer to the
        // login.
        c->Start();
        ASSERT_TRUE(PumpUntil([&] { return s2.Count(1) == 1; }));
        s2.Send(k.com, [&](Tulpan& w) {
            w.PutByte(k.result);
            if (k.reason) w.PutStr(QStringLiteral("Account\r\nlocked"));
        });
        // A valid quote right behind the answer is the probe: it must be ignored after a refusal
        // and posted when the service goes on.
        s2.Send(7, [&](Tulpan& w) {
            w.PutLong(Sym("EUR")->ID);
            w.PutByte(1);
            w.PutDate(Now());
            w.PutSingle(1);
            w.PutSingle(2);
            w.PutLong(0);
        });
        if (k.stops) {
            ASSERT_TRUE(PumpUntil([&] { return !c->Started(); }));
            EXPECT_TRUE(c->Posted.empty());
        } else {
            ASSERT_TRUE(PumpUntil([&] { return c->Posted.size() == 1; }));
            EXPECT_TRUE(c->Started());
        }
        // No case here is an acceptance, so the data request must not go out, not even after
        // result 5, which leaves the service running.
        EXPECT_EQ(s2.Count(5), 0);
        ASSERT_EQ(net_.Messages.size(), k.messages);
        if (k.messages) {
            // The reason keeps its line break; the window is the refusal
            // window: titled with the service's name, with a Help button.
            EXPECT_EQ(net_.Messages[0], QStringLiteral("Account\nlocked"));
            EXPECT_EQ(net_.Captions[0], c->Caption);
            EXPECT_EQ(net_.HelpContexts[0], 103000000);
        }
        if (k.reason) {
            // The log is a one-line place, so the reason's line break becomes a space there.
            EXPECT_TRUE(ServiceLog(c).contains("В доступе отказано: Account locked"));
        }
        c->Stop();
    }
}

// A frame error restarts the service from the event loop: a new connection.
TEST_F(NetClientMessages, FrameErrorsRestart) {
    // A broken frame given as raw bytes, since the server's normal Send() would build a
    // well-formed one.
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Lays out a number with its lowest byte first, as the length field has it.
    auto le32 = [](int32_t v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i) b[i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
        return b;
    };
    // The length counts the whole frame, itself included. In the third case 8 = 4 for the length +
    // 2 for the message number + 2 of data; in the last, 11 = 4 + 2 + 4 + 1. Both lengths
    // therefore match the bytes sent and the error lies inside the frame.
    const Case cases[] = {
        {"over the limit", le32(5000001) + QByteArray("\x07\x00", 2)},
        {"below the smallest frame", le32(6) + QByteArray("\x07\x00", 2)},
        {"read past the end", le32(8) + QByteArray("\x18\x00\x01\x02", 4)},  // server time with 2 of 8 bytes
        {"compressed length not positive", le32(11) + QByteArray("\xEF\x03", 2) + le32(0) + QByteArray("\x00", 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeQuoteServer s2;
        auto* c = MakeClient(s2.Port());
        ASSERT_TRUE(Connect(c, s2));
        s2.SendRaw(k.bytes);
        // Waits for a second connection and a second login on the same server, which shows a real
        // restart and not just a closed socket.
        ASSERT_TRUE(PumpUntil([&] { return s2.Connections == 2 && s2.Count(1) == 2; }));
        EXPECT_TRUE(c->Started());
        c->Stop();
    }
}

// The client must collect a frame over many reads, even when the length field itself arrives in
// parts.
TEST_F(NetClientMessages, FrameOneByteAtATime) {
    auto* c = ConnectedClient();
    const int eur = Sym("EUR")->ID;
    // The frame is built by a codec of the test and delivered byte by byte,
    // the length field included.
    std::unique_ptr<Tulpan> w = Tulpan::CreateInit({}, nullptr);
    w->PutCom(7);
    w->PutLong(eur);
    w->PutByte(1);
    w->PutDate(Now());
    w->PutSingle(1.5f);
    w->PutSingle(1.6f);
    w->PutLong(0);
    QByteArray frame(w->OutBuf.constData(), w->OutOfs);
    // Writes the total size over the first four bytes of the buffer, which belong to the length
    // field.
    for (int i = 0; i < 4; ++i) frame[i] = char((uint32_t(w->OutOfs) >> (8 * i)) & 0xFF);
    const int64_t before = c->inRecive;
    for (char b : frame) {
        srv.SendRaw(QByteArray(1, b));
        // Flushing and pumping after every byte lets the client read it alone; otherwise the
        // socket could join several bytes into one read and the test would prove little.
        ASSERT_TRUE(PumpUntil([&] { return srv.sock->bytesToWrite() == 0; }));
        PumpFor(2);
    }
    ASSERT_TRUE(PumpUntil([&] { return c->Posted.size() == 1; }));
    EXPECT_EQ(c->Posted[0].SymbolID, eur);
    EXPECT_FLOAT_EQ(c->Posted[0].Value2, 1.6f);
    // Every byte is counted once, the length field included.
    EXPECT_EQ(c->inRecive - before, frame.size());
    EXPECT_TRUE(c->Started());
}

// A refused address, then the watchdog's restart moves to the next host.
TEST_F(NetClientMessages, HostSwitchingInVirtualTime) {
    auto* c = MakeClient(srv.Port(), [](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("Host"), QStringLiteral("::1"));
        ini.WriteBool(sec, QStringLiteral("cntConnect"), true);
    });
    c->HostList = {QStringLiteral("::1"), QStringLiteral("127.0.0.1")};
    c->HostIndex = 1;
    c->Start();
    ASSERT_TRUE(PumpUntil([&] { return c->LastSocketError > 0; }));
    EXPECT_EQ(srv.Connections, 0);
    EXPECT_TRUE(c->Started());
    // Fourteen seconds must change nothing; the fifteenth, below, triggers the watchdog.
    for (int i = 0; i < 14; ++i) Clock().advance(1000);
    EXPECT_EQ(c->Host, QStringLiteral("::1"));
    Clock().advance(1000);  // the connection watchdog restarts: next host
    EXPECT_EQ(c->Host, QStringLiteral("127.0.0.1"));
    // Taking entry 1 of two moves the index past the end, so it wraps to 0.
    EXPECT_EQ(c->HostIndex, 0);
    // The switch is also saved in the ini file.
    EXPECT_EQ(MainIni().ReadString(c->Sini, QStringLiteral("Host"), QString()), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c->Caption, QStringLiteral("Net - 127.0.0.1 : %1").arg(srv.Port()));
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(1) == 1; }));
    srv.AcceptLogin();
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(5) == 1 && c->Connected(); }));
    // The server goes away: disconnected but still started, and the watchdog brings it back.
    srv.sock->abort();
    ASSERT_TRUE(PumpUntil([&] { return !c->Connected(); }));
    EXPECT_TRUE(c->Started());
    EXPECT_TRUE(c->Comment().startsWith(QStringLiteral("Связь с 127.0.0.1 разорвана.")));
    // Losing an established connection is followed by the same 15 s wait before the watchdog moves
    // on.
    for (int i = 0; i < 15; ++i) Clock().advance(1000);
    EXPECT_EQ(c->Host, QStringLiteral("::1"));  // the next candidate after the wrap
}

// A host name with "host" in it goes through a DNS lookup first.
TEST_F(NetClientMessages, NameIsLookedUpThenConnected) {
    auto* c = MakeClient(srv.Port(), [](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("Host"), QStringLiteral("localhost"));
    });
    c->Start();
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(1) == 1; }));
    srv.AcceptLogin();
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(5) == 1; }));
    // Checks only that the address is in the list, as a lookup of this name may return others as
    // well.
    EXPECT_TRUE(c->HostList.contains(QStringLiteral("127.0.0.1")));
}

// The whole chain with the quote-server simulator: login, data request and
// quotes for the symbols asked for.
TEST_F(NetClientMessages, QuotesFromTheSimulator) {
    QuoteSimOptions o;
    // Port 0 lets the system choose a free one; sim.Port() then tells the client which.
    o.port = 0;
    o.rate = 100;
    QuoteSimServer sim(o);
    QString error;
    ASSERT_TRUE(sim.Listen(&error)) << error.toStdString();
    auto* c = MakeClient(sim.Port());
    c->Start();
    ASSERT_TRUE(PumpUntil([&] { return c->ConnectedData && c->Connected(); }));
    // Each pass moves the virtual clock 100 ms and gives the sockets 10 ms of real time. The loop
    // ends at the first quote or after 2 s of virtual time.
    for (int i = 0; i < 20 && c->Posted.empty(); ++i) {
        Clock().advance(100);
        PumpFor(10);
    }
    ASSERT_FALSE(c->Posted.empty());
    std::set<int> ids;
    for (TSymbol* s : SymbolList) ids.insert(s->ID);
    for (const TQuote& q : c->Posted) {
        EXPECT_TRUE(ids.count(q.SymbolID)) << q.SymbolID;
        EXPECT_GT(q.Value1, 0);
    }
    // Every quote received was posted, so the client refused none from the simulator.
    EXPECT_EQ(c->inQuoteRecive, int64_t(c->Posted.size()));
    // The simulator is a local object, so the client is stopped before it is destroyed.
    c->Stop();
}

// ChangeHost() takes the host at HostIndex and moves the index on, wrapping at the end of the
// list.
TEST_F(NetClientMessages, ChangeHostWrapsAndRebuildsTheCaption) {
    auto* c = MakeClient(srv.Port());
    // The part of the caption before the bar is to be kept, and the rest replaced by the current
    // host and port.
    c->Caption = QStringLiteral("My feed | old - x : 1");
    c->HostList = {QStringLiteral("a"), QStringLiteral("b")};
    struct Step {
        int indexBefore;
        const char* host;
        int indexAfter;
    };
    // With two hosts, index 1 gives b and wraps to 0, and 0 gives a and moves to 1. The
    // out-of-range values 7 and -3 are treated as 0.
    for (const Step& s : {Step{1, "b", 0}, Step{0, "a", 1}, Step{7, "a", 1}, Step{-3, "a", 1}}) {
        c->HostIndex = s.indexBefore;
        c->ChangeHost();
        EXPECT_EQ(c->Host, QString::fromLatin1(s.host));
        EXPECT_EQ(c->HostIndex, s.indexAfter);
    }
    EXPECT_EQ(c->Caption, QStringLiteral("My feed - a : %1").arg(srv.Port()));
    // The rebuilt caption is saved as the service's name too.
    EXPECT_EQ(MainIni().ReadString(c->Sini, QStringLiteral("Name"), QString()), c->Caption);
}

// The three classes of socket errors.
TEST_F(NetClientMessages, ConnectionErrorClasses) {
    // Feeds pairs of error codes straight into ConnectionError(), with no connection made, and
    // checks which of three outcomes follows: ignored, host unreachable, or reported as an error.
    auto* c = MakeClient(srv.Port());
    c->HostList = {QStringLiteral("x1"), QStringLiteral("x2")};
    struct Case {
        int sys, sock;
        bool switchHost;
        bool unreachable;
        bool error;
    };
    // The outcome depends on both codes. A 10035 in either place is ignored, and 10061 as the
    // first code is enough for unreachable even though the second is 10013.
    const Case cases[] = {
        {10035, 10013, true, false, false}, {10013, 10035, true, false, false}, {10061, 10013, true, true, false},
        {10013, 10054, false, true, false}, {10013, -1, true, true, false},      {10013, 3, true, true, false},
        {10013, 10013, true, false, true},  {10048, 10049, true, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sys * 100000 + k.sock);
        // Every case starts from the same comment, host and index, so a switch from x1 to x2 can
        // only come from this call.
        c->SetComment(QString());
        c->Host = QStringLiteral("x1");
        c->HostIndex = 1;
        c->LastSocketError = k.sock;
        // An error may land in either list and neither is cleared between cases, so the check
        // below looks for growth.
        const auto errors = host_.Errors.size() + net_.Errors.size();
        c->ConnectionError(k.sys, k.switchHost, QStringLiteral("Net.Test"), QStringLiteral("srv"));
        // The code shown is the socket's last error, not the one passed in.
        EXPECT_EQ(c->Comment(), k.unreachable ? QStringLiteral("srv недоступен, код: %1").arg(k.sock) : QString());
        // The host changes only if it is unreachable and the caller allows a switch; the fourth
        // case is unreachable but stays on x1.
        EXPECT_EQ(c->Host, k.unreachable && k.switchHost ? QStringLiteral("x2") : QStringLiteral("x1"));
        EXPECT_EQ(host_.Errors.size() + net_.Errors.size() > errors, k.error);
    }
}

// A PC clock six days slow: quotes, day statistics, news and the server time
// are judged against the server's clock, so they all arrive, and the clock
// warning appears.
TEST_F(NetClientMessages, LocalClockSixDaysSlow) {
    auto* c = ConnectedClient();
    TSymbolBasic* eur = Sym("EUR");
    TSymbolBasic* gbp = Sym("GBP");
    const double server = Now() + 6.0;  // the local clock is six days behind
    // Must go first: the later frames are judged against this time, and by the local clock alone
    // they would lie six days in the future.
    srv.Send(24, [&](Tulpan& w) { w.PutDate(server); });
    srv.Send(7, [&](Tulpan& w) {
        w.PutLong(eur->ID);
        w.PutByte(1);
        w.PutDate(server + 2 * kSecond);
        w.PutSingle(1.1f);
        w.PutSingle(1.2f);
        w.PutLong(0);
    });
    srv.Send(21, [&](Tulpan& w) {
        w.PutWord(uint16_t(gbp->ID));
        w.PutDate(server - 60 * kSecond);
        w.PutSingle(1.3f);
        w.PutSingle(1.31f);
        w.PutSingle(1.25f);
        w.PutSingle(1.35f);
        w.PutSingle(1.2f);
        w.PutWord(0);
    });
    srv.Send(8, [&](Tulpan& w) {
        w.PutLong(1);
        w.PutDate(server - 10 * kSecond);
        w.PutStr(QStringLiteral("Forex"));
        w.PutStr(QStringLiteral("Title"));
        w.PutLong(0);
    });
    // News is the last frame sent, so its count shows that the earlier ones were handled.
    ASSERT_TRUE(PumpUntil([&] { return c->inNewsRecived == 1; }));
    EXPECT_NEAR(c->ServerDT1, server, 1e-9);
    EXPECT_EQ(c->BadValueCount, 0);
    ASSERT_EQ(c->Posted.size(), 1u);
    EXPECT_EQ(c->QuoteDropCount, 0);
    EXPECT_EQ(c->QuotePostCount, 1);  // accepted by the quote path too
    // An accepted quote also updates the symbol's day bid.
    EXPECT_FLOAT_EQ(eur->DayBid, 1.1f);
    EXPECT_FLOAT_EQ(gbp->DayBid, 1.3f);
    EXPECT_NEAR(MainIni().ReadFloat(c->Sini, QStringLiteral("NewsDT"), 0), GmtToLocal(server - 10 * kSecond), 1e-6);
    ASSERT_EQ(net_.Messages.size(), 1);
    EXPECT_TRUE(net_.Messages[0].startsWith(QStringLiteral("Возможно, локальное время неверно.")));
    // Six days are 6 × 24 = 144 hours.
    EXPECT_TRUE(net_.Messages[0].contains(QStringLiteral("144 час. 0 мин.")));
    // Still on its first connection.
    EXPECT_TRUE(c->Started());
    EXPECT_EQ(srv.Connections, 1);
}

// Values that are not taken are counted, logged with their reason at most
// once a minute per reason, and the count is shown in the service's window.
TEST_F(NetClientMessages, DroppedValuesAreCountedLoggedAndShown) {
    auto* c = ConnectedClient();
    QString shown;
    // Captures the one line of the service's window that shows the dropped count.
    c->View.TrafficLine = [&](int line, const QString& text) {
        if (line == 8) shown = text;
    };
    const int eur = Sym("EUR")->ID;
    // Sends a single frame with n quotes whose only fault is their time.
    auto bad = [&](int n) {
        srv.Send(7, [&](Tulpan& w) {
            for (int i = 0; i < n; ++i) {
                w.PutLong(eur);
                w.PutByte(1);
                w.PutDate(Now() + 30);  // a month ahead of both clocks
                w.PutSingle(1.1f);
                w.PutSingle(1.2f);
            }
            w.PutLong(0);
        });
    };
    bad(3);
    ASSERT_TRUE(PumpUntil([&] { return c->BadValueCount == 3; }));
    const QByteArray reason = "Причина: время котировки неправдоподобно";
    EXPECT_EQ(ServiceLog(c).count(reason), 1);
    // The entry is written at the first drop, so it says 1; the other two of the frame wait for
    // the next entry.
    EXPECT_TRUE(ServiceLog(c).contains("Отброшено значений от сервера: 1. " + reason));
    // Still within the minute since the first entry, so this drop is counted but not logged.
    Clock().advance(30000);
    bad(1);
    ASSERT_TRUE(PumpUntil([&] { return c->BadValueCount == 4; }));
    EXPECT_EQ(ServiceLog(c).count(reason), 1);
    // Now 61 s after the first entry, so the next drop is logged again.
    Clock().advance(31000);
    bad(1);
    ASSERT_TRUE(PumpUntil([&] { return c->BadValueCount == 5; }));
    EXPECT_EQ(ServiceLog(c).count(reason), 2);
    // The 4 are the drops since the last entry: two left from the first frame, one at 30 s and
    // this one. The total is 5.
    EXPECT_TRUE(ServiceLog(c).contains("Отброшено значений от сервера: 4. " + reason + ". Всего отброшено: 5"));
    EXPECT_TRUE(c->Posted.empty());
    // The window line is refreshed by a timer, so one more virtual second is needed before it
    // shows the count.
    Clock().advance(1000);
    EXPECT_EQ(shown, QStringLiteral("Отброшено значений: 5"));
}

// A code table sent in two frames: the second frame adds to the first.
TEST_F(NetClientMessages, CodeTableInTwoFrames) {
    // If the second frame replaced the table, code 5 would have lost its entry and its quote would
    // come out as symbol 0.
    auto* c = ConnectedClient();
    const int eur = Sym("EUR")->ID, gbp = Sym("GBP")->ID;
    srv.Send(15, [&](Tulpan& w) {
        w.PutWord(1);
        w.PutWord(5);
        w.PutWord(uint16_t(eur));
    });
    srv.Send(15, [&](Tulpan& w) {
        w.PutWord(1);
        w.PutWord(6);
        w.PutWord(uint16_t(gbp));
    });
    srv.Send(7, [&](Tulpan& w) {
        for (int code : {5, 6}) {
            w.PutLong(code);
            w.PutByte(1);
            w.PutDate(Now());
            w.PutSingle(1);
            w.PutSingle(2);
        }
        w.PutLong(0);
    });
    ASSERT_TRUE(PumpUntil([&] { return c->Posted.size() == 2; }));
    EXPECT_EQ(c->Posted[0].SymbolID, eur);
    EXPECT_EQ(c->Posted[1].SymbolID, gbp);
}

// Texts with CR LF: line breaks stay in the message window, one-line places
// get spaces instead; no words run together.
TEST_F(NetClientMessages, TextsWithCrLf) {
    auto* c = ConnectedClient();
    srv.Send(4, [](Tulpan& w) { w.PutStr(QStringLiteral("Server maintenance\r\nfrom 22:00\r\n")); });
    srv.Send(25, [](Tulpan& w) { w.PutStr(QStringLiteral("Christmas\r\nholiday")); });
    srv.Send(6, [](Tulpan& w) {
        w.PutLong(3);
        w.PutStr(QStringLiteral("Liquidity\r\nprovider"));
        w.PutLong(0);
    });
    // The source list is sent last, so two entries, the fixed one and the new one, mean all three
    // frames were handled.
    ASSERT_TRUE(PumpUntil([&] { return c->SList.size() == 2; }));
    ASSERT_EQ(net_.Messages.size(), 1);
    // Each CR LF becomes a single line feed, the closing one included.
    EXPECT_EQ(net_.Messages[0], QStringLiteral("Server maintenance\nfrom 22:00\n"));
    EXPECT_EQ(net_.Captions[0], c->Caption);
    EXPECT_EQ(c->Comment(), QStringLiteral("Christmas holiday"));
    EXPECT_EQ(c->SList[1].first, QStringLiteral("Liquidity provider"));
}

// The first host name does not resolve: the lookup failure moves to the
// fallback address, and the watchdog's restart connects there instead of
// moving on again.
TEST_F(NetClientMessages, UnresolvedFirstHostFallsBackToTheAddress) {
    // The .invalid ending is reserved and never resolves, so the lookup is sure to fail.
    const QString bad = QStringLiteral("host.rv-test.invalid");
    auto* c = MakeClient(srv.Port(), [&](TKVIniFile& ini, const QString& sec) {
        ini.WriteString(sec, QStringLiteral("Host"), bad);
        ini.WriteBool(sec, QStringLiteral("cntConnect"), true);
    });
    c->HostList = {bad, QStringLiteral("127.0.0.1")};
    c->HostIndex = 1;
    c->Start();
    // The lookup runs in real time, not on the virtual clock, hence the longer limit.
    ASSERT_TRUE(PumpUntil([&] { return c->Host == QStringLiteral("127.0.0.1"); }, 15000));
    EXPECT_TRUE(ServiceLog(c).contains("Запрос DNS: не найден"));
    // The failed lookup only changes the host; connecting is left to the watchdog.
    EXPECT_EQ(srv.Connections, 0);
    for (int i = 0; i < 15; ++i) Clock().advance(1000);  // the connection watchdog restarts
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(1) == 1; })) << c->Host.toStdString();
    // After the fallback a further switch would lead back to the unresolvable name, so the address
    // must still be in place.
    EXPECT_EQ(c->Host, QStringLiteral("127.0.0.1"));
    srv.AcceptLogin();
    ASSERT_TRUE(PumpUntil([&] { return srv.Count(5) == 1 && c->Connected(); }));
}

// Needs no fixture, since these are static functions that work without a client or server.
TEST(NetClientText, ServerTextsKeepTheirLineBreaks) {
    EXPECT_EQ(TSrNetClient::PlainServerText(QStringLiteral("a\r\nb\tc\x7f\u0085d<i>é")), QStringLiteral("a\nbcd<i>é"));
    // A lone CR also counts as a line break, and an empty line between texts is kept.
    EXPECT_EQ(TSrNetClient::PlainServerText(QStringLiteral("one\rtwo\nthree\r\n\r\nfour")), QStringLiteral("one\ntwo\nthree\n\nfour"));
    // A run of several breaks gives one space, not one per break.
    EXPECT_EQ(TSrNetClient::ServerLine(QStringLiteral("Market\r\nclosed\r\n\r\ntoday\x07")), QStringLiteral("Market closed today"));
    // Only line breaks turn into a space; the tab is simply removed, so b and c end up side by
    // side.
    EXPECT_EQ(TSrNetClient::ServerLine(QStringLiteral("a\r\nb\tc\x7f\u0085d<i>é")), QStringLiteral("a bcd<i>é"));
    EXPECT_EQ(TSrNetClient::SocketErrorCode(QAbstractSocket::ConnectionRefusedError), 10061);
    EXPECT_EQ(TSrNetClient::SocketErrorText(10061), QStringLiteral("Connection refused"));
}

}  // namespace
