// Quotes from the simulator into a codec client over loopback TCP, in real
// time: the rate the client receives and the share of a core its receive
// path (frame reassembly, decompression and reading every field) uses.
//
//   build/bench/bench_sources_loopback
//
// client_cpu% is the thread CPU time spent in the client's data handler over
// the wall time of the run; the simulator runs in the same thread and is not
// counted.

#include "qs_Server.h"
#include "sources/sr_NetTulpan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

int64_t ThreadCpuNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void BM_Loopback(benchmark::State& st) {
    const double rate = double(st.range(0));
    const bool compress = st.range(1) != 0;
    QuoteSimOptions o;
    o.port = 0;
    o.rate = rate;
    o.compress = compress;
    QuoteSimServer server(o);
    QString error;
    if (!server.Listen(&error)) {
        st.SkipWithError(error.toUtf8().constData());
        return;
    }
    QTcpSocket sock;
    auto tul = Tulpan::CreateInit({}, nullptr);
    tul->Net = &sock;
    tul->Limit = 5000000;
    int64_t quotes = 0, handlerNs = 0;
    bool ready = false;
    QObject::connect(&sock, &QTcpSocket::readyRead, [&] {
        const int64_t t0 = ThreadCpuNs();
        while (tul->LoadData()) {
            switch (tul->GetWord()) {
                case 1:
                    tul->GetByte();
                    ready = true;
                    break;
                case 7:
                    while (tul->GetLong()) {
                        tul->GetByte();
                        benchmark::DoNotOptimize(tul->GetDate() + tul->GetSingle() + tul->GetSingle());
                        ++quotes;
                    }
                    break;
                default:
                    break;
            }
        }
        handlerNs += ThreadCpuNs() - t0;
    });
    QObject::connect(&sock, &QTcpSocket::connected, [&] {
        tul->PutCom(1);
        tul->PutWord(8);
        for (int i = 0; i < 3; ++i) tul->PutLong(0);
        tul->PutStr(QStringLiteral("127.0.0.1"));
        tul->PutStr(QStringLiteral("bench"));
        tul->SendData();
    });
    sock.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ready) loop.quit();
    });
    poll.start(5);
    loop.exec();
    poll.stop();
    tul->PutCom(5);
    tul->PutLong(0);
    tul->PutDate(0);
    tul->PutDate(0);
    tul->PutStr(QString());
    const char* names[] = {"EURUSD", "GBPUSD", "USDJPY", "USDCHF", "AUDUSD", "USDCAD", "EURJPY", "XAUUSD", "XAGUSD", "BRENT"};
    for (int i = 0; i < 10; ++i) {
        tul->PutLong(i + 1);
        tul->PutStr(QString::fromLatin1(names[i]));
    }
    tul->PutLong(0);
    tul->SendData();

    for (auto _ : st) {
        const int64_t q0 = quotes, h0 = handlerNs;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        QElapsedTimer wall;
        wall.start();
        loop.exec();
        const double secs = double(wall.nsecsElapsed()) / 1e9;
        st.SetIterationTime(secs);
        st.counters["quotes/s"] = double(quotes - q0) / secs;
        st.counters["client_cpu%"] = 100.0 * double(handlerNs - h0) / 1e9 / secs;
    }
}
BENCHMARK(BM_Loopback)->Args({10000, 0})->Args({10000, 1})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
