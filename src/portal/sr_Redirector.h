#pragma once
// TsrRedirector: a byte-for-byte TCP relay service. It listens on `Host`:`Port`
// and, for every program that connects, opens a connection to `HostS`:`PortS`
// and copies the bytes both ways without looking at them.
//
// Each direction moves at most one 16001-byte block at a time, and a side is
// read only while the other side's write buffer holds no more than one
// block: a slow reader throttles the sender through TCP instead of growing
// our memory. The remote connect is given kConnectTimeoutMs (pf::Timer).
//
// Peers are served as by the Portal Server: only addresses of its
// allow-list, and at most TsrPortalServer::kMaxConnections at once; refused
// peers are counted, logged (rate-limited) and the count is shown in the
// window.
//
// TSrRedirectorMS is the "Portal Redirector": the relay on this computer's
// portal port towards the Portal Server of another computer, with the
// analysis programs' settings pointed at the network source while it runs.

#include "core/sr_Object.h"
#include "platform/pf_Clock.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class TPortalSetup;
class TsrRedirector;

// One relayed connection: the accepted program `Cli` and the connection to
// the remote side `SubServer`.
class TRedirectorRelay {
public:
    static constexpr int kBufSize = 16001;

    TRedirectorRelay(TsrRedirector* par, QTcpSocket* cli, const QString& address);
    ~TRedirectorRelay();
    TRedirectorRelay(const TRedirectorRelay&) = delete;
    TRedirectorRelay& operator=(const TRedirectorRelay&) = delete;

    // Starts connecting to the remote side; false when that fails at once.
    bool Connect(const QString& host, quint16 port);
    // Closes both sides; the relay then leaves its service.
    void Stop();

    QString Address;
    QString Caption;
    bool ConCli = true;
    bool ConSubServer = false;
    bool WaitSubServer = false;
    // Bytes relayed in each direction.
    int64_t FromClientBytes = 0, FromServerBytes = 0;
    // Bytes held by the relay (read buffers and write buffers of both sockets).
    int64_t BufferedBytes() const;
    QTcpSocket* Cli() const { return cli_; }
    QTcpSocket* SubServer() const { return sub_; }

private:
    void pump();
    // Moves blocks from `from` to `to` while `to` has room; returns bytes moved.
    int64_t move(QTcpSocket* from, QTcpSocket* to, bool fromClient);
    void sideClosed(bool client);
    void connectTimeout();
    void finish();
    TsrRedirector* Par;
    QTcpSocket* cli_;
    QTcpSocket* sub_;
    pf::Timer connectTimer_;
    QByteArray buf_;
    bool closing_ = false;
    bool finished_ = false;
    bool waitLogged_ = false;
    bool inPump_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TsrRedirector : public TService {
public:
    static constexpr int64_t kConnectTimeoutMs = 12000;

    // Settings.
    QString Host;
    QString Port;
    QString HostS;
    QString PortS;
    QString ClientName;
    QString SubServerName;
    bool RDebug = false;

    // One relayed connection: the peer's address and its relay.
    struct RClient {
        QString Entry;
        TRedirectorRelay* Relay = nullptr;
    };
    std::vector<RClient> ClientBox;
    int64_t RefusedCount = 0;
    // The networks served; filled at every start.
    QList<QPair<QHostAddress, int>> Allowed;

    void Create() override;
    void Start() override;
    void Stop() override;
    ~TsrRedirector() override;

    bool Listening() const;
    quint16 ListeningPort() const;
    QStringList ClientEntries() const;
    // Bytes held by all relays together.
    int64_t BufferedBytes() const;

    // Traffic hooks: called for every block relayed in that direction.
    virtual void FromClient(const char* data, int count);
    virtual void FromServer(const char* data, int count);
    // The traffic monitor: called after the hooks (fromClient, relay, bytes).
    std::function<void(bool fromClient, TRedirectorRelay* relay, const char* data, int count)> OnTraffic;
    // Called when the client list or the refused count changed (the window).
    std::function<void()> OnClientsChanged;

    // "localhost" is 127.0.0.1; other names are taken as written.
    static QString ResolveHost(const QString& host);
    // The default remote computer: a private address of the local network.
    static QString DefaultRemoteHost();

    // Relays report here.
    void RelayLog(const QString& text) { lg(text); }
    void RelayDebug(const QString& text) { lgd(text, 0); }
    void RelayError(const QString& text) { Eo(text); }
    void RelayGone(TRedirectorRelay* relay);
    void RelayTraffic(TRedirectorRelay* relay, bool fromClient, const char* data, int count);

protected:
    void stopRelay();
    bool startRelay();

private:
    void accept();
    void refuse(const QString& address, const QString& reason);
    void showCount();
    void clientsChanged();
    std::unique_ptr<QTcpServer> Srv;
    int64_t refusedLogMs_ = 0;
    bool refusedLogged_ = false;
    int64_t refusedSinceLog_ = 0;
    int relayNumber_ = 0;
};

class TSrRedirectorMS : public TsrRedirector {
public:
    static constexpr const char* kFixedHost = "localhost";
    static constexpr const char* kFixedPort = "2189";
    void Create() override;
    void Start() override;
    void Stop() override;
    ~TSrRedirectorMS() override;
    TPortalSetup& Setup() { return *setup_; }

private:
    std::unique_ptr<TPortalSetup> setup_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registers the service class of the Portal Redirector.
void RegisterRedirectorClass();
