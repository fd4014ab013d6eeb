/*
 * Converts between calendar dates, date-time doubles (days since 1899-12-30, with the time as the
 * fraction), texts and three time scales: GMT, the computer's local time and a reference zone
 * called Gmt1. Zone work is done in whole Unix milliseconds, where comparisons are exact.
 * RefZoneOffsetMs computes its offset from a rule, LocalZoneOffsetMs asks the system, and both
 * keep per-thread caches. offsetAtWallTime inverts either of them for the way back to GMT.
 * InitTime clears the local cache and sets the DeltaGmt variables for the current moment; the
 * conversion functions do not read those.
 */
#include "core/mn_Time.h"

#include "core/mn_Config.h"
#include "core/mn_Host.h"
#include "platform/pf_Clock.h"

#include <QCoreApplication>
#include <array>
#include <cmath>
#include <ctime>

namespace {
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerHour = 3600000;
constexpr double kUnixEpoch = 25569.0;

// C++ division truncates toward zero; this rounds down, so times before an epoch fall in the right
// day: floorDiv(-1, 400) is -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

// Howard Hinnant's civil-date algorithms, shifted to the 1899-12-30 epoch.
int64_t DaysFromCivil(int y, int m, int d) {
    // January and February count with the previous year, which puts the leap day at the end of the
    // shifted year.
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Months run from March = 0; (153 * mp + 2) / 5 is the number of days before the month, for
    // April (1) 155 / 5 = 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1970-01-01, era is 4 and doe is 135080: 584388 + 135080 -
    // 719468 + 25569 = 25569.
    return era * 146097 + doe - 719468 + 25569;  // days since 1970 -> since 1899-12-30
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    const int64_t z = days - 25569 + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // The terms take the leap days out before the division by 365. The last one matters on the
    // final day of an era: doe = 146096 gives 145999 and so year 399, where 146000 would give 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    // mp 0..9 are March to December, 10 and 11 January and February; the next line moves those two
    // back into the following year.
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && IsLeapYear(y) ? 29 : d[m - 1];
}

double EncodeDate(int y, int m, int d) { return double(DaysFromCivil(y, m, d)); }
// The parts are not range-checked, just summed: 6:00 is 21600000 ms, or 0.25.
double EncodeTime(int h, int n, int s, int ms) { return double(((h * 60 + n) * 60 + s) * 1000 + ms) / double(kMsPerDay); }
double EncodeDateTime(int y, int mo, int d, int h, int n, int s, int ms) {
    return double(DaysFromCivil(y, mo, d)) + EncodeTime(h, n, s, ms);
}

namespace {
constexpr double kMinDateTime = -693593.0;  // 0001-01-01
constexpr double kMaxDateTime = 2958466.0;  // 10000-01-01
}  // namespace

TDateTimeParts DecodeDateTime(double dt) {
    TDateTimeParts p;
    // Outside 0001-01-01 .. 9999-12-31 there is no calendar date (and the
    // millisecond count would overflow): such a value decodes as day 0.
    if (!std::isfinite(dt) || dt < kMinDateTime || dt >= kMaxDateTime) return p;
    // Rounded to whole milliseconds before splitting, so a value a hair below noon decodes as
    // 12:00:00.000 and not 11:59:59.999. The day is taken from the rounded count, so a carry past
    // midnight reaches the date.
    const int64_t total = std::llround(dt * double(kMsPerDay));
    const int64_t days = floorDiv(total, kMsPerDay);
    // Stays within 0..86399999 for negative values too: -0.25 is day -1 at 18:00.
    int64_t rest = total - days * kMsPerDay;
    CivilFromDays(days, p.year, p.month, p.day);
    p.ms = int(rest % 1000);
    rest /= 1000;
    p.second = int(rest % 60);
    rest /= 60;
    p.minute = int(rest % 60);
    p.hour = int(rest / 60);
    return p;
}

int WeekDay0(double dt) {
    // The result is 0 for Monday to 6 for Sunday: day 0 gives 5, day 2 gives 0. The added 7 keeps
    // days before 1899-12-30 in that range.
    const int64_t d = int64_t(std::floor(dt));
    // Day 0 (1899-12-30) was a Saturday.
    return int(((d + 5) % 7 + 7) % 7);
}

// Rounding absorbs the error of the binary fraction, so a whole millisecond survives the way to a
// double and back.
int64_t DateTimeToUnixMs(double dt) { return std::llround((dt - kUnixEpoch) * double(kMsPerDay)); }
double UnixMsToDateTime(int64_t ms) { return kUnixEpoch + double(ms) / double(kMsPerDay); }

QString FormatDateTime(const QString& format, double dt) {
    const TDateTimeParts p = DecodeDateTime(dt);
    QString out;
    out.reserve(format.size() + 8);
    auto num = [&out](int v, int width) { out += QString::number(v).rightJustified(width, QLatin1Char('0')); };
    // A run of one letter, in either case, forms one field, and its length selects the padding.
    // For 5 March, "dd.mm" gives "05.03" and "d.m" gives "5.3".
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i].toLower();
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run].toLower() == c) ++run;
        switch (c.unicode()) {
        case 'd': num(p.day, run >= 2 ? 2 : 1); break;
        // "m" is the month in every position; minutes are written with "n".
        case 'm': num(p.month, run >= 2 ? 2 : 1); break;
        case 'y':
            if (run >= 4) num(p.year, 4);
            else num(p.year % 100, 2);
            break;
        case 'h': num(p.hour, run >= 2 ? 2 : 1); break;
        case 'n': num(p.minute, run >= 2 ? 2 : 1); break;
        case 's': num(p.second, run >= 2 ? 2 : 1); break;
        case 'z': num(p.ms, run >= 3 ? 3 : 1); break;
        // Other characters are copied as they stand. There is no quoting, so the field letters are
        // read as fields wherever they occur.
        default: out += format.mid(i, run); break;
        }
        i += run;
    }
    return out;
}

