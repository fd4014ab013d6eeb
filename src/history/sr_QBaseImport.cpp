/*
 * Turns text exports of price bars into stored minutes in two stages. ParseImportText cuts the
 * text into lines, checks each by the rules of the chosen format and gives good bars to Parser,
 * which groups neighbours of one ticker into runs and hands them to the sink in chunks.
 * TImportStore::Store takes such a run, resolves its ticker, clears the period if one is set and
 * writes each bar to its day. Rejected lines and bars are counted in a TImportReport and do not
 * stop the import. The allowed names and the clear period must be set before the first run is
 * stored.
 */
#include "history/sr_QBaseImport.h"

#include "core/mn_Const.h"
#include "core/mn_Time.h"
#include "history/sr_QBaseFiles.h"
#include "history/sr_QBaseObject.h"

#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxSamples = 20;
constexpr int kMaxFields = 12;
constexpr double kMinute = 1.0 / 1440.0;

// Points into the text being parsed and owns nothing, so it is valid as long as that text is.
struct Field {
    const char* b = nullptr;
    const char* e = nullptr;
    size_t size() const { return size_t(e - b); }
};

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '"'; }

// Quotes count as blanks, so a quoted field loses them together with its padding.
void Trim(const char*& b, const char*& e) {
    while (b < e && IsBlank(*b)) ++b;
    while (e > b && IsBlank(e[-1])) --e;
}

// Splits [b, e) at `sep`; returns the number of fields (at most kMaxFields).
int Split(const char* b, const char* e, char sep, Field* out) {
    // Empty fields count: "a,,b" gives three, and a trailing separator adds an empty last one.
    // Whatever follows the twelfth field is dropped.
    int n = 0;
    const char* p = b;
    while (n < kMaxFields) {
        const char* q = static_cast<const char*>(memchr(p, sep, size_t(e - p)));
        if (!q) q = e;
        Field f{p, q};
        Trim(f.b, f.e);
        out[n++] = f;
        if (q == e) break;
        p = q + 1;
    }
    return n;
}

// Digits only, at most 9 of them.
bool ParseUInt(const char* b, const char* e, int& out) {
    // Nine digits fit a 32-bit int, so the sum below cannot overflow. On failure out keeps its old
    // value.
    if (b >= e || e - b > 9) return false;
    int v = 0;
    for (const char* p = b; p < e; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    out = v;
    return true;
}

bool ParseSignedInt(const char* b, const char* e, int& out) {
    bool neg = false;
    if (b < e && (*b == '-' || *b == '+')) {
        neg = *b == '-';
        ++b;
    }
    if (!ParseUInt(b, e, out)) return false;
    if (neg) out = -out;
    return true;
}

// The month is tested before DaysInMonth is called with it. The years are a coarse limit; Store
// applies the exact day range.
bool ValidDate(int y, int m, int d) { return y >= 1965 && y <= 2104 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m); }

// Time "HHMM" (further digits ignored), "HH:MM" or "HH:MM:SS"; 24:00 is the end of the day.
bool ParseClock(const Field& f, int& minutes) {
    int h = 0, m = 0;
    // A colon selects the clock form; without one the text is read by digit position. Both give
    // minutes since midnight, so "9:30" and "930" are 570 and "24:00" is 1440.
    const char* colon = static_cast<const char*>(memchr(f.b, ':', f.size()));
    if (colon) {
        const char* c2 = static_cast<const char*>(memchr(colon + 1, ':', size_t(f.e - colon - 1)));
        if (!ParseUInt(f.b, colon, h) || !ParseUInt(colon + 1, c2 ? c2 : f.e, m)) return false;
        if (c2) {
            int s = 0;
            // Seconds are checked for range and then dropped.
            if (!ParseUInt(c2 + 1, f.e, s) || s > 59) return false;
        }
    } else {
        if (f.size() < 3) return false;
        int all = 0;
        if (!ParseUInt(f.b, f.e, all)) return false;
        // "930" is 09:30; "0930" and "093000" read their first four digits.
        const size_t n = f.size();
        if (n == 3) {
            h = all / 100;
            m = all % 100;
        } else {
            // ParseUInt has already proved these characters to be digits, and with three excluded
            // there are at least four.
            h = (f.b[0] - '0') * 10 + (f.b[1] - '0');
            m = (f.b[2] - '0') * 10 + (f.b[3] - '0');
            if (n > 6) return false;
        }
    }
    if (m > 59 || h > 24 || (h == 24 && m != 0)) return false;
    minutes = h * 60 + m;
    return true;
}

