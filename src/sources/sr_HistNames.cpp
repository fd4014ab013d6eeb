/*
 * Builds and checks the names of history files and tests the form of their contents. A server name
 * passes first through a character and pattern check, then through decoding, which refuses
 * impossible dates and times; ParseLastTxt applies both. In the other direction, day numbers
 * become "ddmmyy" names and relative paths.
 */
#include "sources/sr_HistNames.h"

#include "core/mn_Time.h"

#include <QRegularExpression>
#include <cstring>

QString HistKindText(int kind) {
    switch (kind) {
    case hkBid: return QStringLiteral("#Bid");
    case hkTrade: return QStringLiteral("#Trade");
    case hkText: return QStringLiteral("#Text");
    }
    return QStringLiteral("#") + QString::number(kind);
}

QString HistModeText(int mode) {
    switch (mode) {
    case hmNormal: return QStringLiteral("#Normal");
    case hmInterval: return QStringLiteral("#Interval");
    case hmChart: return QStringLiteral("#Chart");
    case hmBlock: return QStringLiteral("#Block");
    }
    return QStringLiteral("#") + QString::number(mode);
}

// Any kind other than text, even an unknown number, gets ".xpo".
QString HistKindExt(int kind) { return kind == hkText ? QStringLiteral(".7z") : QStringLiteral(".xpo"); }

bool ValidServerBaseName(const QByteArray& name) {
    if (name.isEmpty() || name.size() > kHistNameMaxBytes) return false;
    // This tests the shape only: "050324-0600-12" passes here and is refused later by
    // DecodeHistBaseName, whose times need four digits or none.
    static const QRegularExpression re(QStringLiteral("^\\d{6}(-\\d{4}-\\d{0,4})?$"));
    // Only ASCII digits and dashes pass; anything else is refused before the
    // pattern sees it (\d would also take other scripts' digits).
    for (char c : name)
        if (!((c >= '0' && c <= '9') || c == '-')) return false;
    return re.match(QString::fromLatin1(name)).hasMatch();
}

bool ParseLastTxt(const QByteArray& body, QString& baseName, QString* why) {
    auto fail = [&](const char* w) {
        if (why) *why = QString::fromLatin1(w);
        return false;
    };
    // The limits apply to the whole body, not just its first line.
    if (body.size() < kLastTxtMinSize || body.size() > kLastTxtMaxSize) return fail("size");
    qsizetype e = 0;
    while (e < body.size() && body[e] != '\n' && body[e] != '\r') ++e;
    const QByteArray first = body.left(e).trimmed();
    if (first.isEmpty()) return fail("empty");
    if (!ValidServerBaseName(first)) return fail("name");
    RHistFilePart p;
    // Decoded only for its checks, the result is dropped: "310224" fits the pattern, but February
    // has no day 31.
    if (!DecodeHistBaseName(QString::fromLatin1(first), p)) return fail("name");
    baseName = QString::fromLatin1(first);
    return true;
}

// The century is dropped, so 5 March 2024 gives "050324"; DecodeHistBaseName reads the year back
// as 20yy.
QString DayBaseName(int dayNumber) {
    const TDateTimeParts p = DecodeDateTime(dayNumber);
    return QStringLiteral("%1%2%3").arg(p.day, 2, 10, QLatin1Char('0')).arg(p.month, 2, 10, QLatin1Char('0')).arg(p.year % 100, 2, 10, QLatin1Char('0'));
}

QString DailyFileName(int dayNumber, int kind) {
    const TDateTimeParts p = DecodeDateTime(dayNumber);
    return QStringLiteral("%1/%2/").arg(p.year, 4, 10, QLatin1Char('0')).arg(p.month, 2, 10, QLatin1Char('0')) + DayBaseName(dayNumber) +
           HistKindExt(kind);
}

// The base name goes in unchanged, so it must have been checked before.
QString TodayFileName(const QString& baseName, int kind) { return QStringLiteral("today/") + baseName + HistKindExt(kind); }

namespace {
// Turns "hhnn" into minutes since midnight: "1230" gives 750. "2400" is accepted as the end of the
// day (1440), "2430" is not. `minutes` is set only on success.
bool hhnn(const QString& s, int& minutes) {
    if (s.size() != 4) return false;
    bool ok = false;
    const int v = s.toInt(&ok);
    if (!ok) return false;
    const int h = v / 100, m = v % 100;
    if (h > 24 || m > 59 || (h == 24 && m != 0)) return false;
    minutes = h * 60 + m;
    return true;
}
}  // namespace

// Use `out` only after a true return: a name refused for its times may leave it partly filled.
bool DecodeHistBaseName(const QString& baseName, RHistFilePart& out) {
    if (!ValidServerBaseName(baseName.toLatin1())) return false;
    const int dd = baseName.mid(0, 2).toInt(), mm = baseName.mid(2, 2).toInt(), yy = baseName.mid(4, 2).toInt();
    if (mm < 1 || mm > 12 || dd < 1 || dd > DaysInMonth(2000 + yy, mm)) return false;
    const int day = int(DaysFromCivil(2000 + yy, mm, dd));
    out = RHistFilePart{};
    out.DayNumber = day;
    if (baseName.size() == 6) {
        out.Part = 8;
        // A whole-day file ends at the next midnight.
        out.EndTime = day + 1;
        out.OnBoundary = true;
        return true;
    }
    const QStringList parts = baseName.split(QLatin1Char('-'));
    if (parts.size() != 3) return false;
    int from = 0;
    if (!hhnn(parts[1], from)) return false;
    out.Period = true;
    // Only the three part starts 0000, 0600 and 1900 are valid; a start such as 0700 is refused.
    if (from == 0) out.Part = 1;
    else if (from == 6 * 60) out.Part = 2;
    else if (from == 19 * 60) out.Part = 4;
    else return false;
    const int partEnd = out.Part == 1 ? 6 * 60 : out.Part == 2 ? 19 * 60 : 24 * 60;
    if (parts[2].isEmpty()) {
        // A period just begun: nothing of it is covered yet.
        out.EndTime = day + from / 1440.0;
        out.OnBoundary = false;
        return true;
    }
    int to = 0;
    // The end must lie within the part. For "050324-0600-1230", `to` is 750 and `partEnd` 1140, so
    // the file ends at day + 750/1440, off the boundary; with "1900" it would be on it.
    if (!hhnn(parts[2], to) || to < from || to > partEnd) return false;
    out.EndTime = day + to / 1440.0;
    out.OnBoundary = to == partEnd;
    return true;
}

bool Has7zSignature(const QByteArray& head) {
    static const char sig[6] = {'7', 'z', char(0xBC), char(0xAF), 0x27, 0x1C};
    // The size test comes first so that memcmp never reads past a short buffer.
    return head.size() >= 6 && memcmp(head.constData(), sig, 6) == 0;
}

bool HasXpoTrailer(const QByteArray& tail) {
    static const unsigned char t[14] = {0x00, 0x30, 0x00, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Only the last 14 bytes are compared, so the end of a file is enough and the whole body need
    // not be in memory.
    return tail.size() >= 14 && memcmp(tail.constData() + tail.size() - 14, t, 14) == 0;
}
