/*
 * Builds outgoing frames in OutBuf and takes incoming ones apart from Buf, both through a moving
 * offset. Offsets 0 to 3 hold the length and 4 to 5 the command, so both offsets start at 4. A
 * sender calls PutCom, then the Put methods, then SendData, which packs if asked, writes the
 * length and hands over to NetSend. A receiver calls LoadData until it returns true, then reads
 * with GetWord for the command and the Get methods in the order the peer wrote the values. Room
 * guards writes and Need guards reads.
 */
#include "sources/sr_NetTulpan.h"

#include "sources/sr_Lzhuf.h"

#include <QAbstractSocket>
#include <QIODevice>
#include <cstring>

namespace {

constexpr int32_t kInitialSize = 4000;
constexpr int32_t kSlack = 1000;
constexpr uint16_t kPackedCommand = 1000;

inline void StoreLE(char* p, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) p[i] = char((v >> (8 * i)) & 0xff);
}

inline uint64_t LoadLE(const char* p, int width) {
    // The uint8_t cast stops bytes from 0x80 up from being sign-extended over the higher bits.
    // Bytes E8 03 give 0xE8 + (0x03 << 8) = 1000.
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= uint64_t(uint8_t(p[i])) << (8 * i);
    return v;
}

}  // namespace

void TulpanCustom::Init() {
    try {
        Buf = QByteArray(kInitialSize, '\0');
        BufSize = kInitialSize;
        OutBuf = QByteArray(kInitialSize, '\0');
        OutSize = kInitialSize;
    } catch (const std::exception& e) {
        // BufSize and OutSize are set after their allocations, so after a failure they still tell
        // what exists; LoadData and Room allocate again when they find too little.
        lg(QStringLiteral("Error: TL.CR: ") + ExceptionText(e));
    }
    Len = 0;
    Load = 0;
    Ofs = 4;
    OutOfs = 4;
    // Loaded means that the previous frame is finished, so the first LoadData call starts a new
    // one.
    Loaded = true;
}

// ---- writing ------------------------------------------------------------

void TulpanCustom::Room(int64_t n, const char* prefix) {
    // The strict comparison keeps at least one spare byte. With OutSize 4000 and OutOfs 3999, a
    // one-byte write already grows the buffer, to 4000 + 1 + 1000 = 5001.
    if (int64_t(OutOfs) + n < int64_t(OutSize)) return;
    try {
        const int64_t grown = int64_t(OutSize) + n + kSlack;
        if (grown > INT32_MAX) throw EError(QStringLiteral("Out of memory (%1)").arg(grown));
        OutBuf.resize(qsizetype(grown));
        OutSize = int32_t(grown);
    } catch (const std::exception& e) {
        throw ENetSender(QString::fromLatin1(prefix) + QStringLiteral("TL.COS: ") + ExceptionText(e));
    }
}

void TulpanCustom::PutCom(uint16_t com) {
    // Bytes 0 to 3 stay reserved for the length, which is known only in SendData.
    OutOfs = 4;
    Room(2, "TL.PC: ");
    StoreLE(OutBuf.data() + OutOfs, com, 2);
    OutOfs += 2;
}

void TulpanCustom::PutByte(uint8_t v) {
    Room(1, "TL.PB: ");
    OutBuf.data()[OutOfs++] = char(v);
}

void TulpanCustom::PutWord(uint16_t v) {
    Room(2, "TL.PW: ");
    StoreLE(OutBuf.data() + OutOfs, v, 2);
    OutOfs += 2;
}

void TulpanCustom::PutLong(int32_t v) {
    Room(4, "TL.PL: ");
    StoreLE(OutBuf.data() + OutOfs, uint32_t(v), 4);
    OutOfs += 4;
}

void TulpanCustom::PutSingle(float v) {
    Room(4, "TL.PS: ");
    uint32_t bits;
    // Copying the bits keeps the exact IEEE pattern, NaN included; a numeric conversion to an
    // integer would lose the fraction.
    std::memcpy(&bits, &v, 4);
    StoreLE(OutBuf.data() + OutOfs, bits, 4);
    OutOfs += 4;
}

