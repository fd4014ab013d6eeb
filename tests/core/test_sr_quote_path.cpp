// The quote path: posting, alias rewriting, queues, relays, reserves, day
// statistics, minute bars and the safety rules around them. Virtual time.

#include "test_sr_support.h"

#include <cmath>
#include <functional>
#include <memory>
#include <limits>

namespace {

class QuotePathTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        src = Make<TestSource>(QStringLiteral("Source"));
        src->NeedSyn = Syn(1);  // posts by the company's names
        src->StreamName = QStringLiteral("SRC");
    }
    TestSource* src = nullptr;
};

TEST_F(QuotePathTest, EndToEndWithAliasesAndRelay) {
    auto* plain = Make<TestClient>(QStringLiteral("Plain"));  // no alias table: the symbols' own names
    auto* signal = Make<TestClient>(QStringLiteral("Signal"));
    signal->NeedSyn = Syn(2);
    auto* relay = Make<TestClient>(QStringLiteral("Relay"));
    relay->Relay = true;
    auto* behind = Make<TestClient>(QStringLiteral("Behind relay"));
    behind->NeedSyn = Syn(1);
    auto* stopped = Make<TestClient>(QStringLiteral("Stopped"));
    for (TService* c : {(TService*)plain, (TService*)signal, (TService*)relay, (TService*)stopped})
        ASSERT_TRUE(TService::LinkQuoteClient(src, c));
    ASSERT_TRUE(TService::LinkQuoteClient(relay, behind));
    for (TService* s : {(TService*)src, (TService*)plain, (TService*)signal, (TService*)relay, (TService*)behind}) s->Start();

    TSymbolBasic* gbp = Sym("GBP");
    ASSERT_NE(gbp, nullptr);
    src->Post(QStringLiteral("gbpusd"), 1.25f, 1.2505f, Now());
    // Copies wait in the queues until the clients' queue timers run.
    EXPECT_EQ(plain->QueueCount(), 1);
    EXPECT_EQ(stopped->QueueCount(), 0);
    EXPECT_TRUE(plain->Received.empty());
    Clock().advance(10);
    ASSERT_EQ(plain->Received.size(), 1u);
    EXPECT_TRUE(behind->Received.empty());  // one queue further
    Clock().advance(10);
    EXPECT_EQ(plain->Received[0].Name, QStringLiteral("GBP"));
    EXPECT_EQ(plain->Received[0].SymbolID, gbp->ID);
    EXPECT_FLOAT_EQ(plain->Received[0].Bid, 1.25f);
    ASSERT_EQ(signal->Received.size(), 1u);
    EXPECT_EQ(signal->Received[0].Name, QStringLiteral("GBP A0-FX"));
    ASSERT_EQ(behind->Received.size(), 1u);
    EXPECT_EQ(behind->Received[0].Name, QStringLiteral("GBPUSD"));
    EXPECT_EQ(behind->Received[0].Service, src->ID);
    EXPECT_EQ(behind->Received[0].Hops, 1);
    EXPECT_TRUE(stopped->Received.empty());
    EXPECT_EQ(src->QuotePostCount, 1);
    EXPECT_EQ(relay->QuotePostCount, 1);
    EXPECT_TRUE(src->FQuote());

    // Day statistics count the source's quote once: the relayed copy does not
    // move the previous bid.
    src->Post(QStringLiteral("GBPUSD"), 1.26f, 1.2605f, Now());
    Clock().advance(20);
    EXPECT_FLOAT_EQ(gbp->DayBid, 1.26f);
    EXPECT_FLOAT_EQ(gbp->DayLastBid, 1.25f);
    EXPECT_EQ(gbp->DaySource, QStringLiteral("Source"));
    EXPECT_EQ(gbp->DayStream, QStringLiteral("SRC"));
    EXPECT_EQ(host_.DayQuoteNotes, 2);

    // An idle client's queue timer is off.
    EXPECT_EQ(plain->QueueCount(), 0);
    EXPECT_FALSE(plain->qTimer->isActive());
    EXPECT_FALSE(behind->qTimer->isActive());
}

