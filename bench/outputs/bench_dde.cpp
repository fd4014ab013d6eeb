// The DDE Server under load, with its items served by the local item server:
// - throughput: quotes processed per second on one core with 10 subscribers
//   on the local socket, each advised on 100 items (TBID and TASK of 50
//   symbols); the subscribers read in a thread of their own;
// - latency: from a quote entering the service to its line arriving at a
//   subscriber's socket, at 1,000 quotes per second on the real clock.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/sr_Object.h"
#include "core/sr_ObjectTools.h"
#include "outputs/sr_DDEServer.h"
#include "outputs/sr_ItemHub.h"
#include "platform/pf_ItemServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Feeds quotes straight into a DDE service in this process and watches the lines that reach ten
// local sockets. Setup starts the service, then connectAll, start and waitAdvised must follow in
// that order, so that the links exist before quotes are sent. The reader thread counts lines for
// the throughput test and, for the latency test, recovers each quote's number from its price. The
// main thread has to keep running Qt events, because the item server does its writing there.
constexpr int kSubscribers = 10;
constexpr int kSymbols = 50;  // x 2 topics = 100 advised items

// A monotonic clock, shared by sender and reader thread, so the difference of two stamps is a
// valid latency.
int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QTemporaryDir* g_dir = nullptr;

// Runs once per process, though every Setup calls it. The directory is never deleted here, so its
// path stays valid between benchmarks.
void openWorkDir() {
    if (g_dir) return;
    g_dir = new QTemporaryDir;
    qputenv("XDG_RUNTIME_DIR", g_dir->path().toUtf8());
    SetWorkDir(g_dir->path());
    TKVIniFile::SetDurableWrites(false);
    OpenSettings();
    InitConfig();
    SetProgramLogReady(true);
    InitSynonym();
    InitSymbol();
    // Four decimals keep the 0.0001 steps of the quotes in the text sent; with fewer, neighbouring
    // sequence numbers would arrive as the same price.
    for (TSymbol* s : SymbolList) s->SetRound(4);
}

// Subscribers on the local socket, read by one thread.
struct Subscribers {
    std::vector<int> fds;
    std::thread reader;
    std::atomic<bool> stop{false};
    // Counts the lines of all subscribers together, the first answers to ADVISE included.
    std::atomic<uint64_t> lines{0};
    // Latency: arrival time of each sequence number seen by subscriber 0 on TBID.
    std::vector<int64_t> arrival;

    // Works on the thread that also serves the sockets: connect returns once the connection is
    // queued, before the server accepts it. Any failure aborts, since a missing subscriber would
    // falsify the expected line count.
    void connectAll(const QString& path, const std::vector<TSymbol*>& symbols) {
        for (int i = 0; i < kSubscribers; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // Zeroed, so the path is still terminated after strncpy copies at most one byte less
            // than the field holds.
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, path.toUtf8().constData(), sizeof a.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
            QByteArray req;
            for (TSymbol* s : symbols) req += "ADVISE TBID " + s->FXName.toLatin1() + "\nADVISE TASK " + s->FXName.toLatin1() + "\n";
            if (::write(fd, req.constData(), size_t(req.size())) != req.size()) std::abort();
            fds.push_back(fd);
        }
    }
    // Call it after connectAll, because the thread takes over the descriptors once when it starts.
    // maxSeq is the number of quotes to be timed; 0 leaves arrival empty, and the thread then only
    // counts lines.
    void start(size_t maxSeq) {
        arrival.assign(maxSeq, 0);
        reader = std::thread([this] {
            std::vector<pollfd> p;
            for (int fd : fds) p.push_back({fd, POLLIN, 0});
            std::vector<QByteArray> partial(fds.size());
            char buf[65536];
            while (!stop.load()) {
                // The 50 ms limit lets the thread notice stop even when no data comes.
                if (::poll(p.data(), p.size(), 50) <= 0) continue;
                for (size_t i = 0; i < p.size(); ++i) {
                    if (!(p[i].revents & POLLIN)) continue;
                    const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                    if (n <= 0) continue;
                    // One stamp for the whole read, so all lines in the same chunk get the same
                    // arrival time.
                    const int64_t now = steadyUs();
                    uint64_t count = 0;
                    for (ssize_t k = 0; k < n; ++k) count += buf[k] == '\n';
                    lines.fetch_add(count, std::memory_order_relaxed);
                    if (i != 0 || arrival.empty()) continue;
                    // A read may end in the middle of a line; the rest waits here for the next
                    // one.
                    partial[0].append(buf, n);
                    qsizetype start = 0, nl;
                    while ((nl = partial[0].indexOf('\n', start)) >= 0) {
                        const QByteArrayView line = QByteArrayView(partial[0]).sliced(start, nl - start);
                        start = nl + 1;
                        if (!line.startsWith("VALUE TBID ")) continue;
                        const qsizetype sp = line.lastIndexOf(' ');
                        bool ok = false;
                        const double v = line.sliced(sp + 1).toDouble(&ok);
                        // Reverses the price formula of the latency test: 1.0123 gives 123.
                        // Rounding is needed because the product may come out just below the whole
                        // number. Prices below 1 give a negative number and are ignored.
                        const long seq = ok ? std::lround((v - 1.0) * 10000.0) : -1;
                        // Only the first arrival of a number counts; later lines with the same
                        // price leave it alone.
                        if (seq >= 0 && size_t(seq) < arrival.size() && arrival[size_t(seq)] == 0) arrival[size_t(seq)] = now;
                    }
                    partial[0].remove(0, start);
                }
            }
        });
    }
    ~Subscribers() {
        stop = true;
        // The thread must have ended before the descriptors are closed, as it still polls and
        // reads them.
        if (reader.joinable()) reader.join();
        for (int fd : fds) ::close(fd);
    }
};