void TulpanCustom::PutDate(double v) {
    Room(8, "TL.PD: ");
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    StoreLE(OutBuf.data() + OutOfs, bits, 8);
    OutOfs += 8;
}

void TulpanCustom::PutStr(const QString& s) {
    Room(int64_t(s.size()) + 1, "TL.PT: ");
    char* p = OutBuf.data() + OutOfs;
    for (QChar ch : s) {
        const char b = char(ch.unicode() & 0xff);
        *p++ = b != 0 ? b : '?';
    }
    *p = 0;
    OutOfs += int32_t(s.size()) + 1;
}

void TulpanCustom::PutBuf(const void* data, int64_t size) {
    if (size <= 0) return;
    Room(size, "TL.PutBuf: ");
    std::memcpy(OutBuf.data() + OutOfs, data, size_t(size));
    OutOfs += int32_t(size);
}

void TulpanCustom::SendData() {
    // An offset of 6 or less means no payload was added. Such a message is dropped, since LoadData
    // at the other end rejects frames below kMinFrame.
    if (OutOfs <= 6) {
        OutOfs = 4;
        return;
    }
    if (Compress && OutOfs >= kCompressFrom) {
        // The receiver recognises a packed frame by this shift alone: command 5 travels as 1005.
        // Plain commands must therefore stay at 1000 or below.
        const uint16_t com = uint16_t(LoadLE(OutBuf.constData() + 4, 2) + kPackedCommand);
        // The length and command stay unpacked, so packing starts at offset 6. The result goes
        // back to the same offset, where Unpack expects the plain length first.
        const QByteArray packed = lzhuf::Pack(QByteArrayView(OutBuf.constData() + 6, OutOfs - 6));
        QByteArray block(packed.size() + 2006, '\0');
        std::memcpy(block.data(), OutBuf.constData(), 6);
        StoreLE(block.data() + 4, com, 2);
        std::memcpy(block.data() + 6, packed.constData(), size_t(packed.size()));
        // The saving can be negative, because the packed form is used even when it is longer. A
        // 106-byte frame packed to 50 bytes adds 106 - 50 - 6 = 50.
        if (ComprPlus) *ComprPlus += int64_t(OutOfs) - packed.size() - 6;
        OutBuf = std::move(block);
        OutSize = int32_t(OutBuf.size());
        OutOfs = int32_t(packed.size()) + 6;
    }
    // The length is written last because packing changes OutOfs.
    StoreLE(OutBuf.data(), uint32_t(OutOfs), 4);
    NetSend();
    if (Send) *Send += OutOfs;
    OutOfs = 4;
}

// ---- reading ------------------------------------------------------------

bool TulpanCustom::LoadData() {
    try {
        // A frame may arrive over several calls. Len counts the bytes held so far and Load is 0
        // until the length is known; a false return leaves both in place, so the next call resumes
        // there.
        if (Loaded) {
            Len = 0;
            Load = 0;
            Ofs = 4;
            Loaded = false;
        }
        if (Load == 0) {
            // Covers a buffer that Init could not allocate.
            if (BufSize < 4) {
                Buf.resize(kInitialSize);
                BufSize = kInitialSize;
            }
            while (Len < 4) {
                // Nothing available yet is simply no data: Len stays as it is.
                const int64_t got = NetReceive(4 - Len);
                if (got <= 0) return false;
                if (got > 4 - Len) throw EError(QStringLiteral("Len(%1) > Load(4)").arg(Len + got));
                Len += int32_t(got);
            }
            // A length of 2^31 or more turns negative here and fails the kMinFrame test.
            const int32_t announced = int32_t(uint32_t(LoadLE(Buf.constData(), 4)));
            // Limit bounds the size on the wire and is tested before Buf grows to the announced
            // length. The plain size of a packed frame is bounded separately in Unpack.
            if (announced > Limit) {
                Load = 0;
                throw EError(QStringLiteral("Load(%1) > Limit").arg(announced));
            }
            if (announced < kMinFrame) {
                Load = 0;
                throw EError(QStringLiteral("Load(%1) < %2").arg(announced).arg(kMinFrame));
            }
            Load = announced;
            if (BufSize < Load) {
                Buf.resize(Load);
                BufSize = Load;
            }
        }
        while (Len < Load) {
            const int64_t got = NetReceive(int64_t(Load) - Len);
            if (got <= 0) return false;
            // NetReceive must not return more than it was asked for; a larger count would mean
            // bytes outside this frame.
            if (int64_t(Len) + got > int64_t(Load)) {
                Error = true;
                throw EError(QStringLiteral("Len(%1) > Load(%2)").arg(int64_t(Len) + got).arg(Load));
            }
            Len += int32_t(got);
        }
        Ofs = 4;
        if (Recive) *Recive += Len;
        // After Unpack the frame looks as if it had arrived plain, so the Get methods need no
        // special case. Recive has already counted the packed size.
        if (LoadLE(Buf.constData() + 4, 2) > kPackedCommand) Unpack();
        Loaded = true;
        return true;
    } catch (const std::exception& e) {
        Error = true;
        throw ENetSender(QStringLiteral("TL.LoadData: ") + ExceptionText(e));
    }
}

