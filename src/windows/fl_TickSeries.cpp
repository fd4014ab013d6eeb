/*
 * Stores ticks in time order in parallel arrays and derives one visible line from a live store and
 * a history store. Adding a tick puts it into its store and, on request, straight into the line;
 * only RefillTicks hides history ticks behind live ones, so the line can show both kinds until the
 * next rebuild. Each live tick also triggers PruneOld, which rebuilds the line itself when it has
 * dropped something. Minute comparisons go through whole milliseconds, since day fractions are not
 * exact in a double.
 */
#include "windows/fl_TickSeries.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Time.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kMsPerMinute = 60000;
constexpr int64_t kMsPerDayI = 86400000;

// Rounds to the nearest millisecond, so a product that lands a hair below 60000 still counts as
// the full minute. x must be finite, as llround has no defined result otherwise.
int64_t ToMs(double x) { return std::llround(x * double(kMsPerDayI)); }

// C++ division cuts towards zero, which would put times before day 0 into the wrong minute: -1 /
// 60000 is 0, while this returns -1.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

void LogFailure(const char* prefix, const std::exception& e) {
    LogError(QString::fromLatin1(prefix) + ExceptionText(e));
}

}  // namespace

double RoundMinute(bool up, double x) {
    try {
        if (!std::isfinite(x)) throw EError(QStringLiteral("invalid time"));
        const int64_t ms = ToMs(x);
        int64_t minutes = FloorDiv(ms, kMsPerMinute);
        // 90000 ms holds 1 whole minute and goes up to 2; exactly 60000 ms stays at 1.
        if (up && minutes * kMsPerMinute != ms) ++minutes;
        return double(minutes * kMsPerMinute) / double(kMsPerDayI);
    } catch (const std::exception& e) {
        LogFailure("RoundMinute: ", e);
        return 0.0;
    }
}

bool SameMinute(double a, double b) {
    try {
        if (!std::isfinite(a) || !std::isfinite(b)) throw EError(QStringLiteral("invalid time"));
        // Needed because the minute field alone repeats every hour: 10:05 and 11:05 would
        // otherwise match.
        if (std::llabs(ToMs(a) - ToMs(b)) > kMsPerMinute + 1) return false;
        return DecodeDateTime(a).minute == DecodeDateTime(b).minute;
    } catch (const std::exception& e) {
        LogFailure("SameMinute: ", e);
        return false;
    }
}

// A minute owns its end but not its start: 60000 ms gives 1 and 60001 ms gives 2. So 10:04:01 and
// 10:05:00 share a key.
int64_t MinuteUpKey(double x) {
    const int64_t ms = ToMs(x);
    int64_t minutes = FloorDiv(ms, kMsPerMinute);
    if (minutes * kMsPerMinute != ms) ++minutes;
    return minutes;
}

int MinuteTag(double x) {
    int64_t m = MinuteUpKey(x) % 1440;
    // % keeps the sign of the dividend, so key -1 becomes 1439. In the other direction 23:59:30
    // rounds up to midnight and gets tag 0.
    if (m < 0) m += 1440;
    return int(m);
}

// ---- TTickSeries ----

int TTickSeries::AddXY(double x, double y) {
    try {
        const auto tag = uint16_t(MinuteTag(x));
        // The usual case, a tick no older than the last one, is appended without moving anything.
        if (x_.empty() || x >= x_.back()) {
            x_.push_back(x);
            y_.push_back(float(y));
            tag_.push_back(tag);
            return int(x_.size()) - 1;
        }
        // upper_bound places a late point after those with the same time, as the append above
        // does, so equal times keep their order of arrival. The same index must be used for all
        // three arrays.
        const size_t at = size_t(std::upper_bound(x_.begin(), x_.end(), x) - x_.begin());
        x_.insert(x_.begin() + ptrdiff_t(at), x);
        y_.insert(y_.begin() + ptrdiff_t(at), float(y));
        tag_.insert(tag_.begin() + ptrdiff_t(at), tag);
        return int(at);
    } catch (const std::exception& e) {
        LogFailure("TTS.AddXY: ", e);
        return -1;
    }
}

