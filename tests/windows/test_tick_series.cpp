// Tick series: minute helpers, bars turned into ticks, and the merge of live
// ticks with history ticks into the visible line.

#include "core/mn_Time.h"
#include "windows/fl_TickSeries.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Times are doubles counted in days, so a time of day is a fraction added to this date and whole
// numbers step over days: kDay + 1 is the next midnight, and At(...) - 3 is the Friday before.
const double kDay = EncodeDate(2026, 12, 14);  // a Monday

double At(int h, int m, int s, int ms = 0) { return kDay + EncodeTime(h, m, s, ms); }

std::vector<double> Xs(const TTickLineSeries& s) { return s.LineX(); }

}  // namespace

// Rounding up leaves an exact minute alone but moves 10:00:00.001 on to 10:01; rounding down drops
// the seconds. The 23:59:30 case checks that rounding up can carry into the next date.
TEST(RoundMinuteTest, Cases) {
    struct Case {
        bool up;
        double in, out;
    } cases[] = {
        {true, At(10, 0, 0), At(10, 0, 0)},
        {true, At(10, 0, 0, 1), At(10, 1, 0)},
        {false, At(10, 0, 59, 999), At(10, 0, 0)},
        {true, At(23, 59, 30), kDay + 1},
        {false, At(23, 59, 30), At(23, 59, 0)},
    };
    for (const auto& c : cases) {
        // The tolerance is in days: 1e-9 is about 0.09 ms, wide enough for floating-point noise
        // yet well below the 1 ms step that the cases depend on.
        EXPECT_NEAR(RoundMinute(c.up, c.in), c.out, 1e-9) << FormatDateTime("hh:nn:ss.zzz", c.in).toStdString();
    }
    // The tag is the minute of the day after rounding up, so 23:59:30 becomes midnight and wraps
    // to 0 instead of 1440. 10:00:00 stays at 10 * 60 = 600, and one millisecond more gives 601.
    EXPECT_EQ(MinuteTag(At(23, 59, 30)), 0);
    EXPECT_EQ(MinuteTag(At(10, 0, 0)), 600);
    EXPECT_EQ(MinuteTag(At(10, 0, 0, 1)), 601);
}

// Here a minute runs from :00 to :59.999 on the clock. That differs from MinuteTag, which gives
// 600 to 10:00:00 but 601 to 10:00:00.001, so the two helpers are not interchangeable.
TEST(SameMinuteTest, Cases) {
    EXPECT_FALSE(SameMinute(At(10, 0, 30), At(10, 1, 10)));  // different minute fields
    EXPECT_FALSE(SameMinute(At(10, 0, 0), At(11, 0, 0)));    // same field, an hour apart
    EXPECT_TRUE(SameMinute(At(10, 0, 10), At(10, 0, 50)));
    EXPECT_TRUE(SameMinute(At(10, 0, 0), At(10, 0, 59, 999)));
}

TEST(TickSeriesTest, StoreKeepsTimeOrderAndTags) {
    TTickSeries s;
    s.AddXY(At(10, 0, 30), 1);
    s.AddXY(At(10, 2, 0), 3);
    // AddXY returns the index where the point landed: 1, between the two points already stored.
    EXPECT_EQ(s.AddXY(At(10, 1, 0), 2), 1);  // a late point goes to its place
    ASSERT_EQ(s.Count(), 3);
    EXPECT_EQ(s.Y(0), 1);
    EXPECT_EQ(s.Y(1), 2);
    EXPECT_EQ(s.Y(2), 3);
    // Tags round up, so 10:00:30 and the exact 10:01:00 share 601 while 10:02:00 gets 602. A tag
    // therefore covers the minute that ends at its time.
    EXPECT_EQ(s.Tag(0), 601);
    EXPECT_EQ(s.Tag(1), 601);
    EXPECT_EQ(s.Tag(2), 602);
}

