#pragma once
// The trading platform's data-provider library: entry points, callbacks and
// the packed records that pass between the hub and the library. The library
// is a separately shipped shared object in the working folder; the hub loads
// it, registers its callbacks and hands it quotes, snapshots, symbol lists
// and history in these records. Two versions of the interface exist; they
// differ only in the symbol record and in the exchange list (version 1).
//
// Everything is little-endian and packed without padding. The hub never
// copies a struct with memcpy from its own types: the Make* helpers below
// write each record field by field into a zeroed buffer, so every byte the
// library receives is defined.
//
// This header is plain C++ without Qt so that a stand-in library can be built
// from it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__cplusplus)
extern "C" {
#endif

#pragma pack(push, 1)

// A history request as the library passes it (22 bytes).
struct SHistoryRequest {
    uint16_t resolnId;   // resolution code (TSResolution)
    uint32_t resolnQty;  // resolution multiple
    double start;        // date-time, GMT
    double stop;         // date-time, GMT
};

// One field of a quote (24 bytes).
struct RTSField {
    double time;        // date-time
    int32_t valueType;  // kTSValueFloat or kTSValueInt
    int32_t fieldId;
    uint8_t value[8];   // a double for kTSValueFloat; an int32 in the first four bytes for kTSValueInt
};

// One bar, or one tick (48 bytes).
struct RTSBar {
    double time;  // date-time, GMT
    double open, high, low, close;
    uint8_t unused[4];  // not written by the interface; the hub sends zeros
    int32_t volume;     // 0 for a bar, 1 for a tick
};

// One symbol, version 1 (813 bytes).
struct RTSSymbol1 {
    char name[256];
    uint8_t kind;  // 2
    char exchange[25];  // "FOREX"
    char description[256];
    int32_t lotSize;  // 1000
    uint16_t category;  // 62
    double hours;  // start minute + 65536 * end minute
    uint16_t one;  // 1
    uint16_t priceScale;
    uint16_t displayCode;
    char timeZone[255];
};

// One symbol, version 2 (815 bytes).
struct RTSSymbol2 {
    char name[256];
    uint8_t kind;  // 2
    uint8_t reserved[25];  // not used by version 2; zeros
    uint16_t exchangeCode;  // 113
    char description[256];
    int32_t lotSize;
    uint16_t category;
    double hours;
    uint16_t one;
    uint16_t priceScale;
    uint16_t displayCode;
    char timeZone[255];
};

// One exchange, version 1 only (324 bytes).
struct RTSExchange {
    char name[64];
    char description[128];
    char timeZone[128];
    int32_t one;  // 1
};

#pragma pack(pop)

// Entry points the library exports (C calling convention).
typedef int (*TSdkInitialize)(void);
typedef int (*TSetOption)(int option, void* callback);
typedef void (*TOnRealTimeData)(uint32_t requestId, const char* symbol, const RTSField* fields, int count);
typedef void (*TOnSnapShotData)(uint32_t requestId, const char* symbol, const RTSField* fields, int count);
typedef void (*TOnSymbolListData)(uint32_t requestId, const void* symbols, int count);
typedef void (*TOnExchangeListData)(uint32_t requestId, const RTSExchange* exchanges, int count);
typedef void (*TOnHistoryData)(uint32_t requestId, const char* symbol, const SHistoryRequest* request, const RTSBar* bars, int count,
                               int minusOne, int noData);

// Callbacks the hub registers with SetOption. The symbol text is a
// zero-terminated ANSI string of at most 256 bytes.
typedef void (*TTSRequestCallback)(uint32_t requestId, const char* symbol);
typedef void (*TTSHistoryCallback)(uint32_t requestId, const char* symbol, const SHistoryRequest* request);

#if defined(__cplusplus)
}
#endif

// Option numbers of SetOption.
enum TSOption : int {
    kOptRealTime = 23,      // R_REALTIME: subscribe
    kOptHistory = 19,       // R_HISTORY: history request
    kOptSnapshot = 32,      // S_SNAPSHOT
    kOptSymbolList = 33,    // S_SYMBOLLIST
    kOptExchangeList = 34,  // S_EXCHANGELIST (version 1 only)
    kOptStopRealTime = 20,  // S_REALTIME: unsubscribe
};

// Resolution codes of a history request.
enum TSResolution : uint16_t { kResTick = 1, kResMinute = 2, kResDay = 4, kResWeek = 5, kResMonth = 6, kResYear = 7 };

constexpr int32_t kTSValueFloat = 4;
constexpr int32_t kTSValueInt = 7;

