/*
 * Turns bar history into the lines of the exported text files and reads such files back to find
 * which part can stay. Times are stamps, whole minutes counted from day zero, with 0 kept as the
 * answer for a line that holds no bar. On export, WrittenStamp settles a bar's stamp before a line
 * function prints it; PlanTrim and PlanTail parse printed stamps to find the cut at the start and
 * at the end of a file. No state is shared between calls, and nothing here writes to a file.
 */
#include "history/sr_QBaseAsciiFormat.h"

#include "core/mn_Time.h"

#include <QIODevice>
#include <charconv>
#include <cmath>
#include <vector>

namespace ascii {

// Rounds to the nearest minute: a fraction such as 1/1440 has no exact double, so cutting off
// could land one minute early.
int64_t ToMinutes(double dt) { return std::llround(dt * double(kMinPerDay)); }
double FromMinutes(int64_t minutes) { return double(minutes) / double(kMinPerDay); }

QString IntervalFilePart(int interval) {
    switch (interval) {
    case -1: return QStringLiteral("Daily");
    case -2: return QStringLiteral("Weekly");
    case -3: return QStringLiteral("Monthly");
    default: return interval >= 1 ? QString::number(interval) : QString();
    }
}

QString MetaStockFileName(int interval) {
    const QString part = IntervalFilePart(interval);
    if (part.isEmpty()) return {};
    return interval >= 1 ? part + QStringLiteral("-min.txt") : part + QStringLiteral(".txt");
}

// The name goes into a file name as it stands, so path separators and ".." are refused, even
// inside "A..B". TradeStationFileName answers a refused name with an empty string.
bool SymbolNameIsSafe(const QString& name) {
    if (name.trimmed().isEmpty()) return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QStringLiteral(".."))) return false;
    for (QChar ch : name)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f) return false;
    return true;
}

QString TradeStationFileName(const QString& upperName, int interval) {
    const QString part = IntervalFilePart(interval);
    if (part.isEmpty() || !SymbolNameIsSafe(upperName)) return {};
    return upperName + QLatin1Char('-') + part + QStringLiteral(".txt");
}

namespace {

// Powers of five from 5^0 to 5^8, indexed by the number of decimals.
constexpr int64_t kPow5[] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625};

// v must not be negative. The width is a minimum: 7 with width 2 gives 07, but 123 stays 123.
void appendDigits(QByteArray& out, int64_t v, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 20);
    for (int i = n; i < width; ++i) out.append('0');
    while (n > 0) out.append(buf[--n]);
}

}  // namespace

// Rounds the exact binary value of the float, halves away from zero. 0.125 with 2 decimals: m =
// 8388608, shift = 26, s = 24, n = 209715200, so q = 12 with a remainder of exactly half, which
// gives 0.13. A value that is not finite appends nothing, so its column stays empty.
void AppendPrice(QByteArray& out, float value, int decimals) {
    if (!std::isfinite(value)) return;
    if (decimals < 0) decimals = 0;
    int exp = 0;
    const float mant = std::frexp(std::fabs(value), &exp);  // |value| = mant * 2^exp, mant in [0.5, 1)
    const int64_t m = int64_t(std::ldexp(mant, 24));        // exact: a float has 24 bits
    const int shift = 24 - exp;                             // |value| = m / 2^shift
    if (decimals > 8 || shift - decimals < 0 || shift - decimals > 62 || m == 0) {
        // Large values, many decimals or zero: plain correctly rounded text.
        char buf[128];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, std::min(decimals, 30));
        if (ec == std::errc()) out.append(buf, int(p - buf));
        return;
    }
    // |value| * 10^d = m * 5^d / 2^(shift - d), all in integers.
    const int s = shift - decimals;
    // Cannot overflow: m is below 2^24 and the factor at most 390625, so n stays under 6.6e12.
    const int64_t n = m * kPow5[decimals];
    int64_t q = s >= 63 ? 0 : (n >> s);
    const int64_t r = n - (s >= 63 ? 0 : (q << s));
    if (s > 0 && r >= (int64_t(1) << (s - 1))) ++q;  // half and above: away from zero
    // The sign waits for the rounding, so -0.001 with 2 decimals becomes 0.00 without a minus.
    if (value < 0 && q != 0) out.append('-');
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    appendDigits(out, q / scale, 1);
    if (decimals > 0) {
        out.append('.');
        appendDigits(out, q % scale, decimals);
    }
}

