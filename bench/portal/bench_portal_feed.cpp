// The feed to analysis programs under load, over real loopback sockets:
// - throughput: quote records built and sent per second on one core to 10
//   connected peers (each quote goes to every peer); the peers read in a
//   thread of their own;
// - latency: from a quote reaching the worker to its record arriving at the
//   peer's socket, at 1,000 quotes per second on the real clock (the worker
//   sends from its 20-ms queue).

#include "../common/rv_benchwork.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "portal/sr_PortalClient.h"
#include "portal/sr_PortalWoker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Rig opens this many sockets for the throughput run, so there each quote passed to the workers
// counts as ten records.
constexpr int kPeers = 10;

// Sender and reader threads both stamp with this monotonic clock, so their times can be subtracted
// and a change of the wall clock can't bend a latency.
int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The guard lets each benchmark build its own Rig while the process-wide symbols, class
// registration and service list are set up once. The rounding loop needs the symbols, so it comes
// after the work directory is opened.
void openWorkDir() {
    static bool done = false;
    if (done) return;
    done = true;
    OpenBenchWorkDir();
    for (TSymbol* s : SymbolList) s->SetRound(4);
    RegisterPortalClientClass();
    MakeServiceListCorp();
}

// Peers on raw sockets, drained by one thread that notes when bytes arrive.
struct Peers {
    std::vector<int> fds;
    std::thread reader;
    std::atomic<bool> stop{false};
    // Total over all peers. It is atomic because the latency run polls it from the main thread
    // without taking the mutex.
    std::atomic<int64_t> bytes{0};
    // Guards arrivals and arrivalBytes, which the reader appends to while the main thread clears
    // and walks them.
    std::mutex mu;
    std::vector<int64_t> arrivals;  // steady µs of each read of the first peer
    // Runs parallel to arrivals: entry k is the size of the read stamped in arrivals[k], so both
    // are pushed and cleared together.
    std::vector<int64_t> arrivalBytes;

    // Call it once fds is complete: the thread copies the descriptors into its poll set when it
    // starts and doesn't look at the list again.
    void start() {
        reader = std::thread([this] {
            std::vector<pollfd> p;
            for (int fd : fds) p.push_back({fd, POLLIN, 0});
            char buf[65536];
            while (!stop) {
                // The 20 ms timeout bounds how long a set stop flag goes unnoticed when no data
                // arrives.
                if (poll(p.data(), p.size(), 20) <= 0) continue;
                for (size_t i = 0; i < p.size(); ++i) {
                    if (!(p[i].revents & POLLIN)) continue;
                    const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                    if (n > 0) {
                        bytes += n;
                        if (i == 0) {
                            std::lock_guard<std::mutex> l(mu);
                            arrivals.push_back(steadyUs());
                            arrivalBytes.push_back(n);
                        }
                    }
                }
            }
        });
    }
    // The thread is joined before the sockets are closed, so it can't poll or read a closed
    // descriptor. The joinable test covers a Peers that was never started.
    ~Peers() {
        stop = true;
        if (reader.joinable()) reader.join();
        for (int fd : fds) ::close(fd);
    }
};

struct Rig {
    QTcpServer listener;
    std::vector<TfrmPortalWoker*> workers;
    Peers peers;
    TSymbolBasic* eur = nullptr;

