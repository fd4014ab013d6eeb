/*
 * Builds the expected bytes of a quote base and its index and correction files, and checks files
 * on disk against the same little-endian layout. GoldenBlock makes the block of one day, and
 * GoldenIndexRecord puts an address before the first 24 bytes of it. GoldenCorrected writes the
 * sizes and the checksum that ExpectSound later recomputes from the files. The fixture part opens
 * a TQBase under a fixed virtual clock and registers the symbols it needs.
 */
#include "support_history.h"

#include <QDataStream>
#include <QIODevice>

void HistoryTest::SetUp() {
    WorkDirTest::SetUp();
    clock_ = std::make_unique<pf::ScopedVirtualClock>(DateTimeToUnixMs(EncodeDateTime(2020, 6, 15, 10, 0, 0)));
    AccessTick = 0;
}

void HistoryTest::TearDown() {
    // The base goes first, while the clock and the working directory it was opened under still
    // exist.
    base_.reset();
    clock_.reset();
    WorkDirTest::TearDown();
}

TSymbol* HistoryTest::AddSymbol(int id, const QString& name) {
    auto s = std::make_unique<TSymbol>();
    s->ID = id;
    s->Name = name;
    s->UpperName = name.toUpper();
    s->FXName = name;
    s->SetRound(5);
    // Taken before the move: SymbolList becomes the owner, and SymbolByID keeps this plain
    // pointer.
    TSymbol* raw = s.get();
    SymbolList.Append(std::move(s));
    SymbolByID.Put(id, raw);
    return raw;
}

TQBase& HistoryTest::Open() {
    base_ = std::make_unique<TQBase>(BaseFile(), &owner_);
    return *base_;
}

namespace {

// Derives a bar from source bars by the documented rule, with its own loop.
Bar4 Combine(const std::vector<Bar4>& src) {
    Bar4 r{0, 0, 0, 0};
    bool any = false;
    for (const Bar4& b : src) {
        // An open of 0 marks an empty slot. For example {1,3,1,2}, an empty bar and {2,5,1.5,4}
        // give {1,5,1,4}; empty bars alone give zeros.
        if (b[0] == 0) continue;
        if (!any) r = b;
        else {
            r[1] = std::max(r[1], b[1]);
            r[2] = std::min(r[2], b[2]);
            r[3] = b[3];
        }
        any = true;
    }
    return r;
}

}  // namespace

QByteArray GoldenBlock(int day, int baseID, const std::map<int, Bar4>& minutes) {
    std::vector<Bar4> m1(1440, Bar4{0, 0, 0, 0}), m5(288), mH(24);
    for (const auto& [slot, bar] : minutes) m1[size_t(slot)] = bar;
    // Each level is built from the one below: minute slot 62 falls into five-minute bar 12
    // (minutes 60 to 64), and that into hour 1.
    for (int b = 0; b < 288; ++b) m5[size_t(b)] = Combine({m1.begin() + b * 5, m1.begin() + b * 5 + 5});
    for (int a = 0; a < 24; ++a) mH[size_t(a)] = Combine({m5.begin() + a * 12, m5.begin() + a * 12 + 12});
    const Bar4 d = Combine(mH);
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    ds.setByteOrder(QDataStream::LittleEndian);
    // Without this QDataStream would write each float as 8 bytes, and the block would not come to
    // 24 + 1752 * 16 = 28056.
    ds.setFloatingPointPrecision(QDataStream::SinglePrecision);
    ds << qint32(day) << qint32(baseID) << d[0] << d[1] << d[2] << d[3];
    for (const auto* arr : {&m1, &m5, &mH})
        for (const Bar4& b : *arr) ds << b[0] << b[1] << b[2] << b[3];
    return out;
}

QByteArray GoldenIndexRecord(qint64 addr, const QByteArray& block) {
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    ds.setByteOrder(QDataStream::LittleEndian);
    ds << addr;
    return out + block.left(24);
}

QByteArray GoldenCorrected(qint32 version, const std::vector<GoldenSpike>& list, qint64 baseSize, qint64 indexSize, qint64 sum) {
    qint64 s = 0;
    for (const auto& b : list) s += b.Day + b.Part;
    // A negative sum means the computed one; any other value replaces it, so a test can store a
    // checksum that does not match.
    if (sum >= 0) s = sum;
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    ds.setByteOrder(QDataStream::LittleEndian);
    ds.setFloatingPointPrecision(QDataStream::DoublePrecision);
    ds << version << qint32(list.size()) << s << baseSize << indexSize;
    for (const auto& b : list) ds << b.Day << b.Part << b.DT;
    return out;
}

Bar4 FileBar(const QByteArray& base, qint64 addr, int barIndex) {
    // barIndex runs on through the minute, five-minute and hour bars, so 1440 is the first
    // five-minute bar, at addr + 24 + 23040.
    QDataStream ds(base.mid(int(addr + 24 + barIndex * 16), 16));
    ds.setByteOrder(QDataStream::LittleEndian);
    ds.setFloatingPointPrecision(QDataStream::SinglePrecision);
    Bar4 b;
    ds >> b[0] >> b[1] >> b[2] >> b[3];
    return b;
}

double Dt(int y, int m, int d, int hh, int mm, int ss, int ms) { return EncodeDateTime(y, m, d, hh, mm, ss, ms); }

void ExpectSound(const QString& baseFile) {
    const QByteArray q = ReadFileBytes(baseFile);
    const QByteArray i = ReadFileBytes(QBaseSiblingFile(baseFile, QStringLiteral(".i1")));
    const QByteArray c = ReadFileBytes(QBaseSiblingFile(baseFile, QStringLiteral(".c1")));
    ASSERT_EQ(q.size() % 28056, 0);
    ASSERT_EQ(i.size(), q.size() / 28056 * 32);
    ASSERT_GE(c.size(), 32);
    QDataStream ds(c);
    ds.setByteOrder(QDataStream::LittleEndian);
    qint32 version = 0, count = 0;
    qint64 sum = 0, bs = 0, is = 0;
    ds >> version >> count >> sum >> bs >> is;
    EXPECT_EQ(version, 1);
    // An entry takes 11 bytes: 2 for the day, 1 for the part and 8 for the time.
    EXPECT_EQ(c.size(), 32 + 11 * count);
    EXPECT_EQ(bs, q.size());
    EXPECT_EQ(is, i.size());
    qint64 s = 0;
    for (int k = 0; k < count; ++k) {
        const auto* p = reinterpret_cast<const uchar*>(c.constData()) + 32 + 11 * k;
        s += (p[0] | (p[1] << 8)) + p[2];
    }
    EXPECT_EQ(s, sum);
    for (int k = 0; k < i.size() / 32; ++k) {
        QDataStream r(i.mid(k * 32, 8));
        r.setByteOrder(QDataStream::LittleEndian);
        qint64 addr = -1;
        r >> addr;
        ASSERT_EQ(addr, qint64(k) * 28056) << "record " << k;
        ASSERT_EQ(i.mid(k * 32 + 8, 24), q.mid(k * 28056, 24)) << "record " << k;
    }
}
