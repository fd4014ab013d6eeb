// The TradeStation service against the stand-in data-provider library
// (tests/outputs/fake_tssdk), which only counts what it receives:
// - live ticks delivered to the library per second (nine field records per
//   tick, one subscriber): the main thread prepares the records, the sender
//   thread makes the calls; a batch is timed until the library has it all;
// - a year of minute history (weekdays of 2025) answered through the
//   History Database: a request at the minute resolution (one-minute bars,
//   the multiple is the library's) and one at the day resolution;
// - the same year asked for as hourly bars (minute resolution, multiple 60):
//   still answered with one-minute bars, and, for comparison only, the
//   History Database handing out the year as hourly bars.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "core/sr_Object.h"
#include "core/sr_ObjectTools.h"
#include "fake_tssdk/fake_tssdk.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseHistory.h"
#include "history/ws_DateTimeUtils.h"
#include "outputs/sr_TS.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

namespace {

QTemporaryDir* g_dir = nullptr;
TsrTS* g_ts = nullptr;
TSrQBase* g_hd = nullptr;
void* g_fake = nullptr;
TFake_Fire g_fire = nullptr;
TFake_Pending g_pending = nullptr;
TFake_Records g_records = nullptr;

template <class T>
T* make(const QString& name) {
    TService::PrepareCreate(GetID(QStringLiteral("ServiceID")), QString());
    auto* s = new T;
    s->Create();
    s->Caption = name;
    ServiceList.Append(s);
    return s;
}

void deliver() {
    while (g_pending() > 0) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

void setUp() {
    if (g_ts) return;
    g_dir = new QTemporaryDir;
    SetWorkDir(g_dir->path());
    TKVIniFile::SetDurableWrites(false);
    OpenSettings();
    InitConfig();
    SetProgramLogReady(true);
    InitSynonym();
    InitSymbol();
    const QString lib = WorkPath(TsrTS::LibraryName(2));
    QFile::copy(QStringLiteral(FAKE_TSSDK_PATH), lib);
    QFile::setPermissions(lib, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    g_fake = dlopen(QFile::encodeName(lib).constData(), RTLD_NOW);
    if (!g_fake) std::abort();
    reinterpret_cast<TFake_CountOnly>(dlsym(g_fake, "Fake_CountOnly"))(1);
    g_fire = reinterpret_cast<TFake_Fire>(dlsym(g_fake, "Fake_Fire"));
    g_pending = reinterpret_cast<TFake_Pending>(dlsym(g_fake, "Fake_Pending"));
    g_records = reinterpret_cast<TFake_Records>(dlsym(g_fake, "Fake_Records"));
    TsrTS::UseWineRegistry = false;
    TsrTS::RuntimeCheck = [](TsrTS*) { return true; };
    g_hd = make<TSrQBase>(QStringLiteral("History Database"));
    g_hd->Start();
    // A year of weekday minutes of EUR.
    TSymbolBasic* eur = SymbolList.FindUpper(QStringLiteral("EUR"));
    const double first = EncodeDate(2025, 1, 1);
    for (int day = 0; day < 365; ++day) {
        const double d = first + day;
        const int dow = DayOfWeek(d);
        if (dow == 1 || dow == 7) continue;  // Sunday, Saturday
        for (int m = 1; m <= 1440; ++m) {
            const float p = 1.1f + float((day * 1440 + m) % 997) * 0.00001f;
            g_hd->QBase->Put(eur->ID, d + m / 1440.0, p, p + 0.0002f, p - 0.0002f, p + 0.0001f);
        }
    }
    g_hd->QBase->SaveData(false);
    MainIni().WriteBool(QStringLiteral("Service_") + QString::number(GetID(QStringLiteral("ServiceID")) + 1), QStringLiteral("Port"), true);
    g_ts = make<TsrTS>(QStringLiteral("TradeStation"));
    g_ts->Start();
    if (!g_ts->Started()) std::abort();
    g_fire(kOptRealTime, 1, "EUR", nullptr);
    deliver();
    if (!g_ts->Live) std::abort();
}

void BM_TSLiveTicks(benchmark::State& state) {
    setUp();
    TQuote q;
    q.Symbol = SymbolList.FindUpper(QStringLiteral("EUR"));
    q.SymbolID = q.Symbol->ID;
    q.DT = NowGmt();
    q.Value1 = 1.1f;
    q.Value2 = 1.1002f;
    // A batch of ticks per iteration, timed until the library has them all.
    constexpr int kBatch = 10000;
    const long long before = g_records();
    const int64_t droppedBefore = g_ts->Sender.Dropped();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            g_ts->QuoteProcess(q);
            q.Value1 += 0.00001f;
        }
        g_ts->FlushSender();
    }
    const long long delivered = (g_records() - before) / 9;
    state.SetItemsProcessed(delivered);
    state.counters["dropped"] = double(g_ts->Sender.Dropped() - droppedBefore);
}
BENCHMARK(BM_TSLiveTicks)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void historyRequest(benchmark::State& state, uint16_t resolution, uint32_t quantity = 1) {
    setUp();
    SHistoryRequest r{resolution, quantity, EncodeDate(2025, 1, 1), EncodeDate(2026, 1, 1)};
    uint32_t id = 100;
    long long bars = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_fire(kOptHistory, ++id, "EUR", &r);
        deliver();
        const long long before = g_records();
        state.ResumeTiming();
        g_ts->HistoryPass();
        g_ts->FlushSender();
        state.PauseTiming();
        bars = g_records() - before;
        state.ResumeTiming();
    }
    state.counters["bars"] = double(bars);
}
void BM_TSHistoryYearOfMinutes(benchmark::State& state) { historyRequest(state, kResMinute); }
void BM_TSHistoryYearOfDays(benchmark::State& state) { historyRequest(state, kResDay); }
BENCHMARK(BM_TSHistoryYearOfMinutes)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TSHistoryYearOfDays)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// A year asked for as hourly bars: the interface has no hourly resolution,
// so the platform asks for minutes with the multiple 60. The service answers
// minute requests with one-minute bars whatever the multiple (the library
// builds the hourly bars), so this is the year of minutes again.
void BM_TSHistoryYearAsHourly(benchmark::State& state) { historyRequest(state, kResMinute, 60); }
BENCHMARK(BM_TSHistoryYearAsHourly)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// For comparison only: what the History Database itself takes to hand out the
// same year as hourly bars (not a path the service uses).
void BM_TSDatabaseYearOfHourlyBars(benchmark::State& state) {
    setUp();
    TSymbolBasic* eur = SymbolList.FindUpper(QStringLiteral("EUR"));
    long long bars = 0;
    for (auto _ : state) {
        THistList* list = nullptr;
        double last = 0;
        if (!g_hd->GetHistory(list, 60, eur->ID, last, EncodeDate(2025, 1, 1), EncodeDate(2026, 1, 1), false) || !list) std::abort();
        bars = (long long)list->size();
        FreeHistory(list);
    }
    state.counters["bars"] = double(bars);
}
BENCHMARK(BM_TSDatabaseYearOfHourlyBars)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ts) {
        ServiceList.Clear();
        g_ts = nullptr;
    }
    return 0;
}
