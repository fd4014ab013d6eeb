// History requests: bar type choice, interval aggregation checked against
// independent computations (pandas for minutes and weeks), the weekend and
// month rules, and the running minute.

#include "history/ws_DateTimeUtils.h"
#include "support_history.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>
#include <random>

namespace {

// A stored minute as the tests see it, kept in whole minutes so that days and intervals can be
// computed with exact integer arithmetic; only Store turns the stamp into a fractional day.
struct MinuteBar {
    int64_t minute;  // stamp in whole minutes since 1899-12-30
    // Order is open, high, low, close; Store, Merge and ExpectAnswer index or build it by
    // position.
    Bar4 bar;
};

class RequestTest : public HistoryTest {
protected:
    // Symbol 1 receives all the bars the tests store, while symbol 2 is registered but stays
    // without data for the no-answer case.
    void SetUp() override {
        HistoryTest::SetUp();
        AddSymbol(1, QStringLiteral("BTCUSD"));
        AddSymbol(2, QStringLiteral("EMPTY"));
        Open();
    }
    // Callers pass bars in ascending time. The save comes once, after the last Put.
    void Store(const std::vector<MinuteBar>& bars) {
        for (const auto& b : bars) base_->Put(1, double(b.minute) / 1440.0, b.bar[0], b.bar[1], b.bar[2], b.bar[3]);
        base_->SaveData(false);
    }
    // Random minute bars with gaps over [from, to) in whole minutes.
    static std::vector<MinuteBar> RandomBars(double from, double to, double share, uint32_t seed) {
        // The fixed seed repeats the same bars on every run with the same standard library, so a
        // failure can be reproduced.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0, 1);
        std::vector<MinuteBar> out;
        double p = 100.0;
        // A stamp marks the end of its minute, so a range starting at midnight begins with 00:01
        // and stops at 23:59 before `to`. All bars therefore belong to days from `from` up to the
        // day before `to`.
        for (int64_t m = std::llround(from * 1440) + 1; m < std::llround(to * 1440); ++m) {
            // A skipped minute leaves the price alone, so the bar after a gap opens at the close
            // of the bar before it.
            if (u(rng) >= share) continue;
            const float o = float(p);
            p *= 1.0 + (u(rng) - 0.5) * 0.002;
            const float c = float(p);
            // The factor is at least 1 here and at most 1 for the low, which keeps high and low
            // outside open and close.
            const float h = std::max(o, c) * float(1.0 + u(rng) * 0.001);
            const float l = std::min(o, c) * float(1.0 - u(rng) * 0.001);
            out.push_back({m, Bar4{o, h, l, c}});
        }
        return out;
    }
    // Asks for symbol 1 and hands back a plain copy, so tests need not free anything. A null list
    // becomes an empty vector, and `ok` tells whether GetHistory reported an answer.
    std::vector<RHistBar> History(int interval, double dt1, double dt2, double* lastBarDT = nullptr, bool* ok = nullptr) {
        THistList* list = nullptr;
        double last = 0;
        const bool r = GetHistory(*base_, list, interval, 1, last, dt1, dt2, false);
        if (ok) *ok = r;
        if (lastBarDT) *lastBarDT = last;
        // The copy has to be taken before FreeHistory, which is also expected to reset the pointer
        // to null.
        std::vector<RHistBar> out = list ? *list : std::vector<RHistBar>{};
        FreeHistory(list);
        EXPECT_EQ(list, nullptr);
        return out;
    }
};

// Daily bars of minute bars: a minute stamped 00:00 belongs to the day before.
std::map<int64_t, Bar4> DailyBars(const std::vector<MinuteBar>& bars) {
    std::map<int64_t, Bar4> days;
    for (const auto& b : bars) {
        // Subtracting one minute first moves midnight back a day: 2880 gives 2879 / 1440 = 1,
        // while 2881 gives 2.
        const int64_t day = (b.minute - 1) / 1440;
        auto it = days.find(day);
        if (it == days.end()) days[day] = b.bar;
        else {
            it->second[1] = std::max(it->second[1], b.bar[1]);
            it->second[2] = std::min(it->second[2], b.bar[2]);
            // The close is simply the latest bar seen, so the input must be in time order for open
            // and close to be right.
            it->second[3] = b.bar[3];
        }
    }
    return days;
}

// Adds a bar to the interval `key`. The first bar fixes the open and the last one the close, so
// callers must merge in ascending time.
void Merge(std::map<int64_t, Bar4>& into, int64_t key, const Bar4& bar) {
    auto it = into.find(key);
    if (it == into.end()) into[key] = bar;
    else {
        it->second[1] = std::max(it->second[1], bar[1]);
        it->second[2] = std::min(it->second[2], bar[2]);
        it->second[3] = bar[3];
    }
}

// The map runs in ascending stamps, so this also checks the order of the answer. Prices must match
// exactly, without tolerance. A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectAnswer(const std::vector<RHistBar>& got, const std::map<int64_t, Bar4>& want, const char* what) {
    // Equal sizes are required first, since the loop indexes `got` by the position in `want`.
    ASSERT_EQ(got.size(), want.size()) << what;
    size_t k = 0;
    for (const auto& [stamp, bar] : want) {
        const RHistBar& g = got[k++];
        ASSERT_EQ(std::llround(g.DT * 1440), stamp) << what << " bar " << k;
        ASSERT_EQ((Bar4{g.O, g.H, g.L, g.C}), bar) << what << " bar " << k;
    }
}

}  // namespace

