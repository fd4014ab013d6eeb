#pragma once
// Quote-like payloads for the codec benchmarks: the contents of full-quote
// and compact-quote messages as the quote server sends them.

#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstring>
#include <random>

namespace benchdata {

inline void Append(QByteArray& b, const void* p, int n) { b.append(static_cast<const char*>(p), n); }

// Message 7 payload: per quote Long code, Byte type, Date, Single bid, Single ask; closed by Long 0.
inline QByteArray FullQuotes(int quotes, uint32_t seed) {
    std::mt19937 rnd(seed);
    float price[40];
    for (int i = 0; i < 40; ++i) price[i] = 0.5f + float(rnd() % 20000) / 100.0f;
    double t = 46005.0;
    QByteArray b;
    for (int q = 0; q < quotes; ++q) {
        const int32_t code = int32_t(1 + rnd() % 40);
        const uint8_t type = 1;
        t += double(rnd() % 300) / 86400000.0;
        float& p = price[code - 1];
        p += (float(int(rnd() % 21) - 10)) * 0.0001f * p;
        const float ask = p + p * 0.0002f;
        Append(b, &code, 4);
        Append(b, &type, 1);
        Append(b, &t, 8);
        Append(b, &p, 4);
        Append(b, &ask, 4);
    }
    const int32_t zero = 0;
    Append(b, &zero, 4);
    return b;
}

// Message 17 payload: per quote Word code, Single bid, Single ask; closed by Word 0.
inline QByteArray CompactQuotes(int quotes, uint32_t seed) {
    std::mt19937 rnd(seed);
    float price[40];
    for (int i = 0; i < 40; ++i) price[i] = 0.5f + float(rnd() % 20000) / 100.0f;
    QByteArray b;
    for (int q = 0; q < quotes; ++q) {
        const uint16_t code = uint16_t(1 + rnd() % 40);
        float& p = price[code - 1];
        p += (float(int(rnd() % 21) - 10)) * 0.0001f * p;
        const float ask = p + p * 0.0002f;
        Append(b, &code, 2);
        Append(b, &p, 4);
        Append(b, &ask, 4);
    }
    const uint16_t zero = 0;
    Append(b, &zero, 2);
    return b;
}

inline QByteArray TestFile(const char* name) {
    QFile f(QStringLiteral(RV_TESTDATA "/lzhuf/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

}  // namespace benchdata
