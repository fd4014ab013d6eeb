// LZHUF: decoding streams written by the classic coder, and round trips of
// our own encoder through our decoder.

#include "core/mn_Error.h"
#include "sources/sr_Lzhuf.h"

#include "rv_test.h"

#include <QFile>
#include <gtest/gtest.h>
#include <random>

namespace {

QByteArray Golden(const QString& name) {
    QFile f(QStringLiteral(RV_TESTDATA "/lzhuf/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

int32_t LeadingLong(const QByteArray& b) {
    return int32_t(uint8_t(b[0]) | uint8_t(b[1]) << 8 | uint8_t(b[2]) << 16 | uint32_t(uint8_t(b[3])) << 24);
}

// Text that looks like a stream of quotes: names, prices with random digits.
QByteArray QuoteText(int lines, uint32_t seed) {
    std::mt19937 rnd(seed);
    static const char* names[] = {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "BRENT", "DAX30", "BTCUSD"};
    QByteArray out;
    for (int i = 0; i < lines; ++i) {
        char line[96];
        const int n = std::snprintf(line, sizeof line, "%s^%u.%05u^%u.%05u^2026-12-14 %02u:%02u:%02u\n", names[rnd() % 7],
                                    unsigned(rnd() % 3), unsigned(rnd() % 100000), unsigned(rnd() % 3), unsigned(rnd() % 100000),
                                    unsigned(rnd() % 24), unsigned(rnd() % 60), unsigned(rnd() % 60));
        out.append(line, n);
    }
    return out;
}

QByteArray RandomBytes(int n, uint32_t seed) {
    std::mt19937 rnd(seed);
    QByteArray out(n, '\0');
    for (auto& c : out) c = char(rnd());
    return out;
}

// Runs of a few letters with geometric lengths, then every byte value once:
// the match lengths get steeply falling weights, so the unused symbols sink
// as deep as the weight cap allows (16 bits and more).
QByteArray DeepTreeInput(uint32_t seed) {
    std::mt19937 rnd(seed);
    QByteArray out;
    while (out.size() < 300000) {
        int len = 1;
        while (len < 60 && rnd() % 1000 < 520) ++len;
        out.append(QByteArray(len, char('a' + rnd() % 5)));
    }
    for (int v = 0; v < 256; ++v) out.append(char(v));
    return out;
}

}  // namespace

// Every golden vector decodes to its input byte for byte and uses the whole
// stream; the decoder copes with the tree rebuilds the larger ones contain.
class LzhufGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(LzhufGolden, DecodesClassicStream) {
    const QString name = QString::fromLatin1(GetParam());
    const QByteArray plain = Golden(name + ".in");
    const QByteArray packed = Golden(name + ".lzh");
    ASSERT_GE(packed.size(), 4);
    ASSERT_EQ(LeadingLong(packed), plain.size());
    QByteArray out(plain.size(), '\0');
    const int64_t used = lzhuf::Decode(packed.constData() + 4, packed.size() - 4, out.data(), out.size());
    EXPECT_EQ(out, plain);
    EXPECT_EQ(used, packed.size() - 4);
    EXPECT_EQ(lzhuf::Unpack(packed), plain);
}

TEST_P(LzhufGolden, OurEncoderRoundTrips) {
    const QByteArray plain = Golden(QString::fromLatin1(GetParam()) + ".in");
    const QByteArray packed = lzhuf::Pack(plain);
    EXPECT_EQ(LeadingLong(packed), plain.size());
    EXPECT_EQ(lzhuf::Unpack(packed), plain);
}

INSTANTIATE_TEST_SUITE_P(Vectors, LzhufGolden,
                         ::testing::Values("notice54", "quotes_full", "quotes_compact", "day_stats", "source_list", "random70k",
                                           "pricetext"));

TEST(Lzhuf, RoundTripsAssortedInputs) {
    struct Case {
        const char* what;
        QByteArray data;
    };
    const Case cases[] = {
        {"one byte", QByteArray("x")},
        {"one zero byte", QByteArray(1, '\0')},
        {"spaces, matching the pre-filled ring", QByteArray(500, ' ')},
        {"a long run, overlapping matches", QByteArray(100000, 'A')},
        {"zeros", QByteArray(5000, '\0')},
        {"two-byte period", QByteArray("ab").repeated(3000)},
        {"a period longer than the ring", RandomBytes(5000, 7).repeated(3)},
        {"quote text", QuoteText(3000, 1)},
        {"random bytes, many rebuilds", RandomBytes(200000, 2)},
        {"all byte values", [] {
             QByteArray b;
             for (int r = 0; r < 40; ++r)
                 for (int v = 0; v < 256; ++v) b.append(char(v));
             return b;
         }()},
    };
    for (const auto& c : cases) {
        const QByteArray coded = lzhuf::Encode(c.data);
        QByteArray out(c.data.size(), '\0');
        const int64_t used = lzhuf::Decode(coded.constData(), coded.size(), out.data(), out.size());
        EXPECT_EQ(out, c.data) << c.what;
        EXPECT_EQ(used, coded.size()) << c.what;
    }
}

// The weight cap is reached and the tree rebuilt on both sides in step.
TEST(Lzhuf, TreeRebuildAtWeightCap) {
    const QByteArray plain = RandomBytes(100000, 11);
    lzhuf::EncodeStats st;
    const QByteArray coded = lzhuf::Encode(plain, &st);
    EXPECT_GE(st.rebuilds, 2);
    EXPECT_EQ(lzhuf::Decode(coded, plain.size()), plain);
}

// Deep codes are written whole and decode back.
TEST(Lzhuf, DeepCodesWrittenWhole) {
    const QByteArray plain = DeepTreeInput(1);
    lzhuf::EncodeStats st;
    const QByteArray coded = lzhuf::Encode(plain, &st);
    EXPECT_GE(st.maxCodeLength, 16);
    EXPECT_EQ(lzhuf::Decode(coded, plain.size()), plain);
}

TEST(Lzhuf, CompressesQuoteText) {
    const QByteArray plain = QuoteText(2000, 3);
    lzhuf::EncodeStats st;
    const QByteArray coded = lzhuf::Encode(plain, &st);
    EXPECT_LT(coded.size(), plain.size() * 6 / 10);
    EXPECT_GT(st.matches, 0);
}

TEST(Lzhuf, RefusesBadStreams) {
    const QByteArray plain = QuoteText(50, 4);
    QByteArray packed = lzhuf::Pack(plain);
    struct Case {
        const char* what;
        QByteArray packed;
        const char* message;
    };
    auto withLength = [&](int32_t n) {
        QByteArray b = packed;
        for (int i = 0; i < 4; ++i) b[i] = char((uint32_t(n) >> (8 * i)) & 0xff);
        return b;
    };
    const Case cases[] = {
        {"shorter than its length field", QByteArray("\x05\x00", 2), "Packed size(2) < 4"},
        {"zero length", withLength(0), "Size(0) out of range"},
        {"negative length", withLength(-7), "Size(-7) out of range"},
        {"length beyond 64 times the packed size", withLength(int32_t(64 * packed.size() + 65)), "out of range"},
        {"stream cut short", packed.left(packed.size() / 2), "Stream ends early"},
    };
    for (const auto& c : cases) {
        try {
            lzhuf::Unpack(c.packed);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.message))) << c.what << ": " << e.what();
        }
    }
}

