#pragma once
// TSrNetClient: the network client of the quote server.
//
// It connects over TCP (directly, or through a SOCKS 4, SOCKS 5 or HTTP
// proxy), logs in, asks for live quotes of the symbols the user enabled and
// turns what the server sends into quotes, day statistics, a synchronised
// server clock, notices and news acknowledgements. Frames go through the
// codec of sources/sr_NetTulpan.h.
//
// Everything runs on the main thread from socket events and the service
// timer. A stop or restart decided while a frame is handled (access refused,
// a port switch, a protocol error) abandons the rest of that frame and runs
// from the event loop afterwards.

#include "core/sr_Object.h"
#include "sources/sr_NetTulpan.h"

#include <QAbstractSocket>
#include <QHash>
#include <QHostInfo>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QTcpSocket;
class TSocks4;

// Proxy kinds of the "Proxy" setting.
enum TNetProxyKind : int32_t { npNone = 0, npSocks4 = 1, npSocks5 = 2, npHttp = 3 };

// What the settings window shows of a running client; the window fills the
// hooks it has and clears them when it closes.
struct TNetClientView {
    std::function<void(const QString& host)> HostChanged;
    std::function<void(const QString& port, bool realClient)> PortChanged;
    // The server's source list arrived: enable and refill the source box.
    std::function<void()> SourcesChanged;
    // The connection went down: disable the source box.
    std::function<void()> Disconnected;
    // Traffic page: line number (1-based) and text.
    std::function<void(int line, const QString& text)> TrafficLine;
    // A fresher news time (local).
    std::function<void(double newsLocal)> NewsTime;
};

class TSrNetClient : public TService {
public:
    TSrNetClient();
    ~TSrNetClient() override;

    // ---- Settings ----
    QString Host = QStringLiteral("localhost");
    QString Port = QStringLiteral("2597");
    bool AutoScan = true;
    bool HostTime = false;
    bool Compress = false;
    int32_t Proxy = npNone;
    QString ProxyHost;
    QString ProxyPort = QStringLiteral("1080");
    QString ProxyUser;
    QString ProxyPass;  // secret setting
    bool StreamOverride = false;
    bool RealClient = false;
    int32_t ServiceW = 0;
    QString ServiceWName = QStringLiteral("Все источники");

    // ---- Runtime ----
    std::unique_ptr<Tulpan> Tul;
    QTcpSocket* Cli = nullptr;  // owned
    QStringList HostList;
    int HostIndex = 0;
    QList<QPair<QString, int32_t>> SList;
    int64_t inQuoteRecive = 0, inNewsRecived = 0, inSend = 0, inRecive = 0;
    uint16_t Ping = 0;
    int64_t LastPing = 0;  // the program's seconds counter at the last keep-alive
    bool SymbolDecode = false;
    std::array<int32_t, 101> SymbolID{};  // wire code 1..100 -> symbol id
    double ServerDT1 = 0, ServerDT2 = 0, LocalDT = 0;
    bool ConnectedData = false;
    bool HaveNews = false;
    QString LastNewsGroup;
    // Values from the server that were not taken (non-finite prices,
    // implausible times); each drop is logged with its reason, at most one
    // line per reason and minute, and the count is shown in the window.
    int64_t BadValueCount = 0;
    TNetClientView View;
    // The socket's last error (Winsock-style code), -1 when none.
    int LastSocketError = -1;

    // ---- TService ----
    void Create() override;
    void Start() override;
    void Stop() override;
    void Timer() override;
    void QuoteProcess(TQuote& q) override { TService::QuoteProcess(q); }

    // ---- Connection ----
    void Cli_Connect();
    void ChangeHost();
    // Rebuilds the caption as base + " - " + Host + " : " + Port and stores it.
    void RebuildCaption();
    // Hook of the internet variant: the client kind of a successful login.
    // Returns true when it decided a restart (the rest of the frame is then
    // abandoned).
    virtual bool ChangePort(uint8_t kind) { (void)kind; return false; }

    // The connection-error handler: classifies a socket error code and
    // reports it; may switch hosts.
    void ConnectionError(int sysCode, bool switchHost, const QString& text, const QString& hostName);

    // Winsock-style code of a Qt socket error, and the text of such a code.
    static int SocketErrorCode(QAbstractSocket::SocketError e);
    static QString SocketErrorText(int code);
    // A server text fit for a window: line breaks (CR LF, CR, LF) kept as
    // "\n", every other control character removed.
    static QString PlainServerText(const QString& s);
    // The same text for a one-line place (comment, log line, list entry):
    // line breaks become single spaces.
    static QString ServerLine(const QString& s);
    // Whether a date-time sent by the server is plausible: from 1990 to two
    // days after the server's clock once it is known (the local clock may be
    // wrong), before that two days after the local clock.
    bool PlausibleTime(double dt) const;
    // Whether a server time message is plausible: from 1990, and not past
    // the year 2199 (the clock check judges the rest).
    static bool PlausibleServerTime(double dt);
    // Counts a value that is not taken and logs the reason (rate-limited).
    void DropValue(const QString& reason);
    // The clock warning is shown once per program run; tests start anew.
    static void ResetClockWarning();

    // Socket events.
    void CliSessionConnected();
    void CliDataAvailable();
    void CliSessionClosed(int code);
    void CliSocksError(int code);
    void CliDnsLookupDone(const QHostInfo& info);

    // The program's seconds counter (one-second ticks).
    static int64_t Seconds();

    // Sends the data request (message 5); public for tests.
    void SendDataRequest();

protected:
    // Runs `f` from the event loop after the current event.
    void Defer(std::function<void()> f);
    // Stop or stop-and-start decided inside a frame.
    void RequestStop();
    void RequestRestart(const QString& reason);

private:
    void makeSocket();
    void applyProxy();
    void connectNow();
    void sendLogin();
    void dispatch(uint16_t com);
    void onLoginAnswer(uint16_t com);
    void onSourceList();
    void onFullQuotes();
    void onNews();
    void onCodeTable();
    void onCompactQuotes();
    void onDayStats();
    void onServerTime();
    void checkLocalTime();
    int32_t translate(int32_t code) const;
    void trafficToView();

    std::unique_ptr<QObject> ctx_;  // context of deferred calls and lookups
    std::unique_ptr<TSocks4> socks4_;
    int lookupId_ = -1;
    bool abandon_ = false;     // the rest of the current frame is abandoned
    bool handling_ = false;    // a frame is being handled
    bool pending_ = false;     // a deferred stop or restart has not run yet
    bool sessionSeen_ = false; // the connection event ran for this start
    bool hostAdvanced_ = false; // this start's failure already moved to the next host
    struct DropLog {
        int64_t LastSec = 0;
        int64_t Since = 0;  // drops since the last line
        bool Logged = false;
    };
    QHash<QString, DropLog> dropLog_;
    bool wasConnected_ = false;
    QString connectAddr_;      // the address connected to (after DNS)
};