TEST(HistoryBarType, CheapestStoredBars) {
    // A type serves an interval only if its bars fill it evenly: 15 can use type 2, but 7 is no
    // multiple of five and falls back to type 1. Type 4 serves only the negative day, week and
    // month codes, so 1440 still gives 3. Unknown intervals give 0.
    const std::pair<int, int> cases[] = {{1, 1}, {7, 1}, {5, 2}, {15, 2}, {60, 3}, {120, 3}, {1440, 3}, {-1, 4}, {-2, 4}, {-3, 4}, {0, 0}, {-4, 0}};
    for (const auto& [interval, type] : cases) EXPECT_EQ(HistoryBarType(interval), type) << interval;
}

TEST_F(RequestTest, MinuteAndWeekIntervalsMatchPandas) {
    // The Debian package installs pandas for the system's python3, which may
    // not be the first python3 on the path.
    QString python;
    for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable(QStringLiteral("python3"))}) {
        if (candidate.isEmpty() || !QFileInfo::exists(candidate)) continue;
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import pandas")});
        // The exit code means something only after a normal exit, so a crash or a timeout rules
        // the candidate out as well.
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
            python = candidate;
            break;
        }
    }
    if (python.isEmpty()) GTEST_SKIP() << "python3 with pandas missing";
    // The bars stop at 23:59 on 8 April, so the requests reach more than a day past the last one.
    const double from = EncodeDate(2020, 3, 2), to = EncodeDate(2020, 4, 10);
    const auto bars = RandomBars(from, to - 1, 0.3, 11);
    Store(bars);

    QTemporaryDir tmp;
    const QString csv = tmp.filePath(QStringLiteral("bars.csv")), out = tmp.filePath(QStringLiteral("out.txt"));
    {
        // The inner block matters: at its end the stream is flushed and the file closed, before
        // Python reads it.
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QTextStream ts(&f);
        ts << "m,o,h,l,c\n";
        // Nine significant digits are enough to restore any float from decimal text.
        for (const auto& b : bars)
            ts << b.minute << ',' << QString::number(b.bar[0], 'g', 9) << ',' << QString::number(b.bar[1], 'g', 9) << ','
               << QString::number(b.bar[2], 'g', 9) << ',' << QString::number(b.bar[3], 'g', 9) << '\n';
    }
    const QString script = tmp.filePath(QStringLiteral("oracle.py"));
    // Minute intervals are closed and labelled on the right and counted from the origin in the
    // argument. An interval of 0 means weeks: days are built first and stamped with their end, so
    // Friday's bar carries Saturday 00:00 and closes the week, while Saturday's opens the next.
    // Intervals without bars are dropped.
    WriteFileBytes(script, R"PY(
import sys
import pandas as pd
epoch = pd.Timestamp('1899-12-30')
df = pd.read_csv(sys.argv[1])
df['t'] = epoch + pd.to_timedelta(df['m'], unit='min')
df = df.set_index('t')
agg = {'o': 'first', 'h': 'max', 'l': 'min', 'c': 'last'}
with open(sys.argv[2], 'w') as f:
    for interval in sys.argv[3:]:
        n, origin = (int(x) for x in interval.split(':'))
        if n > 0:
            r = df[['o', 'h', 'l', 'c']].resample(f'{n}min', closed='right', label='right',
                                                  origin=epoch + pd.Timedelta(minutes=origin)).agg(agg)
        else:
            d = df.copy()
            d['d'] = epoch + pd.to_timedelta(((d['m'] - 1) // 1440 + 1) * 1440, unit='min')
            daily = d.groupby('d').agg(agg)
            r = daily.resample('W-SAT', closed='right', label='right').agg(agg)
        for t, row in r.dropna().iterrows():
            m = (t - epoch) // pd.Timedelta(minutes=1)
            f.write(f"{interval} {m} {row.o!r} {row.h!r} {row.l!r} {row.c!r}\n")
)PY");
    struct Case {
        int interval;
        double dt1;
    };
    // Odd starts such as 00:03 for 7 minutes show that intervals count from DT1 and not from
    // midnight. Together the cases use all four stored bar types.
    const Case cases[] = {
        {1, from + 3.0 / 1440}, {7, from + 3.0 / 1440}, {15, from + 10.0 / 1440}, {60, from}, {120, from + 1.0 / 24}, {1440, from}, {-2, from + 0.5},
    };
    QStringList args = {script, csv, out};
    // The argument doubles as the key of the result lines and must be built the same way in the
    // comparison loop below. Seven minutes from 00:03 on 2 March 2020 gives 7:63204483.
    for (const Case& c : cases) args << QStringLiteral("%1:%2").arg(c.interval < 0 ? 0 : c.interval).arg(std::llround(c.dt1 * 1440));
    QProcess py;
    py.start(python, args);
    ASSERT_TRUE(py.waitForFinished(120000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();

    std::map<QString, std::map<int64_t, Bar4>> oracle;
    const QStringList lines = QString::fromUtf8(ReadFileBytes(out)).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList f = line.split(' ');
        ASSERT_EQ(f.size(), 6);
        oracle[f[0]][f[1].toLongLong()] = Bar4{float(f[2].toDouble()), float(f[3].toDouble()), float(f[4].toDouble()), float(f[5].toDouble())};
    }
    for (const Case& c : cases) {
        const QString key = QStringLiteral("%1:%2").arg(c.interval < 0 ? 0 : c.interval).arg(std::llround(c.dt1 * 1440));
        // The answer starts with the interval that ends one interval after DT1.
        auto& want = oracle[key];
        // pandas also returns the interval ending at DT1 itself. With 7 minutes from 00:03 that
        // one holds 00:01 to 00:03 and is removed, leaving 00:10 as the first. Weeks are not
        // trimmed: the request from Monday noon still gets the whole week.
        if (c.interval > 0) want.erase(want.begin(), want.upper_bound(std::llround(c.dt1 * 1440)));
        // Looking up a missing key creates an empty map, which would otherwise match an empty
        // answer.
        ASSERT_FALSE(want.empty()) << key.toStdString();
        ExpectAnswer(History(c.interval, c.dt1, to), oracle[key], key.toUtf8().constData());
    }
}

// Saturday's and Sunday's daily bars form one bar stamped Monday 00:00.
TEST_F(RequestTest, DaysJoinTheWeekend) {
    // Both dates are Mondays, so the bars cover four full weeks including the last weekend.
    const double from = EncodeDate(2020, 2, 3), to = EncodeDate(2020, 3, 2);
    const auto bars = RandomBars(from, to, 0.02, 5);
    Store(bars);
    std::map<int64_t, Bar4> want;
    for (const auto& [day, bar] : DailyBars(bars)) {
        int64_t stamp = day + 1;
        // DayOfWeek is 1 for Sunday, and a stamp on Sunday 00:00 is the end of Saturday.
        if (DayOfWeek(double(stamp)) == 1) ++stamp;  // Saturday's bar goes on to Monday
        Merge(want, stamp * 1440, bar);
    }
    // The end is Sunday 1 March 00:00, yet the bar stamped Monday 2 March is expected, as its
    // interval is already running.
    const auto got = History(-1, from, to - 1);
    ExpectAnswer(got, want, "days");
    // Saturday 2020-02-08 and Sunday 02-09 -> Monday 02-10; Monday -> Tuesday.
    const auto daily = DailyBars(bars);
    const int64_t sat = int64_t(EncodeDate(2020, 2, 8));
    const auto mon = std::find_if(got.begin(), got.end(), [](const RHistBar& b) { return std::llround(b.DT) == int64_t(EncodeDate(2020, 2, 10)); });
    ASSERT_NE(mon, got.end());
    EXPECT_EQ(mon->O, daily.at(sat)[0]);
    EXPECT_EQ(mon->C, daily.at(sat + 1)[3]);
    const auto tue = mon + 1;
    EXPECT_EQ(std::llround(tue->DT), int64_t(EncodeDate(2020, 2, 11)));
    EXPECT_EQ(tue->O, daily.at(sat + 2)[0]);
}

// Months end at 00:00 after their last working day; weekend days at a
// month's end belong to the next month, also when the month ends on a
// Sunday.
TEST_F(RequestTest, MonthsKeepEveryDay) {
    const auto bars = RandomBars(EncodeDate(2020, 1, 1), EncodeDate(2020, 8, 1), 0.02, 9);
    Store(bars);
    std::vector<int64_t> ends;  // end day of each month's interval, Feb..Jul
    for (int m = 2; m <= 7; ++m) {
        // Steps back over Sunday (1) and Saturday (7). For May 2020 it goes from the 31st to
        // Friday the 29th, so the interval ends on the 30th at 00:00.
        int64_t e = DaysFromCivil(2020, m + 1, 1) - 1;
        while (DayOfWeek(double(e)) == 7 || DayOfWeek(double(e)) == 1) --e;
        ends.push_back(e + 1);
    }
    const int64_t start = DaysFromCivil(2020, 2, 1) - 1;  // the last day of January
    std::map<int64_t, Bar4> want;
    for (const auto& [day, bar] : DailyBars(bars)) {
        const int64_t stamp = day + 1;
        // Drops the bar of 30 January, stamped the 31st, and keeps that of 31 January, stamped 1
        // February. The upper limit also guarantees that the search below finds an end.
        if (stamp <= start || stamp > ends.back()) continue;
        // The first end not before the stamp owns the bar: 29 May is stamped the 30th and stays in
        // May, 30 May is stamped the 31st and goes to the end on 1 July.
        const int64_t end = *std::lower_bound(ends.begin(), ends.end(), stamp);
        Merge(want, end * 1440, bar);
    }
    // Both limits lie inside a month, and the answer must still hold February and July whole.
    const auto got = History(-3, EncodeDate(2020, 2, 10), EncodeDate(2020, 7, 15));
    ExpectAnswer(got, want, "months");
    const auto daily = DailyBars(bars);
    // February's bar starts with January 31st.
    ASSERT_TRUE(daily.count(int64_t(EncodeDate(2020, 1, 31))));
    EXPECT_EQ(got.front().O, daily.at(int64_t(EncodeDate(2020, 1, 31)))[0]);
    // May 2020 ends on a Sunday: Saturday the 30th opens June's bar.
    ASSERT_TRUE(daily.count(int64_t(EncodeDate(2020, 5, 30))));
    const auto june = std::find_if(got.begin(), got.end(), [](const RHistBar& b) { return std::llround(b.DT) == int64_t(EncodeDate(2020, 7, 1)); });
    ASSERT_NE(june, got.end());
    EXPECT_EQ(june->O, daily.at(int64_t(EncodeDate(2020, 5, 30)))[0]);
}

TEST_F(RequestTest, IntervalEndsBelongToTheirInterval) {
    const double day = EncodeDate(2020, 2, 4);
    // Stamps 10:05 and 10:06. The first equals the end of the interval from 10:00 and belongs to
    // it; the second opens the next one.
    Store({{std::llround(day * 1440) + 605, Bar4{1.1f, 1.2f, 1.0f, 1.1f}}, {std::llround(day * 1440) + 606, Bar4{1.3f, 1.4f, 1.2f, 1.3f}}});
    // The extra millisecond keeps rounding in the sum from leaving the end short of 10:10.
    const auto got = History(5, day + 10.0 / 24, day + 10.0 / 24 + 10.0 / 1440 + 0.001 / 86400);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::llround(got[0].DT * 1440), std::llround(day * 1440) + 605);
    EXPECT_EQ(got[0].O, 1.1f);
    EXPECT_EQ(std::llround(got[1].DT * 1440), std::llround(day * 1440) + 610);
    EXPECT_EQ(got[1].O, 1.3f);
}

TEST_F(RequestTest, RunningMinuteIsMerged) {
    // Now is 2020-06-15 10:00 GMT, 12:00 in the database's zone.
    const double today = EncodeDate(2020, 6, 15);
    const int64_t t0 = std::llround(today * 1440);
    Store({{t0 + 11 * 60 + 58, Bar4{1.1f, 1.2f, 1.0f, 1.1f}}, {t0 + 11 * 60 + 59, Bar4{1.12f, 1.15f, 1.05f, 1.13f}}});
    // 09:59:30 GMT is 11:59:30 in the database's zone, inside the minute that ends at 12:00.
    owner_.cache = RCachedBar{1.13f, 1.3f, 1.02f, 1.25f, EncodeDateTime(2020, 6, 15, 9, 59, 30)};
    // Minute bars: the running minute gets a bar of its own.
    double last = 0;
    // With 0 as the end, the answer runs up to the running minute.
    auto got = History(1, today + 11.0 / 24 + 50.0 / 1440, 0, &last);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(std::llround(got[2].DT * 1440), t0 + 12 * 60);
    EXPECT_EQ((Bar4{got[2].O, got[2].H, got[2].L, got[2].C}), (Bar4{1.13f, 1.3f, 1.02f, 1.25f}));
    // The text is the program's own debug message about using the quote cache, so rewording it
    // there breaks this check.
    EXPECT_TRUE(owner_.debug.join('\n').contains(QStringLiteral("Использован кэш котировок")));
    // Five-minute bars: the running minute joins the last bar.
    got = History(5, today + 11.0 / 24 + 50.0 / 1440, 0, &last);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::llround(got[0].DT * 1440), t0 + 12 * 60);
    // Open comes from 11:58, high and close from the cached bar. The low stays 1.0 from 11:58,
    // since the cached 1.02 is higher. 11:50 to 11:55 holds no bars and gives none.
    EXPECT_EQ((Bar4{got[0].O, got[0].H, got[0].L, got[0].C}), (Bar4{1.1f, 1.3f, 1.0f, 1.25f}));
}