// Round trips of generated inputs around the sizes that matter to the coder:
// the look-ahead (60), the ring (4096), and streams long enough for the root
// weight to reach the cap and the tree to be rebuilt, in several kinds of
// data (random bytes, a small alphabet, long runs).
TEST(Lzhuf, RoundTripsGeneratedInputsOfManySizes) {
    const int sizes[] = {1, 2, 3, 4, 59, 60, 61, 62, 63, 64, 255, 256, 1000, 4095, 4096, 4097, 4157, 9000, 40000, 70000};
    std::mt19937 rnd(2026);
    for (const int size : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            QByteArray in(size, '\0');
            const unsigned alphabet = 2 + rnd() % 20;
            for (int i = 0; i < size;) {
                if (kind == 0) {
                    in[i++] = char(rnd());
                } else if (kind == 1) {
                    in[i++] = char('a' + rnd() % alphabet);
                } else {
                    const int run = 1 + int(rnd() % 90);
                    const char c = char(rnd() % 4);
                    for (int k = 0; k < run && i < size; ++k) in[i++] = c;
                }
            }
            lzhuf::EncodeStats st;
            const QByteArray coded = lzhuf::Encode(in, &st);
            QByteArray out(size, '\0');
            const int64_t used = lzhuf::Decode(coded.constData(), coded.size(), out.data(), out.size());
            EXPECT_EQ(out, in) << "size " << size << " kind " << kind;
            EXPECT_EQ(used, coded.size()) << "size " << size << " kind " << kind;
            if (kind == 0 && size >= 40000) {
                EXPECT_GE(st.rebuilds, 1) << "size " << size;
            }
        }
    }
}

// Any stream, however garbled, either decodes or is refused with EError; the
// decoder never writes past the length asked for, and reports at most the
// stream's own length as used.
TEST(Lzhuf, GarbageStreamsStayInBounds) {
    std::mt19937 rnd(77);
    constexpr int kGuard = 64;
    int refused = 0;
    for (int t = 0; t < 400; ++t) {
        QByteArray stream(int(rnd() % 700), '\0');
        for (auto& c : stream) c = char(rnd());
        const int outSize = 1 + int(rnd() % 6000);
        QByteArray out(outSize + kGuard, '\x5a');
        try {
            const int64_t used = lzhuf::Decode(stream.constData(), stream.size(), out.data(), outSize);
            EXPECT_LE(used, stream.size()) << "case " << t;
        } catch (const EError& e) {
            ++refused;
            EXPECT_TRUE(e.Message().contains(QLatin1String("Stream ends early"))) << "case " << t << ": " << e.what();
        }
        EXPECT_EQ(out.right(kGuard), QByteArray(kGuard, '\x5a')) << "case " << t;
    }
    EXPECT_GT(refused, 0);
}
