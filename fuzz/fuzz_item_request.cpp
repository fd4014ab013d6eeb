// The item server's request readers on hostile bytes: the lines of the local
// socket protocol, HTTP request heads, and the registry store's file text.
// The first byte chooses the reader. Accepted requests keep their promises:
// valid names only, path segments without "/" or control characters.

#include "fuzz_common.h"
#include "platform/pf_ItemRequest.h"
#include "platform/pf_RegistryStore.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 3;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (mode == 0) {
        qsizetype start = 0;
        while (start <= bytes.size()) {
            qsizetype nl = bytes.indexOf('\n', start);
            if (nl < 0) nl = bytes.size();
            const pf::ItemRequest r = pf::ParseItemRequest(QByteArrayView(bytes).sliced(start, nl - start));
            if (r.Command == pf::ItemCommand::Invalid) {
                FUZZ_CHECK(!r.Error.isEmpty());
            } else if (r.Command == pf::ItemCommand::Request || r.Command == pf::ItemCommand::Advise ||
                       r.Command == pf::ItemCommand::Unadvise) {
                FUZZ_CHECK(pf::ValidItemName(r.Topic) && pf::ValidItemName(r.Item));
            }
            start = nl + 1;
        }
    } else if (mode == 1) {
        const pf::HttpRequest r = pf::ParseHttpHead(bytes);
        if (r.Status == 200) {
            FUZZ_CHECK(r.Method == "GET" || r.Method == "HEAD");
            FUZZ_CHECK(r.Segments.size() <= 8);
            for (const QString& s : r.Segments) {
                FUZZ_CHECK(!s.isEmpty());
                for (QChar c : s) FUZZ_CHECK(c.unicode() >= 0x20 && c != u'/' && c.unicode() != 0x7F);
            }
        } else {
            FUZZ_CHECK(!r.Error.isEmpty());
        }
    } else {
        int skipped = 0;
        pf::ParseRegistryText(
            bytes, [](const QString& k) { FUZZ_CHECK(!k.isEmpty() && !k.startsWith(u'\\') && !k.endsWith(u'\\')); },
            [](const QString& k, const QString&, const QString&) { FUZZ_CHECK(!k.isEmpty()); }, &skipped);
        FUZZ_CHECK(skipped >= 0);
    }
    return 0;
}
