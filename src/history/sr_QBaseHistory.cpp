/*
 * Answers a history request by walking a grid of half-open intervals and folding the stored bars
 * into them in one forward pass. GetHistory picks the coarsest stored bar type that fits, turns
 * the range into whole minutes and lets its advance lambda move the interval bounds, while a
 * single look-ahead bar is carried from one interval to the next. Afterwards the live minute is
 * merged into the last interval. Whole minutes are used for the bounds, so that stamps compare
 * exactly where doubles might not.
 */
#include "history/sr_QBaseHistory.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_Time.h"
#include "history/ws_DateTimeUtils.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMinPerDay = 1440;

// Rounds towards minus infinity, where plain division rounds towards zero: -1 by 1440 gives -1,
// not 0. Times before day 0 need this.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t ToMs(double dt) { return std::llround(dt * double(kMsPerDay)); }
// Whole minutes since 1899-12-30: the minute a time lies in, and the end of
// that minute when the time has seconds or milliseconds.
int64_t FloorMinute(double dt) { return FloorDiv(ToMs(dt), 60000); }
// Negating twice turns the floor into a ceiling: 10:00:01 gives 10:01, while exactly 10:00 stays
// 10:00.
int64_t CeilMinute(double dt) { return -FloorDiv(-ToMs(dt), 60000); }
int64_t DayOf(double dt) { return FloorDiv(ToMs(dt), kMsPerDay); }
double MinuteToDT(int64_t m) { return double(m) / double(kMinPerDay); }
QString Text(int64_t minute) { return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), MinuteToDT(minute)); }

// Sunday = 1 ... Saturday = 7 of a day number (1899-12-30 was a Saturday).
int WeekDay(int64_t day) {
    // The second modulo keeps negative day numbers in 0..6. Day 0 gives 7 (Saturday), day 1 gives
    // 1 and day 2 gives 2 (Monday).
    const int64_t w = ((day % 7) + 7) % 7;
    return int(w == 0 ? 7 : w);
}

int64_t FirstOfMonth(int year, int month) {
    while (month > 12) {
        month -= 12;
        ++year;
    }
    return DaysFromCivil(year, month, 1);
}

}  // namespace

// The stored bars must divide the interval evenly: 240 reads hour bars, 90 and 15 five-minute
// bars, 7 minute bars. Zero and codes below -3 are invalid.
int HistoryBarType(int Interval) {
    if (Interval >= 1) {
        if (Interval % 60 == 0) return 3;
        if (Interval >= 5 && Interval % 5 == 0) return 2;
        return 1;
    }
    if (Interval >= kIntervalMonth && Interval <= kIntervalDay) return 4;
    return 0;
}

void FreeHistory(THistList*& hList) {
    try {
        delete hList;
    } catch (const std::exception& e) {
        LogMain(QStringLiteral("FreeHistory: ") + ExceptionText(e));
    }
    hList = nullptr;
}

