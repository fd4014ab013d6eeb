// Quotes from the simulator into the network client service over loopback
// TCP, in real time: the rate the service posts quotes and the share of a core
// the client's whole process uses (socket, frame reassembly, decompression,
// message handling, the quote path with the symbol's day statistics, the
// service timers). The simulator runs as a separate process, so the figure is
// the client's alone.
//
//   build/bench/bench_sources_netclient
//
// The simulator program is taken from RV_QUOTESIM, else from the build tree
// next to the benchmark (../tools/quotesim/ravovazid-quotesim).

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/sr_ObjectTools.h"
#include "sources/sr_NetClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

int64_t ProcessCpuNs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (int64_t(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000000000 + (int64_t(ru.ru_utime.tv_usec) + ru.ru_stime.tv_usec) * 1000;
}

QString SimulatorPath() {
    const QByteArray env = qgetenv("RV_QUOTESIM");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/quotesim/ravovazid-quotesim");
}

uint16_t FreePort() {
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}

QTemporaryDir* g_dir = nullptr;

void OpenWorkDir() {
    if (g_dir) return;
    g_dir = new QTemporaryDir;
    SetWorkDir(g_dir->path());
    OpenSettings();
    InitConfig();
    InitSynonym();
    InitSymbol();
}

void BM_NetClient(benchmark::State& st) {
    OpenWorkDir();
    const int rate = int(st.range(0));
    const bool compress = st.range(1) != 0;
    const QString sim = SimulatorPath();
    if (!QFile::exists(sim)) {
        st.SkipWithError("simulator program not found; build ravovazid-quotesim or set RV_QUOTESIM");
        return;
    }
    const uint16_t port = FreePort();
    QProcess server;
    QStringList args{QStringLiteral("-p"), QString::number(port), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-q")};
    if (compress) args << QStringLiteral("-z");
    server.start(sim, args);
    if (!server.waitForStarted(5000)) {
        st.SkipWithError("simulator did not start");
        return;
    }
    // Wait until it listens.
    for (QDeadlineTimer d(5000); !d.hasExpired();) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (probe.waitForConnected(100)) break;
    }

    const int id = GetID(QStringLiteral("ServiceID"));
    const QString sec = QStringLiteral("Service_") + QString::number(id);
    MainIni().WriteString(sec, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    MainIni().WriteString(sec, QStringLiteral("Port"), QString::number(port));
    TService::PrepareCreate(id, QString());
    auto* client = new TSrNetClient;
    client->Create();
    ServiceList.Append(client);
    client->Start();

    QEventLoop loop;
    // Warm up: logged in and quotes flowing.
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    if (client->inQuoteRecive == 0) {
        st.SkipWithError("no quotes arrived");
    } else {
        for (auto _ : st) {
            const int64_t q0 = client->inQuoteRecive, c0 = ProcessCpuNs(), b0 = client->inRecive;
            QTimer::singleShot(3000, &loop, &QEventLoop::quit);
            QElapsedTimer wall;
            wall.start();
            loop.exec();
            const double secs = double(wall.nsecsElapsed()) / 1e9;
            st.SetIterationTime(secs);
            st.counters["quotes/s"] = double(client->inQuoteRecive - q0) / secs;
            st.counters["client_cpu%"] = 100.0 * double(ProcessCpuNs() - c0) / 1e9 / secs;
            st.counters["wire_KB/s"] = double(client->inRecive - b0) / 1024.0 / secs;
        }
    }
    client->Stop();
    delete client;
    server.terminate();
    server.waitForFinished(3000);
}
BENCHMARK(BM_NetClient)->Args({10000, 0})->Args({10000, 1})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
