// ravovazid-quotesim: a quote server on a local address for demonstrations
// and tests. See tools/quotesim/README.md.

#include "qs_Server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <cmath>
#include <cstdio>

// Reads the command line into QuoteSimOptions, checks it, then starts the server and runs the
// event loop. The exit code is 2 for bad arguments or a bad script and 1 when the server can't
// listen; otherwise it is the event loop's result.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ravovazid-quotesim"));
    QCommandLineParser p;
    // The backslashes in the last help line are doubled so that the user sees the escapes as they
    // must be typed, not real line breaks and tabs.
    p.setApplicationDescription(QStringLiteral(
        "Quote-server simulator: streams quotes to Ravovazid over the quote protocol.\n"
        "\n"
        "Scripted messages (--script FILE, one a line, or -e LINE), timed from the login answer:\n"
        "  after SECONDS COMMAND [ARGS]    once\n"
        "  every SECONDS COMMAND [ARGS]    after SECONDS, then every SECONDS\n"
        "Commands: notice TEXT | holiday TEXT | news | news GROUP|TITLE|LINE... | news none |\n"
        "  counters INS INS1 | account RESULT [KIND|REASON] | login RESULT [KIND|REASON] |\n"
        "  ping SECONDS | time | daystats | codetable | sources | pause SECONDS | drop\n"
        "Texts: \\n is a line break (CR LF), \\t, \\| and \\\\; Latin-1 only."));
    p.addHelpOption();
    // The last argument is the default that value() returns when the option is absent. The help
    // text repeats it in brackets by hand, so change both together, here and in the options below.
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
    const QCommandLineOption compact(QStringLiteral("compact"), QStringLiteral("Send compact quotes only (same as --quotes compact)."));
    const QCommandLineOption quotes(QStringLiteral("quotes"),
                                    QStringLiteral("Quote messages: full (7), compact (17) or mixed (frames of both) (full)."),
                                    QStringLiteral("form"), QStringLiteral("full"));
    const QCommandLineOption streams(QStringLiteral("streams"), QStringLiteral("Full quotes carry the name of their source (quote type 5)."));
    const QCommandLineOption sources(QStringLiteral("sources"), QStringLiteral("Comma-separated source list, ids 1, 2, ... (Simulator)."),
                                     QStringLiteral("names"), QStringLiteral("Simulator"));
    const QCommandLineOption kind(QStringLiteral("kind"),
                                  QStringLiteral("Client kind in the login answer: 0 (real client, port 2595), 1 (demo, port 2597) "
                                                 "or 2 (no change) (2). The simulator also listens on the port it names."),
                                  QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption extraPort(QStringLiteral("extra-port"), QStringLiteral("Serve this port as well (repeatable)."),
                                       QStringLiteral("port"));
    const QCommandLineOption account(QStringLiteral("account-answer"), QStringLiteral("Answer logins with the account answer (26)."));
    const QCommandLineOption reject(QStringLiteral("reject"), QStringLiteral("Refuse every login with this reason."), QStringLiteral("text"));
    const QCommandLineOption ping(QStringLiteral("ping"), QStringLiteral("Keep-alive interval for clients, seconds (30; 0 = none)."),
                                  QStringLiteral("s"), QStringLiteral("30"));
    // Has no default value on purpose: the default depends on the keep-alive interval, so the code
    // below has to tell an absent option from a given one.
    const QCommandLineOption idle(QStringLiteral("idle"),
                                  QStringLiteral("Drop a client silent for this many seconds (three keep-alive intervals; 0 = never)."),
                                  QStringLiteral("s"));
    const QCommandLineOption codeTable(QStringLiteral("code-table"), QStringLiteral("Send a symbol code table (15) and quote with its codes."));
    const QCommandLineOption codeParts(QStringLiteral("code-table-parts"), QStringLiteral("Frames the code table is split into (1)."),
                                       QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption counters(QStringLiteral("counters"), QStringLiteral("Send symbol counters (18) after the login."),
                                      QStringLiteral("ins,ins1"));
    const QCommandLineOption newsEvery(QStringLiteral("news-every"), QStringLiteral("Seconds between made-up news items (0 = none)."),
                                       QStringLiteral("s"), QStringLiteral("0"));
    const QCommandLineOption timeOffset(QStringLiteral("time-offset"), QStringLiteral("Seconds added to the server clock (0)."),
                                        QStringLiteral("s"), QStringLiteral("0"));
    const QCommandLineOption timeEvery(QStringLiteral("time-every"), QStringLiteral("Seconds between server-time messages (10)."),
                                       QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption script(QStringLiteral("script"), QStringLiteral("Scripted messages, one event a line (see README)."),
                                    QStringLiteral("file"));
    const QCommandLineOption event({QStringLiteral("e"), QStringLiteral("event")},
                                   QStringLiteral("One scripted event, as a script line (repeatable)."), QStringLiteral("line"));
    const QCommandLineOption maxClients(QStringLiteral("max-clients"), QStringLiteral("Clients served at once (64)."), QStringLiteral("n"),
                                        QStringLiteral("64"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("Log only errors."));
    // An option missing from this list is unknown to the parser, and using it ends the program
    // with an error. Add each new option here as well as declaring it.
    p.addOptions({listen, port, rate, seed, csv, csvTimes, compress, compact, quotes, streams, sources, kind, extraPort, account, reject,
                  ping, idle, codeTable, codeParts, counters, newsEvery, timeOffset, timeEvery, script, event, maxClients, quiet});
    // Exits the process itself for --help and for unknown options, so nothing below runs in those
    // cases.
    p.process(app);

    QuoteSimOptions o;
    // Bad values clear this flag instead of returning at once, so one run can report several
    // mistakes. It is tested once, before the server is created.
    bool ok = true;
    auto bad = [&](const QString& name, const QString& value) {
        std::fprintf(stderr, "bad value for --%s: %s\n", qPrintable(name), qPrintable(value));
        ok = false;
    };
    // Parses with the C locale, so the decimal sign is a point whatever the system settings. The
    // isfinite test is needed because NaN compares false with both limits and would pass the range
    // check. On failure it returns lo, which keeps the integer casts at the call sites within
    // range until the program stops.
    auto numberOf = [&](const QString& name, const QString& text, double lo, double hi) {
        bool good = false;
        const double v = QLocale::c().toDouble(text, &good);
        if (!good || !std::isfinite(v) || v < lo || v > hi) {
            bad(name, text);
            return lo;
        }
        return v;
    };
    // Takes the last name because options with two names list the short one first, so an error
    // reads --port and not --p.
    auto number = [&](const QCommandLineOption& opt, double lo, double hi) {
        return numberOf(opt.names().last(), p.value(opt), lo, hi);
    };
    // QHostAddress parses numeric addresses only and does no name lookup, so a host name such as
    // localhost gives a null address and ends the program here.
    o.host = QHostAddress(p.value(listen));
    if (o.host.isNull()) {
        std::fprintf(stderr, "bad address: %s\n", qPrintable(p.value(listen)));
        return 2;
    }
    // The main port may be 0, meaning any free port, while an extra port must be at least 1. The
    // limits make the casts to 16 bits lossless for whole numbers; a fraction is cut off, so
    // 2597.9 becomes 2597.
    o.port = uint16_t(number(port, 0, 65535));
    for (const QString& v : p.values(extraPort)) o.extraPorts.push_back(uint16_t(numberOf(QStringLiteral("extra-port"), v, 1, 65535)));
    o.rate = number(rate, 0, 1e6);
    // The upper limit is the largest 32-bit unsigned value, which a double holds exactly.
    o.seed = uint32_t(number(seed, 0, 4294967295.0));
    o.csvFile = p.value(csv);
    o.csvTimes = p.isSet(csvTimes);
    o.compress = p.isSet(compress);
    // Passed on separately from the form chosen with --quotes; the two are not combined here.
    o.compact = p.isSet(compact);
    // Lower-casing makes the choice case-insensitive, so Mixed works like mixed. An unknown word
    // is reported and leaves o.form at its initial value.
    const QString form = p.value(quotes).toLower();
    if (form == QLatin1String("full"))
        o.form = QuoteSimForm::Full;
    else if (form == QLatin1String("compact"))
        o.form = QuoteSimForm::Compact;
    else if (form == QLatin1String("mixed"))
        o.form = QuoteSimForm::Mixed;
    else
        bad(QStringLiteral("quotes"), form);
    o.streams = p.isSet(streams);
    // Empty parts are dropped before they can take a place in the list: A,,B gives two sources,
    // not three. Spaces around a name are trimmed afterwards.
    o.sources = p.value(sources).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& s : o.sources) s = s.trimmed();
    if (o.sources.isEmpty() || o.sources.size() > 1000) bad(QStringLiteral("sources"), p.value(sources));
    o.clientKind = int(number(kind, 0, 2));
    o.accountAnswer = p.isSet(account);
    o.reject = p.value(reject);
    o.ping = int(number(ping, 0, 65535));
    // Without the option o.idle keeps the value QuoteSimOptions starts with. Reading it
    // unconditionally would parse an empty text and report a bad value.
    if (p.isSet(idle)) o.idle = int(number(idle, 0, 86400 * 7));
    o.codeTable = p.isSet(codeTable);
    o.codeTableParts = int(number(codeParts, 1, 100));
    if (p.isSet(counters)) {
        // Empty parts are kept here, unlike for the sources: "5," splits into two parts and the
        // second fails as a number, while "5" alone fails the count.
        const QStringList c = p.value(counters).split(QLatin1Char(','));
        o.counters = true;
        if (c.size() != 2) {
            bad(QStringLiteral("counters"), p.value(counters));
        } else {
            o.ins = int32_t(numberOf(QStringLiteral("counters"), c[0], -2147483648.0, 2147483647.0));
            o.ins1 = int32_t(numberOf(QStringLiteral("counters"), c[1], -2147483648.0, 2147483647.0));
        }
    }
    o.newsEvery = int(number(newsEvery, 0, 86400));
    o.timeOffset = number(timeOffset, -86400.0 * 366, 86400.0 * 366);
    o.serverTimeEvery = int(number(timeEvery, 1, 86400));
    o.maxClients = int(number(maxClients, 1, 10000));
    // Events from the script file come first, followed by those from -e in command-line order. A
    // line that can't be parsed throws, and the program stops at the first such error instead of
    // collecting them as it does bad numbers.
    try {
        if (p.isSet(script)) o.events = ReadQuoteSimScript(p.value(script));
        for (const QString& line : p.values(event)) o.events.push_back(ParseQuoteSimEvent(line));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravovazid-quotesim: %s\n", e.what());
        return 2;
    }
    // Last stop before anything is opened: past this point the options are within the limits
    // checked above.
    if (!ok) return 2;

    QuoteSimServer server(o);
    const bool verbose = !p.isSet(quiet);
    // Connected before Listen so that lines logged while the ports are being opened are shown too.
    // The quiet option silences this output, but the messages that main writes to stderr still
    // appear.
    QObject::connect(&server, &QuoteSimServer::Log, [verbose](const QString& line) {
        if (!verbose) return;
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"));
        std::printf("%s %s\n", qPrintable(stamp), qPrintable(line));
        // Output to a pipe or file is normally block-buffered; flushing after each line lets a
        // reading program see it at once.
        std::fflush(stdout);
    });
    QString error;
    if (!server.Listen(&error)) {
        std::fprintf(stderr, "ravovazid-quotesim: %s\n", qPrintable(error));
        return 1;
    }
    QTimer stats;
    int64_t lastQuotes = 0;
    // Captures main's locals by reference, which works because they live until exec returns.
    // Prints nothing when quiet or when no client is connected.
    QObject::connect(&stats, &QTimer::timeout, [&] {
        if (!verbose || server.Sessions() == 0) return;
        // The casts are there because int64_t is long on some platforms and long long on others,
        // while %lld needs long long.
        std::printf("%d client(s), %lld quotes sent (%lld in the last 10 s)\n", server.Sessions(), (long long)server.QuotesSent(),
                    (long long)(server.QuotesSent() - lastQuotes));
        std::fflush(stdout);
        // Saved after printing so that the next report shows the difference: totals of 1000 and
        // then 1100 print 100.
        lastQuotes = server.QuotesSent();
    });
    // The interval is in milliseconds and must agree with the "last 10 s" in the report text.
    stats.start(10000);
    // Timers and sockets work only while this event loop runs.
    return app.exec();
}