TEST_F(QuotePathTest, QuotesThatGoNowhere) {
    auto* c = Make<TestClient>(QStringLiteral("Client"));
    TService::LinkQuoteClient(src, c);
    c->Start();
    // The source is stopped: nothing is posted.
    src->Post(QStringLiteral("GBPUSD"), 1.2f, 1.3f, Now());
    src->Start();
    TQuote none;
    src->QuoteCreate(none);  // neither id nor name
    src->QuotePost(none);
    src->Post(QStringLiteral("NOSUCH"), 1.2f, 1.3f, Now());
    TSymbolBasic* eur = Sym("EUR");
    eur->Deleted = true;
    src->Post(QStringLiteral("EURUSD"), 1.2f, 1.3f, Now());
    Clock().advance(10);
    EXPECT_TRUE(c->Received.empty());
    EXPECT_EQ(src->QuotePostCount, 0);
}

TEST_F(QuotePathTest, ImplausibleQuotesAreDroppedAndCounted) {
    auto* c = Make<TestClient>(QStringLiteral("Client"));
    TService::LinkQuoteClient(src, c);
    src->Start();
    c->Start();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float bid, ask;
        double dt;
    } cases[] = {
        {nan, 1.3f, Now()},
        {1.2f, inf, Now()},
        {1.2f, 1.3f, EncodeDate(1989, 12, 31)},
        {1.2f, 1.3f, 0},
        {1.2f, 1.3f, Now() + 2.01},
    };
    for (const Case& k : cases) src->Post(QStringLiteral("GBPUSD"), k.bid, k.ask, k.dt);
    src->Post(QStringLiteral("GBPUSD"), 1.2f, 1.3f, Now() + 1.9);  // a clock a little ahead is fine
    src->Post(QStringLiteral("GBPUSD"), 1.2f, 1.3f, EncodeDate(1990, 1, 2));
    Clock().advance(10);
    EXPECT_EQ(src->QuoteDropCount, 5);
    EXPECT_EQ(c->Received.size(), 2u);

    // The log names the reason and the symbol, at the first drop and then at
    // most once a minute with the running count.
    const QString log = Path(QStringLiteral("Log/") + src->LogFileName);
    auto count = [&](const char* text) { return ReadFileBytes(log).count(QByteArray(text)); };
    EXPECT_EQ(count("Отброшено неправдоподобных котировок"), 1);
    EXPECT_EQ(count("Отброшено неправдоподобных котировок: 1 (последняя: GBPUSD, цена не является числом)"), 1);
    Clock().advance(59000);
    src->Post(QStringLiteral("GBPUSD"), 1.2f, 1.3f, Now() + 3);
    EXPECT_EQ(count("Отброшено неправдоподобных котировок"), 1);
    Clock().advance(1000);
    src->Post(QStringLiteral("EURUSD"), 1.2f, 1.3f, EncodeDate(1989, 1, 1));
    EXPECT_EQ(count("Отброшено неправдоподобных котировок: 7 (последняя: EURUSD, время котировки раньше 1990 года)"), 1);
}

TEST_F(QuotePathTest, SkipFirstDropsTheFirstQuoteOfEachSymbol) {
    auto* c = Make<TestClient>(QStringLiteral("Client"));
    TService::LinkQuoteClient(src, c);
    src->SkipFirst = true;
    src->Start();
    c->Start();
    src->Post(QStringLiteral("GBPUSD"), 1.0f, 1.1f, Now());
    src->Post(QStringLiteral("EURUSD"), 1.0f, 1.1f, Now());
    src->Post(QStringLiteral("GBPUSD"), 2.0f, 2.1f, Now());
    Clock().advance(10);
    ASSERT_EQ(c->Received.size(), 1u);
    EXPECT_FLOAT_EQ(c->Received[0].Bid, 2.0f);
}

TEST_F(QuotePathTest, ClientWithoutAliasGetsEmptyNameAndTheId) {
    auto* c = Make<TestClient>(QStringLiteral("Client"));
    c->NeedSyn = Syn(2);
    TService::LinkQuoteClient(src, c);
    TSymbolBasic* gbp = Sym("GBP");
    Syn(2)->RemoveLinks(gbp);
    src->Start();
    c->Start();
    src->Post(QStringLiteral("GBPUSD"), 1.0f, 1.1f, Now());
    Clock().advance(10);
    ASSERT_EQ(c->Received.size(), 1u);
    EXPECT_EQ(c->Received[0].Name, QString());
    EXPECT_EQ(c->Received[0].SymbolID, gbp->ID);
}

