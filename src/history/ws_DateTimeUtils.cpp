/*
 * Works out trading days and weeks from date-times, and reads dates out of header text. The
 * calendar half turns a double into whole milliseconds since 1899-12-30 and compares integers;
 * DayEndHour supplies the hour a day ends, 22 or 23, which CutToWorkWeek uses to pull weekend
 * times back to Friday, and LastWorkDay builds on that. In the text half HTTPHeaderGetDT finds the
 * header line, tries ParseDateText on its value and falls back to RFC822ToDateTime.
 */
#include "history/ws_DateTimeUtils.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Time.h"
#include "history/sr_RFC822ToDateTime.h"

#include <QCoreApplication>

#include <cmath>

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerHour = 3600000;
constexpr int64_t kMsPerWeek = 7 * kMsPerDay;

// A date-time as whole milliseconds since 1899-12-30, rounded once.
int64_t ToMs(double dt) { return std::llround(dt * double(kMsPerDay)); }
double FromMs(int64_t ms) { return double(ms) / double(kMsPerDay); }
// C++ division rounds toward zero, so one is taken off when the signs differ and a remainder is
// left: one millisecond before 1899-12-30 gives day -1, not day 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

constexpr int64_t kEpochMs = int64_t(kWeekEpochDay) * kMsPerDay + kWeekEpochHour * kMsPerHour;
constexpr int64_t kSwitchDayMs = int64_t(kDayEndSwitchDay) * kMsPerDay;

int WeekDayOfDay(int64_t day) {
    // 1899-12-30 was a Saturday.
    const int64_t w = ((day % 7) + 7) % 7;  // 0 = Saturday
    return int(w == 0 ? 7 : w);             // Sunday = 1 ... Saturday = 7
}

}  // namespace

// Counts whole weeks up to midnight at the start of the switch day; the division drops the part
// week.
int DayEndSwitchWeek() { return int((kSwitchDayMs - kEpochMs) / kMsPerWeek); }

int DayOfWeek(double dt) { return WeekDayOfDay(FloorDiv(ToMs(dt), kMsPerDay)); }

double DayEndTime(int kind, double dt) {
    return DayEndHour(kind, dt) / 24.0;
}

// By date, the switch day itself already ends at 23:00; by week, the whole week numbered
// DayEndSwitchWeek() does. The second kind goes through WeekNum, so a time at or before the epoch
// is also logged there. Other kinds give 23.
int DayEndHour(int kind, double dt) {
    if (kind == kDayEndByDate) return FloorDiv(ToMs(dt), kMsPerDay) < kDayEndSwitchDay ? 22 : 23;
    if (kind == kDayEndByWeek) return WeekNum(dt) < DayEndSwitchWeek() ? 22 : 23;
    return 23;
}

int WeekNum(double dt, int* way) {
    // Whole milliseconds throughout, so a time exactly on a week boundary
    // never lands in the week before by a rounding error.
    const int64_t t = ToMs(dt);
    // The result 0 stands both for a refused time and for the first week; `way` tells them apart,
    // staying 0 for the former and becoming 1 for the latter.
    if (way) *way = 0;
    if (t <= kEpochMs) {
        LogMain(QStringLiteral("WeekNum: ") + QCoreApplication::translate("WeekNum", "Неверный вызов функции.") + QStringLiteral(" DT <= ") +
                FormatDateTime(QStringLiteral("dd.mm.yyyy"), FromMs(kEpochMs)));
        return 0;
    }
    const int64_t lastEarly = int64_t(42426) * kMsPerDay + 22 * kMsPerHour;  // 2016-02-26 22:00
    const int64_t switchEarly = kSwitchDayMs + 22 * kMsPerHour;             // 2016-03-04 22:00
    const int64_t switchLate = kSwitchDayMs + 23 * kMsPerHour;              // 2016-03-04 23:00
    if (t <= lastEarly) {
        if (way) *way = 1;
        return int((t - kEpochMs) / kMsPerWeek);
    }
    // The week that runs at the switch began on 2016-02-26 at 22:00 and ends
    // at 23:00 on the switch day, the first week end of the late day end;
    // from then on weeks change on Fridays at 23:00.
    const int w = int((lastEarly - kEpochMs) / kMsPerWeek);
    if (t <= switchEarly) {
        if (way) *way = 2;
        return w;
    }
    if (t <= switchLate) {
        if (way) *way = 3;
        return w;
    }
    if (way) *way = 4;
    // Weeks are counted from the late switch time here because the running week was an hour longer
    // than seven days. On 2016-03-04, 23:00 exactly still gives w, and one millisecond later gives
    // w + 1.
    return w + 1 + int((t - switchLate) / kMsPerWeek);
}

