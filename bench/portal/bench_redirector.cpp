// Relay throughput over real loopback sockets: a sender thread pushes 32 MB
// into the relay, a receiver thread reads them from the far side. The same
// transfer runs through the relay service (on the main thread's event loop)
// and, when installed, through socat (a process of its own), in the same
// run; the ratio of the two is printed at the end.

#include "../common/rv_benchwork.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "portal/sr_Redirector.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// 33,554,432 bytes. The rates printed at the end divide by 1e6, so they are in decimal megabytes.
constexpr int64_t kBytes = 32 << 20;

// Bytes per second, left at 0 by a benchmark that was skipped or filtered out. main prints the
// ratio when both are set.
double g_relayRate = 0, g_socatRate = 0;

// Port 0 makes the system choose a port. The listener closes on return, which frees the number for
// the relay to bind.
int freePort() {
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}

// Returns a listening loopback socket that the caller must close, and stores its port in *port.
int listenSink(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    // The bind used port 0, so the number the system chose has to be read back from the socket.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// Retries for about two seconds (200 attempts, 10 ms apart), because a relay started as a process
// may not be listening yet. Each attempt uses a new socket, as one whose connect failed can't be
// relied on for another try. Returns -1 when all fail; otherwise the caller owns the descriptor.
int connectTo(int port) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// One transfer of kBytes from a sender connected to `relayPort` to the
// receiver accepted on `sinkFd`; `wait` runs on the calling thread until done.
template <class Wait>
bool transfer(int relayPort, int sinkFd, Wait&& wait) {
    // Set by the receiver alone, it ends the caller's wait and also tells the sender that it may
    // close.
    std::atomic<bool> done{false};
    std::atomic<int64_t> got{0};
    std::thread receiver([&] {
        const int c = ::accept(sinkFd, nullptr, nullptr);
        std::vector<char> buf(1 << 16);
        while (c >= 0 && got < kBytes) {
            const ssize_t n = ::read(c, buf.data(), buf.size());
            // End of stream or an error stops the count early, and the final comparison with
            // kBytes then reports the transfer as failed.
            if (n <= 0) break;
            got += n;
        }
        if (c >= 0) ::close(c);
        done = true;
    });
    std::thread sender([&] {
        const int fd = connectTo(relayPort);
        std::vector<char> buf(1 << 16, 'x');
        int64_t sent = 0;
        while (fd >= 0 && sent < kBytes) {
            // The last write is cut to what remains, so no more than kBytes enters the relay and
            // the receiver's total can match exactly.
            const ssize_t n = ::write(fd, buf.data(), size_t(std::min<int64_t>(int64_t(buf.size()), kBytes - sent)));
            if (n <= 0) break;
            sent += n;
        }
        // Stays open until everything arrived.
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd >= 0) ::close(fd);
    });
    // Has to come before the joins: the relay service lives on this thread, and blocking in join
    // would stop the event loop that moves its data.
    wait(done);
    sender.join();
    receiver.join();
    return got == kBytes;
}

// Done once per process, since a benchmark function may be entered more than once.
void openWorkDir() {
    static bool done = false;
    if (done) return;
    done = true;
    OpenBenchWorkDir();
    MakeServiceListCorp();
}

// The settings are written under the id that PrepareCreate is then given, and before the service
// is created and started. One sink socket and one relay serve all iterations, while each transfer
// makes a new connection.
void BM_RelayThroughput(benchmark::State& state) {
    openWorkDir();
    int sinkPort = 0;
    const int sink = listenSink(&sinkPort);
    const int relayPort = freePort();
    const int id = GetID(QStringLiteral("ServiceID"));
    const QString sec = QStringLiteral("Service_") + QString::number(id);
    MainIni().WriteString(sec, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    // Port is where the sender connects, and PortS below is the sink's port, so data runs from
    // relayPort to sinkPort.
    MainIni().WriteString(sec, QStringLiteral("Port"), QString::number(relayPort));
    MainIni().WriteString(sec, QStringLiteral("HostS"), QStringLiteral("127.0.0.1"));
    MainIni().WriteString(sec, QStringLiteral("PortS"), QString::number(sinkPort));
    TService::PrepareCreate(id, QString());
    auto* relay = new TsrRedirector;
    relay->Create();
    relay->Caption = QStringLiteral("Relay");
    ServiceList.Append(relay);
    relay->Start();
    // Leaving before the timed loop is how a benchmark gives up after SkipWithError. The sink is
    // closed here because the normal exit isn't reached.
    if (!relay->Started()) {
        state.SkipWithError("the relay does not listen");
        ::close(sink);
        return;
    }
    int64_t total = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The relay works on this thread, so waiting means pumping its events, for up to 5 ms at a
        // time.
        const bool ok = transfer(relayPort, sink, [](std::atomic<bool>& done) {
            while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        });
        if (!ok) state.SkipWithError("the transfer was cut short");
        total += kBytes;
    }
    // Wall time over the whole loop, so thread start and connection setup count as well. The socat
    // run is measured the same way, which keeps the two rates comparable.
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_relayRate = double(total) / s;
    state.SetBytesProcessed(total);
    relay->Stop();
    ::close(sink);
}
BENCHMARK(BM_RelayThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// When socat is missing, its rate stays 0 and no ratio is printed.
void BM_SocatThroughput(benchmark::State& state) {
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        state.SkipWithError("socat is not installed");
        return;
    }
    int sinkPort = 0;
    const int sink = listenSink(&sinkPort);
    const int relayPort = freePort();
    QProcess p;
    // With fork, socat serves each connection in a child and keeps listening, so one process lasts
    // for all ten transfers.
    p.start(socat, {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(relayPort),
                    QStringLiteral("TCP:127.0.0.1:%1").arg(sinkPort)});
    p.waitForStarted();
    int64_t total = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Sleeping is enough here, since socat moves the data in its own process and needs no
        // event loop.
        const bool ok = transfer(relayPort, sink, [](std::atomic<bool>& done) {
            while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        if (!ok) state.SkipWithError("the transfer was cut short");
        total += kBytes;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_socatRate = double(total) / s;
    state.SetBytesProcessed(total);
    // The listener doesn't end by itself, so it is killed and then waited for before the sink is
    // closed.
    p.kill();
    p.waitForFinished();
    ::close(sink);
}
BENCHMARK(BM_SocatThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_relayRate > 0 && g_socatRate > 0)
        std::printf("relay %.1f MB/s, socat %.1f MB/s, relay/socat = %.0f %%\n", g_relayRate / 1e6, g_socatRate / 1e6,
                    100.0 * g_relayRate / g_socatRate);
    return 0;
}
