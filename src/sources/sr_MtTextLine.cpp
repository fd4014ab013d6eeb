/*
 * Cuts incoming bytes into lines and checks one line at a time for a symbol, two prices and an
 * optional time. The assembler keeps the unfinished line and its overflow flag between calls, so a
 * chunk may end in the middle of a line. The parser keeps nothing between calls; the caller passes
 * it one finished line and gets null or a reason text back.
 */
#include "sources/sr_MtTextLine.h"

#include "core/mn_Text.h"
#include "core/mn_Time.h"

#include <QCoreApplication>
#include <QStringList>
#include <cmath>

void TTexterAssembler::Feed(const char* data, int64_t size,
                            const std::function<void(const QString& line, bool tooLong)>& line) {
    for (int64_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r') {
            // Text and flag are taken and cleared before the callback runs, so inside it Pending()
            // is already empty and the next line starts fresh.
            const QString text = QString::fromLatin1(pending_);
            const bool cut = overflow_;
            pending_.clear();
            overflow_ = false;
            if (line) line(text, cut);
        } else if (c == '\n') {
            continue;
        } else if (pending_.size() < kMaxLine) {
            pending_.append(c);
        } else {
            overflow_ = true;
        }
    }
}

namespace {

// The value may be half built when this returns false, so callers must not use it then.
bool digitsAt(const QString& s, int pos, int count, int& value) {
    if (pos + count > s.size()) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = s[pos + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return true;
}

// "YYYY.MM.DD HH:MM[:SS]" or "YYYY-MM-DD HH:MM[:SS]".
bool parseTime(const QString& s, double& out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    // The exact length is tested first, which keeps the fixed positions below inside the string.
    if (s.size() != 16 && s.size() != 19) return false;
    const QChar ds = s[4];
    // Both date separators must match: "2024.03-05 10:15" is refused.
    if ((ds != QLatin1Char('.') && ds != QLatin1Char('-')) || s[7] != ds || s[10] != QLatin1Char(' ') || s[13] != QLatin1Char(':'))
        return false;
    if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 5, 2, mo) || !digitsAt(s, 8, 2, d) || !digitsAt(s, 11, 2, h) ||
        !digitsAt(s, 14, 2, mi))
        return false;
    if (s.size() == 19 && (s[16] != QLatin1Char(':') || !digitsAt(s, 17, 2, se))) return false;
    if (y < 1990 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || se > 59)
        return false;
    out = EncodeDateTime(y, mo, d, h, mi, se);
    return true;
}

bool parsePrice(const QString& s, double& out) {
    if (!TextToFloat(s, out)) return false;
    return std::isfinite(out) && out > 0 && out < 1e9;
}

}  // namespace

const char* ParseTexterLine(const QString& lineIn, TTexterLine& out) {
    // Cleared first so nothing from an earlier line remains. After a failure the prices may
    // already be filled in; the symbol is set only on success.
    out = TTexterLine();
    const QString line = lineIn.trimmed();
    if (line.isEmpty()) return QT_TRANSLATE_NOOP("TSrMtText", "пустая строка");
    // One ";" anywhere makes it the separator; tabs beside fields are then trimmed off as blanks.
    const QChar sep = line.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char('\t');
    QStringList f = line.split(sep);
    for (QString& x : f) x = x.trimmed();
    // A script may end every line with the separator.
    if (f.size() > 3 && f.last().isEmpty()) f.removeLast();
    if (f.size() < 3 || f.size() > 4) return QT_TRANSLATE_NOOP("TSrMtText", "нужно 3 или 4 поля через \";\"");
    const QString& sym = f[0];
    if (sym.isEmpty() || sym.size() > 32) return QT_TRANSLATE_NOOP("TSrMtText", "неверное имя символа");
    for (const QChar c : sym) {
        if (c.unicode() <= 32 || c.unicode() >= 127 || c == QLatin1Char('^') || c == QLatin1Char('=') || c == QLatin1Char('[') ||
            c == QLatin1Char(']'))
            return QT_TRANSLATE_NOOP("TSrMtText", "неверное имя символа");
    }
    if (!parsePrice(f[1], out.Bid)) return QT_TRANSLATE_NOOP("TSrMtText", "неверная цена BID");
    if (!parsePrice(f[2], out.Ask)) return QT_TRANSLATE_NOOP("TSrMtText", "неверная цена ASK");
    if (out.Ask < out.Bid) return QT_TRANSLATE_NOOP("TSrMtText", "цена ASK ниже BID");
    // "EURUSD;1.1;1.2;;" splits into five fields, loses the last and arrives here with an empty
    // time, which counts as no time given.
    if (f.size() == 4 && !f[3].isEmpty()) {
        if (!parseTime(f[3], out.Time)) return QT_TRANSLATE_NOOP("TSrMtText", "неверное время");
        out.HasTime = true;
    }
    out.Symbol = sym;
    return nullptr;
}

bool IsCrossPair(const QString& upper) {
    if (upper.size() != 6) return false;
    for (const QChar c : upper)
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) return false;
    // "GBPJPY" gives true and "EURUSD" false; lower-case names have already failed above.
    return !upper.startsWith(QLatin1String("USD")) && !upper.endsWith(QLatin1String("USD"));
}