// Returns true and leaves dt alone when it lies inside the trading week; otherwise moves dt back
// to the day end of the Friday before, or of the same Friday, and returns false.
bool CutToWorkWeek(double& dt) {
    try {
        const int64_t t = ToMs(dt);
        const int64_t day = FloorDiv(t, kMsPerDay);
        const int64_t inDay = t - day * kMsPerDay;
        const int H = DayEndHour(kDayEndByDate, dt);
        const int64_t endMs = H * kMsPerHour;
        switch (WeekDayOfDay(day)) {
            case 7:  // Saturday: back to Friday's day end
                dt = FromMs((day - 1) * kMsPerDay + int64_t(DayEndHour(kDayEndByDate, FromMs((day - 1) * kMsPerDay))) * kMsPerHour);
                return false;
            case 1:  // Sunday before 23:00: the week has not begun yet
                if (inDay < 23 * kMsPerHour) {
                    const int64_t friday = FloorDiv(t - 2 * kMsPerDay, kMsPerDay);
                    dt = FromMs(friday * kMsPerDay + int64_t(DayEndHour(kDayEndByDate, FromMs(friday * kMsPerDay))) * kMsPerHour);
                    return false;
                }
                return true;
            case 6:  // Friday after the day end
                // The day end itself still belongs to the week: on Friday 2016-02-26, 22:00 passes
                // unchanged while 22:30 is cut back to 22:00.
                if (inDay > endMs) {
                    dt = FromMs(day * kMsPerDay + endMs);
                    return false;
                }
                return true;
            default:
                return true;
        }
    } catch (const std::exception& e) {
        LogMain(QStringLiteral("CutToWorkWeek: ") + ExceptionText(e));
        return true;
    }
}

int LastWorkDay(double dt) {
    try {
        if (dt < 1e-7) dt = NowGmt1();
        double moved = dt;
        const bool inWeek = CutToWorkWeek(moved);
        const int64_t day = FloorDiv(ToMs(moved), kMsPerDay);
        const int wd = WeekDayOfDay(day);
        // A time that was cut now stands at a Friday's day end, so that Friday is complete:
        // Saturday 2016-02-27 gives 42426, the day before it.
        if (!inWeek && wd == 6) return int(day);
        // From 23:00 on Sunday the new week runs, but its first trading day is
        // not complete yet: the last complete one is the Friday before.
        if (wd == 1) return int(day - 2);
        return int(day - 1);
    } catch (...) {
        return 0;
    }
}

// ---- Date texts ----

namespace {

// One column per month, with the spellings spread over the rows in upper case; an empty string is
// an unused cell. The row count is repeated in the loop of MonthOfName, so both must change
// together.
const char* const kMonthTable[8][12] = {
    {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
    {"", "", "", "", "", "JUNE", "JULY", "", "SEPT", "", "", ""},
    {"", "", "MRZ", "", "MAI", "", "", "", "", "OKT", "", "DEZ"},
    {"ENO", "FBRO", "MZO", "AB", "", "", "", "AGTO", "SBRE", "OBRE", "NBRE", "DBRE"},
    {"", "", "MRT", "", "MEI", "", "", "", "", "OKT", "", ""},
    {"JANV", "FÉV", "MARS", "AVR", "MAI", "JUIN", "JUIL", "AOÛ", "SEPT", "", "", "DÉC"},
    {"", "FÉVR", "", "", "", "", "JUI", "AOÛT", "", "", "", ""},
    {"", "", "", "", "MAJ", "", "", "", "AVG", "", "", ""},
};

const char* const kDayNames[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

bool ToInt(const QString& s, int& out) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    if (ok) out = v;
    return ok;
}

// Cuts the text up to the separator (or the end) and drops leading blanks of
// what remains.
QString CutToken(QString& rest, QChar sep) {
    // Without a separator the whole rest becomes the token and the rest becomes empty, so cutting
    // on past the end just yields empty tokens.
    const int p = int(rest.indexOf(sep));
    QString token = p < 0 ? rest : rest.left(p);
    rest = p < 0 ? QString() : rest.mid(p + 1);
    int i = 0;
    while (i < rest.size() && rest[i] == QLatin1Char(' ')) ++i;
    rest = rest.mid(i);
    return token.trimmed();
}

bool ValidDate(int y, int m, int d) { return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m); }

}  // namespace

int MonthOfName(const QString& name) {
    const QString up = name.trimmed().toUpper();
    if (up.isEmpty()) return 0;
    for (int m = 0; m < 12; ++m)
        for (int r = 0; r < 8; ++r) {
            const char* entry = kMonthTable[r][m];
            // The whole word must match, so NOVEMBER is not found although NOV is. The cells are
            // decoded as UTF-8 for the accented names.
            if (*entry && up == QString::fromUtf8(entry)) return m + 1;
        }
    return 0;
}

