// The portal reader of a peer's hello and blocks, fed in pieces of random
// sizes. Whatever the split, the same bytes must give the same hello, blocks
// and closing as one whole read; every block lies within the size limits and
// its name inside the block; the hello name is at most 32 printable bytes.

#include "fuzz_common.h"
#include "portal/sr_PortalProtocol.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct Seen {
    QList<QByteArray> bytes;
    QStringList names;
    bool closed = false;
    bool zero = false;
};

void Check(const std::vector<portal::TIncoming>& got, Seen& s) {
    for (const portal::TIncoming& in : got) {
        FUZZ_CHECK(!s.closed);
        if (in.kind == portal::TIncoming::Close) {
            s.closed = true;
            s.zero = in.zeroSize;
            continue;
        }
        if (in.kind == portal::TIncoming::Hello) {
            FUZZ_CHECK(s.bytes.isEmpty());
            const QString name = portal::HelloAppName(in.bytes);
            FUZZ_CHECK(name.size() <= 32);
            for (QChar c : name) FUZZ_CHECK(c.unicode() >= 32 && c.unicode() <= 127);
        } else {
            FUZZ_CHECK(!s.bytes.isEmpty());
            FUZZ_CHECK(in.bytes.size() >= portal::kMinBlock && in.bytes.size() <= portal::kMaxBlock);
            FUZZ_CHECK(in.name.size() <= in.bytes.size() - portal::kMinBlock);
        }
        s.bytes << in.bytes;
        s.names << in.name;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    // The split comes from the back, the stream from the front.
    const std::string stream = fdp.ConsumeRandomLengthString(size);
    // A hello without the magic is whatever the first read holds; only a
    // stream starting with the magic must read the same whatever the split.
    const bool framed = stream.rfind("DBCQSHdr", 0) == 0;

    portal::TPortalReader whole;
    Seen w;
    Check(whole.Feed(stream.data(), int(stream.size())), w);

    portal::TPortalReader pieces;
    Seen p;
    size_t pos = 0;
    while (pos < stream.size()) {
        size_t n = fdp.remaining_bytes() ? fdp.ConsumeIntegralInRange<size_t>(1, 64) : stream.size() - pos;
        n = std::min(n, stream.size() - pos);
        Check(pieces.Feed(stream.data() + pos, int(n)), p);
        pos += n;
    }
    if (framed) {
        FUZZ_CHECK(w.bytes == p.bytes);
        FUZZ_CHECK(w.names == p.names);
        FUZZ_CHECK(w.closed == p.closed);
        FUZZ_CHECK(w.zero == p.zero);
    }
    return 0;
}