// A bar carries its end time and becomes four ticks inside the minute before it. A rising or flat
// bar visits the low before the high, a falling one the high before the low. The prices are sums
// of powers of two, so the float comparison below can be exact.
TEST(TickSeriesTest, BarBecomesFourTicks) {
    struct Case {
        const char* name;
        double o, h, l, c;
        std::vector<float> expectY;
    } cases[] = {
        {"rising", 1.0, 1.5, 0.5, 1.25, {1.0f, 0.5f, 1.5f, 1.25f}},
        {"falling", 1.25, 1.5, 0.5, 1.0, {1.25f, 1.5f, 0.5f, 1.0f}},
        {"flat: low before high", 1.0, 1.125, 0.875, 1.0, {1.0f, 0.875f, 1.125f, 1.0f}},
        {"open 0 adds nothing", 0.0, 1.1, 0.9, 1.0, {}},
    };
    for (const auto& c : cases) {
        TTickLineSeries s;
        // The last argument true brings the visible line up to date at once, which is why LineY
        // can be read without calling RefillTicks.
        const int r = s.AddDBTick(At(10, 1, 0), c.o, c.h, c.l, c.c, true);
        ASSERT_EQ(size_t(s.DBTicks.Count()), c.expectY.size()) << c.name;
        ASSERT_EQ(s.LineY(), c.expectY) << c.name;
        if (c.expectY.empty()) {
            EXPECT_EQ(r, 0) << c.name;
            continue;
        }
        // Four ticks added to an empty series give 3, the index of the last one; a bar with open 0
        // gives 0 and adds nothing.
        EXPECT_EQ(r, 3) << c.name;
        const double t[] = {At(10, 0, 1), At(10, 0, 20), At(10, 0, 40), At(10, 0, 59)};
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.DBTicks.X(i), t[i], 1e-9) << c.name;
    }
}

// The merge of live and history ticks, as a table: history bars (end times),
// live ticks, and the X values the refilled line must hold.
TEST(TickSeriesTest, RefillMergesLiveAndHistory) {
    struct Case {
        const char* name;
        std::vector<double> bars;  // bar end times, each bar O=1 H=2 L=0.5 C=1.5
        std::vector<double> live;
        std::vector<double> expect;
    };
    // Gives the tick times that AddDBTick makes from one bar, counted back from its end: a bar
    // ending 10:01:00 yields 10:00:01, 10:00:20, 10:00:40 and 10:00:59.
    auto bar = [](double end) {
        return std::vector<double>{end - 59 * kOneSecond, end - 40 * kOneSecond, end - 20 * kOneSecond,
                                   end - kOneSecond};
    };
    // Sorts the joined parts, so a case may list them in whatever order reads best, as the hole
    // case does with both live ticks ahead of the bar that falls between them.
    auto cat = [](std::initializer_list<std::vector<double>> parts) {
        std::vector<double> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        std::sort(all.begin(), all.end());
        return all;
    };
    // A bar is left out when a live tick falls in the minute it covers. In the hole case the live
    // ticks at 10:00:30 and 10:02:30 hide the bars ending 10:01 and 10:03, while the one ending
    // 10:02 stays: 2 + 4 = 6 points. The date counts as well as the tag, so yesterday's 10:01 bar
    // survives a live tick at 10:00:30 today.
    const std::vector<Case> cases = {
        {"history only", {At(10, 0, 0), At(10, 1, 0)}, {}, cat({bar(At(10, 0, 0)), bar(At(10, 1, 0))})},
        {"live only", {}, {At(10, 0, 5), At(10, 0, 50)}, {At(10, 0, 5), At(10, 0, 50)}},
        {"live ticks hide the history of their minute",
         {At(10, 0, 0), At(10, 1, 0), At(10, 2, 0)},
         {At(10, 0, 5), At(10, 0, 50)},
         cat({bar(At(10, 0, 0)), {At(10, 0, 5), At(10, 0, 50)}, bar(At(10, 2, 0))})},
        {"history fills a hole inside the live range",
         {At(10, 1, 0), At(10, 2, 0), At(10, 3, 0)},
         {At(10, 0, 30), At(10, 2, 30)},
         cat({{At(10, 0, 30), At(10, 2, 30)}, bar(At(10, 2, 0))})},
        {"live tick on the exact minute: the range starts there, both minutes stay",
         {At(10, 0, 0), At(10, 1, 0)},
         {At(10, 0, 0)},
         cat({bar(At(10, 0, 0)), {At(10, 0, 0)}, bar(At(10, 1, 0))})},
        {"same minute tag a day apart does not hide",
         {At(10, 1, 0) - 1, At(10, 1, 0)},
         {At(10, 0, 30)},
         cat({bar(At(10, 1, 0) - 1), {At(10, 0, 30)}})},
        {"weekend gap keeps both sides",
         {At(10, 0, 0) - 3, At(10, 1, 0)},
         {At(10, 0, 30)},
         cat({bar(At(10, 0, 0) - 3), {At(10, 0, 30)}})},
    };
    for (const auto& c : cases) {
        TTickLineSeries s;
        // Everything is added with false, so the line is built by the single RefillTicks call
        // below and the test covers the full merge, not step-by-step updates.
        for (double b : c.bars) s.AddDBTick(b, 1.0, 2.0, 0.5, 1.5, false);
        for (double t : c.live) s.AddRTTick(t, 7.0, false);
        s.RefillTicks();
        const auto got = Xs(s);
        // A wrong size ends the whole test here, which keeps the index loops below within both
        // vectors.
        ASSERT_EQ(got.size(), c.expect.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expect[i], 1e-9) << c.name << " #" << i;
        for (size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1], got[i]) << c.name;
    }
}

