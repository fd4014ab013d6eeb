#pragma once
// The four files of the history database and their records.
//
//   .q1  base file: blocks of 28056 bytes, one per symbol-day: a 24-byte day
//        header followed by the 28032-byte bar block (1440 minute bars, 288
//        five-minute bars, 24 hour bars; each bar four little-endian floats
//        O, H, L, C).
//   .i1  index file: 32-byte records, one per block, in block order: the
//        block's address (int64) and a copy of its day header.
//   .s1  BaseID file: INI text naming the symbol of each base number.
//   .c1  corrected file: a 32-byte header and packed 11-byte block records.
//
// Everything is serialised field by field, little-endian, packed. See
// docs/history-files.md.

#include <QString>
#include <cstdint>
#include <cstring>
#include <vector>

// ---- Sizes and limits ----
constexpr int kQBaseMinutes = 1440;
constexpr int kQBaseFives = 288;
constexpr int kQBaseHours = 24;
constexpr int kQBaseBars = kQBaseMinutes + kQBaseFives + kQBaseHours;  // 1752
constexpr int64_t kDayHeaderSize = 24;
constexpr int64_t kBarBlockSize = int64_t(kQBaseBars) * 16;  // 28032
constexpr int64_t kBlockSize = kDayHeaderSize + kBarBlockSize;  // 28056
constexpr int64_t kIndexRecordSize = 32;
constexpr int64_t kCorrectedHeaderSize = 32;
constexpr int64_t kBlockRecordSize = 11;
constexpr int kM5Offset = kQBaseMinutes;                 // first five-minute bar
constexpr int kMHOffset = kQBaseMinutes + kQBaseFives;   // first hour bar

constexpr int kMinDayNumber = 24002;  // 1965-09-17
constexpr int kMaxDayNumber = 74825;  // 2104-11-10
constexpr int kMaxBaseID = 5000;
constexpr int kMaxSymbolID = 5000;
constexpr int kBlockDayBase = 36894;  // RBlock.Day counts from this day number
constexpr int kMaxBlockListCount = 103920;
// Largest BaseID file the program accepts: room for every base number
// (1..5000) with a long symbol name.
constexpr int64_t kBaseIDFileMaxSize = 1048576;
constexpr int64_t kBaseIDFileMinSize = 15;

// ---- Records ----
struct RBar {
    float O = 0, H = 0, L = 0, C = 0;
};
static_assert(sizeof(RBar) == 16);

// The day header (24 bytes on disk).
struct RdbDay {
    int32_t Day = 0;
    int32_t BaseID = 0;
    float O = 0, H = 0, L = 0, C = 0;
};

// The bar block of a day (28032 bytes on disk).
struct RdbData {
    RBar bars[kQBaseBars];
    // Upper bounds of the last non-empty five-minute and hour bars (-1: none):
    // every bar above them is empty, so the engine aggregates a day's derived
    // bars over its filled part only. Not stored; the defaults claim nothing.
    int16_t Top5 = kQBaseFives - 1;
    int16_t TopH = kQBaseHours - 1;
    // The running aggregate of the first Count bars of one row (the
    // five-minute bars of hour Row, or the day's hours), so a write after
    // them needs only the bars from there on. Not stored.
    struct RFold {
        RBar Acc;
        int16_t Row = -1;
        int16_t Count = 0;
    };
    RFold HourFold, DayFold;
    RBar* m1() { return bars; }
    RBar* m5() { return bars + kM5Offset; }
    RBar* mH() { return bars + kMHOffset; }
    const RBar* m1() const { return bars; }
    const RBar* m5() const { return bars + kM5Offset; }
    const RBar* mH() const { return bars + kMHOffset; }
};

struct TCorrectedHeader {
    int32_t Version = 1;
    int32_t SpikeCount = 0;
    int64_t SpikeSum = 0;
    int64_t BaseFileSize = 0;
    int64_t IndexFileSize = 0;
};

// A corrected (or server spike) block: a day part replaced by corrected data.
struct RBlock {
    uint16_t Day = 0;  // day number minus 36894
    uint8_t Part = 0;  // 1 = 00:00-06:00, 2 = 06:00-19:00, 4 = 19:00-24:00, 8 = whole day
    double DT = 0;
    bool operator==(const RBlock&) const = default;
};

