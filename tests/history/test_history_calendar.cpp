// Trading calendar and date texts.

#include "history/sr_RFC822ToDateTime.h"
#include "history/ws_DateTimeUtils.h"
#include "support_history.h"

#include <cmath>

namespace {

::testing::AssertionResult SameTime(double a, double b) {
    // Compared as whole milliseconds, 86400000 to a day, since times built in different ways
    // differ in the last bits of a double.
    if (std::llround(a * 86400000.0) == std::llround(b * 86400000.0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss.zzz"), a).toStdString() << " != "
                                         << FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss.zzz"), b).toStdString();
}

class CalendarTest : public WorkDirTest {};

}  // namespace

TEST_F(CalendarTest, DayEndChangesOnTheSwitchDay) {
    EXPECT_EQ(DayEndHour(kDayEndByDate, Dt(2016, 3, 3, 12)), 22);
    // The switch to 23:00 holds from the first moment of 4 March 2016, not from that day's end.
    EXPECT_EQ(DayEndHour(kDayEndByDate, Dt(2016, 3, 4, 0)), 23);
    // The time is a fraction of a day, so 22:00 is 22/24.
    EXPECT_TRUE(SameTime(DayEndTime(kDayEndByDate, Dt(2010, 1, 1)), 22.0 / 24));
    EXPECT_EQ(DayEndHour(kDayEndByWeek, Dt(2010, 1, 6)), 22);
    EXPECT_EQ(DayEndHour(kDayEndByWeek, Dt(2017, 1, 6)), 23);
    // A mode that is neither of the two constants gives 23, even for a date in 2010.
    EXPECT_EQ(DayEndHour(7, Dt(2010, 1, 6)), 23);
    EXPECT_EQ(DayEndSwitchWeek(), 2632);
}

TEST_F(CalendarTest, WeekNumbers) {
    struct Case {
        double t;
        // The second output tells which rule gave the number: 1 before the week of the switch, 2
        // and 3 within it, 4 after it and 0 for a wrong call.
        int week, way;
    };
    // Weeks count from 17 September 1965, 22:00. To 8 January 2010, 22:00, it is 16184 days, which
    // is 7 times 2312. On the switch day, 4 March 2016, the same sum would give 2633 at 22:00, but
    // the number stays at 2632 through 23:00.
    const Case cases[] = {
        {Dt(2010, 1, 8, 22, 0, 0), 2312, 1},      // exactly on a week boundary
        {Dt(2010, 1, 8, 21, 59, 59), 2311, 1},
        {Dt(2016, 2, 26, 22, 0, 0, 1), 2632, 2},  // the week of the switch begins
        {Dt(2016, 3, 4, 21, 0), 2632, 2},
        {Dt(2016, 3, 4, 22, 0), 2632, 2},         // no week change at 22:00 on the switch day
        {Dt(2016, 3, 4, 22, 30), 2632, 3},        // the half hour stays in the old week
        {Dt(2016, 3, 4, 23, 0), 2632, 3},
        {Dt(2016, 3, 4, 23, 30), 2633, 4},        // a new week has begun
        {Dt(2016, 3, 11, 22, 59, 59), 2633, 4},
        {Dt(2016, 3, 11, 23, 0, 0), 2634, 4},     // weeks now change at 23:00
        {Dt(1965, 9, 17, 22, 0), 0, 0},           // at the epoch: a wrong call
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so an output left unset is noticed.
        int way = -1;
        EXPECT_EQ(WeekNum(c.t, &way), c.week) << FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), c.t).toStdString();
        EXPECT_EQ(way, c.way);
    }
}