static_assert(sizeof(SHistoryRequest) == 22, "history request is 22 bytes");
static_assert(sizeof(RTSField) == 24, "field record is 24 bytes");
static_assert(sizeof(RTSBar) == 48, "bar record is 48 bytes");
static_assert(sizeof(RTSSymbol1) == 813, "symbol record of version 1 is 813 bytes");
static_assert(sizeof(RTSSymbol2) == 815, "symbol record of version 2 is 815 bytes");
static_assert(sizeof(RTSExchange) == 324, "exchange record is 324 bytes");
static_assert(offsetof(RTSSymbol1, description) == 282 && offsetof(RTSSymbol1, timeZone) == 558, "symbol 1 layout");
static_assert(offsetof(RTSSymbol2, description) == 284 && offsetof(RTSSymbol2, timeZone) == 560, "symbol 2 layout");
static_assert(offsetof(RTSBar, volume) == 44, "bar layout");

namespace tssdk {

// Little-endian writers into a byte buffer.
inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutF64(uint8_t* p, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(u >> (8 * i));
}
// Copies at most maxChars characters and a terminating zero into a field of
// `size` bytes that is already zeroed.
inline void PutText(uint8_t* p, size_t size, const char* text, size_t maxChars) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > maxChars) n = maxChars;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(p, text, n);
}

inline void MakeField(RTSField& r, double time, int32_t fieldId, int32_t type, double value) {
    uint8_t* p = reinterpret_cast<uint8_t*>(&r);
    std::memset(p, 0, sizeof r);
    PutF64(p, time);
    PutU32(p + 8, uint32_t(type));
    PutU32(p + 12, uint32_t(fieldId));
    if (type == kTSValueInt) PutU32(p + 16, uint32_t(int32_t(value)));
    else PutF64(p + 16, value);
}

inline void MakeBar(RTSBar& r, double time, double open, double high, double low, double close, int32_t volume) {
    uint8_t* p = reinterpret_cast<uint8_t*>(&r);
    std::memset(p, 0, sizeof r);
    PutF64(p, time);
    PutF64(p + 8, open);
    PutF64(p + 16, high);
    PutF64(p + 24, low);
    PutF64(p + 32, close);
    PutU32(p + 44, uint32_t(volume));
}

// What a symbol record carries.
struct SymbolInfo {
    const char* name;         // ANSI, at most 20 characters are sent
    const char* description;  // at most 255 characters
    int decimals;
};

// The price scale: 10 raised to the decimals, at least 10. The field holds
// 16 bits, so five or more decimals give 10000 (10^5 does not fit).
inline uint16_t PriceScale(int decimals) {
    uint32_t s = 1;
    for (int i = 0; i < decimals && i < 4; ++i) s *= 10;
    return uint16_t(s < 10 ? 10 : s);
}
// The display code by decimals.
inline uint16_t DisplayCode(int decimals) {
    if (decimals < 0) return 111;
    if (decimals <= 1) return 105;
    if (decimals == 2) return 109;
    if (decimals == 3) return 110;
    if (decimals == 4) return 111;
    return 112;
}

constexpr const char* kTimeZoneName = "w. europe standard time";
constexpr double kTradingHours = 1439.0 * 65536.0;  // 0:00 to 23:59

// Writes a symbol record of the given version (1: 813 bytes, 2: 815 bytes)
// at p; returns the size written.
inline size_t MakeSymbol(uint8_t* p, int version, const SymbolInfo& s) {
    const size_t size = version == 1 ? sizeof(RTSSymbol1) : sizeof(RTSSymbol2);
    std::memset(p, 0, size);
    PutText(p, 256, s.name, 20);
    p[256] = 2;
    const size_t shift = version == 1 ? 0 : 2;
    if (version == 1) PutText(p + 257, 25, "FOREX", 24);
    else PutU16(p + 282, 113);
    PutText(p + 282 + shift, 256, s.description, 255);
    PutU32(p + 538 + shift, 1000);
    PutU16(p + 542 + shift, 62);
    PutF64(p + 544 + shift, kTradingHours);
    PutU16(p + 552 + shift, 1);
    PutU16(p + 554 + shift, PriceScale(s.decimals));
    PutU16(p + 556 + shift, DisplayCode(s.decimals));
    PutText(p + 558 + shift, 255, kTimeZoneName, 254);
    return size;
}

inline void MakeExchange(RTSExchange& r) {
    uint8_t* p = reinterpret_cast<uint8_t*>(&r);
    std::memset(p, 0, sizeof r);
    PutText(p, 64, "FOREX", 63);
    PutText(p + 64, 128, "Zodezura", 127);
    PutText(p + 192, 128, kTimeZoneName, 127);
    PutU32(p + 320, 1);
}

}  // namespace tssdk