// ---- Little-endian serialisation ----
void PutI32(uint8_t* p, int32_t v);
void PutI64(uint8_t* p, int64_t v);
void PutF32(uint8_t* p, float v);
void PutF64(uint8_t* p, double v);
int32_t GetI32(const uint8_t* p);
int64_t GetI64(const uint8_t* p);
float GetF32(const uint8_t* p);
double GetF64(const uint8_t* p);

void EncodeDayHeader(const RdbDay& d, uint8_t* out24);
RdbDay DecodeDayHeader(const uint8_t* in24);
void EncodeBarBlock(const RdbData& d, uint8_t* out);  // kBarBlockSize bytes
void DecodeBarBlock(const uint8_t* in, RdbData& d);
void EncodeIndexRecord(int64_t addr, const RdbDay& d, uint8_t* out32);
void DecodeIndexRecord(const uint8_t* in32, int64_t& addr, RdbDay& d);
void EncodeCorrectedHeader(const TCorrectedHeader& h, uint8_t* out32);
TCorrectedHeader DecodeCorrectedHeader(const uint8_t* in32);
void EncodeBlock(const RBlock& b, uint8_t* out11);
RBlock DecodeBlock(const uint8_t* in11);

// ---- Rules ----
// The bar validity rule; with allowZero the all-zero bar is valid too.
bool CheckBar(float O, float H, float L, float C, bool allowZero);
// A sound day header: base number 1..5000 (and listed in `known` when given),
// day 24002..74825, prices 0..1e20.
bool CheckDayHeader(const RdbDay& d, const std::vector<bool>* known = nullptr);
// End of the trading day as a time of day for a day number.
double BlockPartStart(int part, int dayNumber);
bool CheckBlockData(const RBlock& b);
// Cleans a block list: drops invalid entries, logging each with the prefix
// through `log`. Returns how many were dropped.
using TLogFn = void (*)(const QString&);
int BlockListCheck(std::vector<RBlock>& list, const QString& prefix, void (*log)(const QString&));
void BlockListCountSum(const std::vector<RBlock>& list, int32_t& count, int64_t& sum);

// ---- Files ----
// Sibling of the base file with another extension (".i1", ".s1", ".c1"),
// found in any letter case when the exact name is missing.
QString QBaseSiblingFile(const QString& baseFile, const QString& ext);
// The database folder of the working directory: an existing folder named
// "Database" in any letter case, else "Database".
QString QBaseFolder();
// The default base file: "Database.q1" (in any letter case) in that folder.
QString QBaseDefaultFile();

// Whole reads and writes at an offset; raise EError on failure or a short
// read.
void PreadAll(int fd, void* buf, int64_t len, int64_t offset, const char* what);
void PwriteAll(int fd, const void* buf, int64_t len, int64_t offset, const char* what);
int64_t FdSize(int fd);
// Flushes a file's data to the disk (fdatasync); raises EError on failure.
void SyncFd(int fd, const char* what);
// Flushes the folder entry of a file (after a create or a rename).
void SyncFolderOf(const QString& path);
// Test seam: a fault injected into the database's writes and flushes. When
// set, it is asked before every write and flush with the target's name
// ("journal", "base file", "index file", "journal sync", "replace", ...);
// a non-zero errno value makes the operation fail with that error.
using TQBaseFault = int (*)(const char* what);
void SetQBaseFault(TQBaseFault fault);
// Writes `data` to `path` through a temporary file and a rename.
void ReplaceFileAtomic(const QString& path, const void* data, int64_t len, bool sync);
// Bytes of a corrected file holding the header and the list (SpikeCount and
// SpikeSum taken from the list).
std::vector<uint8_t> CorrectedFileBytes(TCorrectedHeader& header, const std::vector<RBlock>& list);

// ---- Database check ----
enum TQBaseCheckResult {
    qcrOk = 300,          // sound or repaired: open
    qcrDeferred = 301,    // a needed repair was deferred by the user: open
    qcrMaintenance = 302, // maintenance mode ran: do not open
    qcrCancelled = 303,   // cancelled by the user: do not open
    qcrStopped = 304,     // stopped by the check: do not open
    qcrFailed = 305,      // unexpected failure: do not open
};
// The check of the four files before the engine opens them: repairs what it
// can and returns one of the codes above. Writes "DatabaseCheck.log".
// Implemented in sr_QBaseCheck.cpp.
int QBaseCheck(const QString& baseFile);
