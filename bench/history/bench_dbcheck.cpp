// The database check.
//
//   check_25y           the check of a sound database of 56 symbols x 25
//                       years of working days (about 364,000 days) before
//                       opening, warm: reads the whole index, 100 sample
//                       day headers and the small files
//   full_rebuild/<MB>   a full rebuild of a base file of that size (every
//                       block copied into new files, then swapped in)
//   plain_copy/<MB>     the same bytes copied by read/write and flushed: the
//                       disk's sequential speed the rebuild is compared with
//
// The 25-year base file is sparse; only the day headers the check samples
// are written (the sampler takes one record of every hundredth part, drawn
// by a generator seeded with the record count).

#include "core/mn_Config.h"
#include "core/mn_Prompter.h"
#include "history/sr_QBaseCheck.h"
#include "history/sr_QBaseFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// Points to the folder object in main, which sets it before the benchmarks run and clears it
// before that object goes.
QTemporaryDir* gDir = nullptr;

// Writes at a given position without moving the file offset. A short write ends the program, since
// a half-written database would make the timings meaningless.
void WriteAt(int fd, const void* p, size_t n, off_t at) {
    if (::pwrite(fd, p, n, at) != ssize_t(n)) std::abort();
}

// Gives the day of record k. The symbols take turns, so BaseID runs from 1 to symbols and the day
// moves on once per full turn.
RdbDay DayOf(int64_t k, int symbols) {
    RdbDay d;
    // Integer arithmetic spreads five working days over seven calendar days: turns 0 to 5 give
    // offsets 0, 1, 2, 4, 5 and 7. With 56 symbols, record 285 is in turn 5, so it gets day 36533
    // and BaseID 6.
    d.Day = 36526 + int(k / symbols) * 7 / 5;
    d.BaseID = 1 + int(k % symbols);
    // The four prices are the same for every day and agree with each other: the low is the least
    // and the high the greatest.
    d.O = 1.1f;
    d.H = 1.2f;
    d.L = 1.0f;
    d.C = 1.15f;
    return d;
}

// Writes the symbol list and the header that records the sizes of the base and index files. The
// sizes passed in must be those of the files really made, and the symbol numbers 1 to symbols
// match the BaseID values from DayOf.
void WriteSmallFiles(const QString& dir, int symbols, int64_t qSize, int64_t iSize) {
    QByteArray s1 = "[Main]\r\n";
    for (int s = 1; s <= symbols; ++s) s1 += QByteArray::number(s) + "=SYM" + QByteArray::number(s) + "\r\n";
    s1 += "[Start]\r\nCheck=1\r\n";
    QFile f(dir + QStringLiteral("/Database.s1"));
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write(s1);
    f.close();
    TCorrectedHeader h;
    h.BaseFileSize = qSize;
    h.IndexFileSize = iSize;
    uint8_t c[32];
    EncodeCorrectedHeader(h, c);
    QFile cf(dir + QStringLiteral("/Database.c1"));
    if (!cf.open(QIODevice::WriteOnly)) std::abort();
    cf.write(reinterpret_cast<const char*>(c), 32);
}