QByteArray PriceText(float value, int decimals) {
    QByteArray out;
    AppendPrice(out, value, decimals);
    return out;
}

QByteArray MetaStockHeader(bool minutes) {
    return minutes ? QByteArrayLiteral("<TICKER>,<PER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\n")
                   : QByteArrayLiteral("<TICKER>,<PER>,<DTYYYYMMDD>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\n");
}

QByteArray TradeStationHeader(bool timeColumn) {
    return timeColumn ? QByteArrayLiteral("\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\"\r\n")
                      : QByteArrayLiteral("\"Date\",\"O\",\"H\",\"L\",\"C\"\r\n");
}

namespace {

struct Parts {
    int y, m, d, hh, mm;
};
Parts split(int64_t stamp) {
    int64_t day = stamp / kMinPerDay;
    int64_t rest = stamp - day * kMinPerDay;
    // Division truncates toward zero, so stamps before day zero need this step: -1 becomes 23:59
    // of day -1.
    if (rest < 0) {
        rest += kMinPerDay;
        --day;
    }
    Parts p{};
    CivilFromDays(day, p.y, p.m, p.d);
    p.hh = int(rest / 60);
    p.mm = int(rest % 60);
    return p;
}

void appendPrices(QByteArray& out, float o, float h, float l, float c, int dec) {
    for (float v : {o, h, l, c}) {
        out.append(',');
        AppendPrice(out, v, dec);
    }
    out.append("\r\n", 2);
}

}  // namespace

// The time column appears only for minute intervals, so the header must come from MetaStockHeader
// with the same choice. The period column holds the minutes, or D, W or M.
void AppendMetaStockLine(QByteArray& out, const QByteArray& ticker, int interval, int64_t stamp, float o, float h, float l,
                         float c, int decimals) {
    const Parts p = split(stamp);
    out.append(ticker);
    out.append(',');
    if (interval >= 1) appendDigits(out, interval, 1);
    else out.append(IntervalFilePart(interval).left(1).toLatin1());
    out.append(',');
    appendDigits(out, p.y, 4);
    appendDigits(out, p.m, 2);
    appendDigits(out, p.d, 2);
    if (interval >= 1) {
        out.append(',');
        appendDigits(out, p.hh, 2);
        appendDigits(out, p.mm, 2);
        out.append("00", 2);
    }
    appendPrices(out, o, h, l, c, decimals);
}

// The fixed widths matter: ReadTradeStationStamp finds the fields by position, with the comma at
// 10 and the time at 11 to 14.
void AppendTradeStationLine(QByteArray& out, bool timeColumn, int64_t stamp, float o, float h, float l, float c, int decimals) {
    const Parts p = split(stamp);
    appendDigits(out, p.m, 2);
    out.append('/');
    appendDigits(out, p.d, 2);
    out.append('/');
    appendDigits(out, p.y, 4);
    if (timeColumn) {
        out.append(',');
        appendDigits(out, p.hh, 2);
        appendDigits(out, p.mm, 2);
    }
    appendPrices(out, o, h, l, c, decimals);
}

namespace {

// The caller guarantees n readable characters; a sign or blank among them fails.
bool digits(const char* s, int n, int& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    return true;
}

// Blanks and line ends around a line do not count.
void trimLine(const char*& s, int64_t& n) {
    while (n > 0 && (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')) {
        ++s;
        --n;
    }
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) --n;
}

}  // namespace