struct Setup {
    TSrDDEServer* dde = nullptr;
    std::vector<TSymbol*> symbols;
    Subscribers subs;
    Setup() {
        openWorkDir();
        TService::PrepareCreate(GetID(QStringLiteral("ServiceID")), QString());
        dde = new TSrDDEServer;
        dde->Create();
        dde->Caption = QStringLiteral("DDE");
        dde->HttpPort = 0;
        ServiceList.Append(dde);
        dde->Start();
        // Takes the first 50 symbols not deleted. The benchmarks index this list modulo kSymbols,
        // so the table has to supply that many.
        for (TSymbol* s : SymbolList)
            if (int(symbols.size()) < kSymbols && !s->Deleted) symbols.push_back(s);
    }
    ~Setup() {
        // This body runs before the members are destroyed, so the service stops while the
        // subscribers are still connected and reading.
        dde->Stop();
        ServiceList.Clear();
    }
    void waitAdvised() {
        // Every subscriber has its 100 links once the first answers arrived.
        const uint64_t want = uint64_t(kSubscribers) * kSymbols * 2;
        // Gives up after ten seconds if the 1,000 lines do not arrive.
        const int64_t until = steadyUs() + 10000000;
        while (subs.lines.load() < want && steadyUs() < until) QCoreApplication::processEvents();
    }
};

void BM_DDEQuotesAdvised(benchmark::State& state) {
    Setup s;
    s.subs.connectAll(SharedItemServer()->localPath(), s.symbols);
    s.subs.start(0);
    s.waitAdvised();
    // The first answers are already in the count and are subtracted later.
    const uint64_t before = s.subs.lines.load();
    const int batch = 1000;
    uint64_t n = 0;
    TQuote q(0.0);
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i, ++n) {
            q.Symbol = s.symbols[n % kSymbols];
            // Steps of 0.0001 from 1.0 to 1.9999. A symbol returns every 50 quotes, so its price
            // moves by 0.005 and each quote is a change.
            q.Value1 = 1.0f + float(n % 10000) / 10000;
            q.Value2 = q.Value1 + 0.0002f;
            s.dde->QuoteProcess(q);
        }
        QCoreApplication::processEvents();  // the item server writes what the batch changed
    }
    state.SetItemsProcessed(int64_t(n));
    // Allows five more seconds, outside the timing, for lines still on their way, and ends early
    // when all have arrived or a subscriber is lost. 1,000 quotes make 20,000 expected lines.
    const int64_t until = steadyUs() + 5000000;
    while (SharedItemServer()->connectionCount() == kSubscribers && steadyUs() < until &&
           s.subs.lines.load() - before < n * 2 * kSubscribers)
        QCoreApplication::processEvents();
    state.counters["lines_delivered"] = double(s.subs.lines.load() - before);
    state.counters["lines_expected"] = double(n * 2 * kSubscribers);
    state.counters["subscribers_dropped"] = double(SharedItemServer()->stats().Dropped);
}
BENCHMARK(BM_DDEQuotesAdvised)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DDELatencyAt1000PerSecond(benchmark::State& state) {
    for (auto _ : state) {
        Setup s;
        const size_t total = 5000;  // five seconds
        s.subs.connectAll(SharedItemServer()->localPath(), s.symbols);
        s.subs.start(total);
        s.waitAdvised();
        std::vector<int64_t> sent(total, 0);
        size_t seq = 0;
        QTimer t;
        // Qt's default coarse timer may deviate by some percent; the precise type aims at the
        // millisecond.
        t.setTimerType(Qt::PreciseTimer);
        t.setInterval(1);
        int64_t t0 = 0;
        QObject::connect(&t, &QTimer::timeout, [&] {
            // One quote per millisecond since the start: a late tick catches up.
            const int64_t now = steadyUs();
            if (t0 == 0) t0 = now;
            // At 3,400 us after the first tick 3 + 1 = 4 quotes are due, so numbers 0 to 3 have
            // been sent.
            const size_t due = std::min(total, size_t((now - t0) / 1000) + 1);
            for (; seq < due; ++seq) {
                TQuote q(0.0);
                q.Symbol = s.symbols[seq % kSymbols];
                q.Value1 = 1.0f + float(seq) / 10000;
                q.Value2 = q.Value1 + 0.0002f;
                // Stamped before the call, so the service's own processing is part of the latency.
                sent[seq] = steadyUs();
                s.dde->QuoteProcess(q);
            }
            if (seq >= total) {
                t.stop();
                // Leaves 200 ms for the last lines to be written and read before exec returns.
                QTimer::singleShot(200, [] { QCoreApplication::quit(); });
            }
        });
        t.start();
        QCoreApplication::exec();
        std::vector<int64_t> lat;
        for (size_t i = 0; i < total; ++i)
            if (sent[i] && s.subs.arrival[i]) lat.push_back(s.subs.arrival[i] - sent[i]);
        std::sort(lat.begin(), lat.end());
        if (!lat.empty()) {
            state.counters["p50_us"] = double(lat[lat.size() / 2]);
            // With all 5,000 received this is index 4950 of the sorted list; min keeps the index
            // inside it.
            state.counters["p99_us"] = double(lat[std::min(lat.size() - 1, lat.size() * 99 / 100)]);
            state.counters["max_us"] = double(lat.back());
        }
        state.counters["received"] = double(lat.size());
        state.counters["sent"] = double(total);
    }
}
// A single iteration already lasts five seconds and yields the whole distribution.
BENCHMARK(BM_DDELatencyAt1000PerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must exist before any Setup, as the timers and event processing depend on it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