void TulpanCustom::Unpack() {
    try {
        const int64_t packedSize = int64_t(Len) - 6;
        if (packedSize < 4) throw EError(QStringLiteral("Packed size(%1) < 4").arg(packedSize));
        const int32_t plain = int32_t(uint32_t(LoadLE(Buf.constData() + 6, 4)));
        // The announced plain size is checked against what this many packed bytes may yield,
        // capped at kMaxPlain, before memory is reserved for it.
        const int64_t cap = lzhuf::MaxPlainFor(packedSize, kMaxPlain);
        if (plain <= 0 || plain > cap) throw EError(QStringLiteral("Size(%1) out of range 1..%2").arg(plain).arg(cap));
        const int64_t total = 6 + int64_t(plain);
        QByteArray block(qsizetype(total), Qt::Uninitialized);
        // The stream starts at 10, after length, command and plain length. Decoding goes to a
        // separate block, so Buf stays whole if it throws.
        lzhuf::Decode(Buf.constData() + 10, packedSize - 4, block.data() + 6, plain);
        const uint16_t com = uint16_t(LoadLE(Buf.constData() + 4, 2) - kPackedCommand);
        StoreLE(block.data(), uint32_t(total), 4);
        StoreLE(block.data() + 4, com, 2);
        Buf = std::move(block);
        BufSize = int32_t(total);
        Len = int32_t(total);
    } catch (const std::exception& e) {
        Error = true;
        throw EError(QStringLiteral("TL.Decompress: ") + ExceptionText(e));
    }
}

void TulpanCustom::Need(int64_t n, const char* name) {
    // The bound is Len, not BufSize, because Buf may hold older bytes past the end of the frame.
    // The sum is 64-bit so that a large n cannot wrap.
    if (int64_t(Ofs) + n <= int64_t(Len) && Ofs >= 0) return;
    const QString what = QString::fromLatin1(name);
    if (Debug()) {
        lgh(what + QStringLiteral(" error"), QByteArrayView(Buf.constData(), std::min<int64_t>(std::max(Len, 0), BufSize)));
        lg(QStringLiteral("Ofs: %1 Len: %2").arg(Ofs).arg(Len));
    }
    Error = true;
    throw ENetSender(QStringLiteral("TL.") + what + QStringLiteral(": Out buf"));
}

uint8_t TulpanCustom::GetByte() {
    Need(1, "GetByte");
    return uint8_t(Buf.constData()[Ofs++]);
}

uint16_t TulpanCustom::GetWord() {
    Need(2, "GetWord");
    const uint16_t v = uint16_t(LoadLE(Buf.constData() + Ofs, 2));
    Ofs += 2;
    return v;
}

int32_t TulpanCustom::GetLong() {
    Need(4, "GetLong");
    const int32_t v = int32_t(uint32_t(LoadLE(Buf.constData() + Ofs, 4)));
    Ofs += 4;
    return v;
}

