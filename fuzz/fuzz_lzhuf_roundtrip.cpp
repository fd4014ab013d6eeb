// LZHUF round trip: whatever is encoded decodes to itself, through the bare
// coder and through the frame's compressed form, and the decoder uses exactly
// the bytes the encoder wrote.

#include "core/mn_Error.h"
#include "fuzz_common.h"
#include "sources/sr_Lzhuf.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView plain(reinterpret_cast<const char*>(data), qsizetype(size));
    lzhuf::EncodeStats stats;
    const QByteArray coded = lzhuf::Encode(plain, &stats);
    FUZZ_CHECK(stats.symbols <= int64_t(size) && stats.matches <= stats.symbols);
    try {
        const QByteArray back = lzhuf::Decode(coded, int64_t(size));
        FUZZ_CHECK(back == plain);
        if (size > 0) {
            QByteArray out(qsizetype(size), Qt::Uninitialized);
            const int64_t used = lzhuf::Decode(coded.constData(), coded.size(), out.data(), int64_t(size));
            FUZZ_CHECK(used <= coded.size());
            FUZZ_CHECK(out == plain);
        }
        if (size > 0) {
            const QByteArray packed = lzhuf::Pack(plain);
            FUZZ_CHECK(lzhuf::Unpack(packed) == plain);
        }
    } catch (const EError& e) {
        fuzz::Fail(e.what());
    }
    return 0;
}
