// The quote board under a stream of quotes: 56 symbols on the board, quotes
// arriving evenly at 1,000 and 5,000 per second for one second of real time
// while the event loop runs (paints happen as on the desktop, into the
// offscreen platform's backing store). Reports the process CPU used as a
// share of one core, the CPU per quote, frames flushed and rows painted per
// second. The reference mode repaints the whole board for every quote, as
// the board of the Windows program did.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "windows/fm_FlyBoard.h"
#include "windows/forms/fm_Fly.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <random>

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Board {
    QTemporaryDir dir;
    std::unique_ptr<TfrmFly> fly;
    Board() {
        SetWorkDir(dir.path());
        OpenSettings();
        ResetSymbolTables();
        for (int i = 0; i < kBuiltInCount; ++i) {
            auto s = std::make_unique<TSymbol>();
            s->ID = i + 1;
            s->Name = QString::fromLatin1(BuiltInSymbols[i].PairName);
            s->UpperName = s->Name.toUpper();
            s->SetRound(BuiltInSymbols[i].Decimals);
            s->DayBid = s->DayO = s->DayH = s->DayL = (BuiltInSymbols[i].MinPrice + BuiltInSymbols[i].MaxPrice) / 2;
            s->DayAsk = s->DayBid * 1.0002f;
            s->DayDT = 46005.5;
            s->Status = 3;
            TSymbol* raw = s.get();
            SymbolList.Append(std::move(s));
            SymbolByID.Put(i + 1, raw);
        }
        TKVIniFile& ini = MainIni();
        ini.WriteInteger("QGridFly", "Count", kBuiltInCount);
        for (int i = 0; i < kBuiltInCount; ++i) ini.WriteInteger("QGridFly", QString::number(i), i + 1);
        ini.WriteBool("Fly", "GridHeader", false);
        ini.WriteBool("Fly", "Chart", false);
        FlySymbols.clear();
        fly = std::make_unique<TfrmFly>();
        fly->show();
        QApplication::processEvents();
    }
    ~Board() {
        fly.reset();
        FlySymbols.clear();
        ResetSymbolTables();
        CloseSettings();
    }
};

void BM_BoardUnderQuotes(benchmark::State& state) {
    const int rate = int(state.range(0));
    const int mode = int(state.range(1));  // 0 the board, 1 whole board per quote, 2 the feed alone
    Board b;
    if (qEnvironmentVariableIsSet("RV_BENCH_NO_PAINT")) b.fly->qGrid->setUpdatesEnabled(false);
    std::mt19937 rnd(1);
    std::uniform_int_distribution<int> pick(0, kBuiltInCount - 1);
    std::uniform_real_distribution<float> step(-0.0005f, 0.0005f);
    double cpu = 0, wall = 0;
    int64_t quotes = 0, frames = 0, rows = 0, clockMs = 0;
    for (auto _ : state) {
        const int frames0 = b.fly->FramesFlushed;
        b.fly->qGrid->RowsPainted = 0;
        int sent = 0;
        QElapsedTimer t;
        QEventLoop loop;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            const int due = int(int64_t(rate) * t.nsecsElapsed() / 1000000000);
            for (; sent < due && sent < rate; ++sent) {
                TSymbolBasic* s = FlySymbols[size_t(pick(rnd))];
                s->DayLastBid = s->DayBid;
                s->DayBid *= 1 + step(rnd);
                s->DayAsk = s->DayBid * 1.0002f;
                s->DayDT = 46005.5 + double(clockMs + t.elapsed()) / 86400000.0;  // the time of arrival
                s->Status = 3;
                if (mode == 1) {
                    b.fly->RepaintBoard();
                    b.fly->ChartValue(s);
                } else if (mode == 0) {
                    b.fly->QuoteArrived(s);
                }
            }
            if (t.elapsed() >= 1000) loop.quit();
        });
        const double c0 = cpuSeconds();
        t.start();
        feed.start(1);
        loop.exec();
        feed.stop();
        wall += t.nsecsElapsed() * 1e-9;
        clockMs += t.elapsed();
        cpu += cpuSeconds() - c0;
        quotes += sent;
        frames += b.fly->FramesFlushed - frames0;
        rows += b.fly->qGrid->RowsPainted;
    }
    state.counters["quotes_per_s"] = double(quotes) / wall;
    state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
    state.counters["cpu_us_per_quote"] = quotes ? 1e6 * cpu / double(quotes) : 0;
    state.counters["frames_per_s"] = double(frames) / wall;
    state.counters["rows_painted_per_s"] = double(rows) / wall;
}

}  // namespace

// Arguments: quotes per second; mode 0 the board, 1 the reference (whole
// board per quote), 2 the quote feed of the benchmark alone (its own cost).
BENCHMARK(BM_BoardUnderQuotes)
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({1000, 2})
    ->Args({5000, 2})
    ->ArgNames({"rate", "mode"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
