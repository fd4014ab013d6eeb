// The watchdog, restarts and reserve services, in virtual time.

#include "test_sr_support.h"

namespace {

// Runs the connection and data checks of the services on a virtual clock, so that every limit is
// reached at an exact second without waiting. A case creates sources, sets their limits, starts
// them and moves the clock. It then reads the start and stop counters, the alerts gathered by the
// recording host, and the reserve state kept in RStart, RStartID and RClientList. A quote posted
// by a source counts as its own data and takes effect inside the call, while a client receives it
// after the clock has moved on.
class WatchdogTest : public ServiceTest {
protected:
    // The source is returned stopped, so a case can still change its limits or name a reserve
    // before the first check. With both flags false nothing is watched, which is what a plain
    // reserve needs.
    TestSource* Source(const QString& name, bool connect, bool data) {
        auto* s = Make<TestSource>(name);
        s->NeedSyn = Syn(1);
        s->MustConnect = connect;
        s->MustData = data;
        return s;
    }
    // Moves in steps of one second instead of one long jump, so the checks see each second pass as
    // they would in a real run.
    void Seconds(int n) {
        for (int i = 0; i < n; ++i) Clock().advance(1000);
    }
};

// With the default limit of 15 s the comment stays empty up to second 9, counts down from second
// 10, and the restart comes at second 15.
TEST_F(WatchdogTest, ConnectionTimeline) {
    auto* s = Source(QStringLiteral("Net"), true, false);
    ASSERT_EQ(s->cntCTime, 15);
    s->Start();
    for (int k = 1; k <= 14; ++k) {
        Clock().advance(1000);
        // Three hours forward at second 5 and five back at second 7 leave the wall clock two hours
        // behind. The countdown must still match k, so the waiting time cannot be taken from the
        // wall clock.
        if (k == 5) Clock().setGmtMs(Clock().gmtMs() + 3 * 3600 * 1000);  // the wall clock jumps: nothing happens
        if (k == 7) Clock().setGmtMs(Clock().gmtMs() - 5 * 3600 * 1000);
        SCOPED_TRACE(k);
        if (k < 10) {
            EXPECT_EQ(s->Comment(), QString());
        } else {
            // At k = 12 this expects 00:00:12 and 3 seconds left. The number needs no zero
            // padding, because k has two digits from 10 on.
            EXPECT_EQ(s->Comment(), QStringLiteral("Нет связи: 00:00:%1. До повторного подключения осталось: %2").arg(k).arg(15 - k));
        }
        EXPECT_EQ(s->Starts, 1);
    }
    EXPECT_TRUE(host_.Alerts.empty());
    Clock().advance(1000);  // 15 s: alert and restart
    EXPECT_EQ(s->Starts, 2);
    EXPECT_EQ(s->Stops, 1);
    // Stops the case here if no alert came, since the next lines index the first element.
    ASSERT_EQ(host_.Alerts.size(), 1u);
    EXPECT_EQ(host_.Alerts[0].Caption, QStringLiteral("Net"));
    EXPECT_EQ(host_.Alerts[0].Text, QStringLiteral("Нет связи: 00:00:15"));
    EXPECT_TRUE(s->Started());
    Seconds(15);  // restarted every 15 s while the connection is missing
    EXPECT_EQ(s->Starts, 3);
    EXPECT_EQ(host_.Alerts.size(), 2u);
    // Connected: no more restarts.
    s->SetConnected(true);
    // Forty seconds cover two more full limits of 15 s, so a check that ignored the connection
    // would show up in Starts.
    Seconds(40);
    EXPECT_EQ(s->Starts, 3);
    EXPECT_TRUE(s->Started());
}

TEST_F(WatchdogTest, DataLimitsFollowTheDayWindow) {
    // 10:00 local (UTC) is inside the default window 05:00-18:00 GMT.
    auto* day = Source(QStringLiteral("Day"), false, true);
    day->Start();
    Seconds(29);
    EXPECT_EQ(day->Starts, 1);
    EXPECT_EQ(day->Comment(), QStringLiteral("Нет данных: 00:00:29. До повторного подключения осталось: 1"));
    // Second 30 is the day limit; the comment one second earlier still showed 1 second left.
    Seconds(1);
    EXPECT_EQ(day->Starts, 2);
    day->Stop();

    // 21:00 is outside: the night limit of 60 s applies.
    Clock().setDateTime(EncodeDateTime(2026, 3, 4, 21, 0, 0));
    auto* night = Source(QStringLiteral("Night"), false, true);
    night->Start();
    Seconds(59);
    EXPECT_EQ(night->Starts, 1);
    // Data resets the clock of the check.
    night->Post(QStringLiteral("GBPUSD"), 1.0f, 1.1f, NowGmt());
    // The quote came at second 59, so this ends 118 s after the start. Without the reset the
    // restart would have come at second 60.
    Seconds(59);
    EXPECT_EQ(night->Starts, 1);
    // Now 60 s have passed since the quote, and the night limit is reached.
    Seconds(1);
    EXPECT_EQ(night->Starts, 2);
}

// Window limits are fractions of a day. When the first is later than the second, the window runs
// over midnight: with 22 to 4, the hours 23.5 and 3.9 are inside, 4.5 and 12 outside, and 22
// itself counts as inside.
TEST_F(WatchdogTest, DayWindowMayWrapPastMidnight) {
    auto* s = Source(QStringLiteral("S"), false, true);
    s->cntTime1 = 22.0 / 24;
    s->cntTime2 = 4.0 / 24;
    struct Case {
        double hour;
        bool inside;
    } cases[] = {{21.5, false}, {22, true}, {23.5, true}, {0, true}, {3.9, true}, {4.5, false}, {12, false}};
    for (const Case& k : cases) EXPECT_EQ(s->InDayWindow(k.hour / 24), k.inside) << k.hour;
    s->cntTime1 = 6.0 / 24;
    s->cntTime2 = 19.0 / 24;
    EXPECT_TRUE(s->InDayWindow(12.0 / 24));
    EXPECT_FALSE(s->InDayWindow(23.0 / 24));

    // Far east of the reference zone the default window wraps: 06:00-19:00
    // reference time is 14:00-03:00 in Tokyo.
    ScopedTZ tokyo("Asia/Tokyo");
    // Created after the zone change, because the default window is expected in local time: 05:00
    // GMT plus nine hours is 14.0, and 18:00 plus nine is 27, which wraps to 3.0.
    auto* east = Source(QStringLiteral("East"), false, true);
    EXPECT_NEAR(east->cntTime1 * 24, 14.0, 1e-6);
    EXPECT_NEAR(east->cntTime2 * 24, 3.0, 1e-6);
    EXPECT_TRUE(east->InDayWindow(23.0 / 24));
    EXPECT_TRUE(east->InDayWindow(1.0 / 24));
    EXPECT_FALSE(east->InDayWindow(10.0 / 24));
}

TEST_F(WatchdogTest, ReserveEngagesAndReleases) {
    auto* reserve = Source(QStringLiteral("Reserve"), false, false);
    auto* f = Source(QStringLiteral("Failing"), false, true);
    f->cntService = true;
    f->cntServiceID = reserve->ID;
    // Both limits are equal, so the result does not depend on whether the clock stands inside the
    // day window.
    f->cntDelta1 = f->cntDelta2 = 30;
    auto* x = Make<TestClient>(QStringLiteral("Client of failing"));
    TService::LinkQuoteClient(f, x);
    x->Start();
    f->Start();
    Seconds(30);
    EXPECT_EQ(f->Starts, 2);
    EXPECT_TRUE(reserve->Started());
    // RStart counts the failing services that hold the reserve. ManualStart stays false, which
    // later lets the reserve stop when the count returns to zero.
    EXPECT_EQ(reserve->RStart, 1);
    EXPECT_FALSE(reserve->ManualStart);
    EXPECT_EQ(f->RStartID, reserve->ID);
    ASSERT_EQ(reserve->RClientList.size(), 1u);

    // The reserve's quotes reach the failing service's clients through it,
    // but do not count as its own data.
    reserve->Post(QStringLiteral("GBPUSD"), 1.5f, 1.6f, NowGmt());
    Clock().advance(20);
    ASSERT_EQ(x->Received.size(), 1u);
    // The quote arrives through the failing service but keeps the id of the service that posted
    // it.
    EXPECT_EQ(x->Received[0].Service, reserve->ID);
    Seconds(30);
    EXPECT_EQ(f->Starts, 3);
    EXPECT_EQ(reserve->RStart, 1);  // a second restart does not count twice

    // Its own data releases the reserve.
    f->Post(QStringLiteral("GBPUSD"), 1.5f, 1.6f, NowGmt());
    EXPECT_FALSE(reserve->Started());
    EXPECT_EQ(reserve->RStart, 0);
    EXPECT_TRUE(reserve->RClientList.empty());
    EXPECT_EQ(f->RStartID, 0);
}

TEST_F(WatchdogTest, AReserveServesSeveralAndStopsWithTheLast) {
    auto* reserve = Source(QStringLiteral("Reserve"), false, false);
    std::vector<TestSource*> failing;
    for (int i = 0; i < 2; ++i) {
        auto* f = Source(QStringLiteral("F%1").arg(i), false, true);
        f->cntService = true;
        f->cntServiceID = reserve->ID;
        f->cntDelta1 = f->cntDelta2 = 30;
        f->Start();
        failing.push_back(f);
    }
    // Both sources started at the same moment, so both reach 30 s together and each adds one to
    // RStart.
    Seconds(30);
    EXPECT_EQ(reserve->RStart, 2);
    failing[0]->Post(QStringLiteral("GBPUSD"), 1.5f, 1.6f, NowGmt());
    EXPECT_TRUE(reserve->Started());
    EXPECT_EQ(reserve->RStart, 1);
    failing[1]->Post(QStringLiteral("GBPUSD"), 1.5f, 1.6f, NowGmt());
    EXPECT_FALSE(reserve->Started());
    EXPECT_EQ(reserve->RStart, 0);
}

TEST_F(WatchdogTest, AReserveStartedByHandKeepsRunning) {
    auto* reserve = Source(QStringLiteral("Reserve"), false, false);
    reserve->Start();
    EXPECT_TRUE(reserve->ManualStart);
    auto* f = Source(QStringLiteral("Failing"), false, true);
    f->cntService = true;
    f->cntServiceID = reserve->ID;
    f->cntDelta1 = f->cntDelta2 = 30;
    f->Start();
    Seconds(30);
    EXPECT_EQ(reserve->RStart, 1);
    f->Post(QStringLiteral("GBPUSD"), 1.5f, 1.6f, NowGmt());
    // The count is back at zero, yet the start by hand keeps the reserve running.
    EXPECT_TRUE(reserve->Started());
    EXPECT_EQ(reserve->RStart, 0);
}

TEST_F(WatchdogTest, DestroyingAFailingServiceReleasesItsReserve) {
    auto* reserve = Source(QStringLiteral("Reserve"), false, false);
    auto* f = Source(QStringLiteral("Failing"), false, true);
    f->cntService = true;
    f->cntServiceID = reserve->ID;
    f->cntDelta1 = f->cntDelta2 = 30;
    f->Start();
    Seconds(30);
    ASSERT_TRUE(reserve->Started());
    // Destruction has to release the reserve just as own data does, or RClientList would keep an
    // entry for a service that is gone.
    DestroyService(f);
    EXPECT_FALSE(reserve->Started());
    EXPECT_TRUE(reserve->RClientList.empty());
    // Destroying the reserve while engaged leaves the failing service free.
    auto* g = Source(QStringLiteral("Failing 2"), false, true);
    g->cntService = true;
    g->cntServiceID = reserve->ID;
    g->cntDelta1 = g->cntDelta2 = 30;
    g->Start();
    Seconds(30);
    ASSERT_EQ(g->RStartID, reserve->ID);
    DestroyService(reserve);
    EXPECT_EQ(g->RStartID, 0);
    // Own data normally releases a reserve. With RStartID cleared there is nothing left to
    // release, and the post must not log an error.
    g->Post(QStringLiteral("GBPUSD"), 1.5f, 1.6f, NowGmt());
    EXPECT_TRUE(host_.Errors.isEmpty()) << host_.Errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WatchdogTest, StoppedAndIdleServicesRunNoTimers) {
    auto* s = Source(QStringLiteral("S"), true, true);
    auto* c = Make<TestClient>(QStringLiteral("C"));
    TService::LinkQuoteClient(s, c);
    c->Start();
    EXPECT_EQ(Clock().activeTimers(), 0u);  // a client with an empty queue costs nothing
    s->Start();
    EXPECT_EQ(Clock().activeTimers(), 1u);  // the source's control timer
    s->SetConnected(true);
    s->Post(QStringLiteral("GBPUSD"), 1.5f, 1.6f, NowGmt());
    // The second timer belongs to the client, whose queue now holds a quote; it ends once the
    // queue is emptied.
    EXPECT_EQ(Clock().activeTimers(), 2u);
    Clock().advance(10);
    EXPECT_EQ(Clock().activeTimers(), 1u);
    s->Stop();  // stops at once, no waiting
    EXPECT_EQ(Clock().activeTimers(), 0u);
    EXPECT_TRUE(s->TimerStop);
    Seconds(100);
    EXPECT_EQ(s->Starts, 1);
}

TEST_F(WatchdogTest, AlertsBeforeRestartWhenTheAlertLimitIsShorter) {
    // The limits go into the settings before the service is created, so they are in place when
    // Create runs.
    auto* s = Make<TestSource>(QStringLiteral("S"), [](TKVIniFile& ini, const QString& sec) {
        ini.WriteInteger(sec, QStringLiteral("cntCTime"), 60);
        ini.WriteInteger(sec, QStringLiteral("cntCTimeAlt"), 20);
    });
    s->MustConnect = true;
    s->Start();
    Seconds(19);
    EXPECT_TRUE(host_.Alerts.empty());
    Seconds(1);
    ASSERT_EQ(host_.Alerts.size(), 1u);
    Seconds(20);
    EXPECT_EQ(host_.Alerts.size(), 2u);
    EXPECT_EQ(s->Starts, 1);
    // Alerts came at 20 and 40 s. Switching them off here drops the one due at 60 s, while the
    // restart at 60 s still happens.
    s->cntAlert = false;
    Seconds(20);
    EXPECT_EQ(host_.Alerts.size(), 2u);
    EXPECT_EQ(s->Starts, 2);
}

}  // namespace
