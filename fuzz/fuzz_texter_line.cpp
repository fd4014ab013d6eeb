// The Texter's reader: whatever bytes a script writes, lines stay within the
// cap, and every line that is accepted gives a plain symbol name and
// positive, finite prices with the ask not below the bid.

#include "fuzz_common.h"
#include "sources/sr_MtTextLine.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TTexterAssembler a;
    // Fed in two pieces, split where the first byte says: a line may arrive
    // across reads.
    const size_t cut = size ? size_t(data[0]) % (size + 1) : 0;
    auto check = [](const QString& line, bool) {
        FUZZ_CHECK(line.size() <= TTexterAssembler::kMaxLine);
        FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
        TTexterLine l;
        if (ParseTexterLine(line, l)) return;
        FUZZ_CHECK(!l.Symbol.isEmpty() && l.Symbol.size() <= 32);
        for (const QChar c : l.Symbol) FUZZ_CHECK(c.unicode() > 32 && c.unicode() < 127 && c != QLatin1Char('^'));
        FUZZ_CHECK(std::isfinite(l.Bid) && std::isfinite(l.Ask) && l.Bid > 0 && l.Ask >= l.Bid);
        if (l.HasTime) FUZZ_CHECK(l.Time > 0);
    };
    a.Feed(reinterpret_cast<const char*>(data), int64_t(cut), check);
    a.Feed(reinterpret_cast<const char*>(data) + cut, int64_t(size - cut), check);
    FUZZ_CHECK(a.Pending().size() <= TTexterAssembler::kMaxLine);
    return 0;
}
