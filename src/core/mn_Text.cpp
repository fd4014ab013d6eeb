/*
 * Converts between text and numbers without the locale, cuts separated fields out of a text, and
 * maps bar interval codes to names and back. Numbers go through std::from_chars and std::to_chars,
 * on bytes that asciiBytes has checked first. Decimal texts share parseDouble, and integer texts
 * share StrToInt64Def, whose 32-bit wrappers only narrow the result. Bad input is answered with a
 * default, an empty text or false; s2f throws instead.
 */
#include "core/mn_Text.h"

#include "core/mn_Error.h"

#include <QCoreApplication>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

QString GIPSeparator = QStringLiteral("^");

QString Giz(const QString& text, int n, const QString& separator) {
    if (n < 1) return {};
    // An empty separator would match at the start of every search and never advance, so the whole
    // text counts as field 1.
    if (separator.isEmpty()) return n == 1 ? text : QString();
    qsizetype start = 0;
    // For "a^b^c" and n = 2, the first pass finds end = 1 and sets start = 2; the second finds end
    // = 3 and returns "b".
    for (int field = 1;; ++field) {
        const qsizetype end = text.indexOf(separator, start);
        if (field == n) return end < 0 ? text.mid(start) : text.mid(start, end - start);
        if (end < 0) return {};
        start = end + separator.size();
    }
}

QString GIP(const QString& text, int n) { return Giz(text, n, GIPSeparator); }

namespace {

// Latin-1 bytes of a text when it is plain ASCII; false otherwise.
bool asciiBytes(const QString& text, std::string& out) {
    out.clear();
    out.reserve(size_t(text.size()));
    for (QChar c : text) {
        // `out` keeps the part copied so far, so it may be used only after true.
        if (c.unicode() > 127) return false;
        out.push_back(char(c.unicode()));
    }
    return true;
}

bool parseDouble(const QString& textIn, double& out, bool allowComma) {
    std::string s;
    if (!asciiBytes(textIn.trimmed(), s) || s.empty()) return false;
    if (allowComma) {
        const size_t comma = s.find(',');
        // Only the first comma is replaced: "1,5" reads as 1.5, while "1,234,5" keeps a comma and
        // fails the full-length test below.
        if (comma != std::string::npos) s[comma] = '.';
    }
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars does not accept a leading "+".
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, out);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports underflow as out of range; a denormal is a number.
        return false;
    }
    // p == e refuses trailing characters, and isfinite refuses "inf" and "nan", which from_chars
    // would parse. After "12x", `out` already holds 12 although the result is false.
    return ec == std::errc() && p == e && std::isfinite(out);
}

}  // namespace

bool TextToFloat(const QString& text, double& out) { return parseDouble(text, out, true); }

float s2f(const QString& text) {
    // Only a text of length zero gives 0; one of blanks alone is trimmed to nothing and raises.
    if (text.isEmpty()) return 0.0f;
    double v = 0;
    if (!parseDouble(text, v, true))
        throw EError(QStringLiteral("s2f: ") + text + QStringLiteral(" '") + text + QStringLiteral("' is not a valid floating point value"));
    return float(v);
}

QString f2s(int decimals, double value) {
    if (decimals < 0) decimals = 0;
    if (decimals > 30) decimals = 30;
    if (!std::isfinite(value)) return {};
    // The largest double has 309 digits before the point; with sign, point and 30 decimals that
    // makes 341 characters, so the buffer suffices.
    char buf[400];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return {};
    return QString::fromLatin1(buf, int(p - buf));
}