// Returns false with hList null when there is nothing to give. LastBarDT stays untouched if the
// symbol or interval is invalid; an empty answer still sets it.
bool GetHistory(TQBase& base, THistList*& hList, int Interval, int SymbolID, double& LastBarDT, double DT1, double DT2, bool AddNull) {
    hList = nullptr;
    TQBaseOwner* par = base.Par();
    THistList* list = nullptr;
    try {
        TSymbolBasic* sym = GetSymbolByID(SymbolID);
        if (!sym) return false;
        const int barType = HistoryBarType(Interval);
        if (barType == 0) return false;
        if (DT2 < 1e-7) DT2 = std::max(NowGmt1(), EncodeDate(2016, 9, 30));

        // Interval bounds in whole minutes: the interval is (DTnLast, DTn].
        int64_t dt1 = 0, dt2 = 0, DTn = 0, DTnLast = 0;
        auto advance = [&]() {
            if (Interval >= 1) {
                DTnLast = DTn;
                DTn += Interval;
            } else if (Interval == kIntervalDay) {
                // Saturday's and Sunday's daily bars form one interval that
                // ends at Monday 00:00.
                do {
                    // From Saturday 00:00 the first pass sets DTnLast there and moves DTn to
                    // Sunday 00:00; the second leaves DTnLast alone and moves DTn to Monday 00:00.
                    if (WeekDay(DTn / kMinPerDay) != 1) DTnLast = DTn;
                    DTn = (DTn / kMinPerDay + 1) * kMinPerDay;
                } while (WeekDay(DTn / kMinPerDay) == 1);
            } else if (Interval == kIntervalWeek) {
                DTnLast = DTn;
                DTn += 7 * kMinPerDay;
            } else {
                int y = 0, m = 0, d = 0;
                // DTn is a midnight that closes the day before it, so one day is taken off to find
                // the month just finished.
                CivilFromDays(DTn / kMinPerDay - 1, y, m, d);
                // The interval starts where the previous one ended at the
                // latest: a Saturday that ends a month on a Sunday would
                // otherwise fall between two months.
                const int64_t lastOfMonth = (FirstOfMonth(y, m + 1) - 1) * kMinPerDay;
                DTnLast = std::min(lastOfMonth, DTn);
                // The last day of the following month, moved back off a weekend. June 2024 ends on
                // Sunday the 30th, so end becomes Friday the 28th and DTn the 29th at 00:00.
                int64_t end = FirstOfMonth(y, m + 2) - 1;
                while (WeekDay(end) == 7 || WeekDay(end) == 1) --end;
                DTn = (end + 1) * kMinPerDay;
            }
        };

        if (Interval >= 1) {
            // The grid starts at the request's own minute, not at round clock times: from 10:07:30
            // with interval 5 the first interval is 10:07 to 10:12.
            dt1 = FloorMinute(DT1);
            dt2 = CeilMinute(DT2);
            DTn = dt1;
            advance();
        } else if (Interval == kIntervalDay) {
            dt1 = (DayOf(DT1) + 1) * kMinPerDay;
            dt2 = (DayOf(DT2) + 1) * kMinPerDay;
            DTn = dt1;
            DTnLast = dt1 - kMinPerDay;
        } else if (Interval == kIntervalWeek) {
            const int64_t a = DayOf(DT1), b = DayOf(DT2);
            // Weeks run from Saturday 00:00 to Saturday 00:00. For Wednesday, day 4, the start is
            // 4 - 2 - 2 = 0 and the end 4 - 2 + 5 = 7.
            dt1 = (a - (WeekDay(a) - 2) - 2) * kMinPerDay;
            dt2 = (b - (WeekDay(b) - 2) + 5) * kMinPerDay;
            DTn = dt1;
            advance();
        } else {
            int y = 0, m = 0, d = 0;
            CivilFromDays(DayOf(DT1), y, m, d);
            dt1 = (FirstOfMonth(y, m) - 1) * kMinPerDay;
            CivilFromDays(DayOf(DT2), y, m, d);
            dt2 = (FirstOfMonth(y, m + 1) - 1) * kMinPerDay;
            DTn = dt1;
            advance();
        }
        LastBarDT = MinuteToDT(DTn);

        list = new THistList();
        QGet cur;
        const bool prepared = base.GetRequest(SymbolID, MinuteToDT(dt1), MinuteToDT(dt2), uint16_t(barType), cur);
        par->lgd(QCoreApplication::translate("GetHistory", "Запрос истории: ") + Text(dt1) + QStringLiteral(" - ") + Text(dt2) + QStringLiteral("  ") +
                 QStringLiteral("DTn_Last ") + Text(DTnLast) + QStringLiteral(" DTn ") + Text(DTn));

        // An unprepared request still walks the intervals, so AddNull can fill them with empty
        // bars.
        bool exhausted = !prepared;
        bool pending = false;
        int64_t pendStamp = 0;
        float pO = 0, pH = 0, pL = 0, pC = 0;
        int64_t LastStart = DTnLast;
        // An interval that starts before dt2 is built whole: 10:00 to 10:30 with interval 60 gives
        // one bar stamped 11:00.
        while (DTnLast < dt2 || DTn < dt2) {
            LastBarDT = MinuteToDT(DTn);
            LastStart = DTnLast;
            bool have = false;
            RHistBar bar;
            for (;;) {
                if (pending) {
                    // The bar stays pending, and the next interval tests it again before another
                    // is read.
                    if (pendStamp > DTn) break;  // belongs to a later interval
                    if (pendStamp > DTnLast) {
                        if (!have) {
                            bar = RHistBar{sym, MinuteToDT(DTn), pO, pH, pL, pC};
                            have = true;
                        } else {
                            bar.H = std::max(bar.H, pH);
                            bar.L = std::min(bar.L, pL);
                            bar.C = pC;
                        }
                    }
                    pending = false;
                }
                if (exhausted || !base.Get(cur, true)) {
                    exhausted = true;
                    break;
                }
                // Daily bars are moved on by a day to be compared with interval ends.
                pendStamp = cur.BarMinute + (Interval < 0 ? kMinPerDay : 0);
                pO = cur.o;
                pH = cur.h;
                pL = cur.l;
                pC = cur.c;
                pending = true;
            }
            try {
                if (have) list->push_back(bar);
                else if (AddNull) list->push_back(RHistBar{sym, MinuteToDT(DTn), 0, 0, 0, 0});
            } catch (const std::exception& e) {
                par->Eo(QStringLiteral("GetHistory.PutBar: ") + ExceptionText(e) + QStringLiteral("b.DT ") + Text(DTn));
                throw;
            }
            advance();
        }
        // Monthly advance sets DTnLast no later than 00:00 of the month's last day; the extra day
        // lets the live minute match there too.
        if (Interval == kIntervalMonth) DTnLast += kMinPerDay;

        // The running minute of the bar builder.
        RCachedBar cache;
        if (par->CachedBar(SymbolID, cache)) {
            const double t = GmtToGmt1(cache.LastTime);
            par->lgd(QCoreApplication::translate("GetHistory", "Последний бар интервала: %1,  №%2").arg(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), t)).arg(list->size()));
            const int64_t tMs = ToMs(t);
            if (LastStart * 60000 < tMs && tMs <= DTnLast * 60000) {
                RHistBar* target = nullptr;
                if (!list->empty()) {
                    // The last bar in the list may belong to an earlier interval when the final
                    // one had no stored data; the live minute must not be merged into that.
                    const int64_t lastDT = std::llround(list->back().DT * double(kMinPerDay));
                    if (lastDT > LastStart && lastDT <= DTnLast) target = &list->back();
                }
                if (!target && !AddNull) {
                    list->push_back(RHistBar{sym, MinuteToDT(DTnLast), 0, 0, 0, 0});
                    target = &list->back();
                }
                if (target) {
                    par->lgd(QCoreApplication::translate("GetHistory", "Время текущего бара real-time: ") + FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), list->back().DT));
                    // An open below 1e-4 marks an empty bar, which takes the live prices whole.
                    // Otherwise the minimum would leave its low at zero.
                    if (target->O < 1e-4f) {
                        target->O = cache.Open;
                        target->H = cache.High;
                        target->L = cache.Low;
                    } else {
                        target->H = std::max(target->H, cache.High);
                        target->L = std::min(target->L, cache.Low);
                    }
                    target->C = cache.Close;
                    par->lgd(QCoreApplication::translate("GetHistory", "Использован кэш котировок"));
                }
            }
        }

        if (list->empty()) {
            delete list;
            LastBarDT = MinuteToDT(LastStart);
            return false;
        }
        // Without a bar in the final interval, LastBarDT falls back to that interval's start.
        // Comparing rounded minutes avoids false differences between doubles.
        if (!AddNull && std::llround(list->back().DT * double(kMinPerDay)) != std::llround(LastBarDT * double(kMinPerDay)))
            LastBarDT = MinuteToDT(LastStart);
        hList = list;
        return true;
    } catch (const std::exception& e) {
        delete list;
        hList = nullptr;
        par->Eo(par->Caption() + QStringLiteral(".GetHistory: ") + ExceptionText(e));
        return false;
    }
}