    // Opens the client sockets first and accepts them afterwards on the same thread. That works
    // because the kernel completes a loopback connect from the listen backlog, before the event
    // loop has handed the connection to a worker.
    explicit Rig(int n) {
        openWorkDir();
        listener.listen(QHostAddress::LocalHost, 0);
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left. Workers get the numbers 1, 2, 3 and so on in order of acceptance.
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = listener.nextPendingConnection())
                workers.push_back(static_cast<TfrmPortalWoker*>(
                    CreatePortalConnection(s, int(workers.size()) + 1, QStringLiteral("127.0.0.1"), nullptr)));
        });
        for (int i = 0; i < n; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(listener.serverPort());
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            // The greeting is a zero-filled 172-byte block, and the byte at offset 16 carries that
            // same 172. A change of the array's size has to be made in both places.
            char hello[172] = {};
            std::memcpy(hello, "DBCQSHdr0140", 12);
            hello[16] = char(172);
            std::memcpy(hello + 20, "Bench Reader", 12);
            ::write(fd, hello, sizeof hello);
            peers.fds.push_back(fd);
        }
        QElapsedTimer t;
        t.start();
        // The count is tested before allLoggedOn, which returns true for an empty list. Events
        // must be pumped here, since the workers are created and log on from this thread's loop.
        // The wait ends after ten seconds at the latest.
        while ((workers.size() < size_t(n) || !allLoggedOn()) && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (TfrmPortalWoker* w : workers) w->flQuote = true;
        // The hello replies are not part of the measure.
        t.restart();
        while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Emptied before the reader starts, so that bytes and arrivals begin at zero. MSG_DONTWAIT
        // makes recv return on an empty socket, which would otherwise block.
        char drain[4096];
        for (int fd : peers.fds)
            while (::recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
        eur = SymbolList.FindUpper(QStringLiteral("EUR"));
        peers.start();
    }
    bool allLoggedOn() const {
        for (TfrmPortalWoker* w : workers)
            if (!w->Logon) return false;
        return true;
    }
    // Runs while the client sockets are still open, because the members are destroyed after this
    // body. Deferred deletions are delivered by hand, as no event loop is running to do it.
    ~Rig() {
        for (TfrmPortalWoker* w : workers) w->CloseFromServer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TQuote quote(float bid) const {
        TQuote q(0.0);
        q.Symbol = eur;
        q.SymbolID = eur->ID;
        q.Value1 = bid;
        q.Value2 = bid + 0.0002f;
        return q;
    }
};

// Time is this thread's CPU time, the library's default, so the reader thread's work isn't charged
// to the rate.
void BM_RecordsToTenPeers(benchmark::State& state) {
    Rig rig(kPeers);
    float bid = 1.1f;
    int64_t records = 0, n = 0;
    for (auto _ : state) {
        const TQuote q = rig.quote(bid);
        // The price climbs from 1.1 to about 1.2 in steps of 0.00001 and starts again, so
        // successive quotes differ.
        bid = bid < 1.2f ? bid + 0.00001f : 1.1f;
        for (TfrmPortalWoker* w : rig.workers) w->Quote(q);
        records += int64_t(rig.workers.size());
        // The measuring loop doesn't return to the event loop, so the send timer is called by hand
        // after every 64 quotes, which is 640 records with ten peers, and the sockets then get
        // their events.
        if (++n % 64 == 0) {
            for (TfrmPortalWoker* w : rig.workers) w->SendTimerTimer();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    // Sends what was queued since the last multiple of 64, outside the timed loop.
    for (TfrmPortalWoker* w : rig.workers) w->SendTimerTimer();
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    state.counters["peers"] = double(rig.workers.size());
}
BENCHMARK(BM_RecordsToTenPeers)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// An iteration sends a thousand quotes over one second. The counters are overwritten each time, so
// the report shows the last iteration.
void BM_LatencyAt1000PerSecond(benchmark::State& state) {
    Rig rig(1);
    TfrmPortalWoker* w = rig.workers.front();
    const int64_t recordSize = 9 + 243;  // "EUR A0-FX"
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> l(rig.peers.mu);
            rig.peers.arrivals.clear();
            rig.peers.arrivalBytes.clear();
        }
        const int64_t before = rig.peers.bytes;
        std::vector<int64_t> sent;
        const int64_t t0 = steadyUs();
        // Quote i is due at t0 plus i milliseconds, an absolute schedule: a late quote doesn't
        // push back the later ones. Pumping events while waiting lets the worker's own timer send.
        for (int i = 0; i < 1000; ++i) {
            while (steadyUs() < t0 + i * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // Stamped before Quote, so building the record and waiting in the queue both count.
            sent.push_back(steadyUs());
            w->Quote(rig.quote(1.1f + float(i % 100) * 0.0001f));
        }
        QElapsedTimer t;
        t.start();
        while (rig.peers.bytes - before < 1000 * recordSize && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Each record's arrival: the read that completed its bytes.
        std::vector<int64_t> lat;
        std::lock_guard<std::mutex> l(rig.peers.mu);
        // Arrivals are matched by byte count, which relies on the stream holding nothing but
        // 252-byte records. With reads of 600 and 408 bytes, the first completes records 0 and 1
        // (504 bytes), and the second brings the sum to 1008 and completes records 2 and 3.
        int64_t got = 0;
        size_t next = 0;
        for (size_t r = 0; r < rig.peers.arrivals.size(); ++r) {
            got += rig.peers.arrivalBytes[r];
            while (next < sent.size() && int64_t(next + 1) * recordSize <= got) lat.push_back(rig.peers.arrivals[r] - sent[next++]);
        }
        std::sort(lat.begin(), lat.end());
        // Without a completed record there is nothing to index. With all 1000, the sorted entries
        // 500 and 990 are reported.
        if (!lat.empty()) {
            state.counters["p50_ms"] = double(lat[lat.size() / 2]) / 1000.0;
            state.counters["p99_ms"] = double(lat[lat.size() * 99 / 100]) / 1000.0;
            state.counters["records"] = double(lat.size());
        }
    }
}
BENCHMARK(BM_LatencyAt1000PerSecond)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