// On success `text` is replaced by the trimmed text without its weekday; on failure it stays as
// passed and dt is 0.
bool ParseDateText(QString& text, double& dt) {
    dt = 0;
    try {
        QString s = text.trimmed();
        if (s.isEmpty()) return false;
        const QString head = s.left(3).toUpper();
        for (const char* dn : kDayNames) {
            if (head == QLatin1String(dn)) {
                // The weekday is cut at the first blank, so "Sun,06 Nov 1994" needs one put in
                // after the comma, or the day would go with it.
                if (s.size() > 4 && s[3] == QLatin1Char(',') && s[4] != QLatin1Char(' ')) s.insert(4, QLatin1Char(' '));
                const int b = int(s.indexOf(QLatin1Char(' ')));
                s = b < 0 ? QString() : s.mid(b + 1).trimmed();
                break;
            }
        }
        if (s.isEmpty()) return false;
        const int dash = int(s.indexOf(QLatin1Char('-')));
        const int blank = int(s.indexOf(QLatin1Char(' ')));
        // A dash counts as separator only when it comes before the first blank: "06-Nov-94
        // 08:49:37" is split at dashes, "15 Nov 1994 08:12:31 -0500" at blanks.
        const QChar sep = (dash >= 1 && (blank < 0 || dash < blank)) ? QLatin1Char('-') : QLatin1Char(' ');

        QString rest = s;
        const QString t1 = CutToken(rest, sep);
        int day = 1, month = 0;
        if (int m = MonthOfName(t1)) {
            month = m;
            const QString t2 = CutToken(rest, sep);
            if (!ToInt(t2, day)) day = 1;
        } else {
            if (!ToInt(t1, day)) day = 1;
            month = MonthOfName(CutToken(rest, sep));
        }
        if (month == 0) return false;

        QString yearToken = CutToken(rest, QLatin1Char(' '));
        int year = 0;
        // A word that is no number here is taken for a time standing before the year. In "Nov 6
        // 08:49:37 1994" it is set aside, 1994 is read as the year, and the time goes back to the
        // front of the rest.
        if (!ToInt(yearToken, year)) {
            const QString timeFirst = yearToken;
            yearToken = CutToken(rest, QLatin1Char(' '));
            if (!ToInt(yearToken, year)) return false;
            rest = rest.isEmpty() ? timeFirst : timeFirst + QLatin1Char(' ') + rest;
        }
        const int yLen = int(yearToken.trimmed().size());
        // The number of characters decides, not the value: "49" gives 2049, "50" gives 1950 and
        // the three-character "104" gives 2004.
        if (yLen <= 2) year += year <= 49 ? 2000 : 1900;
        else if (yLen == 3) year += 1900;
        if (!ValidDate(year, month, day)) return false;
        double result = EncodeDate(year, month, day);

        QString up = rest.toUpper();
        int ampm = 0;
        int p = int(up.indexOf(QLatin1String("AM")));
        if (p >= 0) ampm = 1;
        else if ((p = int(up.indexOf(QLatin1String("PM")))) >= 0) ampm = 2;
        // The marker and everything after it are dropped, leaving just the clock digits.
        if (ampm) rest = rest.left(p);
        rest = rest.trimmed();
        // A date without a time is accepted as midnight, but a first word that is no number, such
        // as a zone alone, fails the whole parse.
        if (!rest.isEmpty()) {
            const QChar tsep = rest.contains(QLatin1Char('.')) ? QLatin1Char('.') : QLatin1Char(':');
            QString word = CutToken(rest, QLatin1Char(' '));
            int hh = 0, mm = 0, ss = 0;
            const QStringList parts = word.split(tsep);
            if (!parts.isEmpty() && !ToInt(parts[0], hh)) return false;
            if (parts.size() > 1 && !ToInt(parts[1], mm)) return false;
            if (parts.size() > 2 && !ToInt(parts[2], ss)) return false;
            // Twelve is the special hour: 12:05 AM becomes 0:05 and 12:05 PM stays 12:05, while
            // 1:05 PM becomes 13:05.
            if (ampm == 1 && hh == 12) hh = 0;
            if (ampm == 2 && hh < 12) hh += 12;
            if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) return false;
            result += EncodeTime(hh, mm, ss);
        }
        dt = result;
        text = s;
        return true;
    } catch (...) {
        dt = 0;
        return false;
    }
}

double HTTPHeaderGetDT(const QStringList& headers, int which) {
    try {
        const QString name = which == 2 ? QStringLiteral("LAST-MODIFIED: ") : QStringLiteral("DATE: ");
        const int maxLen = which == 2 ? 49 : 48;
        const int minLine = which == 2 ? 32 : 23;
        for (const QString& line : headers) {
            // Lines too short to hold the name and a full date are passed over before the search.
            if (line.size() <= minLine) continue;
            const int p = int(line.toUpper().indexOf(name));
            if (p < 0) continue;
            QString value = line.mid(p + name.size(), maxLen);
            double dt = 0;
            QString work = value;
            if (ParseDateText(work, dt)) return dt;
            // The first line holding the name decides, even when its date is unreadable and 0
            // comes back. The second parser reads some texts the first refuses: in "Tue, 15
            // November 1994 08:12:31 GMT" it cuts the month to three letters.
            return RFC822ToDateTime(value);
        }
        return 0;
    } catch (const std::exception& e) {
        LogMain(QStringLiteral("HTTPHeaderGetDT: ") + ExceptionText(e));
        return 0;
    }
}
