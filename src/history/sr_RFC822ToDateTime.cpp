/*
 * Turns the date text of a mail or HTTP header into a day number whose fraction is the time. The
 * fourth character of the trimmed, upper-case text picks one of three layouts; each fills the same
 * day, month, year and time variables, and the range checks at the end accept them or give 0.
 * Unreadable fields fall back to defaults instead of stopping the parse, except the month, whose 0
 * fails those checks.
 */
#include "history/sr_RFC822ToDateTime.h"

#include "core/mn_Time.h"

#include <QStringList>

namespace {

int MonthOf(const QString& token) {
    // Two leading blanks put JAN at index 2 and DEC at 35, so (p + 1) / 3 gives 1 to 12. A hit
    // across two names, such as ANF at 3, fails the remainder test. The token must already be in
    // upper case.
    static const QString kMonths = QStringLiteral("  JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC");
    const QString t = token.left(3);
    if (t.size() != 3) return 0;
    const int p = int(kMonths.indexOf(t));
    if (p < 2 || (p + 1) % 3 != 0) return 0;
    return (p + 1) / 3;
}

bool Num(const QString& s, int& out) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    if (ok) out = v;
    return ok;
}

QString DropFirstWord(const QString& s) {
    const int b = int(s.indexOf(QLatin1Char(' ')));
    return b < 0 ? QString() : s.mid(b + 1).trimmed();
}

}  // namespace

double RFC822ToDateTime(const QString& text) {
    try {
        QString s = text;
        const int semi = int(s.indexOf(QLatin1Char(';')));
        if (semi >= 0) s = s.left(semi);
        s = s.toUpper().trimmed();
        // The layout test below reads s[3], so shorter texts must stop here.
        if (s.size() < 4) return 0;

        const int currentYear = DecodeDateTime(NowLocal()).year;
        int day = 1, month = 0, year = -1, hh = 0, mm = 0, ss = 0;
        auto readTime = [&](const QString& token) {
            const QStringList t = token.split(QLatin1Char(':'));
            if (t.size() > 0 && !Num(t[0], hh)) hh = 0;
            if (t.size() > 1 && !Num(t[1], mm)) mm = 0;
            if (t.size() > 2 && !Num(t[2], ss)) ss = 0;
        };

        if (s[3] == QLatin1Char(' ')) {
            // "SUN NOV  6 08:49:37 1994"
            const QStringList tk = s.mid(4).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            int i = 0;
            if (i < tk.size()) month = MonthOf(tk[i++]);
            if (i < tk.size() && !Num(tk[i++], day)) day = 1;
            // A colon at index 2 marks a time such as 08:49:37, and the year is then taken from
            // the word after it; otherwise this word is the year and the time follows.
            if (i < tk.size() && !(tk[i].size() > 2 && tk[i][2] == QLatin1Char(':'))) {
                if (!Num(tk[i], year)) year = -1;
                ++i;
            }
            if (i < tk.size()) readTime(tk[i++]);
            if (i < tk.size()) {
                int y = 0;
                if (Num(tk[i], y)) year = y;
            }
        } else if (s[3] == QLatin1Char(',')) {
            // "SUN, 06 NOV 1994 08:49:37 GMT"
            const QStringList tk = DropFirstWord(s).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (tk.size() > 0 && !Num(tk[0], day)) day = 1;
            if (tk.size() > 1) month = MonthOf(tk[1]);
            if (tk.size() > 2 && !Num(tk[2], year)) year = -1;
            if (tk.size() > 3) readTime(tk[3]);
        } else {
            // "SUNDAY, 06-NOV-94 08:49:37 GMT"
            const QString rest = DropFirstWord(s);
            // Only the first four characters are searched, so a dash further on, as in a zone of
            // -0500, does not pass for a date separator.
            const int dash = int(rest.left(4).indexOf(QLatin1Char('-')));
            const QStringList words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QStringList date;
            int next = 0;
            if (dash >= 0 && !words.isEmpty()) {
                date = words[0].split(QLatin1Char('-'));
                next = 1;
            } else {
                date = words.mid(0, 3);
                next = 3;
            }
            if (date.size() > 0 && !Num(date[0], day)) day = 1;
            if (date.size() > 1) month = MonthOf(date[1]);
            if (date.size() > 2 && !Num(date[2], year)) year = -1;
            if (next < words.size()) readTime(words[next]);
        }
        if (year < 100) year = currentYear;
        // The month test comes first so that DaysInMonth is called only with 1 to 12.
        if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return 0;
        if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) return 0;
        return EncodeDate(year, month, day) + EncodeTime(hh, mm, ss);
    } catch (...) {
        return 0;
    }
}
