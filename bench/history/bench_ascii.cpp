// The ASCII Maker's export passes over a History Database of 56 symbols:
//  - a TradeStation task of 1-minute bars over 56 symbols appending one hour
//    of new minute bars to files that hold two days (target under 50 ms);
//  - a MetaStock task rewriting its file of 56 symbols x 1 year of hourly
//    bars (target under 500 ms).
// Time is virtual (the wall clock moves one hour per iteration of the first
// benchmark); the files are real, in a temporary folder.
// Run: build/bench/bench_history_ascii

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Time.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseAscii.h"
#include "platform/pf_VirtualClock.h"
#include "bench_symbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kSymbols = 56;
pf::VirtualClock* gClock = nullptr;
TSrQBase* gBase = nullptr;
TSrQBaseAscii* gAscii = nullptr;
QString gDir;
double gNextMinute = 0;  // database time of the next minute bar to store

float Price(int s, int64_t m) { return 1.0f + float((s * 7919 + m * 31) % 1000) / 1000.0f; }

// Minute bars of every symbol for `minutes` minutes from gNextMinute on.
void StoreMinutes(int minutes) {
    for (int i = 0; i < minutes; ++i) {
        gNextMinute += 1.0 / 1440.0;
        const int64_t m = ascii::ToMinutes(gNextMinute);
        for (int s = 1; s <= kSymbols; ++s) {
            const float p = Price(s, m);
            gBase->QBase->Put(s, ascii::FromMinutes(m), p, p + 0.001f, p - 0.001f, p + 0.0005f);
        }
    }
}

QString AllSymbols() {
    QString list = QStringLiteral(",");
    for (int s = 1; s <= kSymbols; ++s) list += QString::number(s) + QLatin1Char(',');
    return list;
}

THTask& OnlyTask(int type, int interval, double startDate, const QString& folder) {
    gAscii->HTaskList.clear();
    auto t = std::make_unique<THTask>();
    t->Enable = true;
    t->HistoryType = type;
    t->Interval = interval;
    t->HistoryLen = 2;
    t->Refresh = 1;
    t->SymbolList = AllSymbols();
    t->TextPath = gDir + QLatin1Char('/') + folder + QLatin1Char('/');
    t->TimeType = 1;
    t->IntervalType = 1;
    t->StartDate = startDate;
    gAscii->HTaskList.push_back(std::move(t));
    return *gAscii->HTaskList.back();
}

void Pass() {
    gAscii->Export2text(true, 0, 0);
    gAscii->FinishPass();
}

void BM_TradeStationAppendHour(benchmark::State& state) {
    // Two days of minute bars before the first pass.
    gNextMinute = std::floor(NowGmt1()) - 2;
    StoreMinutes(2 * 1440);
    gBase->QBase->SaveData(false);
    OnlyTask(1, 1, std::floor(NowGmt1()) - 2, QStringLiteral("ts"));
    Pass();
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        gClock->setGmtMs(gClock->gmtMs() + 3600000);
        StoreMinutes(60);
        state.ResumeTiming();
        Pass();
    }
    bytes = QFileInfo(gDir + QStringLiteral("/ts/SYM1-1.txt")).size();
    state.counters["file_bytes"] = double(bytes);
    state.counters["longest_slice_ms"] = double(gAscii->LongestSliceUs) / 1000.0;
}
BENCHMARK(BM_TradeStationAppendHour)->Name("tradestation_56_symbols_append_1h")->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MetaStockYearHourly(benchmark::State& state) {
    OnlyTask(0, 60, std::floor(NowLocal()) - 365, QStringLiteral("ms"));
    for (auto _ : state) Pass();
    state.counters["file_bytes"] = double(QFileInfo(gDir + QStringLiteral("/ms/60-min.txt")).size());
    state.counters["longest_slice_ms"] = double(gAscii->LongestSliceUs) / 1000.0;
}
BENCHMARK(BM_MetaStockYearHourly)->Name("metastock_56_symbols_1y_hourly")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One minute bar an hour for a year before the two days above: the hour bars
// a year of hourly history reads.
void StoreYearOfHours() {
    const double start = std::floor(NowGmt1()) - 366;
    for (int d = 0; d < 364; ++d) {
        const double day = start + d;
        if (WeekDay0(day) >= 5) continue;
        for (int h = 0; h < 24; ++h) {
            const int64_t m = ascii::ToMinutes(day) + h * 60 + 30;
            for (int s = 1; s <= kSymbols; ++s) {
                const float p = Price(s, m);
                gBase->QBase->Put(s, ascii::FromMinutes(m), p, p + 0.001f, p - 0.001f, p + 0.0005f);
            }
        }
    }
    gBase->QBase->SaveData(false);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pf::ScopedVirtualClock clock(DateTimeToUnixMs(EncodeDateTime(2025, 6, 11, 12, 0, 0)));
    gClock = &*clock;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_ascii_XXXXXX"));
    gDir = dir.path();
    SetWorkDir(dir.path());
    OpenSettings();
    Config.LogSave = false;
    SetProgramLogReady(true);
    AddBenchSymbols(kSymbols, 5);
    TService::PrepareCreate(1, QStringLiteral("TfrmQBase"));
    auto base = std::make_unique<TSrQBase>();
    base->Create();
    base->Start();
    if (!base->Running()) return 1;
    gBase = base.get();
    TService::PrepareCreate(2, QStringLiteral("TfrmQBaseAscii"));
    auto ascii = std::make_unique<TSrQBaseAscii>();
    ascii->Create();
    ascii->LogEnable = false;
    gAscii = ascii.get();
    StoreYearOfHours();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ascii.reset();
    base.reset();
    return 0;
}
