// Zone conversions: the reference zone's rule applied per timestamp, and the
// machine's own zone from tzdata.

#include "core/mn_Const.h"
#include "core/mn_Time.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"

namespace {
constexpr int64_t kHour = 3600000;
int64_t ms(double dt) { return DateTimeToUnixMs(dt); }
}  // namespace

TEST(RefZone, MatchesTzdataEuropeBerlinEveryDay2000To2040) {
    ScopedTZ tz("Europe/Berlin");
    const int64_t first = ms(EncodeDate(2000, 1, 1)), last = ms(EncodeDate(2041, 1, 1));
    const int64_t probes[] = {0, kHour - 1, kHour, kHour + 1, 2 * kHour, 12 * kHour, 23 * kHour + 59 * 60000};
    int mismatches = 0;
    for (int64_t day = first; day < last; day += 24 * kHour) {
        for (int64_t p : probes) {
            const int64_t t = day + p;
            if (RefZoneOffsetMs(t) != LocalZoneOffsetMs(t) && ++mismatches < 5)
                ADD_FAILURE() << FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", UnixMsToDateTime(t)).toStdString();
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(RefZone, SwitchesAtOneGmtOnTheLastSundays) {
    struct Case {
        double gmt;
        double want;
    };
    const Case cases[] = {
        {EncodeDateTime(2026, 3, 29, 0, 59, 59, 999), EncodeDateTime(2026, 3, 29, 1, 59, 59, 999)},
        {EncodeDateTime(2026, 3, 29, 1, 0, 0), EncodeDateTime(2026, 3, 29, 3, 0, 0)},
        {EncodeDateTime(2026, 10, 25, 0, 59, 59, 999), EncodeDateTime(2026, 10, 25, 2, 59, 59, 999)},
        {EncodeDateTime(2026, 10, 25, 1, 0, 0), EncodeDateTime(2026, 10, 25, 2, 0, 0)},
        {EncodeDateTime(2016, 3, 4, 22, 0, 0), EncodeDateTime(2016, 3, 4, 23, 0, 0)},
        {EncodeDateTime(2016, 7, 1, 21, 0, 0), EncodeDateTime(2016, 7, 1, 23, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ms(GmtToGmt1(c.gmt)), ms(c.want)) << FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", c.gmt).toStdString();
    }
    // Every half hour of two years converts back exactly, except the hour that
    // the autumn switch repeats: its reading is taken as the first pass.
    int repeated = 0;
    for (int64_t t = ms(EncodeDate(2025, 1, 1)); t < ms(EncodeDate(2027, 1, 1)); t += kHour / 2) {
        const double g = UnixMsToDateTime(t);
        const int64_t back = ms(Gmt1ToGmt(GmtToGmt1(g)));
        if (back == t) continue;
        ++repeated;
        EXPECT_EQ(back, t - kHour) << FormatDateTime("dd.mm.yyyy hh:nn", g).toStdString();
        EXPECT_EQ(ms(GmtToGmt1(UnixMsToDateTime(back))), ms(GmtToGmt1(g)));
    }
    EXPECT_EQ(repeated, 4);  // 01:00 and 01:30 GMT on two autumn Sundays
    // In the spring gap the wall time is read with the winter offset.
    EXPECT_EQ(ms(Gmt1ToGmt(EncodeDateTime(2026, 3, 29, 2, 30, 0))), ms(EncodeDateTime(2026, 3, 29, 1, 30, 0)));
}

TEST(LocalZone, ConversionsFollowEachTimestampNotTheStartUpOffset) {
    // New York switches two or three weeks before Europe: a cached offset
    // would put every bar of those weeks an hour off.
    ScopedTZ tz("America/New_York");
    struct Case {
        double local;
        double gmt;
        double ref;
    };
    const Case cases[] = {
        {EncodeDateTime(2026, 3, 1, 12, 0, 0), EncodeDateTime(2026, 3, 1, 17, 0, 0), EncodeDateTime(2026, 3, 1, 18, 0, 0)},
        {EncodeDateTime(2026, 3, 9, 12, 0, 0), EncodeDateTime(2026, 3, 9, 16, 0, 0), EncodeDateTime(2026, 3, 9, 17, 0, 0)},
        {EncodeDateTime(2026, 4, 1, 12, 0, 0), EncodeDateTime(2026, 4, 1, 16, 0, 0), EncodeDateTime(2026, 4, 1, 18, 0, 0)},
        {EncodeDateTime(2026, 10, 30, 12, 0, 0), EncodeDateTime(2026, 10, 30, 16, 0, 0), EncodeDateTime(2026, 10, 30, 17, 0, 0)},
        {EncodeDateTime(2026, 11, 2, 12, 0, 0), EncodeDateTime(2026, 11, 2, 17, 0, 0), EncodeDateTime(2026, 11, 2, 18, 0, 0)},
    };
    for (const Case& c : cases) {
        const std::string at = FormatDateTime("dd.mm.yyyy", c.local).toStdString();
        EXPECT_EQ(ms(LocalToGmt(c.local)), ms(c.gmt)) << at;
        EXPECT_EQ(ms(GmtToLocal(c.gmt)), ms(c.local)) << at;
        EXPECT_EQ(ms(LocalToGmt1(c.local)), ms(c.ref)) << at;
        EXPECT_EQ(ms(Gmt1ToLocal(c.ref)), ms(c.local)) << at;
    }
    // The repeated hour of the autumn switch reads as its first pass.
    EXPECT_EQ(ms(LocalToGmt(EncodeDateTime(2026, 11, 1, 1, 30, 0))), ms(EncodeDateTime(2026, 11, 1, 5, 30, 0)));
}

TEST(LocalZone, InitTimeComputesTheDisplayedOffsets) {
    ScopedTZ tz("Europe/Moscow");  // GMT+3 all year
    pf::ScopedVirtualClock clock(DateTimeToUnixMs(EncodeDateTime(2026, 12, 14, 12, 0, 0)));
    InitTime(0, false);
    EXPECT_NEAR(DeltaGmt, -3.0 / 24, 1e-12);
    EXPECT_NEAR(DeltaGmt1, -2.0 / 24, 1e-12);
    EXPECT_NEAR(DeltaGmt1Gmt, DeltaGmt1 - DeltaGmt, 1e-12);
    InitTime(EncodeDateTime(2026, 7, 1, 0, 0, 0), false);  // a summer server time
    EXPECT_NEAR(DeltaGmt1Gmt, 2.0 / 24, 1e-12);

    // A local calendar day as an interval bound in the reference zone.
    const double jan10 = EncodeDate(2026, 1, 10);
    EXPECT_EQ(LocalToGmt1IntervaliDate(true, jan10 + 0.7), jan10 - 1);  // 00:00 MSK is 22:00 the day before
    EXPECT_EQ(LocalToGmt1IntervaliDate(false, jan10), jan10);
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(jan10 - 1, jan10, jan10 + 5), jan10);
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(jan10 + 3, jan10, jan10 + 5), jan10 + 3);
    {
        ScopedTZ utc("UTC");
        EXPECT_EQ(LocalToGmt1IntervaliDate(true, jan10 + 0.5), jan10);
    }
}

TEST(LocalZone, NewQuoteIsStampedWithTheClockSeamsGmtTime) {
    ScopedTZ tz("Asia/Tokyo");
    pf::ScopedVirtualClock clock(DateTimeToUnixMs(EncodeDateTime(2026, 12, 14, 3, 4, 5, 6)));
    const TQuote q;
    EXPECT_EQ(ms(q.DT), ms(EncodeDateTime(2026, 12, 14, 3, 4, 5, 6)));
    EXPECT_EQ(ms(NowLocal()), ms(EncodeDateTime(2026, 12, 14, 12, 4, 5, 6)));
    EXPECT_EQ(q.QType, 1);
    EXPECT_EQ(q.SymbolID, 0);
    EXPECT_EQ(q.Symbol, nullptr);
}

// A date-time read from a file or a peer can be any double: outside the years
// 1..9999 it formats as day 0 instead of overflowing the millisecond count.
TEST(DateTimeText, ValuesOutsideTheCalendarFormatAsDayZero) {
    for (double dt : {-106751991168.0, 1e300, -1e300, 2958466.0, -693594.0}) {
        EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", dt), "30.12.1899 00:00:00") << dt;
    }
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn", 2958465.5), "31.12.9999 12:00");
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy", -693593.0), "01.01.0001");
}