// A time inside the week comes back unchanged; one in the weekend is moved back to Friday's close.
// The closing moment itself still belongs to the week: 22:00:00 on 8 January 2010 is inside, one
// second later is not. Friday closes at 22:00 in the 2010 cases and at 23:00 in those of 2020.
TEST_F(CalendarTest, CutToWorkWeek) {
    struct Case {
        double in;
        bool inWeek;
        double out;
    };
    const Case cases[] = {
        {Dt(2020, 6, 14, 22, 59), false, Dt(2020, 6, 12, 23, 0)},  // Sunday before the week opens
        {Dt(2020, 6, 14, 23, 0), true, Dt(2020, 6, 14, 23, 0)},
        {Dt(2010, 1, 8, 22, 0, 0), true, Dt(2010, 1, 8, 22, 0, 0)},
        {Dt(2010, 1, 8, 22, 0, 1), false, Dt(2010, 1, 8, 22, 0, 0)},
        {Dt(2020, 6, 12, 23, 0, 0), true, Dt(2020, 6, 12, 23, 0, 0)},
        {Dt(2020, 6, 12, 23, 30), false, Dt(2020, 6, 12, 23, 0)},
        {Dt(2020, 6, 13, 10, 0), false, Dt(2020, 6, 12, 23, 0)},   // Saturday
        {Dt(2010, 1, 9, 10, 0), false, Dt(2010, 1, 8, 22, 0)},
        {Dt(2020, 6, 10, 12, 0), true, Dt(2020, 6, 10, 12, 0)},
    };
    for (const Case& c : cases) {
        // A copy, because the function changes its argument and the message below still needs the
        // original time.
        double t = c.in;
        EXPECT_EQ(CutToWorkWeek(t), c.inWeek) << FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), c.in).toStdString();
        EXPECT_TRUE(SameTime(t, c.out));
    }
}

// Quote times arrive in GMT; the week opens at 23:00 on Sunday in the
// database's zone, which is 21:00 GMT in summer and 22:00 GMT in winter.
TEST_F(CalendarTest, SummerTimeWeekends) {
    struct Case {
        double gmt;
        bool open;
    };
    // The zone is two hours ahead of GMT in summer and one in winter, so 29 March 21:00 GMT is
    // already 23:00 there, while a week earlier it takes until 22:00 GMT. Each pair lies one
    // minute apart around an opening or a close.
    const Case cases[] = {
        {Dt(2020, 3, 22, 21, 59), false},  // winter Sunday
        {Dt(2020, 3, 22, 22, 0), true},
        {Dt(2020, 3, 29, 20, 59), false},  // the Sunday summer time starts
        {Dt(2020, 3, 29, 21, 0), true},
        {Dt(2020, 10, 25, 21, 59), false}, // the Sunday summer time ends
        {Dt(2020, 10, 25, 22, 0), true},
        {Dt(2020, 10, 23, 21, 0), true},   // summer Friday: 23:00 is the day end
        {Dt(2020, 10, 23, 21, 1), false},
        {Dt(2020, 10, 30, 22, 0), true},   // winter Friday
        {Dt(2020, 10, 30, 22, 1), false},
    };
    for (const Case& c : cases) {
        // Converted first: the week's limits are in the database's zone, and a GMT time passed
        // directly would be off by one or two hours.
        double t = GmtToGmt1(c.gmt);
        EXPECT_EQ(CutToWorkWeek(t), c.open) << FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), c.gmt).toStdString();
    }
}

TEST_F(CalendarTest, LastWorkDay) {
    // Only the case with time 0 depends on the clock: zero stands for now, so it must give the
    // same day as the Monday case above it.
    pf::ScopedVirtualClock clock(DateTimeToUnixMs(Dt(2020, 6, 15, 10, 0)));  // Monday, 12:00 in the database's zone
    const int fri = int(EncodeDate(2020, 6, 12));
    struct Case {
        double t;
        int day;
    };
    // The answer is the day before the given one, except around the weekend, where it stays on
    // Friday. Monday gives Sunday the 14th, because the week opens late that evening and Sunday
    // counts as a day.
    const Case cases[] = {
        {Dt(2020, 6, 10, 12, 0), int(EncodeDate(2020, 6, 9))},
        {Dt(2020, 6, 12, 12, 0), int(EncodeDate(2020, 6, 11))},
        {Dt(2020, 6, 12, 23, 30), fri},
        {Dt(2020, 6, 13, 10, 0), fri},
        {Dt(2020, 6, 14, 12, 0), fri},
        {Dt(2020, 6, 14, 23, 30), fri},  // the new week runs, but Friday is still the last complete day
        {Dt(2020, 6, 15, 10, 0), int(EncodeDate(2020, 6, 14))},
        {0, int(EncodeDate(2020, 6, 14))},
    };
    for (const Case& c : cases) EXPECT_EQ(LastWorkDay(c.t), c.day) << FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), c.t).toStdString();
}

