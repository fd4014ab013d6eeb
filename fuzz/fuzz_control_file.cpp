// The reader of the control file "hstmntbr.bin": any bytes are either
// refused or give a file whose sums, sizes and blocks are consistent.

#include "fuzz_common.h"
#include "sources/sr_SSMC.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small inputs are padded to the smallest file so that the matrix and
    // block readers are reached; the header comes from the input.
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.size() < kSSMCMinSize && bytes.size() >= kSSMCHeaderSize) bytes.append(QByteArray(kSSMCMinSize - bytes.size(), '\0'));
    TSSMCData out;
    int lines = 0;
    const bool ok = ParseControlFile(bytes, out, [&](const QString& t) {
        FUZZ_CHECK(!t.isEmpty());
        ++lines;
    });
    if (!ok) return 0;
    FUZZ_CHECK(out.Header.Version >= 3);
    FUZZ_CHECK(int64_t(out.Spikes.size()) <= out.Header.SpikeCount);
    for (const auto& v : out.Counts) {
        FUZZ_CHECK(int64_t(v.size()) == int64_t(out.Header.MaxDate) - kBlockDayBase + 1);
        for (uint16_t c : v) FUZZ_CHECK(c <= 1440);
    }
    for (const RBlock& b : out.Spikes) FUZZ_CHECK(CheckBlockData(b));
    return 0;
}