TEST_F(QuotePathTest, NameLookupsFollowChangesOfTheAliasTable) {
    auto* c = Make<TestClient>(QStringLiteral("Client"));
    TService::LinkQuoteClient(src, c);
    src->Start();
    c->Start();
    const QString name = QStringLiteral("MYPAIR");  // the same text posted again and again
    TSymbolBasic* gbp = Sym("GBP");
    TSymbolBasic* eur = Sym("EUR");
    src->Post(name, 1.0f, 1.1f, Now());  // unknown yet
    Syn(1)->AddLink(gbp, name);
    src->Post(name, 1.0f, 1.1f, Now());
    Syn(1)->RemoveLinks(gbp);
    Syn(1)->AddLink(eur, name);
    src->Post(name, 1.0f, 1.1f, Now());
    Clock().advance(10);
    ASSERT_EQ(c->Received.size(), 2u);
    EXPECT_EQ(c->Received[0].SymbolID, gbp->ID);
    EXPECT_EQ(c->Received[1].SymbolID, eur->ID);
}

TEST_F(QuotePathTest, AcceptedQuotesAreLoggedAtFirstAndEvery500th) {
    src->Start();
    const QString log = Path(QStringLiteral("Log/") + src->LogFileName);
    auto count = [&](const char* text) { return ReadFileBytes(log).count(QByteArray(text)); };
    for (int i = 1; i <= 1000; ++i) {
        src->Post(QStringLiteral("GBPUSD"), 1.0f, 1.1f, Now());
        if (i == 1) {
            EXPECT_EQ(count("Поступила первая котировка"), 1);
        }
        if (i == 499) {
            EXPECT_EQ(count("Поступило котировок после запуска сервиса"), 0);
        }
    }
    EXPECT_EQ(count("Поступило котировок после запуска сервиса: 500"), 1);
    EXPECT_EQ(count("Поступило котировок после запуска сервиса: 1000"), 1);
}

TEST_F(QuotePathTest, LinkingIsIdempotentAndRefusesCycles) {
    auto* a = Make<TestClient>(QStringLiteral("A"));
    auto* b = Make<TestClient>(QStringLiteral("B"));
    EXPECT_TRUE(TService::LinkQuoteClient(src, a));
    EXPECT_TRUE(TService::LinkQuoteClient(src, a));
    EXPECT_EQ(src->qClientList.size(), 1u);
    EXPECT_TRUE(TService::LinkQuoteClient(a, b));
    EXPECT_FALSE(TService::LinkQuoteClient(b, src));  // src -> a -> b -> src
    EXPECT_FALSE(TService::LinkQuoteClient(a, a));
    EXPECT_TRUE(b->qClientList.empty());
    EXPECT_TRUE(a->qClientList.size() == 1);
}

TEST_F(QuotePathTest, QuotesPastSixteenHopsAreDropped) {
    // Two relays that pass quotes to each other through the reserve lists,
    // which are not checked for cycles: the hop count ends the loop.
    auto* a = Make<TestClient>(QStringLiteral("A"));
    auto* b = Make<TestClient>(QStringLiteral("B"));
    a->Relay = b->Relay = true;
    TService::LinkQuoteClient(src, a);
    a->RClientList.push_back(b);
    b->RClientList.push_back(a);
    for (TService* s : {(TService*)src, (TService*)a, (TService*)b}) s->Start();
    src->Post(QStringLiteral("GBPUSD"), 1.0f, 1.1f, Now());
    Clock().advance(200);
    EXPECT_EQ(a->Received.size() + b->Received.size(), 17u);  // hops 0 .. 16
    EXPECT_EQ(a->QuoteHopDropCount + b->QuoteHopDropCount, 1);
    EXPECT_EQ(a->QueueCount() + b->QueueCount(), 0);
}