// Returns 0 for whatever is not a bar line, the header included, since its first comma is not at
// position 10.
int64_t ReadTradeStationStamp(const char* line, int64_t length, bool timeColumn, int interval, bool adjust) {
    trimLine(line, length);
    // Also keeps the fixed positions read below inside the line.
    if (length <= 16) return 0;
    const void* comma = memchr(line, ',', size_t(length));
    if (!comma || static_cast<const char*>(comma) - line != 10) return 0;
    // Without a time column a line counts as 23:58, the time WrittenStamp gives a daily bar that
    // ends at midnight.
    int m = 0, d = 0, y = 0, hh = 23, mm = 58;
    if (!digits(line, 2, m) || !digits(line + 3, 2, d) || !digits(line + 6, 4, y)) return 0;
    if (timeColumn && (!digits(line + 11, 2, hh) || !digits(line + 13, 2, mm))) return 0;
    if (y < 1900 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m) || hh > 23 || mm > 59) return 0;
    int64_t stamp = DaysFromCivil(y, m, d) * kMinPerDay + hh * 60 + mm;
    // Undoes the shift of WrittenStamp, so 23:58 is again the midnight stamp of the bar. Day and
    // longer intervals keep 23:58.
    if (adjust && hh == 23 && mm == 58 && interval >= 5) stamp += 2;
    return stamp;
}

// Returns false, leaving written untouched, when the bar is to be left out.
bool WrittenStamp(int64_t barStamp, bool metaStock, int interval, bool weekEnd, int timeType, int64_t& written) {
    int64_t s = barStamp;
    const bool moves = interval < 0 || (!metaStock && interval >= 5);
    // Puts a midnight bar under the day it closes. One-minute bars are not moved, as they can have
    // a real 23:58 bar.
    if (moves && s % kMinPerDay == 0) s -= 2;
    const int64_t day = s >= 0 ? s / kMinPerDay : (s - kMinPerDay + 1) / kMinPerDay;
    // Day 6 is Sunday. The test follows the shift and precedes the change to local time, so a
    // daily bar stamped Monday 00:00 counts as Sunday and is dropped.
    if (!weekEnd && WeekDay0(double(day)) == 6) return false;
    if (timeType == 0) s = ToMinutes(Gmt1ToLocal(FromMinutes(s)));
    written = s;
    return true;
}

// PlanTrim drops lines stamped before E. For a day interval and P0 = 100.5, P is 145440 and E is
// 146878, which is 23:58 of day 101.
void PeriodRule(double P0, int a, int64_t& P, int64_t& E) {
    const int64_t p0 = int64_t(std::floor(P0 * double(kMinPerDay) + 1e-6));  // without seconds
    const int64_t day = int64_t(std::floor(P0 + 1e-9));
    if (a >= 1) {
        P = p0;
        E = P + a;
    } else if (a == -1) {
        P = (day + 1) * kMinPerDay;
        E = P + kMinPerDay - 2;
    } else if (a == -2) {
        const int w = (WeekDay0(double(day)) + 1) % 7 + 1;  // Sunday 1 .. Saturday 7
        // Monday of the week: Wednesday (4) goes back two days, Sunday (1) goes forward one. E is
        // then Friday 23:58.
        P = (day - (w - 2)) * kMinPerDay;
        E = P + 5 * kMinPerDay - 2;
    } else {
        int y = 0, m = 0, d = 0;
        CivilFromDays(day, y, m, d);
        const int64_t first = DaysFromCivil(y, m, 1);
        const int64_t next = m == 12 ? DaysFromCivil(y + 1, 1, 1) : DaysFromCivil(y, m + 1, 1);
        P = (first - 1) * kMinPerDay - 2;
        E = next * kMinPerDay - 2;
    }
}

// The next point, strictly after now, of a grid that starts at midnight. With 20 minutes, 10:05
// gives 10:20, and 10:20 itself gives 10:40.
double NextStartAfter(double now, int refreshMinutes) {
    // A period of zero would divide by zero below.
    if (refreshMinutes <= 0) refreshMinutes = 1;
    const double D = std::floor(now);
    const int64_t ms = std::llround((now - D) * 86400000.0);
    const int64_t period = int64_t(refreshMinutes) * 60000;
    const int64_t k = ms / period + 1;
    return D + double(k * period) / 86400000.0;
}

QByteArray FirstLine(const QByteArray& head) {
    // A first line longer than 255 bytes is cut there.
    QByteArray h = head.left(255);
    const int nl = h.indexOf('\n');
    if (nl >= 0) h.truncate(nl);
    return h.trimmed();
}