float TulpanCustom::GetSingle() {
    Need(4, "GetSingle");
    const uint32_t bits = uint32_t(LoadLE(Buf.constData() + Ofs, 4));
    Ofs += 4;
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

double TulpanCustom::GetDate() {
    Need(8, "GetDate");
    const uint64_t bits = LoadLE(Buf.constData() + Ofs, 8);
    Ofs += 8;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

QString TulpanCustom::GetStr() {
    Need(1, "GetStr");
    const char* start = Buf.constData() + Ofs;
    const int64_t left = int64_t(Len) - Ofs;
    const void* zero = std::memchr(start, 0, size_t(left));
    // Without a terminator the string takes the rest of the frame. "AB" plus a zero moves Ofs by
    // 3; an unterminated "AB" at the end moves it by 2.
    const int64_t n = zero ? static_cast<const char*>(zero) - start : left;
    Ofs += int32_t(zero ? n + 1 : n);
    return QString::fromLatin1(start, qsizetype(n));
}

QByteArray TulpanCustom::GetBuf(int64_t size) {
    if (size <= 0) return QByteArray();
    Need(size, "GetBuf");
    QByteArray out;
    try {
        out = QByteArray(Buf.constData() + Ofs, qsizetype(size));
    } catch (const std::exception& e) {
        throw ENetSender(QStringLiteral("TL.GutBuf: ") + ExceptionText(e));
    }
    // Ofs moves only after the copy has succeeded.
    Ofs += int32_t(size);
    return out;
}

// ---- Tulpan -------------------------------------------------------------

std::unique_ptr<Tulpan> Tulpan::CreateInit(TulpanOwner par, bool* pDebug) {
    auto t = std::make_unique<Tulpan>();
    t->Par = std::move(par);
    t->PDebug = pDebug;
    // Init comes after Par and PDebug are set because it may log a failed allocation through them.
    t->Init();
    return t;
}

void Tulpan::lgh(const QString& comment, QByteArrayView data) {
    if (Par.lgh) Par.lgh(comment, data);
}

void Tulpan::lg(const QString& line) {
    if (Par.lg) Par.lg(line);
}

bool Tulpan::Debug() {
    if (PDebug) return *PDebug;
    return Par.debug ? Par.debug() : false;
}

void Tulpan::NetSend() {
    // With no usable transport the message is dropped without an error, and SendData goes on to
    // reset the offset.
    if (!Net || !Net->isOpen() || !Net->isWritable()) return;
    if (auto* sock = qobject_cast<QAbstractSocket*>(Net); sock && sock->state() != QAbstractSocket::ConnectedState) return;
    Net->write(OutBuf.constData(), OutOfs);
}

int64_t Tulpan::NetReceive(int64_t size) {
    if (!Net) return 0;
    if (!Net->isOpen()) return -1;
    // Appends after the bytes already held; LoadData has sized Buf for Len + size beforehand. A
    // read of nothing gives -1, which LoadData takes as no data yet.
    const int64_t got = Net->read(Buf.data() + Len, size);
    return got > 0 ? got : -1;
}

QString HexDump(QByteArrayView data) {
    QString out;
    static const char hex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < data.size(); i += 16) {
        QString line = QStringLiteral("%1: ").arg(i, 6, 16, QLatin1Char('0')).toUpper();
        QString text;
        // Runs to a full 16 columns even past the end, so the text column of a short last line
        // stays aligned. For 18 bytes the second line starts with "000010: " and has 14 blank
        // cells.
        for (qsizetype k = i; k < i + 16; ++k) {
            if (k < data.size()) {
                const uint8_t b = uint8_t(data[k]);
                line += QLatin1Char(hex[b >> 4]);
                line += QLatin1Char(hex[b & 15]);
                line += QLatin1Char(' ');
                text += (b >= 32 && b < 127) ? QLatin1Char(char(b)) : QLatin1Char('.');
            } else {
                line += QStringLiteral("   ");
            }
        }
        out += line + QLatin1Char(' ') + text + QLatin1Char('\n');
    }
    return out;
}