namespace {
bool parseTimePart(const QString& t, int64_t& ms) {
    const QStringList hm = t.split(QLatin1Char(':'));
    if (hm.size() < 2 || hm.size() > 3) return false;
    bool ok1 = false, ok2 = false;
    const int h = hm[0].toInt(&ok1);
    const int n = hm[1].toInt(&ok2);
    if (!ok1 || !ok2 || h < 0 || h > 23 || n < 0 || n > 59) return false;
    int s = 0, z = 0;
    if (hm.size() == 3) {
        const QStringList sz = hm[2].split(QLatin1Char('.'));
        bool ok = false;
        s = sz[0].toInt(&ok);
        if (!ok || s < 0 || s > 59 || sz.size() > 2) return false;
        if (sz.size() == 2) {
            // Padded or cut to three digits: ".5" means 500 ms and ".1234" means 123 ms.
            const QString frac = (sz[1] + QStringLiteral("00")).left(3);
            z = frac.toInt(&ok);
            // The padding would turn an empty fraction into 0, so "12:00:05." has to be refused
            // separately.
            if (!ok || sz[1].isEmpty()) return false;
        }
    }
    ms = ((int64_t(h) * 60 + n) * 60 + s) * 1000 + z;
    return true;
}
}  // namespace

bool ParseDateTimeText(const QString& textIn, double& out) {
    const QString text = textIn.trimmed();
    if (text.isEmpty()) return false;
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    const QString first = space < 0 ? text : text.left(space);
    const QString rest = space < 0 ? QString() : text.mid(space + 1).trimmed();
    int64_t timeMs = 0;
    // A time alone gives just the fraction of a day: "06:00" is 0.25.
    if (space < 0 && first.contains(QLatin1Char(':'))) {
        if (!parseTimePart(first, timeMs)) return false;
        out = double(timeMs) / double(kMsPerDay);
        return true;
    }
    int y = 0, m = 0, d = 0;
    bool ok1 = false, ok2 = false, ok3 = false;
    if (first.contains(QLatin1Char('.'))) {
        const QStringList f = first.split(QLatin1Char('.'));
        if (f.size() != 3) return false;
        d = f[0].toInt(&ok1);
        m = f[1].toInt(&ok2);
        y = f[2].toInt(&ok3);
        // Two-digit years run from 1950 to 2049: "49" is 2049, "50" is 1950. This applies to the
        // dotted form; the dashed form takes its year literally.
        if (ok3 && f[2].size() <= 2) y += y < 50 ? 2000 : 1900;
    } else if (first.contains(QLatin1Char('-'))) {
        const QStringList f = first.split(QLatin1Char('-'));
        if (f.size() != 3) return false;
        y = f[0].toInt(&ok1);
        m = f[1].toInt(&ok2);
        d = f[2].toInt(&ok3);
    } else {
        return false;
    }
    // The month is tested before DaysInMonth is compared, and 31.04 fails because April has 30
    // days. `out` is written only on success.
    if (!ok1 || !ok2 || !ok3 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m) || y < 1 || y > 9999) return false;
    if (!rest.isEmpty() && !parseTimePart(rest, timeMs)) return false;
    out = double(DaysFromCivil(y, m, d)) + double(timeMs) / double(kMsPerDay);
    return true;
}