QString Make25Years() {
    const QString dir = gDir->path() + QStringLiteral("/y25");
    QDir().mkpath(dir);
    constexpr int kSymbols = 56;
    // 56 symbols times 25 years times 260 working days make 364,000 records.
    const int64_t n = int64_t(kSymbols) * 25 * 260;
    std::vector<uint8_t> index(size_t(n * kIndexRecordSize));
    // Record k points to block k, so the index is in file order without gaps; it is built in
    // memory and written in one go below.
    for (int64_t k = 0; k < n; ++k) EncodeIndexRecord(k * kBlockSize, DayOf(k, kSymbols), index.data() + k * kIndexRecordSize);
    const QString base = dir + QStringLiteral("/Database.q1");
    const int q = ::open(QFile::encodeName(base).constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // Sets the full length without writing the blocks. The parts never written read as zeros, so
    // only the sampled headers below need real content.
    if (q < 0 || ::ftruncate(q, off_t(n * kBlockSize)) != 0) std::abort();
    // For 364,000 records the step is 3640, which gives 100 parts. The inner minimum and the outer
    // maximum keep the step at 1 or more for small counts.
    const int64_t step = std::max<int64_t>(1, n / std::min<int64_t>(n, 100));
    // The seed and the single draw per part must stay in step with the sampler of the check, or it
    // would read headers that were never written.
    std::minstd_rand rnd{uint32_t(n)};
    for (int64_t g = 0; g * step < n; ++g) {
        // Part 2, for example, covers records 7280 to 10919, and the draw picks one of them.
        const int64_t k = g * step + int64_t(rnd() % uint64_t(step));
        if (k >= n) break;
        uint8_t head[kDayHeaderSize];
        EncodeDayHeader(DayOf(k, kSymbols), head);
        WriteAt(q, head, sizeof head, off_t(k * kBlockSize));
    }
    ::close(q);
    QFile i(dir + QStringLiteral("/Database.i1"));
    if (!i.open(QIODevice::WriteOnly)) std::abort();
    i.write(reinterpret_cast<const char*>(index.data()), qint64(index.size()));
    i.close();
    WriteSmallFiles(dir, kSymbols, n * kBlockSize, n * kIndexRecordSize);
    return base;
}

void BM_Check25Years(benchmark::State& state) {
    // The benchmark function may be called several times while the library settles the iteration
    // count; the static keeps the database from being built again each time.
    static const QString base = Make25Years();
    // Proves that the database passes before anything is timed, and warms the file cache.
    if (QBaseCheck(base) != qcrOk) state.SkipWithError("check did not pass");
    for (auto _ : state) {
        TQBaseRecoverer r(base);
        const int code = r.Run();
        // A good result code is not enough, since a successful repair could end with it too. The
        // report lines are searched for the words that name a repair method.
        if (code != qcrOk || r.Lines().join('\n').contains(QStringLiteral("по методу"))) state.SkipWithError("repair ran");
        benchmark::DoNotOptimize(code);
    }
}

// A base file of whole real blocks and an index whose record 1 is
// misaligned, so that the check chooses the full rebuild.
QString MakeRebuildBase(int64_t mb) {
    const QString dir = gDir->path() + QStringLiteral("/r") + QString::number(mb);
    // A rebuild replaces the files, so each call starts from an empty folder instead of the
    // remains of the last run.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    // Only whole blocks are counted; a remainder is dropped.
    const int64_t n = mb * 1024 * 1024 / kBlockSize;
    const QString base = dir + QStringLiteral("/Database.q1");
    const int q = ::open(QFile::encodeName(base).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<uint8_t> block(static_cast<size_t>(kBlockSize), 0);
    std::vector<uint8_t> index(size_t(n * kIndexRecordSize));
    for (int64_t k = 0; k < n; ++k) {
        const RdbDay d = DayOf(k, 50);
        EncodeDayHeader(d, block.data());
        // Fills everything after the header with four-byte floats, so that space must be a
        // multiple of four. The values go from 1.00 to 1.96 by record: record 100 gets 1.03.
        for (size_t b = kDayHeaderSize; b < block.size(); b += 4) PutF32(block.data() + b, 1.0f + float(k % 97) / 100.0f);
        WriteAt(q, block.data(), block.size(), off_t(k * kBlockSize));
        // Only the index entry of record 1 is shifted, by 8 bytes; its block still lies at the
        // proper place in the base file.
        EncodeIndexRecord(k == 1 ? k * kBlockSize + 8 : k * kBlockSize, d, index.data() + k * kIndexRecordSize);
    }
    ::fsync(q);
    ::close(q);
    QFile i(dir + QStringLiteral("/Database.i1"));
    if (!i.open(QIODevice::WriteOnly)) std::abort();
    i.write(reinterpret_cast<const char*>(index.data()), qint64(index.size()));
    i.close();
    // The recorded sizes are the true ones, which leaves the shifted entry as the one planted
    // defect.
    WriteSmallFiles(dir, 50, n * kBlockSize, n * kIndexRecordSize);
    return base;
}

void BM_FullRebuild(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Made anew for every iteration, outside the measured time, because the rebuild mends the
        // very defect it needs.
        const QString base = MakeRebuildBase(state.range(0));
        state.ResumeTiming();
        TQBaseRecoverer r(base);
        // The report must name method 4; success by a lighter repair would not be the work to be
        // measured.
        if (r.Run() != qcrOk || !r.Lines().join('\n').contains(QStringLiteral("по методу 4"))) state.SkipWithError("no full rebuild");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1024 * 1024);
}

void BM_PlainCopy(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Uses the same generator as the rebuild, so both benchmarks handle the same bytes for a
        // given size.
        const QString base = MakeRebuildBase(state.range(0));
        const QString copy = base + QStringLiteral(".copy");
        state.ResumeTiming();
        const int in = ::open(QFile::encodeName(base).constData(), O_RDONLY);
        const int out = ::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Copies in pieces of 64 blocks, which keeps the number of system calls small.
        std::vector<uint8_t> buf(size_t(64 * kBlockSize));
        for (;;) {
            const ssize_t got = ::read(in, buf.data(), buf.size());
            if (got <= 0) break;
            if (::write(out, buf.data(), size_t(got)) != got) std::abort();
        }
        ::fdatasync(out);
        ::close(in);
        ::close(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1024 * 1024);
}

}  // namespace

BENCHMARK(BM_Check25Years)->Name("check_25y")->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is used because waiting for the disk does not count as CPU time. The two sizes are in
// megabytes, with one iteration each.
BENCHMARK(BM_FullRebuild)->Name("full_rebuild")->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlainCopy)->Name("plain_copy")->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Config.LogSave = false;
    // The folder is made under the current directory and not in the system's temporary folder,
    // which may be held in memory; the figures are therefore those of the disk the program is run
    // from.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_dbcheck-XXXXXX"));
    gDir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gDir = nullptr;
    return 0;
}
