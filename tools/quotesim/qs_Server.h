#pragma once
// Quote-server simulator: the server side of the quote protocol on a local
// address, for demonstrations and tests without the company's servers.
//
// A client logs in (message 1) and gets the login answer (1, or the account
// answer 26), the server time, the keep-alive interval and the source list.
// Its data request (5) names its symbols in its alias table; the simulator
// finds each instrument by that name, optionally sends a code table (15),
// sends day statistics (21) and then streams quotes of the subscribed
// source at a chosen rate as full quotes (7), compact quotes (17) or both,
// compressed or not. News (8), notices (4), symbol counters (18), holidays
// (25), further answers and pauses come from a script of timed events.
// A client that sends nothing for the idle time-out is dropped.
//
// Time runs on the program clock (pf::CurrentClock), so tests drive it in
// virtual time.

#include "platform/pf_Clock.h"
#include "qs_Market.h"
#include "qs_Script.h"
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

enum class QuoteSimForm { Full, Compact, Mixed };

struct QuoteSimOptions {
    QHostAddress host = QHostAddress(QStringLiteral("127.0.0.1"));
    uint16_t port = 2597;          // 0: any free port
    std::vector<uint16_t> extraPorts;  // further ports served alike
    double rate = 10;              // quotes per second to each client
    uint32_t seed = 1;             // random walk seed
    QString csvFile;               // replay this file instead of the random walk
    bool csvTimes = false;         // stamp replayed quotes with the file's times
    bool compress = false;         // compress frames of 60 bytes and more
    QuoteSimForm form = QuoteSimForm::Full;
    bool compact = false;          // same as form = Compact
    bool streams = false;          // full quotes carry the name of their source (quote type 5)
    QStringList sources = {QStringLiteral("Simulator")};  // the source list, ids 1, 2, ...
    // Client kind in the login answer: 0 sends the client to port 2595, 1 to
    // port 2597, 2 leaves its port alone. The simulator also listens on the
    // port it sends clients to.
    int clientKind = 2;
    bool accountAnswer = false;    // answer a login with message 26 instead of 1
    QString reject;                // refuse every login with this reason
    int ping = 0;                  // keep-alive interval announced to clients, seconds
    // Seconds a client may stay silent before it is dropped; -1: three
    // keep-alive intervals (never when there is none); 0: never.
    int idle = -1;
    bool codeTable = false;        // send a code table and quote with its wire codes
    int codeTableParts = 1;        // frames the code table is split into
    bool counters = false;         // send symbol counters after the login
    int32_t ins = 0, ins1 = 0;     // their values
    int newsEvery = 0;             // seconds between made-up news items; 0: none
    double timeOffset = 0;         // seconds added to the server clock
    int serverTimeEvery = 10;      // seconds between server-time messages
    int tickMs = 10;               // send interval
    int maxClients = 64;           // further connections are refused
    std::vector<QuoteSimEvent> events;  // scripted messages

    QuoteSimForm Form() const { return compact ? QuoteSimForm::Compact : form; }
    int IdleSeconds() const { return idle >= 0 ? idle : 3 * ping; }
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
    uint16_t Port() const;           // the main port
    QList<uint16_t> Ports() const;   // every port served
    void Close();

    int64_t QuotesSent() const { return quotesSent_; }
    int64_t FramesSent() const { return framesSent_; }
    int64_t QuotesHeldBack() const { return heldBack_; }
    int64_t IdleDrops() const { return idleDrops_; }
    int Sessions() const;

signals:
    void Log(const QString& line);

private:
    struct Symbol {
        int32_t id = 0;
        int32_t wire = 0;  // code on the wire (the id, or its code-table code)
        QString name;      // as requested
        const QuoteSimInstrument* ins = nullptr;
        double mid = 1, open = 0, high = 0, low = 0;
        int64_t movedMs = 0;
    };
    struct Session {
        QTcpSocket* sock = nullptr;
        std::unique_ptr<Tulpan> tul;
        uint16_t localPort = 0;
        bool loggedIn = false;
        bool streaming = false;
        int32_t source = 0;      // subscribed source, 0 = all
        QString table;           // the client's alias table
        std::vector<Symbol> symbols;
        std::vector<size_t> live;  // symbols with a known instrument
        std::mt19937 rnd;
        double due = 0;          // quotes owed to this client
        size_t csvPos = 0;
        int64_t startMs = 0;     // monotonic time of the login answer
        int64_t lastTimeMs = 0;  // monotonic time of the last server-time message
        int64_t heardMs = 0;     // monotonic time of the last frame from the client
        int64_t connectedMs = 0; // monotonic time of the connection
        int64_t pausedUntilMs = 0;
        int64_t lastNewsMs = 0;
        std::vector<int64_t> eventDue;  // per scripted event, ms after startMs
        bool compactNext = false;       // mixed form: the next frame is compact
        int ignored = 0;                // unknown messages logged so far
        int64_t sent = 0;
        int64_t received = 0;
    };

    void OnNewConnection(QTcpServer* from);
    void OnReadyRead(Session* s);
    void OnDisconnected(Session* s);
    void Dispatch(Session* s, uint16_t com);
    void OnLogin(Session* s);
    void OnDataRequest(Session* s);
    void SendAnswer(Session* s, uint16_t com, int result, const QString& arg);
    void SendServerTime(Session* s);
    void SendSourceList(Session* s);
    void SendCodeTable(Session* s);
    void SendDayStats(Session* s);
    void SendNews(Session* s, const QStringList& item);
    void SendText(Session* s, uint16_t com, const QString& text);
    void RunEvent(Session* s, const QuoteSimEvent& ev);
    void OnTick();
    void Stream(Session* s, int count);
    bool NextQuote(Session* s, int32_t& wire, double& time, float& bid, float& ask, int& source);
    void Move(Session* s, Symbol& sym);
    void Prices(Session* s, const Symbol& sym, int source, float& bid, float& ask);
    void Drop(Session* s, const QString& why);
    double ServerNow() const;

    QuoteSimOptions opt_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    std::vector<std::unique_ptr<Session>> sessions_;
    std::vector<QuoteSimRow> csv_;
    std::vector<QString> sourceNames_;
    pf::Timer tick_;
    int64_t lastTickMs_ = 0;
    int64_t lastHeldLogMs_ = -1000000;
    int64_t quotesSent_ = 0;
    int64_t framesSent_ = 0;
    int64_t heldBack_ = 0;
    int64_t idleDrops_ = 0;
};
