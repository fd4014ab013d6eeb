// LZHUF speed: our coder against a straightforward port of the classic one,
// on quote-like payloads. Figures are bytes of plain data per second: the
// bytes_per_second column counts in units of 2^20 bytes, the MB/s column in
// units of 10^6 bytes.
//
//   taskset -c 1 build/bench/bench_sources_lzhuf --benchmark_repetitions=3

#include "bench_payloads.h"
#include "classic_lzhuf.h"
#include "sources/sr_Lzhuf.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Call it after the timing loop, when iterations() holds the final count. Encoders and decoders
// both pass the plain data, so their speeds compare directly.
void CountBytes(benchmark::State& st, const QByteArray& in) {
    const int64_t bytes = int64_t(st.iterations()) * in.size();
    st.SetBytesProcessed(bytes);
    st.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
}

struct Payload {
    const char* name;
    QByteArray data;
};

// The fixed seeds give the same bytes on each run. A full quote takes 21 bytes and the closing
// zero 4, so full40 is 40 * 21 + 4 = 844 bytes. A file that cannot be opened comes back empty and
// is caught in CrossCheck.
std::vector<Payload> Payloads() {
    return {
        {"full40", benchdata::FullQuotes(40, 1)},              // one typical full-quote frame
        {"compact100", benchdata::CompactQuotes(100, 2)},      // one typical compact-quote frame
        {"full3000", benchdata::FullQuotes(3000, 3)},          // a large batch, ~75 KB
        {"pricetext", benchdata::TestFile("pricetext.in")},    // 359 KB of quote-like text
    };
}

void OursEncode(benchmark::State& st, const QByteArray& in) {
    for (auto _ : st) benchmark::DoNotOptimize(lzhuf::Encode(in));
    CountBytes(st, in);
}

void ClassicEncode(benchmark::State& st, const QByteArray& in) {
    // Built once outside the timed loop, so zeroing its arrays is not measured; Encode resets the
    // window and both trees itself on each pass.
    classic::Lzhuf c;
    for (auto _ : st) benchmark::DoNotOptimize(c.Encode(in));
    CountBytes(st, in);
}

void OursDecode(benchmark::State& st, const QByteArray& in) {
    // Coded before the loop, so only decoding is timed. The plain size goes along to Decode
    // because it is not taken from the stream.
    const QByteArray coded = lzhuf::Encode(in);
    for (auto _ : st) benchmark::DoNotOptimize(lzhuf::Decode(coded, in.size()));
    CountBytes(st, in);
    // Coded size as a share of the plain size: 25 means a quarter, and lower is better.
    st.counters["ratio%"] = 100.0 * double(coded.size()) / double(in.size());
}

void ClassicDecode(benchmark::State& st, const QByteArray& in) {
    // Uses the same coded stream as OursDecode, so both decoders do the same work.
    const QByteArray coded = lzhuf::Encode(in);
    classic::Lzhuf c;
    for (auto _ : st) benchmark::DoNotOptimize(c.Decode(coded, in.size()));
    CountBytes(st, in);
}

// Both coders must read each other's streams, or the comparison means nothing.
bool CrossCheck(const std::vector<Payload>& payloads) {
    // A failure only clears the flag, so the remaining payloads are still checked and reported.
    bool ok = true;
    for (const auto& p : payloads) {
        if (p.data.isEmpty()) {
            std::fprintf(stderr, "payload %s is empty (test data missing?)\n", p.name);
            ok = false;
            continue;
        }
        classic::Lzhuf c;
        const QByteArray theirs = c.Encode(p.data);
        const QByteArray ours = lzhuf::Encode(p.data);
        // Only the decoded bytes have to agree; the two coded sizes may differ.
        const bool a = lzhuf::Decode(theirs, p.data.size()) == p.data;
        const bool b = c.Decode(ours, p.data.size()) == p.data;
        std::fprintf(stderr, "%-11s %7lld bytes: classic %6lld, ours %6lld coded; ours reads classic: %s, classic reads ours: %s\n",
                     p.name, (long long)p.data.size(), (long long)theirs.size(), (long long)ours.size(), a ? "yes" : "NO",
                     b ? "yes" : "NO");
        ok = ok && a && b;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The registered lambdas keep pointers into this vector, so it must stay alive and unchanged
    // until the benchmarks have run.
    static const std::vector<Payload> payloads = Payloads();
    if (!CrossCheck(payloads)) return 1;
    for (const auto& p : payloads) {
        const QByteArray* d = &p.data;
        benchmark::RegisterBenchmark((std::string("Lzhuf/Decode/ours/") + p.name).c_str(),
                                     [d](benchmark::State& st) { OursDecode(st, *d); });
        benchmark::RegisterBenchmark((std::string("Lzhuf/Decode/classic/") + p.name).c_str(),
                                     [d](benchmark::State& st) { ClassicDecode(st, *d); });
        benchmark::RegisterBenchmark((std::string("Lzhuf/Encode/ours/") + p.name).c_str(),
                                     [d](benchmark::State& st) { OursEncode(st, *d); });
        benchmark::RegisterBenchmark((std::string("Lzhuf/Encode/classic/") + p.name).c_str(),
                                     [d](benchmark::State& st) { ClassicEncode(st, *d); });
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
