// Settings file and symbol file: loading, saving the day data, and reads and
// batch writes side by side with QSettings (IniFormat).

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kSymbols = 1000;
// Keys are numbered 0 to 9999 and key i goes to section i / 100, so the sections run from 0 to 99.
constexpr int kKeys = 10000;

// A working directory with 1,000 symbols, each with two aliases and day data.
struct SymbolDir {
    // As a member, the folder is removed only after the destructor body has run, so the settings
    // are closed before their files disappear.
    QTemporaryDir dir;
    SymbolDir() {
        // The work directory is set first, because the settings are opened from it.
        SetWorkDir(dir.path());
        OpenSettings();
        TKVIniFile& sym = SymIni();
        // The batch groups the thousands of writes below until Commit, instead of letting each one
        // stand alone.
        TKVIniFile::Batch batch(sym);
        // Holds the highest symbol number written below; the records run from 1 to this value
        // without gaps.
        sym.WriteInteger("Main", "SymbolID", kSymbols);
        sym.WriteInteger("Main", "SynonymID", 2);
        sym.WriteString("Synonym", "1", "ZODEZURA^^0");
        sym.WriteString("Synonym", "2", "SIGNAL^^0");
        for (int i = 1; i <= kSymbols; ++i) {
            // Numbers start at 1 and the built-in table at 0, hence i - 1. Numbers past the
            // built-in table get made-up names such as SYM900.
            const QString name = i <= kBuiltInCount ? QString::fromUtf8(BuiltInSymbols[i - 1].Code) : QString("SYM%1").arg(i);
            // The first arg call fills both places of %1, the second both places of %2. A symbol
            // 900 named SYM900 ends in 1^SYM900.Z^2^SYM900 A0-FX: one alias for each of the
            // synonym tables 1 and 2 written above.
            sym.WriteString("Symbol", QString::number(i),
                            name + QString("^0^0^1^comment %1^4^0^0^0^^1^%2.Z^2^%2 A0-FX").arg(i).arg(name));
            // Adding i gives every symbol its own prices and keeps them in order: symbol 1 has low
            // 2.1, open 2.2, bid 2.2345, ask 2.2347 and high 2.3.
            sym.WriteFloat("DayData", name + "_Bid", 1.2345 + i);
            sym.WriteFloat("DayData", name + "_Ask", 1.2347 + i);
            sym.WriteFloat("DayData", name + "_Open", 1.2 + i);
            sym.WriteFloat("DayData", name + "_High", 1.3 + i);
            sym.WriteFloat("DayData", name + "_Low", 1.1 + i);
            // The time is a day number with a fraction, so i / 1440 moves each symbol on by one
            // minute: symbol 720 gets 46001.0, half a day after 46000.5.
            sym.WriteDateTime("DayData", name + "_DTime", 46000.5 + i / 1440.0);
        }
        batch.Commit();
        MainIni().WriteBool("Main", "CADJPYRoundCorrected", true);
    }
    ~SymbolDir() {
        // The symbol tables and settings are global to the process, so they are emptied here for
        // the next benchmark that makes its own directory.
        ResetSymbolTables();
        CloseSettings();
    }
};

// Writing the files happens once, outside the timed loop. Each round then times the whole load:
// emptying the tables, parsing, building aliases and symbols, and reading the day data.
void BM_LoadSymbolFile1000(benchmark::State& state) {
    SymbolDir wd;
    for (auto _ : state) {
        ResetSymbolTables();
        OpenSettings();  // parse the files anew, as at start-up
        InitSynonym();
        InitSymbol();
        LoadDayData();
        benchmark::DoNotOptimize(SymbolList.Count());
    }
    // Checked after the last round: a count other than 1000 means that the load lost or repeated
    // symbols, and the time would say nothing.
    if (SymbolList.Count() != kSymbols) state.SkipWithError("symbols missing");
}
BENCHMARK(BM_LoadSymbolFile1000)->Unit(benchmark::kMillisecond);

