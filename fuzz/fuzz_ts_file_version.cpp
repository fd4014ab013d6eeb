// The version reader of a Windows program: it finds the first complete
// fixed-file-information block and reads the version from it, never reading
// past the data.

#include "fuzz_common.h"
#include "outputs/sr_TSParse.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    uint16_t v[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    const bool ok = TSParseFileVersion(body, v);
    // Where the first complete block starts, found the plain way.
    qsizetype at = -1;
    for (size_t i = 0; i + 16 <= size; ++i)
        if (data[i] == 0xBD && data[i + 1] == 0x04 && data[i + 2] == 0xEF && data[i + 3] == 0xFE) {
            at = qsizetype(i);
            break;
        }
    FUZZ_CHECK(ok == (at >= 0));
    if (!ok) {
        FUZZ_CHECK(v[0] == 0xAAAA && v[3] == 0xAAAA);
        return 0;
    }
    auto u16 = [&](qsizetype o) { return uint16_t(data[o] | data[o + 1] << 8); };
    FUZZ_CHECK(v[0] == u16(at + 10) && v[1] == u16(at + 8) && v[2] == u16(at + 14) && v[3] == u16(at + 12));
    return 0;
}