// Reads forward from the current position, which should be the file start, and relies on ascending
// lines: the first one not before E ends the search.
TTrimPlan PlanTrim(QIODevice& file, double Dt, int interval, int64_t firstRequired) {
    TTrimPlan plan;
    constexpr qint64 kMaxLine = 1 << 16;
    QByteArray line = file.readLine(kMaxLine);
    if (line.isEmpty()) return plan;
    plan.Header = line.trimmed();
    const bool timeColumn = plan.Header.contains("Time");
    bool first = true;
    for (;;) {
        // Taken before the read, so From points at the start of the first line kept.
        const qint64 at = file.pos();
        line = file.readLine(kMaxLine);
        if (line.isEmpty()) break;
        // A line longer than the cap is read in pieces; only the first can be a bar line.
        while (!line.endsWith('\n') && !file.atEnd()) {
            const QByteArray more = file.readLine(kMaxLine);
            if (more.isEmpty()) break;
            if (more.endsWith('\n')) break;
        }
        // Stamps are compared as printed, because E is also a 23:58 time for day and longer
        // intervals.
        const int64_t t = ReadTradeStationStamp(line, timeColumn, interval, false);
        if (t == 0) continue;
        if (first) {
            first = false;
            PeriodRule(Dt, interval, plan.P, plan.E);
            // An earlier required bar lowers the limit: with P = 1000, E = 1060 and firstRequired
            // = 1015, the line at 1015 stays.
            if (firstRequired > plan.P && firstRequired < plan.E) plan.E = firstRequired;
            plan.First = t;
            // The file begins later than the limit, so nothing can be dropped and the caller has
            // to look at the history.
            if (plan.E < t) {
                plan.kind = TTrimPlan::CheckBase;
                return plan;
            }
        }
        if (t < plan.E) {
            ++plan.Dropped;
            continue;
        }
        plan.kind = plan.Dropped > 0 ? TTrimPlan::CopyFrom : TTrimPlan::Nothing;
        plan.From = at;
        return plan;
    }
    // Every bar line was too old. A file without bar lines keeps the initial kind.
    if (plan.Dropped > 0) plan.kind = TTrimPlan::Delete;
    return plan;
}

// Finds how many bytes of the file stay before new lines are appended. offset is where text begins
// in the file. With a header, five bars and no dt1, bars 3 to 5 go, R is the stamp of bar 2 and
// Keep ends right after it.
TTailPlan PlanTail(const QByteArray& header, const QByteArray& text, int64_t offset, int interval, int64_t dt1) {
    TTailPlan plan;
    plan.TimeColumn = header.contains("Time");
    // Line starts within text; with offset > 0 the first piece may be a part
    // of a line and is not used.
    std::vector<int64_t> starts;
    int64_t pos = 0;
    if (offset > 0) {
        const int64_t nl = text.indexOf('\n');
        if (nl < 0) {
            plan.NeedMore = true;
            return plan;
        }
        pos = nl + 1;
    }
    const int64_t size = text.size();
    while (pos < size) {
        starts.push_back(pos);
        const int64_t nl = text.indexOf('\n', pos);
        if (nl < 0) break;
        pos = nl + 1;
    }
    // With offset 0 the first line is the header and always stays.
    const size_t floor = offset == 0 ? 1 : 0;
    size_t n = starts.size();
    auto lineAt = [&](size_t i) {
        const int64_t b = starts[i];
        const int64_t e = i + 1 < starts.size() ? starts[i + 1] : size;
        return std::pair<const char*, int64_t>(text.constData() + b, e - b);
    };
    // The last two lines go unread, whatever they hold.
    for (int k = 0; k < 2 && n > floor; ++k) --n;
    bool removedOne = false;
    while (n > floor) {
        const auto [s, len] = lineAt(n - 1);
        const int64_t t = ReadTradeStationStamp(s, len, plan.TimeColumn, interval, true);
        if (t == 0 || (dt1 > 0 && t >= dt1)) {
            --n;
            continue;
        }
        // One more dated line goes, after those at or past dt1.
        if (!removedOne) {
            removedOne = true;
            --n;
            continue;
        }
        plan.R = t;
        plan.Keep = offset + (n < starts.size() ? starts[n] : size);
        return plan;
    }
    if (floor == 0) {
        // The lines of this piece did not reach a decision.
        plan.NeedMore = true;
        return plan;
    }
    plan.Emptied = true;
    // The header is not kept either, so the file has to be written anew.
    plan.Keep = 0;
    return plan;
}

}  // namespace ascii