// Day numbers count from 1899-12-30, which is day 0.
double DayOf(int y, int m, int d) { return double(DaysFromCivil(y, m, d) - DaysFromCivil(1899, 12, 30)); }

// The user's short date format reduced to what a date text needs: the order
// of day, month and year and the separator ("M/d/yy" -> M d y, '/').
struct TLocaleDate {
    char Order[3] = {0, 0, 0};
    char Sep = 0;
    QString Format;
    bool Valid() const { return Sep != 0; }
};

// Repeated letters collapse into one entry, so "dd.MM.yyyy" gives d, M, y and '.'. The three parts
// must each appear once, in one group. A default result, whose Sep is 0, tells the caller to skip
// the user's format.
TLocaleDate LocaleDateOf(const QString& format) {
    TLocaleDate out;
    int n = 0;
    QChar prev;
    for (const QChar c : format) {
        const char l = c.toLatin1();
        if (l == 'd' || l == 'M' || l == 'y') {
            if (c != prev) {
                if (n == 3) return TLocaleDate{};
                for (int i = 0; i < n; ++i)
                    if (out.Order[i] == l) return TLocaleDate{};
                out.Order[n++] = l;
            }
        } else if (!c.isLetter() && n > 0 && n < 3 && !out.Sep) {
            // Only the first separator is kept. One outside Latin-1 becomes 0, which leaves the
            // format invalid.
            out.Sep = l ? l : 0;
        } else if (c.isLetter()) {
            return TLocaleDate{};  // day or month names: not a numeric format
        }
        prev = c;
    }
    if (n != 3 || !out.Sep || out.Sep == ' ') return TLocaleDate{};
    out.Format = format;
    return out;
}

// The forms of HyperTools dates, as named in the import report.
const char* const kHTDateForms[] = {"dd.mm.yyyy", "dd.mm.yy", "yyyy-mm-dd", "yyyymmdd"};

// Reads a HyperTools date: in the user's format first, then in the fixed
// forms. Returns the form used (-1 none, 4 the user's format).
int ParseHTDate(const char* b, const char* e, const TLocaleDate& loc, int& y, int& mo, int& d) {
    // The user's format goes first because it settles the order of day and month: "03/04/2024" is
    // 4 March with M/d/yyyy and 3 April with d/M/yyyy. A text that does not fit falls through to
    // the fixed forms.
    if (loc.Valid()) {
        const char* s1 = static_cast<const char*>(memchr(b, loc.Sep, size_t(e - b)));
        const char* s2 = s1 ? static_cast<const char*>(memchr(s1 + 1, loc.Sep, size_t(e - s1 - 1))) : nullptr;
        int v[3] = {0, 0, 0};
        if (s2 && s2 - s1 > 1 && ParseUInt(b, s1, v[0]) && ParseUInt(s1 + 1, s2, v[1]) && ParseUInt(s2 + 1, e, v[2])) {
            const size_t len[3] = {size_t(s1 - b), size_t(s2 - s1 - 1), size_t(e - s2 - 1)};
            int yy = 0, mm = 0, dd = 0;
            bool fits = true;
            for (int i = 0; i < 3; ++i) {
                switch (loc.Order[i]) {
                case 'y':
                    // Two-digit years turn at 75: 74 means 2074 and 75 means 1975.
                    if (len[i] == 2) yy = v[i] + (v[i] < 75 ? 2000 : 1900);
                    else if (len[i] == 4) yy = v[i];
                    else fits = false;
                    break;
                case 'M': mm = v[i]; fits = fits && len[i] <= 2; break;
                default: dd = v[i]; fits = fits && len[i] <= 2; break;
                }
            }
            if (fits && ValidDate(yy, mm, dd)) {
                y = yy;
                mo = mm;
                d = dd;
                return 4;
            }
        }
    }
    const size_t n = size_t(e - b);
    const char* dot1 = static_cast<const char*>(memchr(b, '.', n));
    const char* dash1 = static_cast<const char*>(memchr(b, '-', n));
    if (dot1) {
        const char* dot2 = static_cast<const char*>(memchr(dot1 + 1, '.', size_t(e - dot1 - 1)));
        // Once a dot is found the other forms are not tried. The outputs may already be partly
        // written when -1 is returned, so callers must test the result first.
        if (!dot2 || !ParseUInt(b, dot1, d) || !ParseUInt(dot1 + 1, dot2, mo) || !ParseUInt(dot2 + 1, e, y)) return -1;
        if (e - dot2 - 1 == 2) {
            y += y < 75 ? 2000 : 1900;
            return ValidDate(y, mo, d) ? 1 : -1;
        }
        return ValidDate(y, mo, d) ? 0 : -1;
    }
    if (dash1) {
        const char* dash2 = static_cast<const char*>(memchr(dash1 + 1, '-', size_t(e - dash1 - 1)));
        if (!dash2 || !ParseUInt(b, dash1, y) || !ParseUInt(dash1 + 1, dash2, mo) || !ParseUInt(dash2 + 1, e, d)) return -1;
        return ValidDate(y, mo, d) ? 2 : -1;
    }
    if (n == 8) {
        int ymd = 0;
        if (!ParseUInt(b, e, ymd)) return -1;
        // For 20240315 this gives 2024, then 202403 % 100 = 3, then 15.
        y = ymd / 10000;
        mo = ymd / 100 % 100;
        d = ymd % 100;
        return ValidDate(y, mo, d) ? 3 : -1;
    }
    return -1;
}