// The vectors keep their capacity, so MemoryBytes does not fall after this.
void TTickSeries::Clear() {
    x_.clear();
    y_.clear();
    tag_.clear();
}

void TTickSeries::Reserve(size_t n) {
    x_.reserve(n);
    y_.reserve(n);
    tag_.reserve(n);
}

int TTickSeries::DropBefore(double limit) {
    // lower_bound finds the first point not before the limit, so a point exactly at the limit
    // stays.
    const auto end = std::lower_bound(x_.begin(), x_.end(), limit);
    const ptrdiff_t n = end - x_.begin();
    if (n <= 0) return 0;
    x_.erase(x_.begin(), end);
    y_.erase(y_.begin(), y_.begin() + n);
    tag_.erase(tag_.begin(), tag_.begin() + n);
    return int(n);
}

size_t TTickSeries::MemoryBytes() const {
    return x_.capacity() * sizeof(double) + y_.capacity() * sizeof(float) + tag_.capacity() * sizeof(uint16_t);
}

// ---- TTickLineSeries ----

TTickLineSeries::TTickLineSeries() = default;

// Empties the data only; title, colour, active flag and the count of pruned ticks remain.
void TTickLineSeries::Clear() {
    try {
        RTTicks.Clear();
        DBTicks.Clear();
        lineX_.clear();
        lineY_.clear();
    } catch (const std::exception& e) {
        LogFailure("TTLS.Clear: ", e);
    }
}

// Uses the same order rule as TTickSeries::AddXY. It does not check whether a history tick shares
// a minute with a live one.
void TTickLineSeries::AddToLine(double x, double y) {
    if (lineX_.empty() || x >= lineX_.back()) {
        lineX_.push_back(x);
        lineY_.push_back(float(y));
        return;
    }
    const auto at = std::upper_bound(lineX_.begin(), lineX_.end(), x) - lineX_.begin();
    lineX_.insert(lineX_.begin() + at, x);
    lineY_.insert(lineY_.begin() + at, float(y));
}

void TTickLineSeries::PruneOld() {
    if (RTTicks.Empty()) return;
    // Age is measured from the newest live tick, not the clock, so a symbol without new quotes
    // loses nothing.
    const double newest = RTTicks.X(RTTicks.Count() - 1);
    const double limit = newest - kLiveTicksKeepDays;
    // Prune in steps of an hour so the front of the store is not moved for
    // every tick.
    if (RTTicks.X(0) >= limit - 1.0 / 24.0) return;
    // With the newest tick at day 100 the limit is 86. Nothing happens until the oldest tick lies
    // more than an hour before that; then everything before 86 goes at once.
    const int dropped = RTTicks.DropBefore(limit);
    if (dropped <= 0) return;
    pruned_ += dropped;
    LogMainMax(QCoreApplication::translate("TTickLineSeries", "График %1: удалено живых тиков старше 14 дней: %2 (всего %3)")
                   .arg(Title)
                   .arg(dropped)
                   .arg(pruned_));
    // The line still contains the dropped ticks, and history they were hiding may now be shown.
    RefillTicks();
}

int TTickLineSeries::AddRTTick(double fRealDT, double fQuote, bool fAddToChart) {
    try {
        const int index = RTTicks.AddXY(fRealDT, fQuote);
        // Without fAddToChart the tick stays out of the line until the next RefillTicks, which
        // lets a bulk load rebuild once at the end.
        if (fAddToChart) AddToLine(fRealDT, fQuote);
        PruneOld();
        return index;
    } catch (const std::exception& e) {
        LogFailure("TTLS.AddRTTick: ", e);
        return -1;
    }
}

