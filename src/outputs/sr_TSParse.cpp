/*
 * Turns bytes, text and request records from outside the program into checked values, keeping no
 * state between calls. The readers report a failure by false or an empty result, and write their
 * output arguments only on success. A history request has an order to keep: TSPlanHistory first
 * bounds its times, and TSBarRange, which converts zones without checking, needs times bounded
 * that way. The minutes it estimates can then go to TSMinutesText.
 */
#include "outputs/sr_TSParse.h"
#include "core/mn_Time.h"
#include "history/sr_QBaseHistory.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <cstring>

bool TSParseFileVersion(const QByteArray& data, uint16_t version[4]) {
    static const char sig[4] = {char(0xBD), char(0x04), char(0xEF), char(0xFE)};
    const QByteArray needle(sig, 4);
    // A signature too near the end for its 16 bytes is passed over. Bytes are joined singly, so
    // alignment does not matter; a first number of 0x000A0002 gives parts 10 and 2.
    for (qsizetype at = data.indexOf(needle); at >= 0; at = data.indexOf(needle, at + 1)) {
        if (at + 16 > data.size()) continue;
        auto u32 = [&](qsizetype o) {
            const auto* p = reinterpret_cast<const uint8_t*>(data.constData() + o);
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        };
        const uint32_t ms = u32(at + 8), ls = u32(at + 12);
        version[0] = uint16_t(ms >> 16);
        version[1] = uint16_t(ms);
        version[2] = uint16_t(ls >> 16);
        version[3] = uint16_t(ls);
        return true;
    }
    return false;
}

bool TSParseTickLine(const QByteArray& line, double& time, double& price) {
    const QList<QByteArray> p = line.trimmed().split(',');
    if (p.size() < 3) return false;
    double t = 0;
    if (!ParseDateTimeText(QString::fromLatin1(p[0] + ' ' + p[1]), t)) return false;
    bool ok = false;
    const double v = p[2].toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;  // "nan" and "inf" are no prices
    time = t;
    price = v;
    return true;
}

QString TSPlatformExeFromSystemReg(const QByteArray& body) {
    // Lower case, because section lines are lowered before the comparison, and with doubled
    // backslashes as the registry text has them. A prefix match lets text follow the closing
    // bracket.
    const QByteArray key = QByteArrayLiteral("[software\\\\classes\\\\orwaccountfut.document\\\\protocol\\\\stdfileediting\\\\server]");
    bool in = false;
    qsizetype pos = 0;
    while (pos < body.size()) {
        qsizetype end = body.indexOf('\n', pos);
        if (end < 0) end = body.size();
        const QByteArray line = body.mid(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.startsWith('[')) {
            in = line.toLower().startsWith(key);
            continue;
        }
        // The length test keeps out a lone @=" whose single quote would count as both opening and
        // closing. A value C:\\Plat\\x.exe yields C:\Plat\OrPlat.exe.
        if (in && line.size() >= 4 && line.startsWith("@=\"") && line.endsWith('"')) {
            QByteArray v = line.mid(3, line.size() - 4);
            v.replace("\\\\", "\\");
            const QString server = QString::fromUtf8(v);
            const qsizetype slash = server.lastIndexOf(QLatin1Char('\\'));
            if (slash < 0) return {};
            return server.left(slash + 1) + QStringLiteral("OrPlat.exe");
        }
    }
    return {};
}

QByteArray TSCallbackSymbol(const char* symbol) {
    // The bounded scan never reads past 256 bytes when no zero is found, and the copy outlives the
    // caller's buffer.
    if (!symbol) return {};
    return QByteArray(symbol, qsizetype(strnlen(symbol, 256)));
}

TTSHistoryPlan TSPlanHistory(const SHistoryRequest& in) {
    SHistoryRequest req;
    std::memcpy(&req, &in, sizeof req);
    TTSHistoryPlan p;
    // Times beyond the calendar (the library may send any number) are held
    // within it: the zone conversions of the answer are defined only there.
    const double earliest = EncodeDate(1971, 1, 1), latest = EncodeDate(9999, 12, 30);
    const double start = req.start, stop = req.stop;  // packed fields: copied, never referenced
    // A NaN start fails the comparison and becomes the earliest date, while a NaN or infinite stop
    // stays as it is so that Answer turns false below.
    p.Start = start >= earliest ? std::min(start, latest) : earliest;  // also a NaN start
    p.Stop = std::isfinite(stop) ? std::clamp(stop, earliest, latest) : stop;
    switch (req.resolnId) {
    case kResTick: p.What = QStringLiteral("ResolnId: Tick, KV: 0, not supported!"), p.Ticks = true; break;
    case kResMinute: p.What = QStringLiteral("ResolnId: Minute, KV: 1"), p.Interval = 1; break;
    case kResDay: p.What = QStringLiteral("ResolnId: Day, KV: -1"), p.Interval = kIntervalDay; break;
    case kResWeek: p.What = QStringLiteral("ResolnId: Week, KV: -2"), p.Interval = kIntervalWeek; break;
    case kResMonth: p.What = QStringLiteral("ResolnId: Month, KV: -3"), p.Interval = kIntervalMonth; break;
    case kResYear: p.What = QStringLiteral("ResolnId: Year, KV: 0. not supported!"); break;
    default: p.What = QStringLiteral("ResolnId: ") + QString::number(req.resolnId) + QStringLiteral(" , KV: not supported!");
    }
    // Ticks leave Interval at 0, so both are tested; years and unknown codes set neither and go
    // unanswered.
    p.Answer = std::isfinite(p.Stop) && (p.Ticks || p.Interval != 0);
    return p;
}

namespace {
constexpr double kMinuteDays = 1.0 / 1440.0;
// The small slack absorbs floating-point noise: 600.0000001 minutes stays 600, while 600.5 becomes
// 601.
double MinuteUp(double t) { return std::ceil(t * 1440.0 - 1e-6) / 1440.0; }
}  // namespace

TTSBarRange TSBarRange(double start, double stop, bool crypto) {
    TTSBarRange r;
    r.From = MinuteUp(GmtToGmt1(start)) + kMinuteDays;
    r.To = MinuteUp(GmtToGmt1(stop)) + kMinuteDays;
    // One day is added to the span, whichever end is later. Seven days apart gives 8 days: 11520
    // minutes for crypto, otherwise 8 * 5 / 7 days, about 8228 minutes.
    double d = std::fabs(r.To - r.From) + 1;
    if (!crypto) d = d * 5 / 7;
    r.Minutes = d * 1440;
    return r;
}

QString TSMinutesText(double minutes) { return QString::number(std::floor(minutes), 'f', 0); }