TEST(TickSeriesTest, ClearingLiveTicksBringsHistoryBack) {
    TTickLineSeries s;
    s.AddDBTick(At(10, 1, 0), 1.0, 2.0, 0.5, 1.5, true);
    s.AddRTTick(At(10, 0, 10), 3.0, true);
    s.RefillTicks();
    // The live tick at 10:00:10 lies in the minute of the bar ending 10:01, so the bar's four
    // ticks are hidden, not deleted; clearing the live ticks shows them again.
    EXPECT_EQ(s.Count(), 1);
    s.ClearRTTicks(true);
    EXPECT_EQ(s.Count(), 4);
    EXPECT_EQ(s.LineY().front(), 1.0);
    s.ClearDBTicks(true);
    EXPECT_TRUE(s.Empty());
}

TEST(TickSeriesTest, LiveTicksOlderThanTwoWeeksArePruned) {
    TTickLineSeries s;
    s.AddDBTick(At(10, 1, 0), 1.0, 2.0, 0.5, 1.5, false);
    const double first = At(10, 0, 10);
    s.AddRTTick(first, 1.0, true);
    s.AddRTTick(first + 1, 2.0, true);
    // Within the margin of an hour past two weeks nothing goes yet.
    s.AddRTTick(first + 14 + 0.5 / 24, 3.0, true);
    EXPECT_EQ(s.RTTicks.Count(), 3);
    EXPECT_EQ(s.PrunedTicks(), 0);
    // 14.1 days is 14 days, 2 hours and 24 minutes, past the one-hour margin that the tick before
    // it, at 14 days and 30 minutes, was still within. Only the first tick is older than two weeks
    // now; the second is 13.1 days old and stays.
    s.AddRTTick(first + 14.1, 4.0, true);
    ASSERT_EQ(s.RTTicks.Count(), 3);
    EXPECT_EQ(s.PrunedTicks(), 1);
    EXPECT_EQ(s.RTTicks.Y(0), 2.0);
    // The line was rebuilt: the old live tick is gone, its history minute is back.
    EXPECT_EQ(s.Count(), 4 + 3);
    // The pruned live tick also had the value 1.0, so this line alone would not show that history
    // came back; the count of 7 above does.
    EXPECT_EQ(s.LineY().front(), 1.0);
}
