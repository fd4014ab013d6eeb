// Rebuilding a chart line: 14 days of one-minute bars (20,160 bars, four
// ticks each) merged with 100,000 live ticks of the last day. Target: under
// 10 ms per rebuild. Also prints the memory of 56 such series (14 days of
// history and a day of live ticks each).

#include "core/mn_Time.h"
#include "windows/fl_TickSeries.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kBars = 20160;
constexpr int kLive = 100000;

void Fill(TTickLineSeries& s, int live) {
    const double end = EncodeDate(2026, 12, 14) + 0.5;
    const double start = end - 14.0;
    for (int i = 1; i <= kBars; ++i) {
        const double t = start + i * kOneMinute;
        const double o = 1.1 + 0.001 * std::sin(i * 0.01);
        s.AddDBTick(t, o, o + 0.0002, o - 0.0002, o + 0.0001 * ((i % 3) - 1), false);
    }
    const double liveStart = end - 1.0;
    for (int i = 0; i < live; ++i) s.AddRTTick(liveStart + (i + 0.5) * (1.0 / live), 1.1 + 1e-5 * (i % 50), false);
}

void BM_RefillTicks(benchmark::State& state) {
    TTickLineSeries s;
    Fill(s, kLive);
    for (auto _ : state) {
        s.RefillTicks();
        benchmark::DoNotOptimize(s.LineX().data());
    }
    state.counters["line_points"] = double(s.Count());
}
BENCHMARK(BM_RefillTicks)->Unit(benchmark::kMillisecond);

void BM_AddLiveTick(benchmark::State& state) {
    TTickLineSeries s;
    Fill(s, kLive);
    s.RefillTicks();
    double t = EncodeDate(2026, 12, 14) + 0.5;
    for (auto _ : state) {
        t += kOneMs * 50;
        s.AddRTTick(t, 1.1, true);
    }
}
BENCHMARK(BM_AddLiveTick);

// Memory of a whole board: 56 symbols with 14 days of history and a day of
// live ticks (100,000 per symbol), line rebuilt.
void BM_MemoryOf56Symbols(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<TTickLineSeries>> all;
        bytes = 0;
        for (int k = 0; k < 56; ++k) {
            auto s = std::make_unique<TTickLineSeries>();
            Fill(*s, kLive);
            s->RefillTicks();
            bytes += s->MemoryBytes();
            all.push_back(std::move(s));
        }
    }
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["bytes_per_symbol"] = double(bytes) / 56.0;
}
BENCHMARK(BM_MemoryOf56Symbols)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
