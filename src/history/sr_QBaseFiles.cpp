/*
 * Converts the database's records to and from a fixed little-endian byte layout, checks their
 * values, locates the files and does the low-level disk work. The record encoders are built on the
 * small integer and float routines at the top, and decoding does no checking: the separate rule
 * functions judge the result. Disk failures are thrown as EError with the system's message. Writes
 * and syncs first pass through an optional fault hook, which can make them fail on demand.
 */
#include "history/sr_QBaseFiles.h"

#include <atomic>

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_Time.h"
#include "history/ws_DateTimeUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- Little-endian serialisation ----

void PutI32(uint8_t* p, int32_t v) {
    // Going through unsigned gives negative values a plain two's complement pattern: -2 is stored
    // as FE FF FF FF.
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}
void PutI64(uint8_t* p, int64_t v) {
    const uint64_t u = uint64_t(v);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(u >> (8 * i));
}
// The bit pattern is stored, not a converted number: 1.0f is 0x3F800000 and becomes the bytes 00
// 00 80 3F.
void PutF32(uint8_t* p, float v) { PutI32(p, std::bit_cast<int32_t>(v)); }
void PutF64(uint8_t* p, double v) { PutI64(p, std::bit_cast<int64_t>(v)); }
int32_t GetI32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
int64_t GetI64(const uint8_t* p) {
    uint64_t u = 0;
    // Starts at the highest byte, so each shift moves the bytes already read up and p[0] ends
    // lowest.
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    return int64_t(u);
}
float GetF32(const uint8_t* p) { return std::bit_cast<float>(GetI32(p)); }
double GetF64(const uint8_t* p) { return std::bit_cast<double>(GetI64(p)); }

// Fills 24 bytes: two integers, then four floats. DecodeDayHeader must read the same offsets, and
// index records embed this layout.
void EncodeDayHeader(const RdbDay& d, uint8_t* o) {
    PutI32(o, d.Day);
    PutI32(o + 4, d.BaseID);
    PutF32(o + 8, d.O);
    PutF32(o + 12, d.H);
    PutF32(o + 16, d.L);
    PutF32(o + 20, d.C);
}

RdbDay DecodeDayHeader(const uint8_t* in) {
    RdbDay d;
    d.Day = GetI32(in);
    d.BaseID = GetI32(in + 4);
    d.O = GetF32(in + 8);
    d.H = GetF32(in + 12);
    d.L = GetF32(in + 16);
    d.C = GetF32(in + 20);
    return d;
}

void EncodeBarBlock(const RdbData& d, uint8_t* out) {
    // The plain copy needs bars to be kQBaseBars entries of O, H, L, C floats with no padding, 16
    // bytes each. The other branch spells out the same layout, so both must change together.
    if constexpr (std::endian::native == std::endian::little) {
        // The in-memory bars are already the little-endian floats of the file.
        std::memcpy(out, d.bars, size_t(kBarBlockSize));
    } else {
        for (int i = 0; i < kQBaseBars; ++i) {
            PutF32(out + i * 16, d.bars[i].O);
            PutF32(out + i * 16 + 4, d.bars[i].H);
            PutF32(out + i * 16 + 8, d.bars[i].L);
            PutF32(out + i * 16 + 12, d.bars[i].C);
        }
    }
}

void DecodeBarBlock(const uint8_t* in, RdbData& d) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(d.bars, in, size_t(kBarBlockSize));
    } else {
        for (int i = 0; i < kQBaseBars; ++i) {
            d.bars[i].O = GetF32(in + i * 16);
            d.bars[i].H = GetF32(in + i * 16 + 4);
            d.bars[i].L = GetF32(in + i * 16 + 8);
            d.bars[i].C = GetF32(in + i * 16 + 12);
        }
    }
}

// The address takes bytes 0 to 7 and the day header bytes 8 to 31, so a record is 32 bytes.
void EncodeIndexRecord(int64_t addr, const RdbDay& d, uint8_t* out) {
    PutI64(out, addr);
    EncodeDayHeader(d, out + 8);
}

void DecodeIndexRecord(const uint8_t* in, int64_t& addr, RdbDay& d) {
    addr = GetI64(in);
    d = DecodeDayHeader(in + 8);
}