int64_t StrToInt64Def(const QString& textIn, int64_t def) {
    std::string s;
    if (!asciiBytes(textIn.trimmed(), s) || s.empty()) return def;
    const char* b = s.data();
    const char* e = b + s.size();
    bool neg = false;
    // The sign is taken off here because the digits are read as unsigned; a second sign is refused
    // below. "-$10" gives -16.
    if (*b == '+' || *b == '-') {
        neg = *b == '-';
        ++b;
    }
    int base = 10;
    if (b < e && *b == '$') {
        base = 16;
        ++b;
    } else if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
        base = 16;
        b += 2;
    }
    if (b == e || *b == '+' || *b == '-') return def;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v, base);
    if (ec != std::errc() || p != e) return def;
    if (base == 10) {
        if (!neg && v > uint64_t(std::numeric_limits<int64_t>::max())) return def;
        // The negative range is one longer: -9223372036854775808 is valid, and 0 - v in unsigned
        // arithmetic negates it without overflow.
        if (neg && v > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return def;
        return neg ? int64_t(0 - v) : int64_t(v);
    }
    // Hexadecimal digits count as a bit pattern and skip the range test: "$FFFFFFFFFFFFFFFF" gives
    // -1.
    return neg ? -int64_t(v) : int64_t(v);
}

int StrToIntDef(const QString& text, int def) {
    // The sentinel lies outside the 32-bit range, so a text that really holds this value ends in
    // `def` as well.
    const int64_t sentinel = std::numeric_limits<int64_t>::min();
    const int64_t v = StrToInt64Def(text, sentinel);
    if (v == sentinel) return def;
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) return int(v);
    // A 32-bit hexadecimal text ("$FFFFFFFF") maps onto the negative range.
    const QString t = text.trimmed();
    const bool hex = t.contains(QLatin1Char('$')) || t.contains(QLatin1String("0x"), Qt::CaseInsensitive);
    // "0x80000000" gives -2147483648, but the decimal text "4294967295" gives `def`.
    if (hex && v > 0 && v <= int64_t(std::numeric_limits<uint32_t>::max())) return int32_t(uint32_t(v));
    return def;
}

int SafeStrToInt(const QString& text) { return StrToIntDef(text, 0); }

QString KbText(int64_t bytes) {
    if (bytes <= 0) return QStringLiteral("0");
    if (bytes <= 1024) return QStringLiteral("1");
    // Rounds down: 2047 bytes give "1", 2048 give "2".
    return QString::number(bytes / 1024);
}

QString FloatToText(double value) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return QStringLiteral("0");
    return QString::fromLatin1(buf, int(p - buf));
}

QString SingleToText(float value) {
    char buf[64];
    // The float overload matters: 0.1f gives "0.1", while widening to double first would give
    // "0.10000000149011612".
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return QStringLiteral("0");
    return QString::fromLatin1(buf, int(p - buf));
}

QString IntervalNameRu(int code) {
    switch (code) {
    case -1: return QCoreApplication::translate("Interval", "День");
    case -2: return QCoreApplication::translate("Interval", "Неделя");
    case -3: return QCoreApplication::translate("Interval", "Месяц");
    // An unknown code such as 0 or -7 is named "1", matching the fallback of ParseInterval.
    default: return code > 0 ? QString::number(code) : QStringLiteral("1");
    }
}

QString IntervalNameEn(int code) {
    switch (code) {
    case -1: return QStringLiteral("Daily");
    case -2: return QStringLiteral("Weekly");
    case -3: return QStringLiteral("Monthly");
    default: return code > 0 ? QString::number(code) : QStringLiteral("1");
    }
}

int ParseInterval(const QString& text) {
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("DAILY") || t == QStringLiteral("ДЕНЬ")) return -1;
    if (t == QLatin1String("WEEKLY") || t == QStringLiteral("НЕДЕЛЯ")) return -2;
    if (t == QLatin1String("MONTHLY") || t == QStringLiteral("МЕСЯЦ")) return -3;
    // The names as the interface shows them (translated in English mode).
    for (int code : {-1, -2, -3})
        if (t == IntervalNameRu(code).toUpper()) return code;
    const int v = StrToIntDef(t, 0);
    // The codes themselves are accepted as digits, so "-2" means a week. "0", "-7" and unreadable
    // text become one minute.
    if (v == 0 || v < -3) return 1;
    return v;
}
