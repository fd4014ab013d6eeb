#pragma once
// What the Portal Server, its connection workers and the Portal Clients
// share: the program-wide GlobalServer watchdog state, the Portal Server as
// its workers see it, and the connection a worker serves as the server sees it.

#include <QString>
#include <cstdint>

class QTcpSocket;

// Program-wide GlobalServer watchdog state.
struct TGlobalWatch {
    bool Available = false;        // a GlobalServer installation was found (set by a Portal Client)
    QString ServerExe;             // the path of its Server.exe
    bool PeerConnected = false;    // a GlobalServer peer is connected (set by a worker)
    int64_t CountdownStartMs = 0;  // monotonic ms of the countdown start; 0 = not counting
    int Attempts = 0;              // restart attempts, back to 0 after 3
    bool AttemptUnderWay = false;  // a launch of GlobalServer is under way
    // The watchdog settings of the Portal Client that serves GlobalServer.
    bool GlobalOnLine = false;
    bool GlobalStart = false;
    int GlobalWait = 10;  // seconds
};
TGlobalWatch& GlobalWatch();

// The Portal Server as its workers and Portal Clients see it (implemented by
// TsrPortalServer; at most one exists).
class TPortalServerApi {
public:
    virtual ~TPortalServerApi() = default;
    // Serving this computer only (not NetServer on with Local off).
    virtual bool IsLocalMode() const = 0;
    virtual bool IsRunning() const = 0;
    // The client-list entry of a connection now shows this display name.
    virtual void ConnectionNamed(class TPortalConnection* connection, const QString& displayName) = 0;
    // The connection has closed; it leaves the server's lists.
    virtual void ConnectionGone(class TPortalConnection* connection) = 0;
    virtual void ClearComment() = 0;
    virtual void LogError(const QString& text) = 0;
    virtual void LogDebug(const QString& text) = 0;
    // Starts the GlobalServer countdown now and enables the watchdog timer
    // (a GlobalServer peer left, or the watchdog was switched on).
    virtual void StartGlobalCountdown() = 0;
    // Clears the countdown, disables the watchdog timer and the comment.
    virtual void StopGlobalWatch() = 0;
};
// The single Portal Server, or null.
TPortalServerApi* PortalServerApi();
void SetPortalServerApi(TPortalServerApi* server);

// One accepted connection, as the Portal Server sees it (implemented by the
// connection worker TfrmPortalWoker).
class TPortalConnection {
public:
    virtual ~TPortalConnection() = default;
    // "Client " + number + " " + address, later the peer's display name.
    virtual QString Caption() const = 0;
    // The server stops: mark for closing and close the socket; the worker
    // then reports ConnectionGone and deletes itself later.
    virtual void CloseFromServer() = 0;
};
// Creates the worker of an accepted connection; it takes the socket over.
TPortalConnection* CreatePortalConnection(QTcpSocket* socket, int number, const QString& address,
                                          TPortalServerApi* server);