// ---- Zones ----

namespace {
// Last Sunday of a month, as days since 1899-12-30.
int64_t lastSunday(int year, int month) {
    const int64_t last = DaysFromCivil(year, month, DaysInMonth(year, month));
    const int wd = int(((last + 5) % 7 + 7) % 7);  // 0 Monday .. 6 Sunday
    // Sunday (6) goes back 0 days, Monday 1, Saturday 6. 31 October 2024 is a Thursday (3), so the
    // result is 27 October.
    return last - (wd + 1) % 7;
}

struct SummerBounds {
    int year = INT32_MIN;
    int64_t startMs = 0, endMs = 0;  // GMT, unix ms
};

SummerBounds boundsFor(int year) {
    SummerBounds b;
    b.year = year;
    // Both switches happen at 01:00 GMT; for 2024 that is from 31 March to 27 October.
    b.startMs = (lastSunday(year, 3) - 25569) * kMsPerDay + kMsPerHour;
    b.endMs = (lastSunday(year, 10) - 25569) * kMsPerDay + kMsPerHour;
    return b;
}
}  // namespace

int64_t RefZoneOffsetMs(int64_t gmtMs) {
    thread_local SummerBounds cache;
    // Year of the GMT instant (the switches are far from the new year).
    const int64_t days = floorDiv(gmtMs, kMsPerDay) + 25569;
    int y, m, d;
    // The cached year also answers for 120 days beyond its switches. That reaches into the
    // neighbouring winters, where the offset is one hour in any case, so times around the new year
    // need no recalculation.
    if (cache.year == INT32_MIN || gmtMs < cache.startMs - 120 * kMsPerDay || gmtMs > cache.endMs + 120 * kMsPerDay) {
        CivilFromDays(days, y, m, d);
        cache = boundsFor(y);
    }
    // The start belongs to summer time and the end does not.
    return (gmtMs >= cache.startMs && gmtMs < cache.endMs) ? 2 * kMsPerHour : kMsPerHour;
}

namespace {
struct LocalCacheEntry {
    int64_t bucket = INT64_MIN;
    int64_t offset = 0;
};
// Offsets change only at quarter hours in every real zone; one answer per
// quarter hour is kept in a small direct-mapped table.
constexpr int64_t kBucketMs = 15 * 60 * 1000;
// One table per thread, so no lock is needed. INT64_MIN marks an empty entry; no quarter-hour
// number can reach it.
thread_local std::array<LocalCacheEntry, 256> g_localCache;
}  // namespace

// Makes the C library read the zone setting again, then drops the answers cached under the old
// one. This clears the calling thread's table; the tables of other threads stay as they are.
void ResetLocalZoneCache() {
    tzset();
    g_localCache.fill(LocalCacheEntry{});
}

