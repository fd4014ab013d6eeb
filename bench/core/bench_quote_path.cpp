// The quote path: one source posts the 56 symbols by their company names to
// five clients (a bar builder, a last-value consumer, two relays and one that
// speaks its own alias table). Throughput through post, queue and process on
// one core, heap allocations per quote once warm, memory growth, and the
// delay from post to process at 1,000 quotes per second on the real clock.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "core/sr_Object.h"
#include "core/sr_ObjectTools.h"
#include "platform/pf_VirtualClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

// ---- Heap allocation counter: every malloc of the process (Qt's string data
// and operator new both end here).
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}
static std::atomic<uint64_t> g_allocs{0};
extern "C" void* malloc(size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {

int64_t rssKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return int64_t(resident) * (sysconf(_SC_PAGESIZE) / 1024);
}

int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Source : public TService {
public:
    void Create() override {
        TService::Create();
        qServer = true;
    }
};

class BarBuilder : public TService {
public:
    void QuoteProcess(TQuote& q) override { MakeBar(q); }
};

class BarStore : public TService {
public:
    int64_t Stored = 0;
    void PutBar(int32_t, double, float, float, float, float) override { ++Stored; }
};

class LastValue : public TService {
public:
    float Last[64] = {};
    void QuoteProcess(TQuote& q) override {
        if (q.SymbolID >= 0 && q.SymbolID < 64) Last[q.SymbolID] = q.Value1;
    }
};

class AliasConsumer : public TService {
public:
    int64_t NameChars = 0;
    void QuoteProcess(TQuote& q) override { NameChars += q.SymbolName.size(); }
};

// Records the delay from post to process.
class DelayProbe : public TService {
public:
    std::vector<int64_t>* Delays = nullptr;
    const std::vector<int64_t>* PostedAt = nullptr;
    void QuoteProcess(TQuote& q) override {
        const auto i = size_t(q.Value3);
        if (i < PostedAt->size()) Delays->push_back(steadyUs() - (*PostedAt)[i]);
    }
};

template <class T>
T* make(const QString& name) {
    const int id = GetID(QStringLiteral("ServiceID"));
    TService::PrepareCreate(id, QString());
    auto* s = new T;
    s->Create();
    s->Caption = name;
    ServiceList.Append(s);
    return s;
}

TSynonym* syn(int id) {
    TSynonym* s = nullptr;
    FindSynonym(s, id);
    return s;
}

struct Chain {
    Source* src = nullptr;
    std::vector<QString> names;  // the company's names of the 56 symbols
    BarStore* store = nullptr;

    void build() {
        src = make<Source>(QStringLiteral("Source"));
        src->NeedSyn = syn(1);
        src->StreamName = QStringLiteral("BENCH");
        store = make<BarStore>(QStringLiteral("History Database"));
        HistoryDatabaseService = store;
        store->Start();
        TService* clients[] = {make<BarBuilder>(QStringLiteral("Bars")), make<LastValue>(QStringLiteral("Last")),
                               make<TService>(QStringLiteral("Relay 1")), make<TService>(QStringLiteral("Relay 2")),
                               make<AliasConsumer>(QStringLiteral("Signal"))};
        clients[4]->NeedSyn = syn(2);
        for (TService* c : clients) {
            TService::LinkQuoteClient(src, c);
            c->Start();
        }
        src->Start();
        for (const TSymLink& l : syn(1)->SymList()) names.push_back(l.UpperName);
    }
    void post(size_t i, float bid) {
        TQuote q;
        src->QuoteCreate(q);
        q.SymbolName = names[i % names.size()];
        q.Value1 = bid;
        q.Value2 = bid + 0.0005f;
        src->QuotePost(q);
    }
    void teardown() {
        ServiceList.Clear();
        HistoryDatabaseService = nullptr;
    }
};

QTemporaryDir* g_dir = nullptr;

void openWorkDir() {
    if (g_dir) return;
    g_dir = new QTemporaryDir;
    SetWorkDir(g_dir->path());
    TKVIniFile::SetDurableWrites(false);
    OpenSettings();
    InitConfig();
    SetProgramLogReady(true);
    InitSynonym();
    InitSymbol();
}

// Post a batch, then let the clients' queue timers drain it (virtual time).
void BM_QuotePath(benchmark::State& state) {
    openWorkDir();
    pf::ScopedVirtualClock clock;
    Chain chain;
    chain.build();
    const size_t batch = size_t(state.range(0));
    size_t n = 0;
    float bid = 1.0f;
    auto round = [&] {
        for (size_t i = 0; i < batch; ++i, ++n) chain.post(n, bid += 0.0001f);
        clock->advance(10);
    };
    for (int i = 0; i < 200; ++i) round();  // warm: queues at their size, bars cached
    const int64_t rss0 = rssKb();
    const uint64_t allocs0 = g_allocs.load();
    const size_t n0 = n;
    for (auto _ : state) round();
    const uint64_t allocs = g_allocs.load() - allocs0;
    const double quotes = double(n - n0);
    state.SetItemsProcessed(int64_t(quotes));
    state.counters["allocs_per_quote"] = quotes > 0 ? double(allocs) / quotes : 0;
    state.counters["rss_growth_kB"] = double(rssKb() - rss0);
    state.counters["bars_stored"] = double(chain.store->Stored);
    chain.teardown();
}
BENCHMARK(BM_QuotePath)->Arg(56)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same with the service logs off: what the path costs without the
// every-500th-quote log lines.
void BM_QuotePathNoLog(benchmark::State& state) {
    openWorkDir();
    Config.LogSave = false;
    pf::ScopedVirtualClock clock;
    Chain chain;
    chain.build();
    size_t n = 0;
    float bid = 1.0f;
    auto round = [&] {
        for (size_t i = 0; i < 1000; ++i, ++n) chain.post(n, bid += 0.0001f);
        clock->advance(10);
    };
    for (int i = 0; i < 200; ++i) round();
    const uint64_t allocs0 = g_allocs.load();
    const size_t n0 = n;
    for (auto _ : state) round();
    const double quotes = double(n - n0);
    state.SetItemsProcessed(int64_t(quotes));
    state.counters["allocs_per_quote"] = quotes > 0 ? double(g_allocs.load() - allocs0) / quotes : 0;
    chain.teardown();
    Config.LogSave = true;
}
BENCHMARK(BM_QuotePathNoLog)->Unit(benchmark::kMicrosecond);

// A source that builds a new name text for every quote (as a parser of
// network messages does): every name is looked up in the alias table.
void BM_QuotePathFreshNames(benchmark::State& state) {
    openWorkDir();
    pf::ScopedVirtualClock clock;
    Chain chain;
    chain.build();
    size_t n = 0;
    float bid = 1.0f;
    auto round = [&] {
        for (size_t i = 0; i < 1000; ++i, ++n) {
            const QString& name = chain.names[n % chain.names.size()];
            TQuote q;
            chain.src->QuoteCreate(q);
            q.SymbolName = QString(name.constData(), name.size());
            q.Value1 = bid += 0.0001f;
            q.Value2 = bid + 0.0005f;
            chain.src->QuotePost(q);
        }
        clock->advance(10);
    };
    for (int i = 0; i < 200; ++i) round();
    const uint64_t allocs0 = g_allocs.load();
    const size_t n0 = n;
    for (auto _ : state) round();
    const double quotes = double(n - n0);
    state.SetItemsProcessed(int64_t(quotes));
    state.counters["allocs_per_quote"] = quotes > 0 ? double(g_allocs.load() - allocs0) / quotes : 0;
    chain.teardown();
}
BENCHMARK(BM_QuotePathFreshNames)->Unit(benchmark::kMicrosecond);

// 1,000 quotes per second on the real clock and the Qt event loop: the delay
// from QuotePost to the client's QuoteProcess.
void BM_PostToProcessDelay(benchmark::State& state) {
    openWorkDir();
    const int seconds = int(state.range(0));
    std::vector<int64_t> delays;
    for (auto _ : state) {
        Chain chain;
        chain.build();
        auto* probe = make<DelayProbe>(QStringLiteral("Probe"));
        std::vector<int64_t> postedAt;
        postedAt.reserve(size_t(seconds) * 1000 + 10);
        probe->Delays = &delays;
        probe->PostedAt = &postedAt;
        TService::LinkQuoteClient(chain.src, probe);
        probe->Start();
        delays.clear();
        delays.reserve(postedAt.capacity());
        pf::Timer ticker;
        size_t i = 0;
        const int64_t t0 = steadyUs();
        ticker.onTimeout = [&] {
            // Catch up to one quote per millisecond of real time.
            const int64_t due = (steadyUs() - t0) / 1000;
            while (int64_t(i) <= due && i < postedAt.capacity() - 10) {
                TQuote q;
                chain.src->QuoteCreate(q);
                q.SymbolName = chain.names[i % chain.names.size()];
                q.Value1 = 1.0f;
                q.Value2 = 1.0005f;
                q.Value3 = float(i);
                postedAt.push_back(steadyUs());
                chain.src->QuotePost(q);
                ++i;
            }
        };
        ticker.start(1);
        QTimer::singleShot(seconds * 1000 + 50, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        ticker.stop();
        chain.teardown();
    }
    std::sort(delays.begin(), delays.end());
    auto pct = [&](double p) { return delays.empty() ? 0.0 : double(delays[size_t(p * double(delays.size() - 1))]) / 1000.0; };
    state.counters["quotes"] = double(delays.size());
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = pct(1.0);
}
BENCHMARK(BM_PostToProcessDelay)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseSettings();
    delete g_dir;
    return 0;
}
