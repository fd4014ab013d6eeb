// The history engine against SQLite, side by side in one run.
//
//   store_in_memory      minute bars into days already in memory
//   bulk_store/engine    a year of minute bars of one symbol into a new
//   bulk_store/sqlite    database, saved (SQLite: WITHOUT ROWID table keyed by
//                        symbol and time, one transaction, WAL)
//   save_pass_200        a save pass of 200 changed days
//   open_25y             opening a database of 56 symbols x 25 years of
//                        working days (about 364,000 days), warm
//   hourly_year          GetHistory of a year of minute bars as hourly bars
//   year_read/engine     reading a year of minute bars of one symbol
//   year_read/sqlite
//   day/week/month_25y   GetHistory of daily, weekly and monthly bars over
//                        25 years
//
// The 25-year base file is sparse: only the blocks of the year that is read
// hold bars; opening and daily answers read the index and the day headers.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "history/sr_QBaseFiles.h"
#include "history/sr_QBaseHistory.h"
#include "history/sr_QBaseObject.h"
#include "bench_symbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace {

// Times the engine and SQLite on the same generated bars, so that the bulk and year-read figures
// of both sides compare equal work. main puts the temporary directory behind gDir, fills the
// symbol table and builds the 25-year base before the benchmarks run, since they take their paths
// from gDir and g25. Write benchmarks start from an emptied folder. Read benchmarks of the engine
// share one opening of g25 through Shared, which is never closed, so open_25y has to run before
// the first of them; the order of registration sees to that.
constexpr int kSymbols = 56;
// Points to a local of main, set before Build25Years; FreshBase dereferences it without a check.
QTemporaryDir* gDir = nullptr;

struct Bar {
    float O, H, L, C;
};

// The same s and i give the same bar again, which lets separate stores hold equal data. Example: s
// = 1 and i = 31 give (7919 + 961) % 1000 = 880, so O = 1.880, H = 1.890, L = 1.870 and C = 1.885.
// The open stays from 1.000 to 1.999, and L < O < C < H holds.
Bar BarOf(int s, int64_t i) {
    const float p = 1.0f + float((s * 7919 + i * 31) % 1000) / 1000.0f;
    return Bar{p, p + 0.01f, p - 0.01f, p + 0.005f};
}

// Goes by the day of the week alone, so public holidays count as working days.
bool Weekday(int64_t day) {
    const int wd = WeekDay0(double(day));
    return wd < 5;
}

// The working days of the last year up to yesterday.
std::vector<int64_t> YearDays() {
    std::vector<int64_t> days;
    const int64_t today = int64_t(DayNumber(NowGmt1()));
    // 365 calendar days are 52 weeks and a day, so the list has 260 or 261 days, in ascending
    // order. At 1440 bars a day that is at most 375,840 bars.
    for (int64_t d = today - 365; d < today; ++d)
        if (Weekday(d)) days.push_back(d);
    return days;
}

