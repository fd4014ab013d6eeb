// Field, number and interval helpers.

#include "core/mn_Error.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "rv_test.h"

// Checks the field, number, interval and date helpers against tables of inputs and expected
// results, and most table loops print the failing row's input so that it can be found. The tests
// share no state and can run in any order. Dates are doubles that count days from 1899-12-30 with
// the time of day as the fraction, so the tests add whole days and fractions directly. Where that
// arithmetic may leave a rounding error, both sides are first turned into whole milliseconds.
TEST(Helpers, GipFields) {
    struct Case {
        const char* text;
        int n;
        const char* want;
    };
    // Fields count from 1. Field 0, a field past the last one and an empty field all give "", so a
    // caller cannot tell them apart by the result.
    const Case cases[] = {
        {"A^B^C", 1, "A"}, {"A^B^C", 3, "C"}, {"A^B^C", 4, ""}, {"ABC", 1, "ABC"},
        {"ABC", 2, ""},    {"^B", 1, ""},     {"A^^C", 2, ""},  {"A^^C", 3, "C"},
        {"", 1, ""},       {"A^B", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GIP(c.text, c.n), c.want) << c.text << " " << c.n;
    EXPECT_EQ(Giz("a;;b;;c", 2, ";;"), "b");
}

TEST(Helpers, NumbersFromText) {
    EXPECT_FLOAT_EQ(s2f("1,25"), 1.25f);
    EXPECT_FLOAT_EQ(s2f("1.25"), 1.25f);
    EXPECT_FLOAT_EQ(s2f(""), 0.0f);
    EXPECT_FLOAT_EQ(s2f(" -0.5 "), -0.5f);
    EXPECT_THROW(s2f("abc"), EError);
    try {
        s2f("1,2,3");
        FAIL();
    } catch (const EError& e) {
        // The message has to quote the text as it was passed in, commas included, not a form
        // rewritten for parsing.
        EXPECT_TRUE(e.Message().startsWith("s2f: 1,2,3 ")) << e.what();
    }

    struct IntCase {
        const char* text;
        int want;
    };
    // Unlike s2f, bad text gives 0 instead of an exception, and so does 2147483648, one above the
    // int range, rather than wrapping to a negative number.
    const IntCase ints[] = {{"42", 42}, {" -7 ", -7}, {"", 0}, {"12a", 0}, {"$FF", 255}, {"0x10", 16},
                            {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", -2147483647 - 1}, {"+5", 5}, {"--5", 0}};
    for (const IntCase& c : ints) EXPECT_EQ(SafeStrToInt(c.text), c.want) << c.text;
}

TEST(Helpers, NumbersToText) {
    EXPECT_EQ(f2s(4, 1.23456), "1.2346");
    EXPECT_EQ(f2s(0, 2.5), "2");  // round half to even on the exact value, like printf
    EXPECT_EQ(f2s(2, 1234567.891), "1234567.89");
    EXPECT_EQ(f2s(5, 1.1f), "1.10000");
    EXPECT_EQ(f2s(2, -0.004), "-0.00");
    EXPECT_EQ(FloatToText(0.1), "0.1");
    EXPECT_EQ(FloatToText(46000.5), "46000.5");
    EXPECT_EQ(FloatToText(1e-7), "1e-07");
    // The float needs its own function: 1.1f widened to double is about 1.10000002, and the
    // shortest text of that double would show the extra digits.
    EXPECT_EQ(SingleToText(1.1f), "1.1");
    struct KbCase {
        int64_t bytes;
        const char* want;
    };
    // Whole kilobytes, rounded down, except that 1 to 1023 bytes must not look empty: 1 gives "1",
    // 1025 gives "1", and 5000000000 / 1024 = 4882812.5 gives "4882812".
    for (const KbCase& c : {KbCase{-5, "0"}, {0, "0"}, {1, "1"}, {1024, "1"}, {1025, "1"}, {2048, "2"}, {5000000000LL, "4882812"}})
        EXPECT_EQ(KbText(c.bytes), c.want) << c.bytes;
}

TEST(Helpers, IntervalNames) {
    struct Case {
        const char* text;
        int code;
    };
    // Names are matched in both languages, whatever their case and outer spaces. Numbers without a
    // meaning, such as 0 and -4, fall back to 1 just like unknown words.
    const Case parse[] = {{"неделя", -2}, {"Daily", -1}, {" monthly ", -3}, {"МЕСЯЦ", -3}, {"День", -1},
                          {"0", 1},       {"abc", 1},    {"15", 15},        {"-4", 1},      {"-2", -2}};
    for (const Case& c : parse) EXPECT_EQ(ParseInterval(QString::fromUtf8(c.text)), c.code) << c.text;
    EXPECT_EQ(IntervalNameEn(-3), "Monthly");
    EXPECT_EQ(IntervalNameEn(-1), "Daily");
    EXPECT_EQ(IntervalNameRu(-2), QStringLiteral("Неделя"));
    EXPECT_EQ(IntervalNameRu(60), "60");
    EXPECT_EQ(IntervalNameEn(0), "1");
    EXPECT_EQ(IntervalNameEn(-4), "1");
}

TEST(Helpers, MinuteCeilDayNumberAndTradeDays) {
    const double d = EncodeDate(2026, 12, 14);  // a Monday
    EXPECT_EQ(MinuteCeil(d + EncodeTime(10, 15, 0, 0)), d + EncodeTime(10, 15, 0, 0));
    EXPECT_EQ(DateTimeToUnixMs(MinuteCeil(d + EncodeTime(10, 15, 0, 1))), DateTimeToUnixMs(d + EncodeTime(10, 16, 0)));
    EXPECT_EQ(DateTimeToUnixMs(MinuteCeil(d + EncodeTime(23, 59, 30))), DateTimeToUnixMs(d + 1));
    EXPECT_EQ(MinuteCeil(0), 0);
    EXPECT_EQ(MinuteCeil(-3.5), 0);
    // Minute stamps built by arithmetic stay on their minute.
    for (int m = 0; m < 1440; ++m) {
        // Most m / 1440.0 have no exact binary form and may land a hair above the minute, where a
        // plain ceiling would jump to the next one.
        const double x = d + m / 1440.0;
        EXPECT_EQ(DateTimeToUnixMs(MinuteCeil(x)), DateTimeToUnixMs(d) + m * 60000LL) << m;
    }
    EXPECT_EQ(DayNumber(d + 0.999), d);

    struct Case {
        int n;
        double from;
        double want;
    };
    const double fri = EncodeDate(2026, 12, 11), sat = fri + 1, sun = fri + 2, mon = fri + 3;
    // The starting day counts as the first: 6 from Monday runs Mon, Fri, Thu, Wed, Tue, Mon, hence
    // mon - 7. A weekend start moves back to Friday, and 0 acts like 1.
    const Case cases[] = {{1, mon + 0.5, mon}, {2, mon, fri}, {1, sat, fri}, {1, sun + 0.9, fri}, {6, mon, mon - 7}, {0, mon + 0.3, mon}};
    for (const Case& c : cases) EXPECT_EQ(TradeDays(c.n, c.from), c.want) << c.n << " " << c.from;
}

TEST(Helpers, DateTextFormatAndParse) {
    const double dt = EncodeDateTime(2016, 3, 4, 7, 5, 9, 45);
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", dt), "04.03.2016 07:05:09.045");
    EXPECT_EQ(FormatDateTime("d.m.yy h:n", dt), "4.3.16 7:5");
    struct Case {
        const char* text;
        bool ok;
        double want;
    };
    const Case cases[] = {
        {"04.03.2016 07:05:09.045", true, dt},
        {"2016-03-04 07:05", true, EncodeDateTime(2016, 3, 4, 7, 5, 0)},
        {"4.3.2016", true, EncodeDate(2016, 3, 4)},
        {"23:00", true, 23.0 / 24.0},
        {"29.02.2023", false, 0},
        {"24:00", false, 0},
        {"junk", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        double out = -1;
        EXPECT_EQ(ParseDateTimeText(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(DateTimeToUnixMs(out), DateTimeToUnixMs(c.want)) << c.text;
        }
    }
}

TEST(Helpers, CalendarArithmetic) {
    EXPECT_EQ(DaysFromCivil(1899, 12, 30), 0);
    EXPECT_EQ(DaysFromCivil(1970, 1, 1), 25569);
    EXPECT_EQ(WeekDay0(0), 5);                          // 1899-12-30 was a Saturday
    EXPECT_EQ(WeekDay0(EncodeDate(2026, 12, 14)), 0);  // Monday
    // The range reaches back before year 1, so negative day counts are covered, and the step of
    // 997 days lands on varying months and days.
    for (int64_t d = -800000; d < 800000; d += 997) {
        int y, m, dd;
        CivilFromDays(d, y, m, dd);
        EXPECT_EQ(DaysFromCivil(y, m, dd), d);
    }
    const TDateTimeParts p = DecodeDateTime(EncodeDateTime(2000, 2, 29, 23, 59, 59, 999));
    EXPECT_EQ(std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second, p.ms), std::make_tuple(2000, 2, 29, 23, 59, 59, 999));
}