TEST_F(RequestTest, NoAnswers) {
    Store({{std::llround(EncodeDate(2020, 2, 4) * 1440) + 605, Bar4{1.1f, 1.2f, 1.0f, 1.1f}}});
    // Starts as true so that the check proves the call reported failure.
    bool ok = true;
    double last = 0;
    auto got = History(60, EncodeDate(2020, 3, 2), EncodeDate(2020, 3, 3), &last, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(got.empty());
    // The start of the last interval processed.
    EXPECT_EQ(std::llround(last * 1440), std::llround(EncodeDate(2020, 3, 2) * 1440) + 23 * 60);
    // A non-null start value, never dereferenced here, shows that GetHistory itself clears the
    // list when it has no answer.
    THistList* list = reinterpret_cast<THistList*>(1);
    EXPECT_FALSE(GetHistory(*base_, list, 60, 2, last, EncodeDate(2020, 3, 2), EncodeDate(2020, 3, 3), false));  // no data at all
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(GetHistory(*base_, list, 60, 99, last, EncodeDate(2020, 3, 2), EncodeDate(2020, 3, 3), false));  // unknown symbol
    // This range covers the stored bar, so the refusal comes from the interval and not from
    // missing data.
    EXPECT_FALSE(GetHistory(*base_, list, 0, 1, last, EncodeDate(2020, 2, 1), EncodeDate(2020, 3, 3), false));   // no such interval
}
