#pragma once
// TsrPortalServer: the "Portal Server" service. It listens on the portal
// port (127.0.0.1, and in network mode the address `Host` as well), hands
// every accepted connection to a connection worker, prepares the analysis
// programs' settings under Wine (TPortalSetup), and keeps a GlobalServer
// installation online (the watchdog of the service timer).
//
// Only peers of the allow-list are served: loopback always, and the local
// subnet of the network listener's interface when the network mode is on.
// At most kMaxConnections connections are served at once; refused peers are
// counted, logged (rate-limited) and the count is shown in the window.

#include "core/sr_Object.h"
#include "portal/sr_PortalShared.h"

#include <QHostAddress>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class TPortalSetup;

class TsrPortalServer : public TService, public TPortalServerApi {
public:
    static constexpr int kDefaultPort = 2189;
    static constexpr int kMaxConnections = 32;
    static constexpr int64_t kRefusedLogIntervalMs = 60000;
    static constexpr int kSetupHelpContext = 702000000;

    // Settings.
    bool NetServer = false;
    bool Local = true;
    bool RestoreDef = true;
    QString Host;
    int32_t Port = kDefaultPort;

    // One accepted connection: its number and address, and its worker.
    struct RClient {
        QString Entry;  // "number address", later the peer's display name
        TPortalConnection* Woker = nullptr;
    };
    std::vector<RClient> ClientBox;
    int32_t ClientNumber = 0;
    // Peers refused (outside the allow-list, or past the connection cap).
    int64_t RefusedCount = 0;
    // The networks served: (address, prefix length). Filled at every start.
    QList<QPair<QHostAddress, int>> Allowed;

    void Create() override;
    void Start() override;
    void Stop() override;
    void Timer() override;
    ~TsrPortalServer() override;

    // Whether a listener is open.
    bool Listening() const;
    bool LocalListening() const;
    bool NetListening() const;
    // The client list as the window shows it.
    QStringList ClientEntries() const;
    // Called when the client list or the refused count changed (the window).
    std::function<void()> OnClientsChanged;
    // The setup job runner (for tests).
    TPortalSetup& Setup() { return *setup_; }

    // TPortalServerApi
    bool IsLocalMode() const override { return !(NetServer && !Local); }
    bool IsRunning() const override { return Started(); }
    void ConnectionNamed(TPortalConnection* connection, const QString& displayName) override;
    void ConnectionGone(TPortalConnection* connection) override;
    void ClearComment() override { SetComment(QString()); }
    void LogError(const QString& text) override { Eo(text); }
    void LogDebug(const QString& text) override { lgd(text, 0); }
    void StartGlobalCountdown() override;
    void StopGlobalWatch() override;

    // The first IPv4 address of an interface that is up and not loopback;
    // "127.0.0.1" when there is none.
    static QString DefaultHost();
    // Whether a peer is served: loopback always, otherwise only an address
    // inside one of `allowed`.
    static bool AddressAllowed(const QHostAddress& peer, const QList<QPair<QHostAddress, int>>& allowed);
    // The networks to serve: loopback, plus the subnet of the interface that
    // holds `host` when `networkMode`.
    static QList<QPair<QHostAddress, int>> AllowedNetworks(bool networkMode, const QString& host);

private:
    bool listen(QTcpServer* server, const QString& address, bool network);
    void accept(QTcpServer* server);
    void refuse(const QString& address, const QString& reason);
    void closeListeners();
    // The service is stopped while its last comment stays shown.
    void stopKeepingComment();
    void runSetup();
    void clientsChanged();
    void launchGlobal();
    std::unique_ptr<QTcpServer> Srv, SrvNet;
    std::unique_ptr<TPortalSetup> setup_;
    int64_t refusedLogMs_ = 0;
    bool refusedLogged_ = false;
    int64_t refusedSinceLog_ = 0;
    bool automationNoted_ = false;
    qint64 globalPid_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The single Portal Server, or null.
extern TsrPortalServer* PortalServer;

// Registers the service class of the Portal Server.
void RegisterPortalServerClass();