void BM_SaveDayData1000(benchmark::State& state) {
    SymbolDir wd;
    InitSynonym();
    InitSymbol();
    LoadDayData();
    // The switch is static and so holds for the whole process. It is set only after the fixture is
    // written, and put back to true below for the benchmarks that follow.
    TKVIniFile::SetDurableWrites(state.range(0) != 0);
    float bump = 0;
    for (auto _ : state) {
        // The step itself grows: three rounds raise a bid by 0.0001, 0.0002 and 0.0003, 0.0006 in
        // all. This update of the bids is part of the measured time.
        bump += 0.0001f;
        for (TSymbol* s : SymbolList) s->DayBid += bump;  // every value changes
        SaveDayData();
    }
    TKVIniFile::SetDurableWrites(true);
    state.SetLabel(state.range(0) ? "with fdatasync" : "no fdatasync");
}
BENCHMARK(BM_SaveDayData1000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Writers and readers both take their key names from here, so they agree on the text.
QString keyName(int i) { return QString("Key%1").arg(i); }

// A 10,000-key file: 100 sections of 100 keys.
QString makeBigIni(const QTemporaryDir& dir) {
    const QString path = dir.path() + "/big.ini";
    TKVIniFile ini(path);
    TKVIniFile::Batch batch(ini);
    // Key 250, for example, becomes Key250 in Section2 with the text "value 250".
    for (int i = 0; i < kKeys; ++i) ini.WriteString(QString("Section%1").arg(i / 100), keyName(i), QString("value %1").arg(i));
    batch.Commit();
    return path;
}

void BM_IniRead_TKVIniFile(benchmark::State& state) {
    QTemporaryDir dir;
    TKVIniFile ini(makeBigIni(dir));
    std::vector<std::pair<QString, QString>> keys;
    // The names are built before the loop so that only the lookup is timed. They are in lower case
    // while the file has Section2 and Key250, so the reads include matching without regard to
    // case.
    for (int i = 0; i < kKeys; ++i) keys.emplace_back(QString("section%1").arg(i / 100), keyName(i).toLower());
    size_t i = 0;
    for (auto _ : state) {
        const auto& k = keys[i++ % keys.size()];
        benchmark::DoNotOptimize(ini.ReadString(k.first, k.second, QString()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IniRead_TKVIniFile);

void BM_IniRead_QSettings(benchmark::State& state) {
    QTemporaryDir dir;
    QSettings ini(makeBigIni(dir), QSettings::IniFormat);
    std::vector<QString> keys;
    // QSettings takes section and key as one path, such as Section2/Key250, here in the same case
    // as in the file.
    for (int i = 0; i < kKeys; ++i) keys.push_back(QString("Section%1/").arg(i / 100) + keyName(i));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ini.value(keys[i++ % keys.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IniRead_QSettings);

// 10,000 keys written in one batch, ending with the file on disk.
void BM_IniBatchWrite_TKVIniFile(benchmark::State& state) {
    QTemporaryDir dir;
    TKVIniFile ini(makeBigIni(dir));
    int round = 0;
    for (auto _ : state) {
        // Raising the round first makes every value differ from the one before: key 250 is written
        // as 251, then 252, so no write repeats what the file already holds.
        ++round;
        TKVIniFile::Batch batch(ini);
        for (int i = 0; i < kKeys; ++i) ini.WriteInteger(QString("Section%1").arg(i / 100), keyName(i), i + round);
        batch.Commit();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_IniBatchWrite_TKVIniFile)->Unit(benchmark::kMillisecond);

void BM_IniBatchWrite_QSettings(benchmark::State& state) {
    QTemporaryDir dir;
    QSettings ini(makeBigIni(dir), QSettings::IniFormat);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < kKeys; ++i) ini.setValue(QString("Section%1/").arg(i / 100) + keyName(i), i + round);
        // QSettings keeps changes in memory until it is synced, so without this call the loop
        // would not time the writing of the file, as the batch commit above does.
        ini.sync();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_IniBatchWrite_QSettings)->Unit(benchmark::kMillisecond);

}  // namespace

// The settings are not opened here: each SymbolDir opens and closes its own, and the other
// benchmarks work on files of their own.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetProgramLogReady(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
