// Frame parsing speed: small quote frames reassembled from a byte stream the
// way a socket delivers it, with every field read. Figures are frames per
// second (items_per_second).
//
//   build/bench/bench_sources_frames

#include "bench_payloads.h"
#include "sources/sr_NetTulpan.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

// A codec reading from memory in chunks of a fixed size, as reads from a
// socket would return them.
class MemTulpan : public TulpanCustom {
public:
    // Keeps a reference to the stream, not a copy, so the array must outlive the codec. The
    // benchmarks pass static arrays.
    explicit MemTulpan(const QByteArray& s, int chunk) : stream_(s), chunk_(chunk) {
        Init();
        Limit = 5000000;
    }
    // Lets one codec replay the stream in each iteration. No bytes are available until Event is
    // called.
    void Rewind() {
        pos_ = 0;
        chunkLeft_ = 0;
        Loaded = true;
    }
    // Starts the next "data event": up to one chunk becomes available.
    bool Event() {
        if (pos_ >= stream_.size()) return false;
        chunkLeft_ = chunk_;
        return true;
    }
    void lgh(const QString&, QByteArrayView) override {}
    void lg(const QString&) override {}
    bool Debug() override { return false; }
    void NetSend() override {}
    // Hands out the least of what was asked for, what is left of the chunk and what is left of the
    // stream. A 150-byte stream in chunks of 64 arrives as 64, 64 and 22 bytes. With nothing left
    // it returns -1 until the next Event. The bytes go in behind the Len already held, and Len
    // itself isn't moved here.
    int64_t NetReceive(int64_t size) override {
        const int64_t n = std::min<int64_t>({size, chunkLeft_, stream_.size() - pos_});
        if (n <= 0) return -1;
        std::memcpy(Buf.data() + Len, stream_.constData() + pos_, size_t(n));
        pos_ += n;
        chunkLeft_ -= n;
        return n;
    }

private:
    const QByteArray& stream_;
    int64_t chunk_;
    int64_t pos_ = 0;
    int64_t chunkLeft_ = 0;
};

// A stream of frames written by the codec itself.
QByteArray Stream(int frames, bool compress, int quotesPerFrame, bool compact) {
    // A write-only codec: NetSend collects the first OutOfs bytes of the output buffer instead of
    // sending them, and NetReceive has nothing to give.
    struct Out : TulpanCustom {
        QByteArray all;
        void lgh(const QString&, QByteArrayView) override {}
        void lg(const QString&) override {}
        bool Debug() override { return false; }
        void NetSend() override { all.append(OutBuf.constData(), OutOfs); }
        int64_t NetReceive(int64_t) override { return -1; }
    } out;
    out.Init();
    out.Compress = compress;
    for (int f = 0; f < frames; ++f) {
        const QByteArray payload = compact ? benchdata::CompactQuotes(quotesPerFrame, uint32_t(f))
                                           : benchdata::FullQuotes(quotesPerFrame, uint32_t(f));
        // Commands 17 and 7 go with the compact and full layouts. ParseFrames doesn't look at the
        // command to choose a layout, so its compact flag must match the one used here.
        out.PutCom(compact ? 17 : 7);
        out.PutBuf(payload.constData(), payload.size());
        out.SendData();
    }
    return out.all;
}

// The outer loop plays the socket's data events, the inner one takes the frames that became
// complete. With a chunk of 1 most events complete none, while a large chunk can complete many.
// The field reads must follow the order in the payload, and a zero code ends a frame's list.
void ParseFrames(benchmark::State& st, const QByteArray& stream, int frames, int chunk, bool compact) {
    MemTulpan t(stream, chunk);
    int64_t total = 0;
    double sum = 0;
    for (auto _ : st) {
        t.Rewind();
        int n = 0;
        while (t.Event()) {
            while (t.LoadData()) {
                ++n;
                const uint16_t com = t.GetWord();
                if (compact) {
                    while (uint16_t code = t.GetWord()) sum += code + t.GetSingle() + t.GetSingle();
                } else {
                    while (int32_t code = t.GetLong()) {
                        t.GetByte();
                        sum += code + t.GetDate() + t.GetSingle() + t.GetSingle();
                    }
                }
                sum += com;
            }
        }
        // A run that lost or split frames would look faster, so a wrong count is reported as an
        // error.
        if (n != frames) st.SkipWithError("frame count differs");
        total += n;
    }
    // Keeps the compiler from dropping the field reads, whose results are otherwise unused.
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(total);
    // Counts stream bytes, so for compressed frames the byte rate refers to the compressed size.
    st.SetBytesProcessed(int64_t(st.iterations()) * stream.size());
}

constexpr int kFrames = 20000;

void BM_Frames_Compact1(benchmark::State& st) {
    // Static, so the stream is built once, outside the timed loop, and shared by the runs with
    // different chunk sizes.
    static const QByteArray s = Stream(kFrames, false, 1, true);
    ParseFrames(st, s, kFrames, int(st.range(0)), true);
}
// The argument is the chunk size: single bytes, small reads, and reads that hold many frames.
BENCHMARK(BM_Frames_Compact1)->Arg(1)->Arg(64)->Arg(65536);

void BM_Frames_Full1(benchmark::State& st) {
    static const QByteArray s = Stream(kFrames, false, 1, false);
    ParseFrames(st, s, kFrames, int(st.range(0)), false);
}
BENCHMARK(BM_Frames_Full1)->Arg(65536);

void BM_Frames_Full5(benchmark::State& st) {
    static const QByteArray s = Stream(kFrames, false, 5, false);
    ParseFrames(st, s, kFrames, int(st.range(0)), false);
}
BENCHMARK(BM_Frames_Full5)->Arg(65536);

// Compressed frames of 40 full quotes: reassembly plus decompression.
void BM_Frames_Full40Compressed(benchmark::State& st) {
    // 2000 frames of 40 quotes are 80,000 quotes, but the item rate still counts frames.
    static const QByteArray s = Stream(2000, true, 40, false);
    ParseFrames(st, s, 2000, int(st.range(0)), false);
}
BENCHMARK(BM_Frames_Full40Compressed)->Arg(65536);

}  // namespace
BENCHMARK_MAIN();
