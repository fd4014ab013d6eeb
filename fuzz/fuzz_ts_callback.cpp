// What the data-provider library hands the callbacks: a history request
// record (22 bytes) and a symbol text. The symbol text is read no further
// than its end or 256 bytes; every request is either dropped or answered
// over a range whose times convert and round without overflow.

#include "fuzz_common.h"
#include "core/mn_Time.h"
#include "outputs/sr_TSParse.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(SHistoryRequest)) return 0;
    SHistoryRequest req;
    std::memcpy(&req, data, sizeof req);
    // The symbol as the library passes it: a zero-terminated text in a
    // buffer of its own (exactly sized, so reading past it is caught).
    std::vector<char> sym(data + sizeof req, data + size);
    sym.push_back('\0');
    const QByteArray name = TSCallbackSymbol(sym.data());
    FUZZ_CHECK(name.size() <= 256 && !name.contains('\0'));
    FUZZ_CHECK(std::memcmp(name.constData(), sym.data(), size_t(name.size())) == 0);
    FUZZ_CHECK(TSCallbackSymbol(nullptr).isEmpty());

    const TTSHistoryPlan p = TSPlanHistory(req);
    FUZZ_CHECK(p.Start >= EncodeDate(1971, 1, 1));
    FUZZ_CHECK(!p.What.isEmpty());
    if (!p.Answer) return 0;
    FUZZ_CHECK(std::isfinite(p.Stop));
    FUZZ_CHECK(p.Ticks != (p.Interval != 0));
    // The conversions the answer makes.
    const double from = GmtToGmt1(p.Start), to = GmtToGmt1(p.Stop);
    const int y1 = DecodeDateTime(from).year, y2 = DecodeDateTime(to).year;
    FUZZ_CHECK(y1 >= 0 && y2 >= 0 && y1 <= 9999 && y2 <= 9999);
    if (!p.Ticks) {
        const TTSBarRange r = TSBarRange(p.Start, p.Stop, name.contains("BTC"));
        FUZZ_CHECK(!std::isnan(r.Minutes) && r.Minutes >= 0);
        FUZZ_CHECK(!TSMinutesText(r.Minutes).isEmpty());
    }
    return 0;
}