int64_t LocalZoneOffsetMs(int64_t gmtMs) {
    const int64_t bucket = floorDiv(gmtMs, kBucketMs);
    // The low eight bits choose the entry, for negative bucket numbers too. Quarter hours 256
    // apart (64 hours) share an entry, which is why the full number is compared.
    LocalCacheEntry& e = g_localCache[size_t(bucket) & 255];
    if (e.bucket == bucket) return e.offset;
    const time_t t = time_t(floorDiv(gmtMs, 1000));
    tm parts{};
    int64_t offset = 0;
    // If the system cannot convert the time, the offset stays 0, as for GMT, and that answer is
    // cached too.
    if (localtime_r(&t, &parts)) offset = int64_t(parts.tm_gmtoff) * 1000;
    e.bucket = bucket;
    e.offset = offset;
    return offset;
}

double DeltaGmt = 0.0;
double DeltaGmt1 = 1.0 / 24.0;
double DeltaGmt1Gmt = 1.0 / 24.0;

namespace {
constexpr double msToDays(int64_t ms) { return double(ms) / double(kMsPerDay); }

// Offset of a zone at a wall-clock time of that zone. The candidates are the
// offsets in force half a day before and after; a candidate is valid when the
// GMT instant it gives has that offset. In an overlap the larger offset (the
// first pass through the repeated hour) wins; in a gap the earlier offset.
template <class OffsetFn>
int64_t offsetAtWallTime(int64_t wallMs, OffsetFn offsetAt) {
    // The wall time is passed as if it were GMT. No zone is more than 14 hours from GMT, so the
    // two probes lie on either side of the real instant.
    const int64_t before = offsetAt(wallMs - 14 * kMsPerHour);
    const int64_t after = offsetAt(wallMs + 14 * kMsPerHour);
    if (before == after && offsetAt(wallMs - before) == before) return before;
    const int64_t hi = std::max(before, after), lo = std::min(before, after);
    // Overlap in the reference zone, 27 October 2024, 02:30: two hours lead to 00:30 GMT, where
    // two hours are in force, so they are taken.
    if (offsetAt(wallMs - hi) == hi) return hi;
    if (offsetAt(wallMs - lo) == lo) return lo;
    const int64_t here = offsetAt(wallMs);
    if (offsetAt(wallMs - here) == here) return here;
    // Gap, 31 March 2024, 02:30: two hours lead to 00:30 GMT, where one hour holds, and one hour
    // leads to 01:30 GMT, where two hold. Neither fits, so the earlier offset of one hour is
    // returned and gives 01:30 GMT.
    return before;
}
}  // namespace

double GmtToGmt1(double x) { return x + msToDays(RefZoneOffsetMs(DateTimeToUnixMs(x))); }
double Gmt1ToGmt(double x) { return x - msToDays(offsetAtWallTime(DateTimeToUnixMs(x), RefZoneOffsetMs)); }
double GmtToLocal(double x) { return x + msToDays(LocalZoneOffsetMs(DateTimeToUnixMs(x))); }
double LocalToGmt(double x) { return x - msToDays(offsetAtWallTime(DateTimeToUnixMs(x), LocalZoneOffsetMs)); }
// Goes through GMT so that both steps use the offset in force at x, not the differences InitTime
// fixed for the current moment.
double LocalToGmt1(double x) { return GmtToGmt1(LocalToGmt(x)); }
double Gmt1ToLocal(double x) { return GmtToLocal(Gmt1ToGmt(x)); }

double NowGmt() { return UnixMsToDateTime(pf::CurrentClock().gmtMs()); }
double NowLocal() { return GmtToLocal(NowGmt()); }
double NowGmt1() { return GmtToGmt1(NowGmt()); }

