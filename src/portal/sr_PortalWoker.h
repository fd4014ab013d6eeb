#pragma once
// TfrmPortalWoker: serves one accepted connection of an analysis program.
//
// It answers the program's hello and its status and permission requests with
// the fixed blocks of the feed protocol, finds or creates the program's
// Portal Client service, and turns every quote the Portal Client hands it
// into a quote record queued for the socket. A plain object: it has no window.

#include "portal/sr_PortalProtocol.h"
#include "portal/sr_PortalShared.h"
#include "platform/pf_Clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpSocket>
#include <memory>
#include <vector>

struct TQuote;
class TsrPortalClient;

class TfrmPortalWoker : public QObject, public TPortalConnection {
    Q_OBJECT
public:
    TfrmPortalWoker(QTcpSocket* socket, int number, const QString& address, TPortalServerApi* server);
    ~TfrmPortalWoker() override;
    QString Caption() const override { return FCaption; }
    void CloseFromServer() override;

    // ---- State (names as the rest of the program knows them) ----
    QTcpSocket* Cli = nullptr;  // owned
    bool Logon = false;
    int Faza = 0;
    uint32_t NBlock = 0;
    int SendTime = -1;
    int TimerTag = 0;  // 0: no start delay pending; 1.. counts the delay
    bool flQuote = false, flOpenQuote = false;
    bool GlobalServer = false, MetaStock = false;
    QString NameAdd;
    QString DisplayName;
    double SendDT = 0;
    QHash<int32_t, portal::TDayBar> QV;
    TsrPortalClient* Par = nullptr;
    int ClientNumber = 0;
    bool MustClose = false;
    QString PeerAddress;

    // Called by the Portal Client for every quote it processes.
    void Quote(const TQuote& q);
    // Copies the block into the send queue when the socket is connected.
    void Send(const char* label, const QByteArray& block);
    // Stamps a block at `offset` (0, or 36 for the hello replies).
    void SetHd(QByteArray& block, int offset = 0);
    // The Portal Client goes away (destroyed); the worker forgets it.
    void ParGone(TsrPortalClient* client);
    bool Connected() const;

    // Counters for the window and tests.
    int64_t BlocksSent = 0;         // blocks handed to the socket
    int64_t RecordsSkipped = 0;     // quotes not sent (no alias, price out of range)
    int QueuedBlocks() const { return int(SendList.size()); }

    // The one-second timer's work and the send queue's pass (tests drive
    // them through the virtual clock; they are public for the benchmark).
    void TimerTimer();
    void SendTimerTimer();

private:
    void CliDataAvailable();
    void CliSessionClosed();
    void handleHello(const QByteArray& hello);
    void handleBlocks(const std::vector<portal::TIncoming>& blocks);
    void attachClient();
    void startClient();
    void closeNow(const QString& why);
    void finish();
    void saveDayBars();
    void logError(const QString& text);
    void logDebug(const QString& text);
    QString signalName(const TQuote& q);

    QString FCaption;
    TPortalServerApi* FServer = nullptr;
    portal::TPortalReader Reader;
    std::unique_ptr<pf::Timer> Timer;      // 1000 ms
    std::unique_ptr<pf::Timer> SendTimer;  // 20 ms
    std::vector<QByteArray> SendList;
    bool finished_ = false;
    bool closing_ = false;
    QSet<int32_t> noAliasLogged_;
    QSet<int32_t> rangeLogged_;
    QByteArray record_;  // reused for every quote
};