// Collects accepted bars between the line loop and the sink. It keeps references to the options,
// report and sink, so these must outlive it.
class Parser {
public:
    Parser(const TImportParseOptions& o, TImportReport& r, const std::function<void(std::vector<RImportRun>&&)>& sink)
        : opt_(o), rep_(r), sink_(sink), localeDate_(LocaleDateOf(o.LocaleDateFormat)) {}

    // Notes the form of a date read (the report names the forms used).
    void DateForm(int form) {
        // One bit per form keeps each from being listed twice; the report shows them in the order
        // first met.
        if (formsSeen_ & (1u << form)) return;
        formsSeen_ |= 1u << form;
        rep_.DateForms << (form == 4 ? localeDate_.Format : QString::fromLatin1(kHTDateForms[form]));
    }

    void Bar(const char* tb, const char* te, double dt, float o, float h, float l, float c) {
        // Raw bytes are compared, so a string is built once per run rather than once per bar. A
        // ticker that comes back after another one opens a new run.
        const size_t n = size_t(te - tb);
        // Files of one symbol pass no ticker (a null pointer): memcmp only with bytes to compare.
        if (runs_.empty() || n != tick_.size() || (n != 0 && memcmp(tb, tick_.data(), n) != 0)) {
            tick_.assign(tb, n);
            runs_.push_back(RImportRun{QString::fromUtf8(tb, qsizetype(n)).trimmed(), {}});
            runs_.back().Bars.reserve(256);
        }
        runs_.back().Bars.push_back(RImportBar{dt, o, h, l, c});
        // The limit counts bars over all waiting runs, so it bounds what is held in memory even
        // when tickers change often.
        if (++pending_ >= opt_.ChunkBars) Flush();
    }
    void Flush() {
        if (runs_.empty()) return;
        sink_(std::move(runs_));
        // A moved-from vector has no promised content, so it is emptied explicitly before reuse.
        runs_.clear();
        pending_ = 0;
        // The next bar of the same ticker opens a new run.
        tick_.clear();
        tick_.push_back('\x01');
    }
    // Takes the line number from the running count, so it must be called while the bad line is
    // still the current one.
    void Reject(const char* reason, const char* b, const char* e) {
        rep_.Reject(QString::fromLatin1(reason), rep_.LinesRead, QString::fromUtf8(b, qsizetype(e - b)));
    }

    const TImportParseOptions& opt_;
    TImportReport& rep_;
    const std::function<void(std::vector<RImportRun>&&)>& sink_;
    std::vector<RImportRun> runs_;
    std::string tick_;
    size_t pending_ = 0;
    TLocaleDate localeDate_;
    unsigned formsSeen_ = 0;
};

// One semicolon anywhere makes it the separator, which frees the comma to be a decimal sign.
// Callers pass that on as commaOk.
char SeparatorOf(const char* b, const char* e) { return memchr(b, ';', size_t(e - b)) ? ';' : ','; }