TEST_F(QuotePathTest, DayStatisticsRollOnlyForward) {
    src->Start();
    TSymbolBasic* gbp = Sym("GBP");
    const double today = EncodeDateTime(2026, 3, 4, 10, 0, 0);
    src->Post(QStringLiteral("GBPUSD"), 1.30f, 1.31f, today - 1);  // yesterday
    EXPECT_FLOAT_EQ(gbp->DayO, 1.30f);
    src->Post(QStringLiteral("GBPUSD"), 1.20f, 1.21f, today);  // a new day resets
    EXPECT_FLOAT_EQ(gbp->DayO, 1.20f);
    EXPECT_FLOAT_EQ(gbp->DayH, 1.20f);
    src->Post(QStringLiteral("GBPUSD"), 1.25f, 1.26f, today + 0.01);
    src->Post(QStringLiteral("GBPUSD"), 1.10f, 1.11f, today + 0.02);
    EXPECT_FLOAT_EQ(gbp->DayH, 1.25f);
    EXPECT_FLOAT_EQ(gbp->DayL, 1.10f);
    // A stale quote of yesterday leaves today's open, high and low alone.
    src->Post(QStringLiteral("GBPUSD"), 2.00f, 2.01f, today - 1);
    EXPECT_FLOAT_EQ(gbp->DayO, 1.20f);
    EXPECT_FLOAT_EQ(gbp->DayH, 1.25f);
    EXPECT_FLOAT_EQ(gbp->DayL, 1.10f);
    EXPECT_DOUBLE_EQ(gbp->DayDT1, DayNumber(GmtToGmt1(today)));
    // ... and the last values too.
    EXPECT_FLOAT_EQ(gbp->DayBid, 1.10f);
    EXPECT_NEAR(gbp->DayDT, GmtToLocal(today + 0.02), 1e-9);
}

// A late quote from a second source (its clock behind, or a relayed copy)
// takes part in today's high and low but does not move the last values back.
TEST_F(QuotePathTest, ALateQuoteFromASecondSourceLeavesTheLastValues) {
    auto* late = Make<TestSource>(QStringLiteral("Late source"));
    late->NeedSyn = Syn(1);
    late->StreamName = QStringLiteral("LATE");
    auto* c = Make<TestClient>(QStringLiteral("Client"));
    TService::LinkQuoteClient(late, c);
    src->Start();
    late->Start();
    c->Start();
    TSymbolBasic* gbp = Sym("GBP");
    const double t = EncodeDateTime(2026, 3, 4, 9, 0, 0);
    src->Post(QStringLiteral("GBPUSD"), 1.20f, 1.21f, t);
    src->Post(QStringLiteral("GBPUSD"), 1.22f, 1.23f, t + 0.001);
    late->Post(QStringLiteral("GBPUSD"), 1.40f, 1.41f, t + 0.0005);  // stamped before the last quote
    EXPECT_FLOAT_EQ(gbp->DayBid, 1.22f);
    EXPECT_FLOAT_EQ(gbp->DayAsk, 1.23f);
    EXPECT_FLOAT_EQ(gbp->DayLastBid, 1.20f);
    EXPECT_FLOAT_EQ(gbp->DayLastAsk, 1.21f);
    EXPECT_NEAR(gbp->DayDT, GmtToLocal(t + 0.001), 1e-9);
    EXPECT_EQ(gbp->DaySource, QStringLiteral("Source"));
    EXPECT_EQ(gbp->DayStream, QStringLiteral("SRC"));
    EXPECT_FLOAT_EQ(gbp->DayO, 1.20f);
    EXPECT_FLOAT_EQ(gbp->DayH, 1.40f);
    // The late quote still reaches the clients (the database files it in its minute).
    Clock().advance(10);
    ASSERT_EQ(c->Received.size(), 1u);
    EXPECT_FLOAT_EQ(c->Received[0].Bid, 1.40f);
    // A quote of the same moment as the last one, or later, moves them on.
    late->Post(QStringLiteral("GBPUSD"), 1.25f, 1.26f, t + 0.001);
    EXPECT_FLOAT_EQ(gbp->DayBid, 1.25f);
    EXPECT_EQ(gbp->DaySource, QStringLiteral("Late source"));
    EXPECT_FLOAT_EQ(gbp->DayLastBid, 1.22f);
}

