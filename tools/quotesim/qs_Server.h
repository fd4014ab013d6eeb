#pragma once
// Quote-server simulator: the server side of the quote protocol on a local
// address, for demonstrations and tests without the company's servers.
//
// A client logs in (message 1) and sends its data request (5); from then on
// the simulator streams quotes for the symbols it asked for, at a chosen rate,
// as full quotes (7) or compact quotes (17), compressed or not. Quotes come
// from a seeded random walk or from a CSV file of time, symbol, bid and ask.
// Time runs on the program clock (pf::CurrentClock), so tests drive it in
// virtual time.

#include "platform/pf_Clock.h"
#include "sources/sr_NetTulpan.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <random>
#include <vector>

class QTcpServer;
class QTcpSocket;

struct QuoteSimOptions {
    QHostAddress host = QHostAddress(QStringLiteral("127.0.0.1"));
    uint16_t port = 2597;          // 0: any free port
    double rate = 10;              // quotes per second to each client
    uint32_t seed = 1;             // random walk seed
    QString csvFile;               // replay this file instead of the random walk
    bool csvTimes = false;         // stamp replayed quotes with the file's times
    bool compress = false;         // compress frames of 60 bytes and more
    bool compact = false;          // compact quotes (17) instead of full quotes (7)
    int clientKind = 2;            // client kind in the login answer
    QString reject;                // refuse every login with this reason
    int ping = 0;                  // keep-alive interval announced to clients, seconds
    int serverTimeEvery = 10;      // seconds between server-time messages
    int tickMs = 10;               // send interval
};

// One quote of the replay file.
struct QuoteSimRow {
    double time = 0;  // GMT date-time
    QString symbol;   // upper case
    float bid = 0;
    float ask = 0;
};

// Reads "time,symbol,bid,ask" lines (a header line and blank lines are
// skipped; ";" also separates). Time is "YYYY-MM-DD hh:mm:ss[.zzz]" or a
// date-time number. Throws EError naming the first bad line.
std::vector<QuoteSimRow> ReadQuoteCsv(const QString& path);

class QuoteSimServer : public QObject {
    Q_OBJECT
public:
    explicit QuoteSimServer(QuoteSimOptions options, QObject* parent = nullptr);
    ~QuoteSimServer() override;

    // Starts listening; false with a reason in `error`.
    bool Listen(QString* error);
    uint16_t Port() const;
    void Close();

    int64_t QuotesSent() const { return quotesSent_; }
    int64_t FramesSent() const { return framesSent_; }
    int Sessions() const { return int(sessions_.size()); }

signals:
    void Log(const QString& line);

private:
    struct Symbol {
        int32_t id = 0;
        QString name;
        double bid = 1;
        double spread = 0.0002;
        double open = 0, high = 0, low = 0;
    };
    struct Session {
        QTcpSocket* sock = nullptr;
        std::unique_ptr<Tulpan> tul;
        bool loggedIn = false;
        bool streaming = false;
        std::vector<Symbol> symbols;
        std::mt19937 rnd;
        double due = 0;          // quotes owed to this client
        size_t csvPos = 0;
        int64_t lastTimeMs = 0;  // monotonic time of the last server-time message
        int64_t sent = 0;
        int64_t received = 0;
    };

    void OnNewConnection();
    void OnReadyRead(Session* s);
    void OnDisconnected(Session* s);
    void Dispatch(Session* s, uint16_t com);
    void OnLogin(Session* s);
    void OnDataRequest(Session* s);
    void SendServerTime(Session* s);
    void SendDayStats(Session* s);
    void OnTick();
    void Stream(Session* s, int count);
    bool NextQuote(Session* s, int32_t& id, double& time, float& bid, float& ask);
    void Drop(Session* s, const QString& why);

    QuoteSimOptions opt_;
    std::unique_ptr<QTcpServer> server_;
    std::vector<std::unique_ptr<Session>> sessions_;
    std::vector<QuoteSimRow> csv_;
    pf::Timer tick_;
    int64_t lastTickMs_ = 0;
    int64_t quotesSent_ = 0;
    int64_t framesSent_ = 0;
};
