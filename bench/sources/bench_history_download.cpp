// The history download's local work:
//  - extracting a day archive of 56 symbols (7z, made with the 7z program)
//    and importing it into the History Database service (target < 150 ms);
//  - the control-file check over 56 symbols and three years: reading and
//    verifying the file, then comparing its corrected blocks with the local
//    corrected list (target < 50 ms).
// Run: build/bench/bench_sources_history_download

#include "../history/bench_symbols.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Time.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseFiles.h"
#include "history/sr_QBaseObject.h"
#include "sources/sr_HistArchive.h"
#include "sources/sr_SSMC.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kSymbols = 56;
QString gArchive, gWork;
// Borrowed from the unique_ptr in main, which outlives the benchmark runs.
TSrQBase* gService = nullptr;
QByteArray gControl;
// The corrected blocks held locally, which main fills with fewer entries than the control file
// has.
std::vector<RBlock> gCorrected;

// A day of 56 symbols x 1440 minutes in the program's own text format.
QByteArray DayText(int day) {
    QByteArray out;
    // 56 x 1440 is 80,640 bar lines of at most 37 bytes, about 3 MB, so the buffer doesn't grow
    // while it is filled.
    out.reserve(6 << 20);
    out += "L";
    for (int s = 1; s <= kSymbols; ++s) out += ",SYM" + QByteArray::number(s);
    out += "\n";
    char buf[96];
    for (int s = 1; s <= kSymbols; ++s) {
        out += "S,SYM" + QByteArray::number(s) + "\nD," + QByteArray::number(day) + "\n";
        for (int m = 1; m <= 1440; ++m) {
            // A repeatable price from 1.000 to 1.999. Symbol 1 at minute 1 gives 7950 % 1000 =
            // 950, so the line reads 1,1.95000,1.95100,1.94900,1.95050.
            const double p = 1.0 + double((s * 7919 + m * 31) % 1000) / 1000.0;
            const int n = snprintf(buf, sizeof buf, "%d,%.5f,%.5f,%.5f,%.5f\n", m, p, p + 0.001, p - 0.001, p + 0.0005);
            out.append(buf, n);
        }
    }
    return out;
}

void BM_ExtractAndImportDay(benchmark::State& state) {
    const QString txt = gWork + QStringLiteral("/import/050324.txt");
    int64_t stored = 0;
    for (auto _ : state) {
        const THistExtractResult x = ExtractArchiveMember(gArchive, QStringLiteral("050324.txt"), txt, 256 << 20);
        if (!x.Ok) {
            state.SkipWithError(x.Error.toUtf8().constData());
            break;
        }
        const TImportReport r = gService->ImportKVZ(txt, false, true, false);
        stored = r.Stored;
        // Inside the timed loop, so that the wait for the flush counts towards the import.
        gService->QBase->WaitFlushed();
        // Each iteration has to extract the text again, so the previous copy is removed.
        QFile::remove(txt);
        // A rejected line counts as a failure too, since the generated day should import whole.
        if (!r.Error.isEmpty() || r.Rejected) state.SkipWithError(r.Summary().toUtf8().constData());
    }
    state.counters["bars"] = double(stored);
}
BENCHMARK(BM_ExtractAndImportDay)->Name("extract_and_import_day_56_symbols")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Parses the file anew in each iteration, then runs the comparison with callbacks that stand in
// for the services. RequestBlocks merely notes how many blocks were asked for, so nothing is
// downloaded.
void BM_ControlFileCheck(benchmark::State& state) {
    size_t requested = 0;
    for (auto _ : state) {
        TSSMCLinks l;
        l.HistoryRunning = [] { return true; };
        l.DownloaderRunning = [] { return true; };
        l.CorrectedList = [] { return &gCorrected; };
        l.HasDay = [](int) { return true; };
        l.RequestBlocks = [&](const std::vector<RBlock>& b) { requested = b.size(); };
        TSSMCData d;
        if (!ParseControlFile(gControl, d, [](const QString&) {})) {
            state.SkipWithError("control file refused");
            break;
        }
        TSSMC c(std::move(l));
        // The state of a finished download is set by hand, so the comparison can be called
        // directly. The data is moved, which is why d is declared and parsed inside the loop.
        c.Data = std::move(d);
        c.fContainData = true;
        c.DownloadFinish = NowLocal();
        c.ServerDT = NowGmt();
        c.SpikeDownloadStart();
    }
    state.counters["spikes"] = double(gCorrected.size());
    state.counters["requested"] = double(requested);
}
BENCHMARK(BM_ControlFileCheck)->Name("control_file_check_56_symbols_3_years")->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_hist_XXXXXX"));
    gWork = dir.path();
    SetWorkDir(dir.path());
    OpenSettings();
    Config.LogSave = false;
    SetProgramLogReady(true);
    AddBenchSymbols(kSymbols, 5);
    // The day archive, made with the real 7z program.
    QDir().mkpath(gWork + QStringLiteral("/src"));
    QDir().mkpath(gWork + QStringLiteral("/import"));
    {
        // The inner scope closes the file, and so writes out its buffer, before 7z reads it.
        QFile f(gWork + QStringLiteral("/src/050324.txt"));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(DayText(int(DaysFromCivil(2024, 3, 5))));
    }
    gArchive = gWork + QStringLiteral("/050324.7z");
    QProcess p;
    p.setWorkingDirectory(gWork + QStringLiteral("/src"));
    p.start(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-t7z"), gArchive, QStringLiteral("050324.txt")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        fprintf(stderr, "7z failed\n");
        return 1;
    }
    TService::PrepareCreate(1, QStringLiteral("TfrmQBase"));
    auto svc = std::make_unique<TSrQBase>();
    svc->Create();
    svc->Start();
    if (!svc->Running()) return 1;
    gService = svc.get();
    // Three years of a control file of 56 symbols with three corrected parts
    // on every working day, all but every tenth already corrected locally.
    const int maxDate = int(DaysFromCivil(2024, 3, 1));
    const int firstDay = maxDate - 3 * 365;
    std::vector<RBlock> spikes;
    for (int d = firstDay; d <= maxDate; ++d) {
        // Days numbered 5 and 6 are the weekend. From 2 March 2021 to 1 March 2024 that leaves 784
        // days, and three parts a day make 2352 blocks.
        if (WeekDay0(d) >= 5) continue;
        for (int part : {1, 2, 4}) {
            const double dt = d + (part == 1 ? 0.2 : part == 2 ? 0.5 : 0.9);
            // The day is kept in 16 bits as an offset, so d must not lie before kBlockDayBase or
            // more than 65,535 days after it.
            const RBlock b{uint16_t(d - kBlockDayBase), uint8_t(part), dt};
            spikes.push_back(b);
            // The size already includes the block just added, so the 10th, 20th and so on are left
            // out: 235 of 2352 are missing locally and 2117 are present.
            if (spikes.size() % 10 != 0) gCorrected.push_back(b);
        }
    }
    // The remainder by 1441 gives counts from 0 to 1440, so both an empty and a full day of
    // minutes can occur.
    gControl = BuildControlFile(kSymbols, maxDate, [](int i, int j) { return uint16_t((i * 31 + j) % 1441); }, spikes);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    svc.reset();
    return 0;
}
