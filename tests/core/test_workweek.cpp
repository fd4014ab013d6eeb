// The working week across time zones, and its transitions.

#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "core/mn_WorkWeek.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"

namespace {
double hours(double h) { return h / 24.0; }
}  // namespace

TEST(WorkWeek, DerivedFromTheReferenceWeekInLocalTime) {
    struct Case {
        double deltaGmt1Hours;  // reference minus local
        int start;
        double startTime;
        int end;
        double endTime;
    };
    const Case cases[] = {
        {0, 6, 23, 4, 23},    // local zone equals the reference zone
        {-2, 0, 1, 5, 1},     // two hours ahead of winter reference time: Monday 01:00 - Saturday 01:00
        {6, 6, 17, 4, 17},    // New York in winter
        {-8, 0, 7, 5, 7},     // Tokyo in winter
        {1, 6, 22, 4, 22},    // GMT
        {-10.5, 0, 9.5, 5, 9.5},
    };
    for (const Case& c : cases) {
        const TWorkWeekDays w = DeriveWorkWeek(hours(c.deltaGmt1Hours));
        EXPECT_EQ(w.WeekStart, c.start) << c.deltaGmt1Hours;
        EXPECT_EQ(w.WeekEnd, c.end) << c.deltaGmt1Hours;
        EXPECT_NEAR(w.WeekStartTime, hours(c.startTime), 1e-9) << c.deltaGmt1Hours;
        EXPECT_NEAR(w.WeekEndTime, hours(c.endTime), 1e-9) << c.deltaGmt1Hours;
    }
}

TEST(WorkWeek, ActiveBetweenStartAndEnd) {
    const TWorkWeekDays week = DeriveWorkWeek(0);  // Sunday 23:00 - Friday 23:00
    const double sun = EncodeDate(2026, 12, 13), fri = EncodeDate(2026, 12, 18);
    struct Case {
        double at;
        bool active;
    };
    const Case cases[] = {
        {sun + hours(22.99), false}, {sun + hours(23), true},    {sun + 1.5, true},           {fri + hours(22.99), true},
        {fri + hours(23.01), false}, {fri + 1 + hours(12), false}, {fri + 2 + hours(23.5), true}, {sun - 1 + hours(12), false}, {sun - 2 + hours(12), true},
    };
    for (const Case& c : cases) EXPECT_EQ(WorkWeekActiveAt(week, c.at), c.active) << FormatDateTime("dd.mm hh:nn", c.at).toStdString();

    // A week that starts on Monday 01:00 local (two hours ahead of the reference zone).
    const TWorkWeekDays east = DeriveWorkWeek(hours(-2));
    EXPECT_FALSE(WorkWeekActiveAt(east, sun + 1 + hours(0.5)));
    EXPECT_TRUE(WorkWeekActiveAt(east, sun + 1 + hours(1.5)));
    EXPECT_TRUE(WorkWeekActiveAt(east, fri + 1 + hours(0.5)));
    EXPECT_FALSE(WorkWeekActiveAt(east, fri + 1 + hours(1.5)));
}

class WorkWeekSettings : public WorkDirTest {};

TEST_F(WorkWeekSettings, InitWorkWeekWritesTheDerivedWeekAndTransitionsFireOnlyOnChange) {
    ScopedTZ tz("Europe/Moscow");
    pf::ScopedVirtualClock clock(DateTimeToUnixMs(EncodeDateTime(2026, 12, 13, 12, 0, 0)));  // Sunday, GMT
    InitTime(0, false);
    Config.ConfAutoWeek = false;
    InitWorkWeek();  // first run: derived although the option is off
    EXPECT_TRUE(MainIni().ReadBool("Main", "WorkWeekGMT", false));
    EXPECT_EQ(MainIni().ReadInteger("Main", "WeekStart", -1), 0);
    EXPECT_NEAR(MainIni().ReadTime("Main", "WeekStartTime", -1), hours(1), 1e-9);
    EXPECT_EQ(Config.WeekEnd, 5);
    MainIni().WriteInteger("Main", "WeekStart", 3);
    InitWorkWeek();  // not the first run and the option off: kept
    EXPECT_EQ(MainIni().ReadInteger("Main", "WeekStart", -1), 3);

    TWorkWeekCheck check;
    std::vector<bool> changes;
    check.onChange = [&](bool active) { changes.push_back(active); };
    WorkWeekActive = false;
    check.Check(NowLocal());  // Sunday 15:00 Moscow: outside, but the first state fires nothing
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(check.Active());
    EXPECT_TRUE(WorkWeekActive);
    clock->advance(int64_t(11) * 3600000);  // Monday 02:00 Moscow
    check.Check(NowLocal());
    clock->advance(60000);
    check.Check(NowLocal());
    EXPECT_EQ(changes, std::vector<bool>{true});
    clock->advance(int64_t(5) * 86400000);  // Saturday 02:00
    check.Check(NowLocal());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}