// Returns a path only; the base file is not created here. The whole folder goes, so that index and
// other sibling files in it cannot be taken up by the next opening. A base opened there must be
// closed before the call.
QString FreshBase(const QString& name) {
    const QString folder = gDir->filePath(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder + QStringLiteral("/Database.q1");
}

// ---- The 25-year database ----
QString g25;

// Writes the files directly, one block and one index record per day, and only then opens them with
// TQBase to add the minute bars. The block count, the index and the recorded sizes have to agree
// when that opening happens.
void Build25Years() {
    g25 = FreshBase(QStringLiteral("y25"));
    const int64_t today = int64_t(DayNumber(NowGmt1()));
    // 9,125 calendar days, without leap days: about 6,500 working days for each symbol.
    const int64_t first = today - 25 * 365;
    std::vector<uint8_t> index;
    int64_t blocks = 0;
    {
        // The enclosing braces close this file, and so write out its buffer, before TQBase opens
        // the base below.
        QFile s1(QBaseSiblingFile(g25, QStringLiteral(".s1")));
        s1.open(QIODevice::WriteOnly);
        QByteArray text = "[Start]\r\nStart=0\r\nCheck=1\r\n[Main]\r\n";
        // arg replaces both %1 marks, so 7 gives "7=SYM7". Ids and names match those of
        // AddBenchSymbols.
        for (int s = 1; s <= kSymbols; ++s) text += QStringLiteral("%1=SYM%1\r\n").arg(s).toUtf8();
        s1.write(text);
    }
    for (int s = 1; s <= kSymbols; ++s) {
        for (int64_t d = first; d < today; ++d) {
            if (!Weekday(d)) continue;
            RdbDay h;
            h.Day = int32_t(d);
            h.BaseID = s;
            const Bar b = BarOf(s, d);
            h.O = b.O;
            h.H = b.H;
            h.L = b.L;
            h.C = b.C;
            uint8_t rec[32];
            // Record k points to the block at k * kBlockSize. Blocks are numbered by symbol first
            // and by day within the symbol, and the counter moves only for working days, so
            // records and blocks stay in step.
            EncodeIndexRecord(blocks * kBlockSize, h, rec);
            index.insert(index.end(), rec, rec + 32);
            ++blocks;
        }
    }
    const QByteArray q = QFile::encodeName(g25);
    const int fd = ::open(q.constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // Gives the file its full length without writing data. Blocks that are never filled stay
    // holes, which read as zeros and take up no disk space.
    if (::ftruncate(fd, off_t(blocks * kBlockSize)) != 0) std::perror("ftruncate");
    // The headers of every block, so the files agree with each other.
    for (int64_t k = 0; k < blocks; ++k) PwriteAll(fd, index.data() + k * 32 + 8, 24, k * kBlockSize, "bench");
    ::close(fd);
    QFile i(QBaseSiblingFile(g25, QStringLiteral(".i1")));
    i.open(QIODevice::WriteOnly);
    i.write(reinterpret_cast<const char*>(index.data()), qint64(index.size()));
    // Closed by hand because the object lives until the function returns, while the buffered
    // records must be in the file when TQBase opens it.
    i.close();
    TCorrectedHeader ch;
    // Both sizes must be those of the files just written: blocks * kBlockSize for the base and 32
    // bytes per day for the index.
    ch.BaseFileSize = blocks * kBlockSize;
    ch.IndexFileSize = int64_t(index.size());
    const auto c = CorrectedFileBytes(ch, {});
    QFile cf(QBaseSiblingFile(g25, QStringLiteral(".c1")));
    cf.open(QIODevice::WriteOnly);
    cf.write(reinterpret_cast<const char*>(c.data()), qint64(c.size()));
    cf.close();
    // A year of minute bars for symbol 1.
    TQBase base(g25);
    for (int64_t d : YearDays())
        for (int m = 1; m <= 1440; ++m) {
            // The running minute number goes into BarOf, not the minute of the day, so prices
            // differ from day to day. The bulk stores of both sides use the same formula.
            const Bar b = BarOf(1, d * 1440 + m);
            base.Put(1, double(d) + m / 1440.0, b.O, b.H, b.L, b.C);
        }
    // The base is closed when the function returns, which frees the database for the benchmarks
    // that open it.
    base.SaveData(true);
    std::fprintf(stderr, "25-year database: %lld days, index %lld bytes\n", (long long)blocks, (long long)index.size());
}

// ---- Engine ----

void BM_StoreInMemory(benchmark::State& state) {
    const QString file = FreshBase(QStringLiteral("mem"));
    TQBase base(file);
    base.SetSyncWrites(false);
    const int64_t day0 = int64_t(DayNumber(NowGmt1())) - 30;
    constexpr int kDays = 10;
    // Creates the 560 days beforehand with one bar at noon each, so the timed loop measures
    // storing and not the creation of days.
    for (int s = 1; s <= kSymbols; ++s)
        for (int d = 0; d < kDays; ++d) base.Put(s, double(day0 + d) + 0.5, 1.0f, 1.1f, 0.9f, 1.0f);
    int64_t n = 0;
    for (auto _ : state) {
        for (int s = 1; s <= kSymbols; ++s)
            for (int d = 0; d < kDays; ++d)
                for (int m = 1; m <= 1440; m += 1) {
                    // n stays fixed during a pass and grows by 806,400 after it, which is 512
                    // modulo 1024. The bar of m = 1 is thus 1.0001 in the first pass and 1.0513 in
                    // the second, so a pass does not store the prices of the one before.
                    const float p = 1.0f + float((n + m) & 1023) * 1e-4f;
                    base.Put(s, double(day0 + d) + m / 1440.0, p, p + 0.001f, p - 0.001f, p);
                }
        n += int64_t(kSymbols) * kDays * 1440;
    }
    state.counters["bars_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}

// Storing and the save that makes it durable; opening and closing the
// database lie outside the timing, as SQLite's do.
void BM_BulkStoreEngine(benchmark::State& state) {
    const auto days = YearDays();
    int64_t n = 0, size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = FreshBase(QStringLiteral("bulk"));
        // Held by pointer so that the base can be closed at a chosen place, while the timer is
        // paused.
        auto base = std::make_unique<TQBase>(file);
        state.ResumeTiming();
        for (int64_t d : days)
            for (int m = 1; m <= 1440; ++m) {
                const Bar b = BarOf(1, d * 1440 + m);
                base->Put(1, double(d) + m / 1440.0, b.O, b.H, b.L, b.C);
            }
        base->SaveData(true);
        // Durable, as SQLite's commit is: the background flush is waited for.
        base->WaitFlushed();
        n += int64_t(days.size()) * 1440;
        state.PauseTiming();
        // Closing comes before the sizes are read, so they are those of a closed database, and
        // before the next iteration empties the folder.
        base.reset();
        size = QFileInfo(file).size() + QFileInfo(QBaseSiblingFile(file, QStringLiteral(".i1"))).size();
        // The timer must be running when the iteration ends, as the library stops it itself after
        // the last one.
        state.ResumeTiming();
    }
    state.counters["bars_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    state.counters["file_bytes"] = double(size);
}

void BM_SavePass200(benchmark::State& state) {
    const QString file = FreshBase(QStringLiteral("save"));
    TQBase base(file);
    base.SetSyncWrites(state.range(0) != 0);
    const int64_t day0 = int64_t(DayNumber(NowGmt1())) - 400;
    // Symbols rotate while the day advances: d = 0 is symbol 1, d = 55 is symbol 56 and d = 56 is
    // symbol 1 again. Each d is a day of its own, which makes 200 separate days.
    for (int d = 0; d < 200; ++d) base.Put(1 + d % kSymbols, double(day0 + d) + 0.5, 1.0f, 1.1f, 0.9f, 1.0f);
    // Saves the new days once, so that the timed passes deal with days already stored.
    base.SaveData(true);
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++k;
        // k moves the bar within the hour after noon: 12:01 in pass 1, 12:59 in pass 59 and 12:00
        // again in pass 60. Preparing these changes is not timed.
        for (int d = 0; d < 200; ++d) base.Put(1 + d % kSymbols, double(day0 + d) + 0.5 + (k % 60) / 1440.0, 1.0f, 1.1f, 0.9f, 1.0f);
        state.ResumeTiming();
        base.SaveData(false);
        // With sync the time includes the background flush to the disk;
        // the thread that saves is held only for the pass itself.
        base.WaitFlushed();
    }
}

void BM_Open25Years(benchmark::State& state) {
    int64_t days = 0;
    for (auto _ : state) {
        // Only this construction is timed; counting the days and closing the base happen while the
        // timer is paused.
        auto base = std::make_unique<TQBase>(g25);
        state.PauseTiming();
        if (!base->Started()) state.SkipWithError("not started");
        days = 0;
        for (TSymbol* s : SymbolList)
            for (int d = s->QBaseMin; d && d <= s->QBaseMax; ++d) days += s->DayList.Get(d) != nullptr;
        base.reset();
        state.ResumeTiming();
    }
    state.counters["days"] = double(days);
}

struct Opened {
    std::unique_ptr<TQBase> base;
    Opened() : base(std::make_unique<TQBase>(g25)) {}
};

// One engine on the 25-year database for every read benchmark: the
// database admits one opening at a time.
Opened* Shared() {
    // Created on the first call and never deleted, so the base stays open until the process ends.
    static Opened* opened = new Opened();
    return opened;
}

void BM_History(benchmark::State& state) {
    Opened* opened = Shared();
    const int interval = int(state.range(0));
    // Only symbol 1 has minute bars. The daily, weekly and monthly requests, with negative
    // intervals, read symbol 2, whose days consist of headers alone.
    const int symbol = interval > 0 ? 1 : 2;
    const double now = NowGmt1();
    // 366 days reach back past the first day of YearDays, so the whole year of minute bars lies in
    // the range.
    const double from = interval > 0 ? now - 366 : now - 25 * 365;
    size_t bars = 0;
    for (auto _ : state) {
        // A null list and a zero last give every iteration the same starting state.
        THistList* list = nullptr;
        double last = 0;
        GetHistory(*opened->base, list, interval, symbol, last, from, now, false);
        bars = list ? list->size() : 0;
        // Freeing the list is part of the measured time.
        FreeHistory(list);
    }
    state.counters["bars"] = double(bars);
}

void BM_YearReadEngine(benchmark::State& state) {
    Opened* opened = Shared();
    const double now = NowGmt1();
    int64_t n = 0;
    double sum = 0;
    for (auto _ : state) {
        QGet g;
        opened->base->GetRequest(1, now - 366, now, 1, g);
        int64_t k = 0;
        while (opened->base->Get(g, true)) {
            // The closes are summed here as in the SQLite read, so both sides fetch a value from
            // each bar; DoNotOptimize below keeps the compiler from dropping the sum.
            sum += g.c;
            ++k;
        }
        n = k;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["bars"] = double(n);
}

// ---- SQLite ----

void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
        sqlite3_free(err);
    }
}

sqlite3* OpenSqlite(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    Exec(db, "PRAGMA journal_mode=WAL");
    // WITHOUT ROWID keeps the rows in the tree of the primary key, ordered by symbol and time, so
    // a year is one range scan without sorting. IF NOT EXISTS allows an existing file to be opened
    // again.
    Exec(db, "CREATE TABLE IF NOT EXISTS bars(sym INTEGER, t INTEGER, o REAL, h REAL, l REAL, c REAL, PRIMARY KEY(sym, t)) WITHOUT ROWID");
    return db;
}

void StoreSqlite(sqlite3* db, const std::vector<int64_t>& days) {
    // Without the explicit transaction each INSERT would commit on its own.
    Exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO bars VALUES(?,?,?,?,?,?)", -1, &st, nullptr);
    for (int64_t d : days)
        for (int m = 1; m <= 1440; ++m) {
            const Bar b = BarOf(1, d * 1440 + m);
            sqlite3_bind_int(st, 1, 1);
            sqlite3_bind_int64(st, 2, d * 1440 + m);
            sqlite3_bind_double(st, 3, b.O);
            sqlite3_bind_double(st, 4, b.H);
            sqlite3_bind_double(st, 5, b.L);
            sqlite3_bind_double(st, 6, b.C);
            sqlite3_step(st);
            // A statement must be reset after a step before new values can be bound to it.
            sqlite3_reset(st);
        }
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
}

void BM_BulkStoreSqlite(benchmark::State& state) {
    const auto days = YearDays();
    int64_t n = 0, size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = gDir->filePath(QStringLiteral("sqlite_bulk"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/bars.db");
        sqlite3* db = OpenSqlite(path);
        state.ResumeTiming();
        StoreSqlite(db, days);
        n += int64_t(days.size()) * 1440;
        state.PauseTiming();
        // Moves the log's content into the database file and empties the log, so that file_bytes
        // shows the finished table. It is not timed.
        Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_close(db);
        size = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
        state.ResumeTiming();
    }
    state.counters["bars_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    state.counters["file_bytes"] = double(size);
}

void BM_YearReadSqlite(benchmark::State& state) {
    const QString path = gDir->filePath(QStringLiteral("sqlite_read.db"));
    static bool built = false;
    sqlite3* db = OpenSqlite(path);
    // The library may call this function several times to settle the number of iterations; the
    // table is filled in the first call only and stays on disk for the others.
    if (!built) {
        StoreSqlite(db, YearDays());
        built = true;
    }
    // Whole minutes, the same unit as the stored key d * 1440 + m.
    const int64_t now = int64_t(NowGmt1() * 1440);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT t, o, h, l, c FROM bars WHERE sym = ? AND t > ? AND t <= ? ORDER BY t", -1, &st, nullptr);
    int64_t n = 0;
    double sum = 0;
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, 1);
        sqlite3_bind_int64(st, 2, now - 366 * 1440);
        sqlite3_bind_int64(st, 3, now);
        int64_t k = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Result columns count from 0, so 4 is the close, whereas bound parameters count from
            // 1.
            sum += sqlite3_column_double(st, 4);
            ++k;
        }
        sqlite3_reset(st);
        n = k;
    }
    benchmark::DoNotOptimize(sum);
    // Comes before the close, since sqlite3_close refuses a connection with open statements.
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["bars"] = double(n);
}

}  // namespace

BENCHMARK(BM_StoreInMemory)->Name("store_in_memory")->Unit(benchmark::kMillisecond);
// Real time, because waiting for the background flush uses no CPU time on this thread and would
// otherwise be missing.
BENCHMARK(BM_BulkStoreEngine)->Name("bulk_store/engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkStoreSqlite)->Name("bulk_store/sqlite")->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument turns sync writes on (1) or off (0) in the same function.
BENCHMARK(BM_SavePass200)->Name("save_pass_200/sync")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePass200)->Name("save_pass_200/nosync")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open25Years)->Name("open_25y")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_History)->Name("hourly_year")->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearReadEngine)->Name("year_read/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearReadSqlite)->Name("year_read/sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_History)->Name("day_25y")->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_History)->Name("week_25y")->Arg(-2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_History)->Name("month_25y")->Arg(-3)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The benchmark's files live on the same disk as a working directory
    // would (not a RAM disk).
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_history_XXXXXX"));
    gDir = &dir;
    SetWorkDir(dir.path());
    OpenSettings();
    Config.LogSave = false;
    SetProgramLogReady(true);
    AddBenchSymbols(kSymbols);
    // Runs before the library reads its arguments, so the base is built even when a filter selects
    // other benchmarks.
    Build25Years();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
