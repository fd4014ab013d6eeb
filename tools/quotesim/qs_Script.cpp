/*
 * Turns the lines of a simulator script into checked events. ReadQuoteSimScript reads the file
 * line by line and hands whatever is not blank or a remark to ParseQuoteSimEvent, which takes
 * words off the front of the line and keeps the arguments as strings. Numbers pass the range
 * checks of Seconds and Integer, and free text passes UnescapeQuoteSimText, so a mistake surfaces
 * on loading and not when the event falls due. Errors travel as EError, and one bad line rejects
 * the whole script.
 */
#include "qs_Script.h"

#include "core/mn_Error.h"

#include <QFile>
#include <QLocale>
#include <cmath>

namespace {

constexpr qint64 kMaxScriptBytes = 1 << 20;
constexpr double kMaxSeconds = 366.0 * 86400.0;
constexpr int kMaxText = 4000;

// The finite test is needed because the C locale also reads "inf" and "nan" as numbers. The limit
// of 366 days keeps the later conversion to milliseconds far inside int64_t.
double Seconds(const QString& text, bool allowZero) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(v) || v < 0 || v > kMaxSeconds || (!allowZero && v <= 0))
        throw EError(QStringLiteral("bad number of seconds: ") + text);
    return v;
}

// Both limits are inclusive. Callers pass the range of the field that will carry the number, so
// the later narrowing to a byte, a word or 32 bits loses nothing.
int64_t Integer(const QString& text, int64_t lo, int64_t hi) {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok || v < lo || v > hi) throw EError(QStringLiteral("bad number: %1 (%2 to %3)").arg(text).arg(lo).arg(hi));
    return v;
}

// Splits at "|" that is not escaped; keeps the escapes for UnescapeQuoteSimText.
QStringList SplitFields(const QString& s) {
    QStringList out;
    QString cur;
    for (int i = 0; i < s.size(); ++i) {
        // An escaped pair is copied whole, so "a\|b|c" gives the two fields "a\|b" and "c".
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
            cur += s[i];
            cur += s[++i];
        } else if (s[i] == QLatin1Char('|')) {
            out << cur;
            cur.clear();
        } else {
            cur += s[i];
        }
    }
    // The last field has no "|" behind it. Empty input therefore gives one empty field, not an
    // empty list.
    out << cur;
    return out;
}

}  // namespace

QString UnescapeQuoteSimText(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        // A backslash that ends the text has nothing to escape and goes through as itself.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar e = text[++i];
            if (e == QLatin1Char('n'))
                out += QStringLiteral("\r\n");
            else if (e == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else if (e == QLatin1Char('|') || e == QLatin1Char('\\'))
                out += e;
            else
                throw EError(QStringLiteral("unknown escape \\") + e);
            continue;
        }
        if (c.unicode() == 0 || c.unicode() > 0xFF)
            throw EError(QStringLiteral("character U+%1 cannot travel in the protocol (one byte a character)")
                             .arg(c.unicode(), 4, 16, QLatin1Char('0')));
        out += c;
    }
    // Measured after the conversion, so a \n counts as two characters.
    if (out.size() > kMaxText) throw EError(QStringLiteral("text longer than %1 characters").arg(kMaxText));
    return out;
}

QuoteSimEvent ParseQuoteSimEvent(const QString& line) {
    QuoteSimEvent ev;
    ev.source = line.trimmed();
    // when, seconds, command, rest
    QString rest = ev.source;
    // Cuts the next word off the front of rest. At the end of the line it gives an empty word,
    // which the checks below refuse.
    auto word = [&rest]() {
        rest = rest.trimmed();
        const int sp = int(rest.indexOf(QLatin1Char(' ')));
        const QString w = sp < 0 ? rest : rest.left(sp);
        rest = sp < 0 ? QString() : rest.mid(sp + 1);
        return w;
    };
    const QString when = word().toLower();
    if (when != QLatin1String("after") && when != QLatin1String("every"))
        throw EError(QStringLiteral("a line starts with \"after\" or \"every\": ") + ev.source);
    const double s = Seconds(word(), when == QLatin1String("after"));
    ev.atMs = int64_t(std::llround(s * 1000));
    // "every 30" gives 30000 in both fields. An interval that rounds to 0 ms is raised to 1,
    // because everyMs 0 means a single run.
    if (when == QLatin1String("every")) ev.everyMs = std::max<int64_t>(ev.atMs, 1);
    ev.command = word().toLower();
    rest = rest.trimmed();
    const QString& c = ev.command;
    if (c == QLatin1String("notice") || c == QLatin1String("holiday")) {
        ev.args << UnescapeQuoteSimText(rest);
    } else if (c == QLatin1String("news")) {
        if (rest.isEmpty() || rest == QLatin1String("none")) {
            // The empty string is kept as an argument because SendNews tells it from "none" and
            // makes up an item for it.
            ev.args << rest;
        } else {
            const QStringList f = SplitFields(rest);
            if (f.size() < 2) throw EError(QStringLiteral("news needs GROUP|TITLE[|LINE...]"));
            if (f.size() > 1000) throw EError(QStringLiteral("news with more than 999 lines"));
            // The marker "item" shifts the fields by one: the group is argument 1, the title 2,
            // and the lines start at 3.
            ev.args << QStringLiteral("item");
            for (const QString& x : f) ev.args << UnescapeQuoteSimText(x.trimmed());
        }
    } else if (c == QLatin1String("counters")) {
        const QStringList f = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() != 2) throw EError(QStringLiteral("counters needs two numbers"));
        for (const QString& x : f) ev.args << QString::number(Integer(x, INT32_MIN, INT32_MAX));
    } else if (c == QLatin1String("account") || c == QLatin1String("login")) {
        const QString r = word();
        ev.args << QString::number(Integer(r, 0, 255));
        rest = rest.trimmed();
        // The result was rewritten by QString::number, so "00" also compares equal to "0". A
        // missing kind becomes 2: "account 0" gives the arguments "0" and "2".
        if (ev.args[0] == QLatin1String("0"))
            ev.args << QString::number(Integer(rest.isEmpty() ? QStringLiteral("2") : rest, 0, 255));
        else
            ev.args << UnescapeQuoteSimText(rest);
    } else if (c == QLatin1String("ping") || c == QLatin1String("pause")) {
        ev.args << QString::number(Integer(rest, c == QLatin1String("ping") ? 0 : 1, 65535));
    } else if (c == QLatin1String("time") || c == QLatin1String("daystats") || c == QLatin1String("codetable") ||
               c == QLatin1String("sources") || c == QLatin1String("drop")) {
        if (!rest.isEmpty()) throw EError(c + QStringLiteral(" takes no arguments"));
    } else {
        throw EError(QStringLiteral("unknown command: ") + c);
    }
    return ev;
}

std::vector<QuoteSimEvent> ReadQuoteSimScript(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw EError(QStringLiteral("ReadQuoteSimScript: cannot open ") + path);
    if (f.size() > kMaxScriptBytes) throw EError(QStringLiteral("ReadQuoteSimScript: %1 is larger than 1 MB").arg(path));
    std::vector<QuoteSimEvent> out;
    int lineNo = 0;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine(64 * 1024)).trimmed();
        // Counted before the skip, so the number in an error message matches the line in an
        // editor.
        ++lineNo;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        try {
            out.push_back(ParseQuoteSimEvent(line));
        } catch (const std::exception& e) {
            throw EError(QStringLiteral("ReadQuoteSimScript: %1 line %2: %3").arg(path).arg(lineNo).arg(ExceptionText(e)));
        }
    }
    return out;
}
