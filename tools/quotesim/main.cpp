// ravovazid-quotesim: a quote server on a local address for demonstrations
// and tests. See tools/quotesim/README.md.

#include "qs_Server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ravovazid-quotesim"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Quote-server simulator: streams quotes to Ravovazid over the quote protocol."));
    p.addHelpOption();
    const QCommandLineOption listen({QStringLiteral("l"), QStringLiteral("listen")}, QStringLiteral("Address to listen on (127.0.0.1)."),
                                    QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")}, QStringLiteral("TCP port, 0 for any (2597)."),
                                  QStringLiteral("port"), QStringLiteral("2597"));
    const QCommandLineOption rate({QStringLiteral("r"), QStringLiteral("rate")}, QStringLiteral("Quotes per second to each client (10)."),
                                  QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random walk seed (1)."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("Replay quotes from a CSV file of time,symbol,bid,ask."),
                                 QStringLiteral("file"));
    const QCommandLineOption csvTimes(QStringLiteral("csv-times"), QStringLiteral("Stamp replayed quotes with the file's times."));
    const QCommandLineOption compress({QStringLiteral("z"), QStringLiteral("compress")}, QStringLiteral("Compress frames (LZHUF)."));
    const QCommandLineOption compact(QStringLiteral("compact"), QStringLiteral("Send compact quotes instead of full quotes."));
    const QCommandLineOption kind(QStringLiteral("kind"), QStringLiteral("Client kind in the login answer: 0, 1 or 2 (2)."),
                                  QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption reject(QStringLiteral("reject"), QStringLiteral("Refuse every login with this reason."), QStringLiteral("text"));
    const QCommandLineOption ping(QStringLiteral("ping"), QStringLiteral("Keep-alive interval for clients, seconds (0 = none)."),
                                  QStringLiteral("s"), QStringLiteral("0"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("Log only errors."));
    p.addOptions({listen, port, rate, seed, csv, csvTimes, compress, compact, kind, reject, ping, quiet});
    p.process(app);

    QuoteSimOptions o;
    bool ok = true;
    auto number = [&](const QCommandLineOption& opt, double lo, double hi) {
        bool good = false;
        const double v = QLocale::c().toDouble(p.value(opt), &good);
        if (!good || v < lo || v > hi) {
            std::fprintf(stderr, "bad value for --%s: %s\n", qPrintable(opt.names().last()), qPrintable(p.value(opt)));
            ok = false;
        }
        return v;
    };
    o.host = QHostAddress(p.value(listen));
    if (o.host.isNull()) {
        std::fprintf(stderr, "bad address: %s\n", qPrintable(p.value(listen)));
        return 2;
    }
    o.port = uint16_t(number(port, 0, 65535));
    o.rate = number(rate, 0, 1e6);
    o.seed = uint32_t(number(seed, 0, 4294967295.0));
    o.csvFile = p.value(csv);
    o.csvTimes = p.isSet(csvTimes);
    o.compress = p.isSet(compress);
    o.compact = p.isSet(compact);
    o.clientKind = int(number(kind, 0, 2));
    o.reject = p.value(reject);
    o.ping = int(number(ping, 0, 65535));
    if (!ok) return 2;

    QuoteSimServer server(o);
    const bool verbose = !p.isSet(quiet);
    QObject::connect(&server, &QuoteSimServer::Log, [verbose](const QString& line) {
        if (!verbose) return;
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"));
        std::printf("%s %s\n", qPrintable(stamp), qPrintable(line));
        std::fflush(stdout);
    });
    QString error;
    if (!server.Listen(&error)) {
        std::fprintf(stderr, "ravovazid-quotesim: %s\n", qPrintable(error));
        return 1;
    }
    QTimer stats;
    int64_t lastQuotes = 0;
    QObject::connect(&stats, &QTimer::timeout, [&] {
        if (!verbose || server.Sessions() == 0) return;
        std::printf("%d client(s), %lld quotes sent (%lld in the last 10 s)\n", server.Sessions(), (long long)server.QuotesSent(),
                    (long long)(server.QuotesSent() - lastQuotes));
        std::fflush(stdout);
        lastQuotes = server.QuotesSent();
    });
    stats.start(10000);
    return app.exec();
}