// Fills 32 bytes: two 4-byte integers, then three 8-byte ones.
void EncodeCorrectedHeader(const TCorrectedHeader& h, uint8_t* o) {
    PutI32(o, h.Version);
    PutI32(o + 4, h.SpikeCount);
    PutI64(o + 8, h.SpikeSum);
    PutI64(o + 16, h.BaseFileSize);
    PutI64(o + 24, h.IndexFileSize);
}

TCorrectedHeader DecodeCorrectedHeader(const uint8_t* in) {
    TCorrectedHeader h;
    h.Version = GetI32(in);
    h.SpikeCount = GetI32(in + 4);
    h.SpikeSum = GetI64(in + 8);
    h.BaseFileSize = GetI64(in + 16);
    h.IndexFileSize = GetI64(in + 24);
    return h;
}

// Fills 11 bytes: Day in two, Part in one, DT in eight. DT starts at the odd offset 3, which is
// why it is written byte by byte and not through a double pointer.
void EncodeBlock(const RBlock& b, uint8_t* o) {
    o[0] = uint8_t(b.Day);
    o[1] = uint8_t(b.Day >> 8);
    o[2] = b.Part;
    PutF64(o + 3, b.DT);
}

RBlock DecodeBlock(const uint8_t* in) {
    RBlock b;
    b.Day = uint16_t(in[0] | (in[1] << 8));
    b.Part = in[2];
    b.DT = GetF64(in + 3);
    return b;
}

// ---- Rules ----

bool CheckBar(float O, float H, float L, float C, bool allowZero) {
    // The usual bar: all prices in range and O, C inside [L, H]. It passes
    // the rules below as well, without extended arithmetic.
    if (O > 1e-5f && H < 1000000.0f && L > 1e-5f && C > 1e-5f && L <= O && O <= H && L <= C && C <= H && H > 1e-5f && O < 1000000.0f &&
        C < 1000000.0f && L < 1000000.0f)
        return true;
    // Only bars that failed the quick test get here. The tolerance of 1e-7 forgives one float step
    // at small prices: O = 0.50000006 with H = 0.5 passes, while at 1.0 the next float up is
    // already about 1.2e-7 away and fails.
    const long double o = O, h = H, l = L, c = C;
    constexpr long double eps = 1e-7L;
    if (allowZero && std::fabs(o) <= eps && std::fabs(h) <= eps && std::fabs(l) <= eps && std::fabs(c) <= eps) return true;
    // The negated test also rejects NaN. After this loop each price is above 1e-5, so the fabs
    // calls below change nothing.
    for (long double v : {o, h, l, c})
        if (!(v > 1e-5L && v < 1000000.0L)) return false;
    if (!(o >= std::fabs(l - eps) && o <= std::fabs(h + eps))) return false;
    if (!(c >= std::fabs(l - eps) && c <= std::fabs(h + eps))) return false;
    return l <= std::fabs(h + eps);
}

bool CheckDayHeader(const RdbDay& d, const std::vector<bool>* known) {
    // The range test comes first because BaseID is then used as an unsigned index into known; a
    // negative value would turn into a huge one. A null known skips the lookup.
    if (d.BaseID < 1 || d.BaseID > kMaxBaseID) return false;
    if (known && (size_t(d.BaseID) >= known->size() || !(*known)[size_t(d.BaseID)])) return false;
    if (d.Day < kMinDayNumber || d.Day > kMaxDayNumber) return false;
    // Zero prices pass here and NaN does not. The order of the four prices is not examined.
    for (float v : {d.O, d.H, d.L, d.C})
        if (!(v >= 0.0f && v <= 1e20f)) return false;
    return true;
}

double BlockPartStart(int part, int dayNumber) {
    switch (part) {
        case 1: return 0.0;
        case 2: return 6.0 / 24.0;
        case 4: return 19.0 / 24.0;
        case 8: return DayEndTime(kDayEndByDate, double(dayNumber));
        default: return 0.0;
    }
}

