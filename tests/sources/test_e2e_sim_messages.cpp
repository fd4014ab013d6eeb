// The network client receives every server message of the simulator, in
// compressed frames too: the account answer, symbol counters, the code table,
// day statistics, full and compact quotes named in its alias table, news,
// holidays and notices.

#include "test_e2e_sim_support.h"

namespace {

QuoteSimEvent Ev(const char* line) { return ParseQuoteSimEvent(QString::fromUtf8(line)); }

TEST_F(SimE2E, ServerMessagesReachTheClient) {
    QuoteSimOptions o;
    o.rate = 200;
    o.accountAnswer = true;  // the data request follows the account answer
    o.ping = 5;
    o.counters = true;
    o.ins = 77;
    o.ins1 = 78;
    o.codeTable = true;  // one frame
    o.form = QuoteSimForm::Mixed;
    o.streams = true;
    o.compress = true;  // every frame of 60 bytes and more comes compressed
    o.sources = {QStringLiteral("Interbank")};
    // On the holiday the quotes stop, so its text stays the service's comment.
    o.events = {Ev("after 1 news Metals|Gold firm|Line one|Line two"), Ev("after 2 pause 600"), Ev("after 2 holiday Christmas Day")};
    StartSim(o);
    auto* c = MakeClient(sim->Port());
    c->Start();
    ASSERT_TRUE(StepUntil([&] { return c->Posted.size() >= 50; }, 2000)) << c->Comment().toStdString();

    // Counters went to the symbol file.
    EXPECT_EQ(SymIni().ReadInteger(QStringLiteral("Symbol"), QStringLiteral("Ins"), 0), 77);
    EXPECT_EQ(SymIni().ReadInteger(QStringLiteral("Symbol"), QStringLiteral("Ins1"), 0), 78);
    // The code table was taken: every quote carries the id of the symbol
    // whose prices it has (a wrong table puts Brent prices on the euro).
    EXPECT_TRUE(c->SymbolDecode);
    // Day statistics of Brent, under its company name "BRNUSD".
    TSymbolBasic* brn = Sym("BRN");
    ASSERT_NE(brn, nullptr);
    EXPECT_GT(brn->DayBid, 65);
    EXPECT_LT(brn->DayBid, 100);
    EXPECT_GT(brn->DayAsk, brn->DayBid);
    EXPECT_LE(brn->DayL, brn->DayBid);
    EXPECT_GE(brn->DayH, brn->DayBid);

    ASSERT_TRUE(StepUntil([&] { return c->inNewsRecived >= 1 && c->BlockNDAlert; }, 3000));
    EXPECT_EQ(c->inNewsRecived, 1);
    EXPECT_TRUE(c->HaveNews);
    EXPECT_EQ(c->LastNewsGroup, QStringLiteral("Metals"));
    EXPECT_GT(MainIni().ReadFloat(c->Sini, QStringLiteral("NewsDT"), 0), EncodeDate(2026, 3, 4));
    EXPECT_EQ(c->Comment(), QStringLiteral("Christmas Day"));

    // Both quote forms, through the code table: full quotes carry the
    // source's name (type 5), compact ones the service's stream (type 1).
    int full = 0, compact = 0, brent = 0;
    for (const TQuote& q : c->Posted) {
        ASSERT_TRUE(Plausible(q)) << "id " << q.SymbolID << " bid " << q.Value1 << " ask " << q.Value2;
        if (q.QType == 5) {
            ++full;
            EXPECT_EQ(q.Stream(), QStringLiteral("Interbank"));
        } else {
            ++compact;
            EXPECT_EQ(q.QType, 1);
        }
        brent += q.SymbolID == brn->ID;
    }
    EXPECT_GT(full, 0);
    EXPECT_GT(compact, 0);
    EXPECT_GT(brent, 0);
    EXPECT_EQ(c->BadValueCount, 0);
    EXPECT_TRUE(c->Started());
    c->Stop();
}

// A refused login or account stops the client; the login's reason is shown.
TEST_F(SimE2E, RefusalStopsTheClient) {
    for (bool account : {false, true}) {
        SCOPED_TRACE(account);
        QuoteSimOptions o;
        o.accountAnswer = account;
        o.reject = QStringLiteral("Account expired");
        StartSim(o);
        auto* c = MakeClient(sim->Port());
        c->Start();
        ASSERT_TRUE(StepUntil([&] { return !c->Started(); }, 2000));
        // No data request went out: nothing was quoted.
        Step(500);
        EXPECT_TRUE(c->Posted.empty());
        EXPECT_EQ(sim->QuotesSent(), 0);
        // Only the login answer shows the reason in the message window.
        EXPECT_EQ(net_.Messages.filter(QStringLiteral("Account expired")).size(), account ? 0 : 1);
        net_.Messages.clear();
        ServiceList.Clear();
        sim.reset();
    }
}

// The same instruments whichever alias table the client names them in.
TEST_F(SimE2E, QuotesThroughEachAliasTable) {
    for (int table : {1, 2, 0}) {
        SCOPED_TRACE(table);
        QuoteSimOptions o;
        o.rate = 300;
        o.form = table == 2 ? QuoteSimForm::Compact : QuoteSimForm::Full;
        StartSim(o);
        auto* c = MakeClient(sim->Port());
        c->NeedSyn = table ? Syn(table) : nullptr;
        c->SynonymID = table;
        c->Start();
        ASSERT_TRUE(StepUntil([&] { return c->Posted.size() >= 200; }, 3000));
        std::set<int> ids;
        for (const TQuote& q : c->Posted) {
            ASSERT_TRUE(Plausible(q)) << "id " << q.SymbolID << " bid " << q.Value1;
            ids.insert(q.SymbolID);
        }
        EXPECT_GT(ids.size(), 20u);  // all 56 symbols are requested
        c->Stop();
        ServiceList.Clear();
        sim.reset();
    }
}

// The client's source choice (ServiceW) is honoured: only that source's
// quotes arrive, named with it; 0 takes every source.
TEST_F(SimE2E, SubscribedSourceOnly) {
    struct Case {
        int serviceW;
        std::set<QString> streams;
    };
    for (const Case& k : {Case{2, {QStringLiteral("ECN")}}, Case{0, {QStringLiteral("Interbank"), QStringLiteral("ECN")}}}) {
        SCOPED_TRACE(k.serviceW);
        QuoteSimOptions o;
        o.rate = 300;
        o.streams = true;
        o.sources = {QStringLiteral("Interbank"), QStringLiteral("ECN")};
        StartSim(o);
        auto* c = MakeClient(sim->Port(), [&](TKVIniFile& ini, const QString& sec) {
            ini.WriteInteger(sec, QStringLiteral("ServiceW"), k.serviceW);
        });
        c->Start();
        ASSERT_TRUE(StepUntil([&] { return c->Posted.size() >= 200; }, 3000));
        // The server's list reached the client.
        ASSERT_EQ(c->SList.size(), 3);
        EXPECT_EQ(c->SList[2].first, QStringLiteral("ECN"));
        std::set<QString> streams;
        for (const TQuote& q : c->Posted) {
            ASSERT_TRUE(Plausible(q));
            streams.insert(q.Stream());
        }
        EXPECT_EQ(streams, k.streams);
        c->Stop();
        ServiceList.Clear();
        sim.reset();
    }
}

// A code table that comes in two frames keeps the codes of the first.
TEST_F(SimE2E, CodeTableInTwoFrames) {
    QuoteSimOptions o;
    o.rate = 300;
    o.codeTable = true;
    o.codeTableParts = 2;
    StartSim(o);
    auto* c = MakeClient(sim->Port());
    c->Start();
    ASSERT_TRUE(StepUntil([&] { return c->Posted.size() >= 300; }, 3000));
    std::set<int> ids;
    for (const TQuote& q : c->Posted) {
        ASSERT_NE(q.SymbolID, 0);
        ASSERT_TRUE(Plausible(q)) << "id " << q.SymbolID << " bid " << q.Value1;
        ids.insert(q.SymbolID);
    }
    EXPECT_GT(ids.size(), 40u);
    c->Stop();
}

// A notice with line breaks is shown with them.
TEST_F(SimE2E, NoticeKeepsLineBreaks) {
    QuoteSimOptions o;
    o.events = {Ev("after 1 notice Trading hours change:\\nFriday closes at 21:00")};
    StartSim(o);
    auto* c = MakeClient(sim->Port());
    c->Start();
    ASSERT_TRUE(StepUntil([&] { return !net_.Messages.filter(QStringLiteral("Friday")).isEmpty(); }, 3000));
    const QString text = net_.Messages.filter(QStringLiteral("Friday")).first();
    EXPECT_TRUE(text.contains(QStringLiteral("change:\r\nFriday")) || text.contains(QStringLiteral("change:\nFriday")))
        << text.toStdString();
    c->Stop();
}

}  // namespace