// A symbol deleted while the program runs gives its name and alias to a new
// symbol that takes them: the successor gets the quotes at once.
TEST_F(QuotePathTest, ADeletedSymbolDoesNotShadowItsSuccessor) {
    auto* plain = Make<TestSource>(QStringLiteral("Plain source"));  // matches by the symbols' own names
    auto* c = Make<TestClient>(QStringLiteral("Client"));
    TService::LinkQuoteClient(src, c);
    TService::LinkQuoteClient(plain, c);
    src->Start();
    plain->Start();
    c->Start();
    auto add = [](int id, const char* name, const char* alias) {
        auto sym = std::make_unique<TSymbol>();
        sym->ID = id;
        sym->Name = QString::fromLatin1(name);
        sym->UpperName = sym->Name.toUpper();
        TSymbolBasic* raw = sym.get();
        SymbolList.Append(std::move(sym));
        SymbolByID.Put(id, raw);
        Syn(1)->AddLink(raw, QString::fromLatin1(alias));
        return raw;
    };
    TSymbolBasic* old = add(901, "OLDX", "OLDXUSD");
    src->Post(QStringLiteral("OLDXUSD"), 1.0f, 1.1f, Now());
    plain->Post(QStringLiteral("OLDX"), 1.0f, 1.1f, Now());

    struct Step {
        const char* how;
        std::function<void(TSymbolBasic*)> del;
    };
    const Step steps[] = {
        {"through SetSymbolDeleted", [](TSymbolBasic* s) { SetSymbolDeleted(s, true); }},
        {"by the flag alone", [](TSymbolBasic* s) { s->Deleted = true; }},
    };
    int id = 902;
    for (const Step& k : steps) {
        SCOPED_TRACE(k.how);
        const float oldBid = old->DayBid;
        k.del(old);
        src->Post(QStringLiteral("OLDXUSD"), 2.0f, 2.1f, Now());  // nobody has it now: dropped
        TSymbolBasic* successor = add(id++, "OLDX", "OLDXUSD");
        src->Post(QStringLiteral("OLDXUSD"), 3.0f, 3.1f, Now());
        plain->Post(QStringLiteral("OLDX"), 4.0f, 4.1f, Now());
        Clock().advance(10);
        ASSERT_EQ(c->Received.size(), 4u);
        EXPECT_EQ(c->Received[2].SymbolID, successor->ID);
        EXPECT_FLOAT_EQ(c->Received[2].Bid, 3.0f);
        EXPECT_EQ(c->Received[3].SymbolID, successor->ID);
        EXPECT_FLOAT_EQ(successor->DayBid, 4.0f);
        EXPECT_FLOAT_EQ(old->DayBid, oldBid);
        c->Received.erase(c->Received.begin() + 2, c->Received.end());
        // The successor is deleted in its turn for the next round; the first
        // symbol comes back as the one to delete.
        SetSymbolDeleted(successor, true);
        SetSymbolDeleted(old, false);
        src->Post(QStringLiteral("OLDXUSD"), 5.0f, 5.1f, Now());
        Clock().advance(10);
        ASSERT_EQ(c->Received.size(), 3u);
        EXPECT_EQ(c->Received[2].SymbolID, old->ID);
        c->Received.pop_back();
    }
}

TEST_F(QuotePathTest, DestroyingAServiceLeavesNothingDangling) {
    auto* a = Make<TestClient>(QStringLiteral("A"));
    auto* doomed = Make<TestClient>(QStringLiteral("Doomed"));
    TService::LinkQuoteClient(src, a);
    TService::LinkQuoteClient(src, doomed);
    TService::LinkNewsClient(src, doomed);
    a->RClientList.push_back(doomed);
    src->Start();
    a->Start();
    doomed->Start();
    src->Post(QStringLiteral("GBPUSD"), 1.0f, 1.1f, Now());
    DestroyService(doomed);
    EXPECT_EQ(src->qClientList.size(), 1u);
    EXPECT_TRUE(src->nClientList.empty());
    EXPECT_TRUE(a->RClientList.empty());
    EXPECT_EQ(ServiceList.Count(), 2);
    src->Post(QStringLiteral("GBPUSD"), 1.0f, 1.1f, Now());
    Clock().advance(10);
    EXPECT_EQ(a->Received.size(), 2u);
}

