#include "portal/sr_PortalProtocol.h"

#include "core/mn_Time.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace portal {

namespace {

// The fixed blocks, as hexadecimal byte pairs.
// Connect: 68 bytes; the rest up to 172 bytes is zero.
const char* const kConnectHex =
    "44 42 43 51 53 48 64 72 30 31 34 30 00 00 00 00"
    "AC 00 00 00 57 69 6E 72 6F 73 3A 20 34 2E 31 20"
    "28 42 75 69 6C 64 20 37 39 29 20 30 39 2F 31 36"
    "2F 39 38 20 EB 0F 7C 38 00 00 00 00 04 00 00 00"
    "02 00 00 00";
// ConnectBig: 272 bytes; the rest up to 468 bytes is zero.
const char* const kConnectBigHex =
    "44 42 43 51 53 48 64 72 30 33 30 30 00 00 00 00"
    "D4 01 00 00 57 69 6E 72 6F 73 3A 20 34 2E 31 20"
    "28 42 75 69 6C 64 20 37 39 29 20 30 39 2F 31 36"
    "2F 39 38 20 3C B5 3A 37 00 00 00 00 04 00 00 00"
    "02 00 00 00 00 00 00 00 4C 6F 63 61 6C 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 4C 6F 63 61 6C 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 31 32 37 2E"
    "30 2E 30 2E 31 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 25 00 00 00"
    "00 00 00 00 37 45 30 43 34 41 39 33 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 3C 03 00 00 00 00 00 00 00 00";
// Status: 94 bytes.
const char* const kStatusHex =
    "CD AB 00 00 00 00 00 00 5E 00 00 00 00 00 00 00"
    "00 00 00 00 55 55 00 00 4A 00 00 00 01 00 00 00"
    "07 00 3E 00 0F 00 01 00 4D 45 53 53 41 47 45 5F"
    "53 54 41 54 55 53 00 0F 00 01 00 09 00 53 74 61"
    "74 75 73 2E 20 00 00 00 00 F8 00 00 02 00 43 41"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00";
// Header: 40 bytes.
const char* const kHeaderHex =
    "CD AB 00 00 00 00 00 00 FF 00 00 00 00 00 00 00"
    "00 00 00 00 55 55 00 00 E8 00 00 00 01 00 00 00"
    "0A 00 DC 00 0D 00 01 00";
// QData: 128 bytes.
const char* const kQDataHex =
    "FE F7 81 F9 00 00 01 3F 01 02 00 00 01 02 00 00"
    "01 02 00 00 01 02 00 00 01 02 00 00 00 00 00 00"
    "00 00 00 00 01 02 00 00 05 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 46 53 00 00 46 53 00 00 46 53 00 00"
    "46 58 00 00 6D 00 48 20 11 22 33 44 55 66 00 00"
    "20 20 20 20 17 03 00 00 00 07 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 20 11 22 33 44 55 66";
// RosOP: 592 bytes.
const char* const kRosOPHex =
    "CD AB 00 00 00 00 00 00 50 02 00 00 01 00 00 00"
    "88 11 7C 38 55 55 00 00 3C 02 00 00 01 00 00 00"
    "65 00 30 02 00 00 01 00 01 00 01 00 09 00 00 00"
    "5A 0D 00 02 00 16 00 00 00 52 4F 53 43 4F 4D 4D"
    "41 4E 44 5F 4F 50 00 5A 00 03 00 01 02 00 00 F9"
    "01 15 00 1F 00 01 00 4E 45 57 53 2C 44 6F 77 20"
    "4A 6F 6E 65 73 20 4E 65 77 73 20 41 6C 65 72 74"
    "73 00 1F 00 01 00 45 51 2C 4D 65 74 61 73 74 6F"
    "63 6B 20 41 75 74 68 6F 72 69 7A 61 74 69 6F 6E"
    "00 18 00 01 00 4D 4B 50 52 2C 4D 61 72 6B 65 74"
    "20 50 72 6F 66 69 6C 65 00 0C 00 01 00 46 49 2C"
    "46 69 6C 65 00 26 00 01 00 49 4E 54 4C 2C 49 6E"
    "74 65 72 6E 61 74 69 6F 6E 61 6C 20 2F 20 46 75"
    "6C 6C 20 43 61 70 74 75 72 65 00 16 00 01 00 44"
    "4C 59 44 2C 44 65 6C 61 79 65 64 20 2D 20 55 53"
    "00 1B 00 01 00 49 50 4F 54 2C 52 65 73 65 72 76"
    "65 64 20 66 6F 72 20 49 4F 50 54 00 15 00 01 00"
    "41 54 49 43 2C 41 6D 65 78 20 54 69 63 6B 65 72"
    "00 19 00 01 00 45 4E 53 4E 2C 45 6E 73 69 67 6E"
    "20 53 6F 66 74 77 61 72 65 00 22 00 01 00 2C 52"
    "65 73 65 72 76 65 64 20 66 6F 72 20 45 75 72 6F"
    "70 65 20 45 78 63 68 61 6E 67 65 00 22 00 01 00"
    "2C 52 65 73 65 72 76 65 64 20 66 6F 72 20 45 75"
    "72 6F 70 65 20 45 78 63 68 61 6E 67 65 00 1C 00"
    "01 00 2C 52 65 73 65 72 76 65 64 20 66 6F 72 20"
    "4D 45 58 20 53 74 6F 63 6B 00 26 00 01 00 2C 52"
    "65 73 65 72 76 65 64 20 66 6F 72 20 4D 45 58 20"
    "53 74 6F 63 6B 20 2D 20 44 65 6C 61 79 65 64 00"
    "0D 00 01 00 2C 4F 6C 64 20 4C 41 4E 00 0D 00 01"
    "00 2C 4F 6C 64 20 4C 41 4E 00 0D 00 01 00 2C 4F"
    "6C 64 20 4C 41 4E 00 0D 00 01 00 2C 4F 6C 64 20"
    "4C 41 4E 00 0D 00 01 00 2C 4F 6C 64 20 4C 41 4E"
    "00 0D 00 01 00 50 43 46 43 2C 50 43 20 46 75 6C"
    "6C 20 43 61 70 74 75 72 65 00 17 00 01 00 2C 52"
    "65 73 65 72 76 65 64 20 66 6F 72 20 54 49 43 4B"
    "00 17 00 01 00 52 65 73 65 72 76 65 64 20 66 6F"
    "72 20 48 49 53 54 00 00 00 00 00 00 08 00 00 00";

QByteArray fromHex(const char* hex, int size) {
    QByteArray out(size, '\0');
    int n = 0;
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (const char* p = hex; p[0] && n < size;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out[n++] = char(nib(p[0]) * 16 + nib(p[1]));
        p += 2;
    }
    return out;
}

inline void put16(QByteArray& b, int at, uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
inline void put32(QByteArray& b, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
inline uint16_t get16(const char* p) { return uint16_t(uint8_t(p[0]) | (uint16_t(uint8_t(p[1])) << 8)); }
inline uint32_t get32(const char* p) {
    return uint32_t(uint8_t(p[0])) | (uint32_t(uint8_t(p[1])) << 8) | (uint32_t(uint8_t(p[2])) << 16) |
           (uint32_t(uint8_t(p[3])) << 24);
}

const char kHelloMagic[] = "DBCQSHdr";
constexpr int kHelloMagicLen = 8;

}  // namespace

QByteArray ConnectTemplate() {
    static const QByteArray t = fromHex(kConnectHex, kConnectSize);
    return t;
}
QByteArray ConnectBigTemplate() {
    static const QByteArray t = fromHex(kConnectBigHex, kConnectBigSize);
    return t;
}
QByteArray StatusTemplate() {
    static const QByteArray t = fromHex(kStatusHex, kStatusSize);
    return t;
}
QByteArray HeaderTemplate() {
    static const QByteArray t = fromHex(kHeaderHex, kHeaderSize);
    return t;
}
QByteArray QDataTemplate() {
    static const QByteArray t = fromHex(kQDataHex, kQDataSize);
    return t;
}
QByteArray RosOPTemplate() {
    static const QByteArray t = fromHex(kRosOPHex, kRosOPSize);
    return t;
}

uint32_t StampOf(double localDT) {
    const TDateTimeParts p = DecodeDateTime(localDT);
    const int64_t day = DaysFromCivil(p.year, p.month, p.day);
    const int64_t secs = day * 86400 + p.hour * 3600 + p.minute * 60 + p.second + 2085798497LL;
    return uint32_t(uint64_t(secs) & 0xFFFFFFFFu);
}

void StampBlock(QByteArray& block, int offset, uint32_t nblock, double sendDT) {
    if (block.size() < offset + 20) return;
    put16(block, offset + 12, uint16_t(nblock & 0xFFFF));
    put16(block, offset + 14, uint16_t(nblock >> 16));
    const uint32_t stamp = StampOf(sendDT);
    put16(block, offset + 16, uint16_t(stamp & 0xFFFF));
    put16(block, offset + 18, uint16_t(stamp >> 16));
}

int ScaleDigits(int fround) { return fround == 0 ? 1 : fround; }

bool ScalePrice(double value, int digits, int32_t& out) {
    const double scaled = std::nearbyint(value * std::pow(10.0, digits));
    if (!std::isfinite(scaled) || scaled < double(std::numeric_limits<int32_t>::min()) ||
        scaled > double(std::numeric_limits<int32_t>::max()))
        return false;
    out = int32_t(scaled);
    return true;
}

uint8_t PriceFormat(int fround) { return (fround == 0 || fround == 1) ? 105 : uint8_t(fround + 107); }

void UpdateDayBar(TDayBar& bar, float dayO, float dayH, float dayL, float value1) {
    bar.O = dayO != 0 ? dayO : value1;
    bar.H = dayH != 0 ? dayH : value1;
    bar.L = dayL != 0 ? dayL : value1;
    char push = 0;
    if (value1 > bar.Last) push = '-';
    else if (value1 < bar.Last) push = '+';
    if (push) {
        std::memmove(bar.Ticks + 1, bar.Ticks, 3);
        bar.Ticks[0] = push;
    }
    bar.Last = value1;
}

QByteArray NameBytes(const QString& name) {
    QByteArray out(name.size(), '\0');
    for (qsizetype i = 0; i < name.size(); ++i) out[i] = char(name.at(i).unicode() & 0xFF);
    return out;
}

TRecordError BuildBidRecord(const TRecordInput& in, QByteArray& out) {
    out.clear();
    const int nameLen = int(in.Name.size());
    // The name's length with its 0 must fit the one-byte SymLen.
    if (nameLen > 254) return TRecordError::NameTooLong;
    const int digits = ScaleDigits(in.FRound);
    int32_t last = 0, bid = 0, ask = 0, high = 0, low = 0, prev = 0, change = 0;
    if (!ScalePrice(in.Value1, digits, last) || !ScalePrice(in.Value1, digits, bid) ||
        !ScalePrice(in.Value2, digits, ask) || !ScalePrice(in.Bar.H, digits, high) ||
        !ScalePrice(in.Bar.L, digits, low) || !ScalePrice(in.LastBid, digits, prev) ||
        !ScalePrice(double(in.Value1) - double(in.LastBid), digits, change))
        return TRecordError::PriceOutOfRange;

    const int size = nameLen + 243;
    QByteArray b(size, '\0');
    std::memcpy(b.data(), HeaderTemplate().constData(), kHeaderSize);
    put16(b, 8, uint16_t(size));
    put16(b, 24, uint16_t(size - 20));
    put16(b, 34, uint16_t(size - 32));
    b[36] = char(nameLen + 1);
    std::memcpy(b.data() + 40, in.Name.constData(), size_t(nameLen));
    const int r = 41 + nameLen;  // the record
    std::memcpy(b.data() + r, QDataTemplate().constData(), kQDataSize);
    b[r + 6] = 1;
    put32(b, r + 8, uint32_t(last));
    put32(b, r + 12, uint32_t(bid));
    put32(b, r + 16, uint32_t(ask));
    put32(b, r + 20, uint32_t(high));
    put32(b, r + 24, uint32_t(low));
    put32(b, r + 36, uint32_t(prev));
    put32(b, r + 40, uint32_t(change));
    b[r + 84] = char(PriceFormat(in.FRound));
    const TDateTimeParts t = DecodeDateTime(in.SendDT);
    auto putTime = [&](int at) {
        b[r + at] = char(t.second);
        b[r + at + 1] = char(t.minute);
        b[r + at + 2] = char(t.hour);
        b[r + at + 3] = char(t.day);
        b[r + at + 4] = char(t.month);
        put16(b, r + at + 5, uint16_t(t.year));
    };
    putTime(87);
    std::memcpy(b.data() + r + 96, in.Bar.Ticks, 4);
    b[r + 100] = 23;
    b[r + 119] = 0;
    putTime(120);
    b[r + 135] = 70;
    out = std::move(b);
    return TRecordError::None;
}

void BidToTrade(QByteArray& block) {
    if (block.size() < kHeaderSize + 1 + kRecordSize) return;
    const int nameLen = uint8_t(block[36]) - 1;
    const int r = 41 + nameLen;
    if (nameLen < 0 || r + kRecordSize > block.size()) return;
    put16(block, 32, btTrade);
    block[r + 0] = char(0xFE);
    block[r + 1] = char(0x1F);
    block[r + 2] = char(0xB0);
    block[r + 3] = char(0xFF);
    block[r + 48] = 1;
    for (int at : {12, 16, 28, 32, 36}) put32(block, r + at, 0);
    block[r + 85] = block[r + 84];
    block[r + 86] = 66;
    std::memset(block.data() + r + 68, 0, 16);
    block[r + 100] = 70;
    block[r + 101] = 96;
    block[r + 103] = 112;
    block[r + 104] = 64;
    block[r + 105] = 1;
    const int size = get16(block.constData() + 8) - kTradeCut;
    put16(block, 8, uint16_t(size));
    put16(block, 24, uint16_t(get16(block.constData() + 24) - kTradeCut));
    put16(block, 34, uint16_t(get16(block.constData() + 34) - kTradeCut));
    block.truncate(size);
}

QString BlockName(const QByteArray& block) {
    QString name;
    const int end = int(block.size());
    for (int i = kMinBlock; i < end; ++i) {
        const uint8_t c = uint8_t(block[i]);
        if (c <= 32) break;
        name += QChar(c);
    }
    return name;
}

std::vector<TIncoming> TPortalReader::Feed(const char* data, int length) {
    std::vector<TIncoming> out;
    if (closed_ || length <= 0) return out;
    buf_.append(data, length);
    auto close = [&](const QString& reason, bool zero) {
        TIncoming c;
        c.kind = TIncoming::Close;
        c.reason = reason;
        c.zeroSize = zero;
        out.push_back(std::move(c));
        closed_ = true;
        buf_.clear();
    };
    if (!logon_) {
        // A hello that starts with the magic carries its size at offset 16;
        // anything else is the hello as read.
        const int have = int(buf_.size());
        const int cmp = std::min(have, kHelloMagicLen);
        if (std::memcmp(buf_.constData(), kHelloMagic, size_t(cmp)) == 0) {
            if (have < 20) return out;  // the magic and size still coming
            const uint32_t size = get32(buf_.constData() + 16);
            if (size < uint32_t(kMinBlock) || size > uint32_t(kMaxBlock)) {
                close(QStringLiteral("hello size %1 out of range").arg(size), false);
                return out;
            }
            if (uint32_t(have) < size) return out;
            TIncoming h;
            h.kind = TIncoming::Hello;
            h.bytes = buf_.left(int(size));
            buf_.remove(0, int(size));
            out.push_back(std::move(h));
        } else {
            TIncoming h;
            h.kind = TIncoming::Hello;
            h.bytes = buf_;
            buf_.clear();
            out.push_back(std::move(h));
        }
        logon_ = true;
    }
    // Blocks lie back to back; each carries its length at offset 8.
    int pos = 0;
    const int have = int(buf_.size());
    while (have - pos >= 10) {
        const uint16_t size = get16(buf_.constData() + pos + 8);
        if (size == 0) {
            close(QStringLiteral("block size 0"), true);
            return out;
        }
        if (size < kMinBlock || size > kMaxBlock) {
            close(QStringLiteral("block size %1 out of range").arg(size), false);
            return out;
        }
        if (have - pos < size) break;
        TIncoming b;
        b.kind = TIncoming::Block;
        b.bytes = buf_.mid(pos, size);
        b.name = BlockName(b.bytes);
        out.push_back(std::move(b));
        pos += size;
    }
    if (pos > 0) buf_.remove(0, pos);
    return out;
}

QString HelloAppName(const QByteArray& hello) {
    QString name;
    for (int i = 20; i < 52 && i < hello.size(); ++i) {
        const uint8_t c = uint8_t(hello[i]);
        if (c < 32 || c > 127) break;
        name += QChar(c);
    }
    return name.trimmed();
}

TPeerKind ClassifyPeer(const QString& appName, bool remote, bool serverNetMode) {
    TPeerKind k;
    k.AppName = appName;
    const QString omega = QStringLiteral("Omega Server");
    if (appName != omega || remote) {
        if (appName.contains(omega) && serverNetMode) {
            k.GlobalServer = true;
        } else if (appName != QLatin1String("4.1")) {
            if (appName.contains(QLatin1String("Equis 72"))) k.AppName = QStringLiteral("Equis Data Server 7.2");
            else if (appName.contains(QLatin1String("Equis"))) k.AppName = QStringLiteral("Equis Data Server 7");
            else if (appName == QLatin1String("EQDBCVND")) k.AppName = QStringLiteral("Equis Data Server");
        } else {
            k.AppName = QStringLiteral("Signal 4.1");
        }
    } else {
        k.GlobalServer = true;
    }
    return k;
}

QString NameAddOf(const QString& peerAddress) {
    QString a = QLatin1Char('/') + peerAddress.toLower();
    if (a == QLatin1String("/localhost") || a == QLatin1String("/127.0.0.1") || a == QLatin1String("/::1") ||
        a == QLatin1String("/::ffff:127.0.0.1"))
        return QString();
    return a;
}

}  // namespace portal
