// LZHUF unpacking of hostile streams: the frame's compressed form (length,
// then the stream) and the bare decoder asked for a chosen number of bytes.
// Either the output has exactly the announced size or an EError says why.

#include "core/mn_Error.h"
#include "fuzz_common.h"
#include "sources/sr_Lzhuf.h"

#include <QByteArray>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView in(reinterpret_cast<const char*>(data), qsizetype(size));
    // The frame's form, under the cap a client uses and under a small one.
    for (const int64_t cap : {int64_t(64) << 20, int64_t(4096)}) {
        try {
            const QByteArray out = lzhuf::Unpack(in, cap);
            uint32_t n = 0;
            std::memcpy(&n, data, 4);
            FUZZ_CHECK(out.size() == qsizetype(n) && out.size() <= cap);
        } catch (const EError&) {
        }
    }
    // The bare decoder into a buffer of exactly the asked size: an
    // overrun is caught by AddressSanitizer.
    if (size >= 2) {
        const int64_t want = (int64_t(data[0]) | int64_t(data[1]) << 8) % 20000;
        std::unique_ptr<char[]> dst(new char[size_t(std::max<int64_t>(want, 1))]);
        try {
            const int64_t used = lzhuf::Decode(reinterpret_cast<const char*>(data) + 2, int64_t(size) - 2, dst.get(), want);
            FUZZ_CHECK(used >= 0 && used <= int64_t(size) - 2);
        } catch (const EError&) {
        }
    }
    return 0;
}