TEST_F(QuotePathTest, DrainingSurvivesAServiceThatStopsOrDestroysItself) {
    struct Case {
        const char* name;
        bool destroy;
    } cases[] = {{"stops", false}, {"destroys", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto* c = Make<TestClient>(QString::fromLatin1(k.name));
        auto* other = Make<TestClient>(QStringLiteral("Other"));
        TService::LinkQuoteClient(src, c);
        TService::LinkQuoteClient(src, other);
        c->Start();
        other->Start();
        src->Start();
        int seen = 0;
        const bool destroy = k.destroy;
        c->OnQuote = [&seen, destroy](TestClient* self) {
            if (++seen == 2) {
                if (destroy) DestroyService(self);
                else self->Stop();
            }
        };
        for (int i = 0; i < 5; ++i) src->Post(QStringLiteral("GBPUSD"), 1.0f + i, 1.1f + i, Now());
        Clock().advance(50);
        EXPECT_EQ(seen, 2);
        EXPECT_EQ(other->Received.size(), 5u);
        if (!destroy) {
            EXPECT_EQ(c->QueueCount(), 0);
            EXPECT_FALSE(c->qTimer->isActive());
            DestroyService(c);
        }
        DestroyService(other);
        src->qClientList.clear();
    }
}

// ---- Minute bars ----

class MakeBarTest : public QuotePathTest {
protected:
    void SetUp() override {
        QuotePathTest::SetUp();
        store = Make<TestBarStore>(QStringLiteral("History Database"));
        HistoryDatabaseService = store;
        store->Start();
        builder = Make<TestClient>(QStringLiteral("Bars"));
        gbp = Sym("GBP");
    }
    void Bar(int h, int m, int s, int ms, float bid) {
        TQuote q(EncodeDateTime(2026, 3, 4, h, m, s, ms));
        q.SymbolID = gbp->ID;
        q.Value1 = bid;
        builder->MakeBar(q);
    }
    static double T(int h, int m) { return GmtToGmt1(EncodeDateTime(2026, 3, 4, h, m, 0)); }
    TestBarStore* store = nullptr;
    TestClient* builder = nullptr;
    TSymbolBasic* gbp = nullptr;
};

TEST_F(MakeBarTest, AMinuteBarIsStoredWhenTheNextMinuteBegins) {
    Bar(10, 15, 10, 0, 1.10f);
    Bar(10, 15, 50, 0, 1.12f);
    EXPECT_TRUE(store->Bars.empty());
    Bar(10, 16, 5, 0, 1.30f);
    ASSERT_EQ(store->Bars.size(), 1u);
    const auto& b = store->Bars[0];
    EXPECT_EQ(b.SymbolID, gbp->ID);
    EXPECT_NEAR(b.Time, T(10, 16), 1e-9);  // stamped with the end of its minute, in the reference zone
    EXPECT_FLOAT_EQ(b.O, 1.10f);
    EXPECT_FLOAT_EQ(b.H, 1.12f);
    EXPECT_FLOAT_EQ(b.L, 1.10f);
    EXPECT_FLOAT_EQ(b.C, 1.12f);
}

TEST_F(MakeBarTest, MinuteEnds) {
    // 10:15:00.000 belongs to the bar stamped 10:15; one millisecond later
    // opens the bar stamped 10:16.
    Bar(10, 14, 30, 0, 1.0f);
    Bar(10, 15, 0, 0, 2.0f);
    EXPECT_TRUE(store->Bars.empty());
    Bar(10, 15, 0, 1, 3.0f);
    ASSERT_EQ(store->Bars.size(), 1u);
    EXPECT_NEAR(store->Bars[0].Time, T(10, 15), 1e-9);
    EXPECT_FLOAT_EQ(store->Bars[0].C, 2.0f);
    Bar(10, 16, 0, 0, 4.0f);
    EXPECT_EQ(store->Bars.size(), 1u);
    Bar(10, 16, 0, 1, 5.0f);
    ASSERT_EQ(store->Bars.size(), 2u);
    EXPECT_NEAR(store->Bars[1].Time, T(10, 16), 1e-9);
    EXPECT_FLOAT_EQ(store->Bars[1].O, 3.0f);
    EXPECT_FLOAT_EQ(store->Bars[1].C, 4.0f);
}

TEST_F(MakeBarTest, LateQuotesMergeIntoTheStoredMinute) {
    Bar(10, 15, 10, 0, 1.00f);  // bar 10:16
    Bar(10, 15, 40, 0, 1.01f);
    Bar(10, 16, 5, 0, 1.10f);  // bar 10:17 starts; 10:16 stored
    ASSERT_EQ(store->Bars.size(), 1u);
    Bar(10, 15, 50, 0, 1.30f);  // late, for the stored minute
    ASSERT_EQ(store->Bars.size(), 2u);
    const auto& merged = store->Bars[1];
    EXPECT_NEAR(merged.Time, T(10, 16), 1e-9);
    EXPECT_FLOAT_EQ(merged.O, 1.00f);
    EXPECT_FLOAT_EQ(merged.H, 1.30f);
    EXPECT_FLOAT_EQ(merged.L, 1.00f);
    EXPECT_FLOAT_EQ(merged.C, 1.30f);
    Bar(10, 15, 20, 0, 0.90f);  // late and earlier than the stored close: widens only
    ASSERT_EQ(store->Bars.size(), 3u);
    EXPECT_FLOAT_EQ(store->Bars[2].L, 0.90f);
    EXPECT_FLOAT_EQ(store->Bars[2].C, 1.30f);
    Bar(10, 13, 0, 0, 5.00f);  // older than anything cached: left alone
    EXPECT_EQ(store->Bars.size(), 3u);
    // The bar under construction was never restarted by the late quotes.
    Bar(10, 17, 10, 0, 1.20f);
    ASSERT_EQ(store->Bars.size(), 4u);
    EXPECT_NEAR(store->Bars[3].Time, T(10, 17), 1e-9);
    EXPECT_FLOAT_EQ(store->Bars[3].O, 1.10f);
    EXPECT_FLOAT_EQ(store->Bars[3].H, 1.10f);
    EXPECT_FLOAT_EQ(store->Bars[3].C, 1.10f);
}

TEST_F(MakeBarTest, AfterTheDatabaseStoredTheMinuteOlderQuotesLeaveItAlone) {
    // The database stores a finished minute on its own timer and leaves no
    // bar under construction; a replayed older quote must not start a
    // partial bar that would later overwrite a stored minute.
    Bar(10, 15, 10, 0, 1.00f);
    Bar(10, 16, 5, 0, 1.10f);  // 10:16 stored by the next minute
    Bar(10, 16, 30, 0, 1.20f);
    ASSERT_EQ(store->Bars.size(), 1u);
    auto* r = static_cast<RMinuteBar*>(builder->Cache.Get(gbp->ID));
    ASSERT_NE(r, nullptr);
    // What the database's timer does when 10:17 has ended.
    r->KeepAsStored();
    r->BarTime = 0;
    Bar(10, 15, 20, 0, 5.00f);  // older than the stored minute: left alone
    EXPECT_EQ(store->Bars.size(), 1u);
    Bar(10, 16, 40, 0, 1.25f);  // the stored minute: merged and stored again
    ASSERT_EQ(store->Bars.size(), 2u);
    EXPECT_NEAR(store->Bars[1].Time, T(10, 17), 1e-9);
    EXPECT_FLOAT_EQ(store->Bars[1].O, 1.10f);
    EXPECT_FLOAT_EQ(store->Bars[1].C, 1.25f);
    Bar(10, 17, 5, 0, 1.30f);  // a new minute starts a new bar
    Bar(10, 18, 5, 0, 1.40f);
    ASSERT_EQ(store->Bars.size(), 3u);
    EXPECT_NEAR(store->Bars[2].Time, T(10, 18), 1e-9);
    EXPECT_FLOAT_EQ(store->Bars[2].O, 1.30f);
}

TEST_F(MakeBarTest, NothingIsStoredWhileTheDatabaseIsStopped) {
    store->Stop();
    Bar(10, 15, 10, 0, 1.0f);
    Bar(10, 16, 10, 0, 1.1f);
    Bar(10, 15, 20, 0, 1.2f);
    EXPECT_TRUE(store->Bars.empty());
}

}  // namespace