bool Prices(const Field* f, bool commaOk, float* p) {
    // Stops at the first bad price, leaving p partly filled; callers use it on success only.
    for (int i = 0; i < 4; ++i)
        if (!ParseImportPrice(f[i].b, f[i].e, commaOk, p[i])) return false;
    return true;
}

}  // namespace

QString TImportReport::Summary() const {
    QString s = QStringLiteral("read %1, stored %2, rejected %3").arg(LinesRead).arg(Stored).arg(Rejected);
    if (!Reasons.empty()) {
        QStringList parts;
        for (const auto& [reason, n] : Reasons) parts << reason + QStringLiteral(": ") + QString::number(n);
        s += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (Cleared) s += QStringLiteral(", cleared %1").arg(Cleared);
    if (!DateForms.isEmpty()) s += QStringLiteral(", dates: ") + DateForms.join(QStringLiteral(", "));
    if (Cancelled) s += QStringLiteral(", cancelled");
    if (!Error.isEmpty()) s += QStringLiteral(", error: ") + Error;
    return s;
}

// Counts every rejection, but keeps the text of the first 20 only, cut to 200 characters, so a bad
// file cannot bloat the report.
void TImportReport::Reject(const QString& reason, int64_t lineNo, const QString& line) {
    ++Rejected;
    ++Reasons[reason];
    // Reason and line go into one arg call, so a "%3" inside the reason is not taken for a
    // placeholder.
    if (Samples.size() < kMaxSamples)
        Samples << QStringLiteral("%1: %2: %3").arg(lineNo).arg(reason, line.left(200));
}

bool ParseImportPrice(const char* b, const char* e, bool commaOk, float& out) {
    Trim(b, e);
    // The limit of 40 characters also guarantees that the copy below fits buf.
    if (b >= e || e - b > 40) return false;
    char buf[48];
    const char* s = b;
    const char* comma = static_cast<const char*>(memchr(b, ',', size_t(e - b)));
    if (comma) {
        if (!commaOk) return false;
        const size_t n = size_t(e - b);
        // The source text is read-only, so the comma is replaced in a copy. Only the first one
        // changes: "1,5" becomes 1.5, while "1,234.5" becomes "1.234.5" and fails the full-length
        // test below.
        memcpy(buf, b, n);
        buf[comma - b] = '.';
        s = buf;
        e = buf + n;
    }
    // from_chars does not accept a leading plus sign.
    if (*s == '+') ++s;
    double v = 0;
    const auto r = std::from_chars(s, e, v);
    // The whole field must be consumed, so "1.5x" fails. The size limit keeps the value within
    // float range, and the finite test drops "nan" and "inf".
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v) || std::fabs(v) > 1e30) return false;
    out = float(v);
    return true;
}

