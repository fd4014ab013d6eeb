/*
 * Drives timers and the wall clock by hand: with a virtual clock, time moves only when a test
 * calls advance, so due times and counts are exact. Each timer test makes the clock before its
 * timers, then starts them and advances, and the handlers run inside advance or runDue.
 */
#include "platform/pf_Clock.h"
#include "platform/pf_VirtualClock.h"

#include <gtest/gtest.h>
#include <vector>

using pf::ScopedVirtualClock;
using pf::Timer;

TEST(VirtualClock, FiresPeriodicAndSingleShotTimersInTimeOrder) {
    ScopedVirtualClock clock;
    std::vector<std::pair<char, int64_t>> fired;
    const int64_t t0 = clock->monotonicMs();
    Timer a([&] { fired.push_back({'a', clock->monotonicMs() - t0}); });
    Timer b([&] { fired.push_back({'b', clock->monotonicMs() - t0}); });
    a.start(1000);
    b.setSingleShot(true);
    b.start(1500);
    clock->advance(3000);
    // Each handler must see its own due time, not the end of the whole step of 3000 ms; a timer
    // due exactly at the end still fires.
    const std::vector<std::pair<char, int64_t>> want{{'a', 1000}, {'b', 1500}, {'a', 2000}, {'a', 3000}};
    EXPECT_EQ(fired, want);
    EXPECT_TRUE(a.isActive());
    EXPECT_FALSE(b.isActive());
}

TEST(VirtualClock, WallClockMovesWithMonotonicUntilSetAlone) {
    ScopedVirtualClock clock(1000000);
    clock->advance(250);
    EXPECT_EQ(clock->gmtMs(), 1000250);
    const int64_t mono = clock->monotonicMs();
    clock->setGmtMs(5);  // the user moves the system clock back
    EXPECT_EQ(clock->monotonicMs(), mono);
    clock->advance(10);
    EXPECT_EQ(clock->gmtMs(), 15);
}

TEST(VirtualClock, HandlerMayStopDestroyOrCreateTimers) {
    ScopedVirtualClock clock;
    int aCount = 0, cCount = 0;
    auto b = std::make_unique<Timer>();
    std::unique_ptr<Timer> c;
    Timer a([&] {
        ++aCount;
        b.reset();  // destroy another due timer
        if (!c) {
            c = std::make_unique<Timer>([&] { ++cCount; });
            c->start(100);
        }
    });
    b->onTimeout = [] { FAIL() << "destroyed timer fired"; };
    a.start(100);
    b->start(100);
    clock->advance(1000);
    EXPECT_EQ(aCount, 10);
    // The new timer starts at 100 ms within the running advance and fires from 200 to 1000 ms, so
    // 9 times.
    EXPECT_EQ(cCount, 9);

    // A timer that destroys itself in its own handler.
    auto self = std::make_unique<Timer>();
    int selfCount = 0;
    // The reset frees the timer while its handler runs, so the clock must not touch it afterwards.
    // Of 20 due times in 100 ms only the first counts.
    self->onTimeout = [&] {
        ++selfCount;
        self.reset();
    };
    self->start(5);
    clock->advance(100);
    EXPECT_EQ(selfCount, 1);
}

TEST(VirtualClock, RestartPostponesAndStopCancels) {
    ScopedVirtualClock clock;
    int n = 0;
    Timer t([&] { ++n; });
    t.start(1000);
    clock->advance(900);
    t.start();  // restart: due 1000 ms from now
    clock->advance(900);
    EXPECT_EQ(n, 0);
    clock->advance(100);
    EXPECT_EQ(n, 1);
    t.stop();
    clock->advance(5000);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(clock->activeTimers(), 0u);
}

TEST(VirtualClock, ZeroIntervalTimerRunsOncePerCall) {
    ScopedVirtualClock clock;
    int n = 0;
    Timer t([&] { ++n; });
    t.start(0);
    clock->runDue();
    EXPECT_EQ(n, 1);
    clock->advance(3);
    // One call of runDue and three steps of one millisecond give 4; a zero interval must not loop
    // forever within one instant.
    EXPECT_EQ(n, 4);
}

TEST(DateTimeMs, RoundsOnceToWholeMilliseconds) {
    EXPECT_EQ(pf::DateTimeToMs(pf::kUnixEpochDays), 0);
    // A count of days in a double cannot hold each millisecond exactly, so the way back has to
    // round; cutting off could give 122 instead of 123.
    EXPECT_EQ(pf::DateTimeToMs(pf::MsToDateTime(1767225600123)), 1767225600123);
}