TEST_F(CalendarTest, ParseDateText) {
    struct Case {
        const char* text;
        bool ok;
        double dt;
    };
    // Besides the three HTTP date forms, these cover a missing space, a foreign month name and the
    // 12-hour clock, where 12:30 AM is 0:30. Two-digit years fall in either century: 05 is 2005
    // and 75 is 1975. A day the month lacks is refused.
    const Case cases[] = {
        {"Tue, 15 Nov 1994 08:12:31 GMT", true, Dt(1994, 11, 15, 8, 12, 31)},
        {"Sun Nov  6 08:49:37 1994", true, Dt(1994, 11, 6, 8, 49, 37)},
        {"Sunday, 06-Nov-94 08:49:37 GMT", true, Dt(1994, 11, 6, 8, 49, 37)},
        {"Tue,15 Nov 1994 08:12:31 GMT", true, Dt(1994, 11, 15, 8, 12, 31)},
        {"15 Okt 2015 10:00", true, Dt(2015, 10, 15, 10, 0)},
        {"3 Feb 2021 1:05 PM", true, Dt(2021, 2, 3, 13, 5)},
        {"12 Feb 2021 12:30 AM", true, Dt(2021, 2, 12, 0, 30)},
        {"1 Mar 05", true, Dt(2005, 3, 1)},
        {"1 Mar 75", true, Dt(1975, 3, 1)},
        {"garbage", false, 0},
        {"", false, 0},
        {"31 Feb 2020", false, 0},
    };
    for (const Case& c : cases) {
        QString text = QString::fromUtf8(c.text);
        // On failure the result must be set to 0, which the -1 here makes visible.
        double dt = -1;
        EXPECT_EQ(ParseDateText(text, dt), c.ok) << c.text;
        EXPECT_TRUE(SameTime(dt, c.dt)) << c.text;
    }
    // Month names in other languages are known too, with their accents.
    EXPECT_EQ(MonthOfName(QStringLiteral("août")), 8);
    EXPECT_EQ(MonthOfName(QStringLiteral("Fév")), 2);
}

TEST_F(CalendarTest, RFC822Dates) {
    // The clock is fixed because a two-digit year takes the current year, so the expected date
    // would otherwise change with the calendar.
    pf::ScopedVirtualClock clock(DateTimeToUnixMs(Dt(2020, 6, 15, 10, 0)));
    EXPECT_TRUE(SameTime(RFC822ToDateTime(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT")), Dt(1994, 11, 6, 8, 49, 37)));
    EXPECT_TRUE(SameTime(RFC822ToDateTime(QStringLiteral("Sun Nov  6 08:49:37 1994")), Dt(1994, 11, 6, 8, 49, 37)));
    // A two-digit year is replaced by the current one.
    EXPECT_TRUE(SameTime(RFC822ToDateTime(QStringLiteral("Sunday, 06-Nov-94 08:49:37 GMT")), Dt(2020, 11, 6, 8, 49, 37)));
    // What follows the semicolon does not disturb the date.
    EXPECT_TRUE(SameTime(RFC822ToDateTime(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT; length=12")), Dt(1994, 11, 6, 8, 49, 37)));
    // Zero is the sign of failure here, as there is no separate success flag.
    EXPECT_EQ(RFC822ToDateTime(QStringLiteral("nonsense")), 0);
    EXPECT_EQ(RFC822ToDateTime(QString()), 0);
}

TEST_F(CalendarTest, HttpHeaders) {
    const QStringList headers = {QStringLiteral("HTTP/1.1 200 OK"), QStringLiteral("Date: Tue, 15 Nov 1994 08:12:31 GMT"),
                                 QStringLiteral("Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT")};
    // The number selects the header: 1 reads Date and 2 reads Last-Modified.
    EXPECT_TRUE(SameTime(HTTPHeaderGetDT(headers, 1), Dt(1994, 11, 15, 8, 12, 31)));
    EXPECT_TRUE(SameTime(HTTPHeaderGetDT(headers, 2), Dt(1994, 11, 6, 8, 49, 37)));
    // A header that is absent and one whose text is no date both give 0, so a caller cannot tell
    // them apart.
    EXPECT_EQ(HTTPHeaderGetDT({QStringLiteral("HTTP/1.1 200 OK")}, 1), 0);
    EXPECT_EQ(HTTPHeaderGetDT({QStringLiteral("Date: rubbish rubbish rubbish!")}, 1), 0);
}
