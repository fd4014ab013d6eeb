// A line of a tick file: a line taken as a tick has a calendar time and a
// finite price, and surrounding blanks do not change what is read.

#include "fuzz_common.h"
#include "core/mn_Time.h"
#include "outputs/sr_TSParse.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray line(reinterpret_cast<const char*>(data), qsizetype(size));
    double t = -1, price = -1;
    if (!TSParseTickLine(line, t, price)) return 0;
    FUZZ_CHECK(std::isfinite(t) && std::isfinite(price));
    FUZZ_CHECK(DecodeDateTime(t).year >= 1);
    double t2 = -1, price2 = -1;
    FUZZ_CHECK(TSParseTickLine(" " + line + "\r\n", t2, price2));
    FUZZ_CHECK(t2 == t && price2 == price);
    return 0;
}