bool CheckBlockData(const RBlock& b) {
    // Day is stored as a 16-bit offset from kBlockDayBase, so it is turned into a full day number
    // before the checks.
    const int day = kBlockDayBase + b.Day;
    if (DayOfWeek(double(day)) == 7) return false;
    if (day > kMaxDayNumber) return false;
    if (b.Part > 8) return false;
    if (!(b.DT >= double(kBlockDayBase) && b.DT <= double(kMaxDayNumber))) return false;
    if (!(b.DT >= double(day) + BlockPartStart(b.Part, day))) return false;
    // Other parts need DT on the block's own date: for part 2 of day N that means from N + 0.25 up
    // to, but not including, N + 1. Part 8 may carry a later date.
    return b.Part == 8 || int(std::floor(b.DT)) == day;
}

// Removes the invalid entries and returns how many went. A list above the size limit is only
// logged, not shortened, and a null log makes the check silent.
int BlockListCheck(std::vector<RBlock>& list, const QString& prefix, void (*log)(const QString&)) {
    if (list.size() > size_t(kMaxBlockListCount) && log) log(prefix + QStringLiteral("Count = %1").arg(list.size()));
    int dropped = 0;
    // Walking backwards keeps unvisited entries in place when one is erased, so the logged number
    // is the entry's position in the list as it was passed in.
    for (int64_t i = int64_t(list.size()) - 1; i >= 0; --i) {
        const RBlock& b = list[size_t(i)];
        if (CheckBlockData(b)) continue;
        if (log)
            log(prefix + QStringLiteral("№ %1 -  %2  %3  %4")
                             .arg(i)
                             .arg(FormatDateTime(QStringLiteral("dd.mm.yyyy"), double(kBlockDayBase + b.Day)))
                             .arg(b.Part)
                             .arg(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), b.DT)));
        // b refers into the list and is no longer valid after this, so the logging has to come
        // first.
        list.erase(list.begin() + i);
        ++dropped;
    }
    return dropped;
}

void BlockListCountSum(const std::vector<RBlock>& list, int32_t& count, int64_t& sum) {
    count = int32_t(list.size());
    sum = 0;
    // Blocks with Day 100, Part 2 and Day 101, Part 8 give count 2 and sum 211. DT does not enter
    // the sum, so a changed DT leaves it as it was.
    for (const RBlock& b : list) sum += int64_t(b.Day) + int64_t(b.Part);
}

// ---- Files ----

QString QBaseSiblingFile(const QString& baseFile, const QString& ext) {
    const QFileInfo fi(baseFile);
    // ext must bring its own dot: it is appended to the name without its last suffix, so "a.b.q1"
    // with ".x" gives "a.b.x".
    const QString exact = fi.path() + QLatin1Char('/') + fi.completeBaseName() + ext;
    if (QFileInfo::exists(exact)) return exact;
    const QString wanted = (fi.completeBaseName() + ext).toLower();
    const QStringList entries = QDir(fi.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& e : entries)
        if (e.toLower() == wanted) return fi.path() + QLatin1Char('/') + e;
    // With no match in any letter case, the exact spelling is returned, so the result may name a
    // file that does not exist.
    return exact;
}

QString QBaseFolder() {
    const QDir work(WorkDir());
    const QStringList dirs = work.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& d : dirs)
        if (d.toLower() == QLatin1String("database")) return work.filePath(d);
    return work.filePath(QStringLiteral("Database"));
}

QString QBaseDefaultFile() {
    const QString folder = QBaseFolder();
    const QStringList files = QDir(folder).entryList(QDir::Files);
    for (const QString& f : files)
        if (f.toLower() == QLatin1String("database.q1")) return folder + QLatin1Char('/') + f;
    return folder + QStringLiteral("/Database.q1");
}

// Loops because pread may return fewer bytes than asked for. Reaching the end of the file before
// len bytes is an error, and the offset reported is where reading stopped, not where it began.
void PreadAll(int fd, void* buf, int64_t len, int64_t offset, const char* what) {
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
        const ssize_t n = ::pread(fd, p, size_t(len), off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EError(QStringLiteral("%1: read error at %2: %3").arg(QLatin1String(what)).arg(offset).arg(QString::fromLocal8Bit(strerror(errno))));
        }
        if (n == 0) throw EError(QStringLiteral("%1: short read at %2").arg(QLatin1String(what)).arg(offset));
        p += n;
        len -= n;
        offset += n;
    }
}