void InitTime(double dtServerGMT, bool fShowErrDlg) {
    DeltaGmt = 0.0;
    DeltaGmt1 = 1.0 / 24.0;
    DeltaGmt1Gmt = 1.0 / 24.0;
    try {
        // Must come first, or the offset read below could be a cached one from the previous zone.
        ResetLocalZoneCache();
        const int64_t now = pf::CurrentClock().gmtMs();
        const int64_t local = LocalZoneOffsetMs(now);
        const int64_t ref = RefZoneOffsetMs(now);
        // Amounts to add to a local time: at three hours ahead of GMT, DeltaGmt is -0.125, and
        // DeltaGmt1 in winter is -2 / 24.
        DeltaGmt = msToDays(-local);
        DeltaGmt1 = msToDays(ref - local);
        // A server time above this bound is asked for its own offset. Otherwise the difference is
        // used: (ref - local) - (-local) leaves ref, the offset now.
        if (dtServerGMT > 24002) DeltaGmt1Gmt = msToDays(RefZoneOffsetMs(DateTimeToUnixMs(dtServerGMT)));
        else DeltaGmt1Gmt = DeltaGmt1 - DeltaGmt;
    } catch (const std::exception& e) {
        // Set again because the exception may have come after some of the values were already
        // changed.
        DeltaGmt = 0.0;
        DeltaGmt1 = 1.0 / 24.0;
        DeltaGmt1Gmt = 1.0 / 24.0;
        const QString text = QCoreApplication::translate(
            "InitTime",
            "Не удается определить часовой пояс, установленный на компьютере.\r\nЛокальное время компьютера в программе будет отнесено к поясу GMT,\r\nпри этом время на графиках будет неправильным.\r\nПроверьте установки в разделе \"Дата и время\" Панели управления компьютера.");
        LogMain(text + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
        if (fShowErrDlg) Host().ShowMessage(text, TMsgKind::Error);
    }
}

double DayNumber(double x) { return std::floor(x); }

double MinuteCeil(double x) {
    // Written as a negation so that NaN gives 0 as well.
    if (!(x > 0)) return 0.0;
    const int64_t ms = std::llround(x * double(kMsPerDay));
    const int64_t rest = ms % 60000;
    // A whole minute returns x itself, free of new rounding. Otherwise 90000 ms has a rest of
    // 30000 and goes up to 120000.
    if (rest == 0) return x;
    return double(ms - rest + 60000) / double(kMsPerDay);
}

double TradeDays(int n, double x) {
    int64_t d = int64_t(std::floor(x));
    // Without a count the day of x is returned, even at a weekend.
    if (n < 1) return double(d);
    // Counts backwards and includes the day of x itself. From a Monday with n = 2, Monday is the
    // first, Sunday and Saturday are skipped, and Friday is returned. Only weekends are left out,
    // not holidays.
    for (int counted = 0;; --d) {
        if (WeekDay0(double(d)) < 5 && ++counted == n) return double(d);
    }
}

double LocalToGmt1IntervaliDate(bool isStart, double x) {
    const double day = std::floor(x);
    // The end of an interval is the last second of its day, 23:59:59.
    const double t = isStart ? day : day + 1.0 - 1.0 / 86400.0;
    const double ref = LocalToGmt1(t);
    // 1e-7 day is about 9 ms. Where both zones agree, rounding could leave midnight a trace too
    // early, and taking the floor would then give the previous day.
    if (std::fabs(ref - t) < 1e-7) return day;
    // With local time three hours ahead of GMT in winter, a start at midnight becomes 22:00 and so
    // the previous day, while the end becomes 21:59:59 of the same day.
    return DayNumber(ref);
}

double Gmt1ToLocalIntervaliDate(double value, double localStart, double localEnd) {
    const double r = DayNumber(value);
    const double t = Gmt1ToLocal(value);
    if (std::fabs(t - value) < 1e-7) return r;
    // The day conversion loses the time, so it cannot be computed backwards. Instead both local
    // bounds are converted again, and the one that gives `value` is returned; a value matching
    // neither keeps its own day.
    if (std::fabs(value - LocalToGmt1IntervaliDate(true, localStart)) < 1e-7) return DayNumber(localStart);
    if (std::fabs(value - LocalToGmt1IntervaliDate(false, localEnd)) < 1e-7) return DayNumber(localEnd);
    return r;
}
