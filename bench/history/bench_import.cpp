// Text imports into the History Database service:
//  - one day file of 56 symbols (80,000 lines, MetaStock ASCII);
//  - a file of 3.7 million lines;
//  - the longest time the main thread is held while the big file is imported
//    in the background (parsing on a worker thread, storing in slices).
// Run: build/bench/bench_history_import

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Time.h"
#include "history/sr_QBase.h"
#include "bench_symbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kSymbols = 56;
QString gDayFile, gBigFile;
int64_t gDayLines = 0, gBigLines = 0;
TSrQBase* gService = nullptr;

// A MetaStock file of `days` working days from 2020-06-01, `minutes` bars a
// day per symbol; returns the number of lines.
int64_t WriteMetaStock(const QString& path, int days, int minutes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 0;
    QByteArray out = "<TICKER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\r\n";
    int64_t lines = 1;
    char buf[128];
    for (int s = 1; s <= kSymbols; ++s) {
        int64_t day = int64_t(EncodeDate(2020, 6, 1));
        for (int d = 0; d < days; ++day) {
            if (WeekDay0(double(day)) >= 5) continue;
            ++d;
            int y = 0, mo = 0, dd = 0;
            CivilFromDays(day + DaysFromCivil(1899, 12, 30), y, mo, dd);
            for (int m = 0; m < minutes; ++m) {
                const double p = 1.0 + double((s * 7919 + m * 31 + d) % 1000) / 1000.0;
                const int n = snprintf(buf, sizeof buf, "SYM%d,%04d%02d%02d,%02d%02d,%.5f,%.5f,%.5f,%.5f,0\r\n", s, y, mo, dd, m / 60, m % 60, p,
                                       p + 0.001, p - 0.001, p + 0.0005);
                out.append(buf, n);
                ++lines;
            }
            if (out.size() > (8 << 20)) {
                f.write(out);
                out.clear();
            }
        }
    }
    f.write(out);
    return lines;
}

// Imports one file per iteration, on the disk when the timing stops.
void ImportFile(benchmark::State& state, const QString& file, int64_t lines) {
    int64_t stored = 0;
    for (auto _ : state) {
        const TImportReport r = gService->ImportMetaStock(file, false, false, false);
        stored = r.Stored;
        gService->QBase->WaitFlushed();  // on the disk, as before the background flush
        if (!r.Error.isEmpty() || r.Rejected) state.SkipWithError(r.Summary().toUtf8().constData());
    }
    state.counters["lines"] = double(lines);
    state.counters["stored"] = double(stored);
}

void BM_ImportDayFile(benchmark::State& state) { ImportFile(state, gDayFile, gDayLines); }
BENCHMARK(BM_ImportDayFile)->Name("import_day_56_symbols")->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ImportBigFile(benchmark::State& state) { ImportFile(state, gBigFile, gBigLines); }
BENCHMARK(BM_ImportBigFile)->Name("import_3.7M_lines")->Unit(benchmark::kMillisecond)->Iterations(3);

// The big file through the background import while a 1-ms timer on the main
// thread records the longest gap between its ticks: the longest time the
// main thread was held (the service's own 20-ms timer with its save pass
// runs in the same loop, as in the program).
void BM_ImportBackgroundMainThread(benchmark::State& state) {
    double firstGap = 0, laterGap = 0, total = 0;
    int iteration = 0;
    gService->LongestImportSliceUs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.elapsed();
        double gap = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            gap = std::max(gap, double(now - last));
            last = now;
        });
        tick.start();
        bool ok = gService->ImportAsync(TImportFormat::MetaStock, {gBigFile}, false, false, false,
                                        [&](const std::vector<TImportReport>&) { loop.quit(); });
        if (!ok) {
            state.SkipWithError("import did not start");
            break;
        }
        loop.exec();
        total = double(clock.elapsed());
        double& worst = iteration++ == 0 ? firstGap : laterGap;
        worst = std::max(worst, gap);
    }
    // The longest slice of import work on the main thread (the gaps above
    // also hold the time the system gave the CPU to other threads).
    state.counters["longest_slice_ms"] = double(gService->LongestImportSliceUs) / 1000.0;
    // The first pass may create the file's days; later passes find them.
    state.counters["max_block_first_ms"] = firstGap;
    state.counters["max_block_later_ms"] = laterGap;
    state.counters["import_ms"] = total;
}
BENCHMARK(BM_ImportBackgroundMainThread)->Name("import_3.7M_lines_background")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_import_XXXXXX"));
    SetWorkDir(dir.path());
    OpenSettings();
    Config.LogSave = false;
    SetProgramLogReady(true);
    AddBenchSymbols(kSymbols, 5);
    // One day: 56 symbols x 1429 minutes = 80,024 lines with the header.
    gDayFile = dir.filePath(QStringLiteral("day.txt"));
    gDayLines = WriteMetaStock(gDayFile, 1, 1429);
    // 56 symbols x 46 days x 1437 minutes = 3,701,712 lines.
    gBigFile = dir.filePath(QStringLiteral("big.txt"));
    gBigLines = WriteMetaStock(gBigFile, 46, 1437);
    TService::PrepareCreate(1, QStringLiteral("TfrmQBase"));
    auto svc = std::make_unique<TSrQBase>();
    svc->Create();
    svc->Start();
    if (!svc->Running()) return 1;
    // RV_IMPORT_NOSYNC=1: save passes without flushing to the disk, to tell
    // the cost of the flushes from the cost of the import itself.
    if (qEnvironmentVariableIsSet("RV_IMPORT_NOSYNC")) svc->QBase->SetSyncWrites(false);
    gService = svc.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    svc.reset();
    return 0;
}