int TTickLineSeries::AddDBTick(double fRealDT, double fOpen, double fHigh, double fLow, double fClose, bool fAddToChart) {
    try {
        // Written as a negated comparison so that NaN is refused too.
        if (!(fOpen >= 0.0001)) return 0;
        // A bar ending at 10:05:00 gives ticks at 10:04:01, 10:04:20, 10:04:40 and 10:04:59. All
        // of them round up to 10:05, the key of live ticks in that minute.
        const double t[4] = {fRealDT - 59 * kOneSecond, fRealDT - 40 * kOneSecond, fRealDT - 20 * kOneSecond,
                             fRealDT - 1 * kOneSecond};
        const bool rising = fOpen <= fClose;
        // Open 1.10, high 1.13, low 1.09, close 1.12 rises and is drawn 1.10, 1.09, 1.13, 1.12. A
        // bar with equal open and close counts as rising.
        const double v[4] = {fOpen, rising ? fLow : fHigh, rising ? fHigh : fLow, fClose};
        int last = 0;
        for (int i = 0; i < 4; ++i) last = DBTicks.AddXY(t[i], v[i]);
        if (fAddToChart)
            for (int i = 0; i < 4; ++i) AddToLine(t[i], v[i]);
        return last;
    } catch (const std::exception& e) {
        LogFailure("TTLS.AddDBTick: ", e);
        return -1;
    }
}

// With fRefillTicks false the line goes on showing the removed ticks until RefillTicks runs.
void TTickLineSeries::ClearRTTicks(bool fRefillTicks) {
    try {
        RTTicks.Clear();
        if (fRefillTicks) RefillTicks();
    } catch (const std::exception& e) {
        LogFailure("TTLS.ClearRTTicks: ", e);
    }
}

void TTickLineSeries::ClearDBTicks(bool fRefillTicks) {
    try {
        DBTicks.Clear();
        if (fRefillTicks) RefillTicks();
    } catch (const std::exception& e) {
        LogFailure("TTLS.ClearDBTicks: ", e);
    }
}

void TTickLineSeries::RefillTicks() {
    try {
        const auto& rx = RTTicks.XValues();
        const auto& ry = RTTicks.YValues();
        const auto& dx = DBTicks.XValues();
        const auto& dy = DBTicks.YValues();
        lineX_.clear();
        lineY_.clear();
        lineX_.reserve(rx.size() + dx.size());
        lineY_.reserve(rx.size() + dx.size());
        // Without live ticks nothing can be hidden, and front() and back() below need at least one
        // element.
        if (rx.empty()) {
            lineX_.assign(dx.begin(), dx.end());
            lineY_.assign(dy.begin(), dy.end());
            return;
        }
        // History ticks inside [lo, hi] are hidden where a live tick ends in
        // the same minute (same minute tag and less than a minute apart is
        // the same minute key). Both stores are in time order, so the minute
        // keys of the live ticks are met in ascending order: one walk over
        // both stores, merging them into the line as it goes.
        const double lo = RoundMinute(false, rx.front());
        const double hi = RoundMinute(true, rx.back());
        size_t r = 0;        // next live tick to merge
        size_t k = 0;        // live tick whose minute key is checked next
        int64_t key = MinuteUpKey(rx[0]);
        for (size_t d = 0; d < dx.size(); ++d) {
            const double x = dx[d];
            // At equal times the live tick goes in before the history tick.
            while (r < rx.size() && rx[r] <= x) {
                lineX_.push_back(rx[r]);
                lineY_.push_back(ry[r]);
                ++r;
            }
            if (x >= lo && x <= hi) {
                const int64_t want = MinuteUpKey(x);
                // k moves separately from r because a live tick later than x can still hide it:
                // history at 10:04:01 is hidden by a live tick at 10:04:30, which r has not
                // reached yet.
                while (k < rx.size() && key < want) {
                    if (++k < rx.size()) key = MinuteUpKey(rx[k]);
                }
                if (k < rx.size() && key == want) continue;
            }
            lineX_.push_back(x);
            lineY_.push_back(dy[d]);
        }
        // Live ticks newer than the last history tick, or all of them when there is no history.
        for (; r < rx.size(); ++r) {
            lineX_.push_back(rx[r]);
            lineY_.push_back(ry[r]);
        }
    } catch (const std::exception& e) {
        LogFailure("TTLS.RefillTicks: ", e);
    }
}

size_t TTickLineSeries::MemoryBytes() const {
    return sizeof(*this) + RTTicks.MemoryBytes() + DBTicks.MemoryBytes() + lineX_.capacity() * sizeof(double) +
           lineY_.capacity() * sizeof(float);
}