// Bars reach the sink in chunks during the call and once more at its end. The sink must cope with
// one ticker spread over several runs.
void ParseImportText(const QByteArray& text, const TImportParseOptions& options, TImportReport& report,
                     const std::function<void(std::vector<RImportRun>&&)>& sink, QStringList* listNames) {
    Parser P(options, report, sink);
    const char* p = text.constData();
    const char* end = p + text.size();
    // A byte-order mark is not part of the first line.
    if (end - p >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    const TImportFormat fmt = options.Format;
    bool hasPer = false;
    bool first = true;
    // The program's own format: the current ticker and day.
    const char* kvzTickB = nullptr;
    const char* kvzTickE = nullptr;
    bool kvzHaveDay = false;
    int kvzDay = 0;
    Field f[kMaxFields];
    while (p < end) {
        const char* nl = p;
        while (nl < end && *nl != '\n' && *nl != '\r') ++nl;
        const char* lb = p;
        const char* le = nl;
        // Moving on before any check lets each continue below go to the next line. LF, CR and CR
        // LF each end one line.
        p = nl;
        if (p < end && *p == '\r') ++p;
        if (p < end && *p == '\n') ++p;
        ++report.LinesRead;
        // Asked once per 200 lines with the bytes consumed so far; false stops reading, but bars
        // already parsed are still flushed.
        if (options.Progress && report.LinesRead % 200 == 0 && !options.Progress(int64_t(p - text.constData()))) {
            report.Cancelled = true;
            break;
        }
        Trim(lb, le);
        // The first physical line counts as the first even when blank, so a header after an empty
        // line gets no special treatment as the first line.
        const bool wasFirst = first;
        first = false;
        if (lb == le) continue;
        switch (fmt) {
        case TImportFormat::MetaStock: {
            // The first line is taken as a header whatever it holds, and later ones when they
            // start with '<'. A <PER> column there shifts the date and all after it by one.
            if (*lb == '<' || wasFirst) {
                if (std::search(lb, le, "<PER>", "<PER>" + 5) != le) hasPer = true;
                continue;
            }
            const char sep = SeparatorOf(lb, le);
            const int n = Split(lb, le, sep, f);
            const int d0 = hasPer ? 2 : 1;
            // Date, time and four prices make six fields from d0 on, so a line needs seven, or
            // eight with the period column.
            if (n < d0 + 6 || f[0].size() == 0 || f[0].size() > 64) {
                P.Reject(ImportReason::Format, lb, le);
                continue;
            }
            int ymd = 0, minutes = 0;
            if (f[d0].size() != 8 || !ParseUInt(f[d0].b, f[d0].e, ymd) || !ValidDate(ymd / 10000, ymd / 100 % 100, ymd % 100)) {
                P.Reject(ImportReason::Date, lb, le);
                continue;
            }
            if (!ParseClock(f[d0 + 1], minutes)) {
                P.Reject(ImportReason::Time, lb, le);
                continue;
            }
            float pr[4];
            if (!Prices(f + d0 + 2, sep == ';', pr)) {
                P.Reject(ImportReason::Price, lb, le);
                continue;
            }
            const double dt = DayOf(ymd / 10000, ymd / 100 % 100, ymd % 100) + minutes * kMinute;
            P.Bar(f[0].b, f[0].e, dt, pr[0], pr[1], pr[2], pr[3]);
            break;
        }
        case TImportFormat::TradeStation: {
            if (wasFirst) continue;
            const char sep = SeparatorOf(lb, le);
            const int n = Split(lb, le, sep, f);
            if (n < 6) {
                P.Reject(ImportReason::Format, lb, le);
                continue;
            }
            int mo = 0, d = 0, y = 0, minutes = 0;
            Field df = f[0];
            const char* s1 = static_cast<const char*>(memchr(df.b, '/', df.size()));
            const char* s2 = s1 ? static_cast<const char*>(memchr(s1 + 1, '/', size_t(df.e - s1 - 1))) : nullptr;
            // ValidDate refuses years before 1965, so a two-digit year is rejected here rather
            // than expanded.
            if (!s2 || !ParseUInt(df.b, s1, mo) || !ParseUInt(s1 + 1, s2, d) || !ParseUInt(s2 + 1, df.e, y) || !ValidDate(y, mo, d)) {
                P.Reject(ImportReason::Date, lb, le);
                continue;
            }
            if (!ParseClock(f[1], minutes)) {
                P.Reject(ImportReason::Time, lb, le);
                continue;
            }
            float pr[4];
            if (!Prices(f + 2, sep == ';', pr)) {
                P.Reject(ImportReason::Price, lb, le);
                continue;
            }
            // Rejects a zero price, and an open or close outside the range from low to high,
            // before the bar is passed on.
            if (pr[0] == 0 || pr[1] == 0 || pr[2] == 0 || pr[3] == 0 || pr[0] < pr[2] || pr[0] > pr[1] || pr[3] < pr[2] || pr[3] > pr[1]) {
                P.Reject(ImportReason::InvalidBar, lb, le);
                continue;
            }
            // The format has no ticker column. The run gets an empty ticker, which Store can
            // resolve only through its fixed symbol.
            P.Bar(nullptr, nullptr, DayOf(y, mo, d) + minutes * kMinute, pr[0], pr[1], pr[2], pr[3]);
            break;
        }
        case TImportFormat::HyperTools: {
            if (wasFirst) continue;
            const char sep = SeparatorOf(lb, le);
            const int n = Split(lb, le, sep, f);
            if (n < 7 || f[0].size() == 0 || f[0].size() > 64) {
                P.Reject(ImportReason::Format, lb, le);
                continue;
            }
            // Dates in the user's short date format, or "dd.mm.yyyy",
            // "dd.mm.yy", "yyyy-mm-dd" or "yyyymmdd".
            int y = 0, mo = 0, d = 0, minutes = 0;
            const Field& df = f[1];
            const int form = ParseHTDate(df.b, df.e, P.localeDate_, y, mo, d);
            if (form < 0 || !ValidDate(y, mo, d)) {
                P.Reject(ImportReason::Date, lb, le);
                continue;
            }
            if (!ParseClock(f[2], minutes)) {
                P.Reject(ImportReason::Time, lb, le);
                continue;
            }
            float pr[4];
            if (!Prices(f + 3, sep == ';', pr)) {
                P.Reject(ImportReason::Price, lb, le);
                continue;
            }
            // The file's times are one hour behind the database's.
            const double dt = DayOf(y, mo, d) + (minutes + 60) * kMinute;
            // The weekday is taken after the shift: Friday 23:30 becomes Saturday 00:30 and is
            // dropped, while Sunday 23:30 becomes Monday 00:30 and is kept. The small addend
            // absorbs rounding just below midnight.
            const int64_t day = int64_t(std::floor(dt + 1e-9));
            const int64_t w = ((day % 7) + 7) % 7;  // 0 Saturday, 1 Sunday (1899-12-30 was a Saturday)
            if (w == 0 || w == 1) {
                P.Reject(ImportReason::Weekend, lb, le);
                continue;
            }
            const char* te = f[0].e;
            static constexpr char kSuffix[] = " A0-FX";
            // Six characters are cut only if some name remains: "EURUSD A0-FX" becomes "EURUSD".
            if (te - f[0].b > 6 && memcmp(te - 6, kSuffix, 6) == 0) te -= 6;
            // Noted after all checks, so the report lists only forms that produced a bar.
            P.DateForm(form);
            P.Bar(f[0].b, te, dt, pr[0], pr[1], pr[2], pr[3]);
            break;
        }
        case TImportFormat::Ravovazid: {
            // The first character selects the line's kind: L a list of names on the first line, S
            // a symbol, D a day; the rest are bars of the current symbol and day. Unlike the other
            // formats, a first line without L is read as data.
            const char c0 = *lb;
            if (wasFirst && c0 == 'L') {
                if (listNames) {
                    const QList<QByteArray> parts = QByteArray(lb, qsizetype(le - lb)).split(',');
                    for (qsizetype i = 1; i < parts.size(); ++i) {
                        const QString name = QString::fromUtf8(parts[i]).trimmed();
                        if (!name.isEmpty()) *listNames << name;
                    }
                }
                continue;
            }
            if (c0 == 'S') {
                const char* c = static_cast<const char*>(memchr(lb, ',', size_t(le - lb)));
                if (!c) {
                    P.Reject(ImportReason::Format, lb, le);
                    // Forgetting the ticker makes the bars that follow be rejected instead of
                    // going to the previous symbol.
                    kvzTickB = kvzTickE = nullptr;
                    continue;
                }
                // The pointers refer to the text itself, which lives through the call. The current
                // day is kept when the symbol changes.
                kvzTickB = c + 1;
                kvzTickE = le;
                Trim(kvzTickB, kvzTickE);
                continue;
            }
            if (c0 == 'D') {
                const char* c = static_cast<const char*>(memchr(lb, ',', size_t(le - lb)));
                const char* b = c ? c + 1 : le;
                const char* e = le;
                Trim(b, e);
                // One day past the maximum is allowed, because its minute 0 is the 00:00 that
                // Store files under the last valid day.
                if (!c || !ParseSignedInt(b, e, kvzDay) || kvzDay < kMinDayNumber || kvzDay > kMaxDayNumber + 1) {
                    P.Reject(ImportReason::Date, lb, le);
                    kvzHaveDay = false;
                    continue;
                }
                kvzHaveDay = true;
                continue;
            }
            if (!kvzTickB) {
                P.Reject(ImportReason::NoSymbol, lb, le);
                continue;
            }
            const int n = Split(lb, le, ',', f);
            int m = 0;
            // The minute of the day and four prices. Day 45000 with minute 90 gives 45000.0625.
            if (n < 5) {
                P.Reject(ImportReason::Format, lb, le);
                continue;
            }
            if (!kvzHaveDay) {
                P.Reject(ImportReason::Date, lb, le);
                continue;
            }
            if (!ParseUInt(f[0].b, f[0].e, m) || m > 1440) {
                P.Reject(ImportReason::Time, lb, le);
                continue;
            }
            float pr[4];
            // The separator is fixed as a comma here, so prices need a decimal point.
            if (!Prices(f + 1, false, pr)) {
                P.Reject(ImportReason::Price, lb, le);
                continue;
            }
            P.Bar(kvzTickB, kvzTickE, double(kvzDay) + m * kMinute, pr[0], pr[1], pr[2], pr[3]);
            break;
        }
        }
    }
    // Delivers the last partial chunk, also after a cancel.
    P.Flush();
}

// Reads the period from names such as "150324.txt", the whole of 2024-03-15, or
// "150324-0930-1200.txt", 09:30 to 12:00 of that day. The outputs are set only when true is
// returned.
bool MetaStockClearPeriod(const QString& fileName, double& first, double& last) {
    const QString name = QFileInfo(fileName).fileName();
    auto num = [&](int pos, int len, int& v) {
        bool ok = false;
        v = name.mid(pos, len).toInt(&ok);
        // toInt alone would accept a sign, so each character must be a digit. The length test
        // below comes before the first call and keeps the indexes in range.
        for (int i = pos; i < pos + len; ++i)
            if (!name.at(i).isDigit()) return false;
        return ok;
    };
    int dd = 0, mm = 0, yy = 0;
    if (name.size() != 10 && name.size() != 20) return false;
    if (!num(0, 2, dd) || !num(2, 2, mm) || !num(4, 2, yy)) return false;
    if (yy >= 75) return false;
    const int year = 2000 + yy;
    if (!ValidDate(year, mm, dd)) return false;
    const double day = DayOf(year, mm, dd);
    if (name.size() == 10) {
        if (name.at(6) != QLatin1Char('.')) return false;
        // A whole day runs from 00:01 to 24:00, since 00:00 closes the day before.
        first = day + kMinute;
        last = day + 1;
        return true;
    }
    if (name.at(6) != QLatin1Char('-') || name.at(11) != QLatin1Char('-') || name.at(16) != QLatin1Char('.')) return false;
    int h1 = 0, m1 = 0, h2 = 0, m2 = 0;
    if (!num(7, 2, h1) || !num(9, 2, m1) || !num(12, 2, h2) || !num(14, 2, m2)) return false;
    if (h1 > 24 || h2 > 24 || m1 > 59 || m2 > 59) return false;
    int a = h1 * 60 + m1, b = h2 * 60 + m2;
    // For the same reason a start of 0000 moves to minute 1: "150324-0000-0600.txt" covers minutes
    // 1 to 360.
    if (a == 0) a = 1;
    // Catches times such as 24:30, which pass the separate hour and minute limits, and an end
    // before the start.
    if (a > 1440 || b > 1440 || b < a) return false;
    first = day + a * kMinute;
    last = day + b * kMinute;
    return true;
}

TSymbolBasic* FindImportSymbol(const QString& ticker) {
    const QString upper = ticker.trimmed().toUpper();
    if (upper.isEmpty()) return nullptr;
    // The symbol's own name wins; FXName is searched only when that fails.
    if (TSymbol* s = SymbolList.FindUpper(upper)) return s;
    for (TSymbol* s : SymbolList)
        if (!s->FXName.isEmpty() && s->FXName.compare(upper, Qt::CaseInsensitive) == 0) return s;
    return nullptr;
}

TSymbolBasic* SymbolOfFileName(const QString& fileName, const TSynonym* syn) {
    const QString base = QFileInfo(fileName).fileName();
    const int dash = base.indexOf(QLatin1Char('-'));
    // Covers both a name without a dash and one that starts with it. "EURUSD-2024.txt" is looked
    // up as EURUSD, first among the synonyms when a table is given.
    if (dash <= 0) return nullptr;
    const QString upper = base.left(dash).trimmed().toUpper();
    if (syn)
        if (TSymbolBasic* s = syn->FindByUpperName(upper)) return s;
    return SymbolList.FindUpper(upper);
}

// An empty list lets every ticker through. Set it before storing, as resolve remembers its last
// answer.
void TImportStore::SetAllowed(const QStringList& upperNames) {
    allowed_.clear();
    for (const QString& n : upperNames) allowed_ << n.toUpper();
}

// Both ends are included. Nothing is cleared yet; Store does it when a symbol's first run arrives.
void TImportStore::SetClearPeriod(double first, double last) {
    clearOn_ = true;
    clearFirst_ = first;
    clearLast_ = last;
}

TSymbolBasic* TImportStore::resolve(const QString& ticker) {
    // A fixed symbol overrides both the ticker and the list of allowed names.
    if (fixed_) return fixed_;
    if (lastKnown_ && ticker == lastTicker_) return lastSymbol_;
    lastTicker_ = ticker;
    // Failures are remembered too, so repeated runs of an unknown ticker do not search the symbol
    // list again.
    lastKnown_ = true;
    lastSymbol_ = nullptr;
    const QString upper = ticker.toUpper();
    if (!allowed_.isEmpty() && !allowed_.contains(upper)) return nullptr;
    lastSymbol_ = FindImportSymbol(ticker);
    return lastSymbol_;
}

void TImportStore::clear(int symbolID) {
    // Once per symbol: clearing again for a later run would wipe bars this import has just stored.
    if (std::find(cleared_.begin(), cleared_.end(), symbolID) != cleared_.end()) return;
    cleared_.push_back(symbolID);
    // Counting in whole minutes avoids the drift of adding a fraction of a day over and over.
    const int64_t m1 = std::llround(clearFirst_ * 1440.0), m2 = std::llround(clearLast_ * 1440.0);
    for (int64_t m = m1; m <= m2; ++m) {
        const double t = double(m) / 1440.0;
        // A minute whose day is not found is skipped and does not count as cleared.
        PldDay day = nullptr;
        // The day a stamp belongs to: 00:00 closes the day before.
        if (!base_.FindDay(symbolID, t - 0.5 * kMinute, false, day, true, false) || !day) continue;
        base_.PutDay(day, t, 0, 0, 0, 0);
        ++report_.Cleared;
    }
}

void TImportStore::Store(const RImportRun& run) {
    if (run.Bars.empty()) return;
    TSymbolBasic* sym = resolve(run.Ticker);
    if (!sym) {
        // Looks the ticker up again without the list, to tell a known symbol that was not chosen
        // from an unknown one.
        const bool notChosen = !fixed_ && !allowed_.isEmpty() && !allowed_.contains(run.Ticker.toUpper()) && FindImportSymbol(run.Ticker);
        const QString reason = QString::fromLatin1(notChosen ? ImportReason::NotChosen : ImportReason::UnknownTicker);
        // Reject adds the last one itself, so a run of 500 bars counts as 499 + 1 and leaves one
        // sample line at most.
        report_.Rejected += int64_t(run.Bars.size()) - 1;
        report_.Reasons[reason] += int64_t(run.Bars.size()) - 1;
        report_.Reject(reason, 0, run.Ticker);
        return;
    }
    const int id = sym->ID;
    if (clearOn_) clear(id);
    PldDay day = nullptr;
    int64_t dayNo = -1;
    for (const RImportBar& b : run.Bars) {
        // A zero bar clears its minute, as a write of the engine does.
        if (!CheckBar(b.O, b.H, b.L, b.C, true)) {
            report_.Reject(QString::fromLatin1(ImportReason::InvalidBar), 0,
                           run.Ticker + QStringLiteral(" ") + FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), b.DT));
            continue;
        }
        // Half a minute back puts 00:00 into the day it closes: 45000.0 gives day 44999. The other
        // minutes of a day stay in it, with room for rounding.
        const int64_t d = int64_t(std::floor(b.DT - 0.5 * kMinute));
        if (d < kMinDayNumber || d > kMaxDayNumber) {
            report_.Reject(QString::fromLatin1(ImportReason::Bounds), 0,
                           run.Ticker + QStringLiteral(" ") + FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), b.DT));
            continue;
        }
        // The day handle is reused while bars stay in one day, which saves a lookup per bar. dayNo
        // changes only after a successful lookup.
        if (!day || d != dayNo) {
            day = nullptr;
            if (!base_.FindDay(id, b.DT - 0.5 * kMinute, true, day, true, false) || !day) {
                report_.Reject(QStringLiteral("day not created"), 0, run.Ticker);
                continue;
            }
            dayNo = d;
        }
        base_.PutDay(day, b.DT, b.O, b.H, b.L, b.C);
        ++report_.Stored;
        // A MinDT of 0 means that nothing has been stored yet.
        if (report_.MinDT == 0 || b.DT < report_.MinDT) report_.MinDT = b.DT;
        if (b.DT > report_.MaxDT) report_.MaxDT = b.DT;
    }
}
