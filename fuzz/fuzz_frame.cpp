// The quote-server frame reader fed in pieces of random sizes.
//
// The input is split by FuzzedDataProvider: the bytes that arrive on the
// socket come from its front, the choices (piece sizes, frame limit, which
// field to read next) from its back. Every complete frame is read field by
// field with every field type; a refused frame is treated as the client
// does: the connection is dropped and the codec starts afresh.

#include "fuzz_common.h"
#include "sources/sr_NetTulpan.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <cstring>

namespace {

class FuzzTulpan : public TulpanCustom {
public:
    explicit FuzzTulpan(FuzzedDataProvider& fdp) : fdp_(fdp) {}
    void lgh(const QString&, QByteArrayView data) override { FUZZ_CHECK(data.size() >= 0); }
    void lg(const QString&) override {}
    bool Debug() override { return debug_; }
    void NetSend() override {}
    int64_t NetReceive(int64_t size) override {
        FUZZ_CHECK(size > 0);
        FUZZ_CHECK(int64_t(Len) + size <= int64_t(Buf.size()));
        if (fdp_.remaining_bytes() == 0) return 0;
        // A piece of 1..size bytes, mostly small so that fields are split.
        const int64_t want = fdp_.ConsumeIntegralInRange<int64_t>(1, std::min<int64_t>(size, 1 << 16));
        const std::string piece = fdp_.ConsumeBytesAsString(size_t(want));
        if (piece.empty()) return 0;
        std::memcpy(Buf.data() + Len, piece.data(), piece.size());
        return int64_t(piece.size());
    }
    bool debug_ = false;

private:
    FuzzedDataProvider& fdp_;
};

void ReadFields(FuzzTulpan& t, FuzzedDataProvider& fdp) {
    // A frame starts at the command field.
    FUZZ_CHECK(t.Ofs == 4);
    FUZZ_CHECK(t.Len >= TulpanCustom::kMinFrame && t.Len <= t.BufSize && t.BufSize <= t.Buf.size());
    (void)t.GetWord();
    for (int i = 0; i < 64 && fdp.remaining_bytes() > 0; ++i) {
        const int before = t.Ofs;
        switch (fdp.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: (void)t.GetByte(); break;
        case 1: (void)t.GetWord(); break;
        case 2: (void)t.GetLong(); break;
        case 3: (void)t.GetSingle(); break;
        case 4: (void)t.GetDate(); break;
        case 5: (void)t.GetStr(); break;
        case 6: (void)t.GetBuf(fdp.ConsumeIntegralInRange<int64_t>(-4, 70000)); break;
        default: (void)t.GetBuf(t.GetLong()); break;  // a length read from the frame itself
        }
        FUZZ_CHECK(t.Ofs >= before && t.Ofs <= t.Len);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    FuzzTulpan t(fdp);
    t.Init();
    static const int32_t kLimits[] = {16000, 5000000, 64, 7};
    t.Limit = kLimits[fdp.ConsumeIntegralInRange<int>(0, 3)];
    t.debug_ = fdp.ConsumeBool();
    int64_t received = 0;
    t.Recive = &received;
    int refused = 0;
    for (int frames = 0; frames < 64 && refused < 4 && fdp.remaining_bytes() > 0; ++frames) {
        try {
            if (!t.LoadData()) break;
            ReadFields(t, fdp);
        } catch (const ENetSender& e) {
            // A refused frame: the client drops the connection and reconnects.
            FUZZ_CHECK(e.Message().startsWith(QStringLiteral("TL.")));
            ++refused;
            t.Init();
        }
    }
    return 0;
}