namespace {
std::atomic<TQBaseFault> g_fault{nullptr};
void InjectedFault(const char* what, int64_t offset) {
    const TQBaseFault f = g_fault.load(std::memory_order_relaxed);
    if (!f) return;
    // The hook gets the operation's name and returns an errno value to fail with, or 0 to let the
    // operation go ahead.
    if (const int err = f(what))
        throw EError(QStringLiteral("%1: write error at %2: %3").arg(QLatin1String(what)).arg(offset).arg(QString::fromLocal8Bit(strerror(err))));
}
}  // namespace

void SetQBaseFault(TQBaseFault fault) { g_fault.store(fault); }

void SyncFd(int fd, const char* what) {
    InjectedFault(what, 0);
    if (::fdatasync(fd) != 0) throw EError(QStringLiteral("%1: fdatasync: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno))));
}

// Syncing a file does not make its directory entry durable, so new or renamed files also need
// their folder synced.
void SyncFolderOf(const QString& path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    InjectedFault("folder sync", 0);
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw EError(QStringLiteral("cannot open folder ") + QFile::decodeName(dir) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
    const int rc = ::fsync(fd);
    // Saved at once because the close that follows may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw EError(QStringLiteral("fsync ") + QFile::decodeName(dir) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err)));
}

void PwriteAll(int fd, const void* buf, int64_t len, int64_t offset, const char* what) {
    // Asked once, before any byte goes out, so an injected fault leaves the file as it was. A real
    // error can come after part of the data has been written.
    InjectedFault(what, offset);
    auto* p = static_cast<const uint8_t*>(buf);
    while (len > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(len), off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EError(QStringLiteral("%1: write error at %2: %3").arg(QLatin1String(what)).arg(offset).arg(QString::fromLocal8Bit(strerror(errno))));
        }
        // Without this, a write that makes no progress would loop forever.
        if (n == 0) throw EError(QStringLiteral("%1: nothing written at %2").arg(QLatin1String(what)).arg(offset));
        p += n;
        len -= n;
        offset += n;
    }
}

int64_t FdSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw EError(QStringLiteral("fstat: ") + QString::fromLocal8Bit(strerror(errno)));
    return int64_t(st.st_size);
}

void ReplaceFileAtomic(const QString& path, const void* data, int64_t len, bool sync) {
    const QByteArray target = QFile::encodeName(path);
    // The temporary file sits beside the target, so the rename stays within one file system and
    // swaps the name in one step. The name is fixed, so two replacements of the same path must not
    // overlap.
    const QByteArray tmp = target + ".tmp";
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw EError(QStringLiteral("cannot create ") + QFile::decodeName(tmp) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
    try {
        PwriteAll(fd, data, len, 0, "replace");
        // The data has to be on disk before the rename; otherwise a power loss could leave the
        // target's name on incomplete contents.
        if (sync && ::fdatasync(fd) != 0) throw EError(QStringLiteral("fdatasync: ") + QString::fromLocal8Bit(strerror(errno)));
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.constData());
        throw;
    }
    ::close(fd);
    // Until this succeeds the old target is untouched. If the folder sync after it throws, the new
    // file is already in place.
    if (::rename(tmp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        throw EError(QStringLiteral("cannot replace ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err)));
    }
    // The rename itself reaches the disk only with its folder.
    if (sync) SyncFolderOf(path);
}

std::vector<uint8_t> CorrectedFileBytes(TCorrectedHeader& header, const std::vector<RBlock>& list) {
    // Count and sum in the caller's header are overwritten to match the list; version and file
    // sizes are written as the caller set them.
    BlockListCountSum(list, header.SpikeCount, header.SpikeSum);
    std::vector<uint8_t> bytes(size_t(kCorrectedHeaderSize + kBlockRecordSize * int64_t(list.size())));
    EncodeCorrectedHeader(header, bytes.data());
    // With a 32-byte header and 11-byte blocks, three blocks start at 32, 43 and 54. The size
    // constants must agree with what the two encoders write.
    for (size_t i = 0; i < list.size(); ++i) EncodeBlock(list[i], bytes.data() + kCorrectedHeaderSize + kBlockRecordSize * int64_t(i));
    return bytes;
}

// The check that runs before opening is in sr_QBaseCheck.cpp.
