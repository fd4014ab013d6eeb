/*
 * Relays TCP connections: for each program accepted on Host and Port it opens a second connection
 * to HostS and PortS and copies the bytes both ways unchanged. The accept step checks the peer and
 * the connection cap, then enters a TRedirectorRelay in ClientBox, and the relay's pump runs
 * whenever a socket has received or sent something. A relay ends through finish, where RelayGone
 * deletes it, so its code must not touch members after that. TSrRedirectorMS fixes the listening
 * host, runs the portal setup on Start and restores the old settings on Stop.
 */
#include "portal/sr_Redirector.h"

#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/sr_ObjectMaker.h"
#include "portal/sr_PortalServer.h"
#include "portal/sr_PortalSetup.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace {
// Monotonic time keeps the interval in refuse independent of changes to the system clock.
int64_t monoNow() { return pf::CurrentClock().monotonicMs(); }

// The peer's address as four decimal numbers (IPv4-mapped IPv6 unwrapped).
QString plainAddress(const QHostAddress& a) {
    bool ok = false;
    // The conversion also succeeds for an IPv4 address mapped into IPv6. A real IPv6 address
    // leaves ok false and keeps its own notation.
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}

}  // namespace

void RegisterRedirectorClass() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterServiceClass(QStringLiteral("TSrRedirectorMS"), [] { return new TSrRedirectorMS; });
}

// ---------------------------------------------------------------------------
// One relayed connection

TRedirectorRelay::TRedirectorRelay(TsrRedirector* par, QTcpSocket* cli, const QString& address)
    : Address(address), Par(par), cli_(cli), sub_(new QTcpSocket) {
    // One buffer serves both directions, because each block is handed to write before the next
    // read fills the buffer again.
    buf_.resize(kBufSize);
    // A socket from nextPendingConnection is a child of the listening server. Detaching it leaves
    // the relay as its owner, so destroying the server does not delete it.
    cli_->setParent(nullptr);
    // Qt reads a socket into its own buffer only up to this size: a side we
    // do not read from is throttled by TCP.
    cli_->setReadBufferSize(kBufSize);
    sub_->setReadBufferSize(kBufSize);
    connectTimer_.setSingleShot(true);
    connectTimer_.onTimeout = [this] { connectTimeout(); };
    QObject::connect(cli_, &QTcpSocket::readyRead, [this] { pump(); });
    QObject::connect(sub_, &QTcpSocket::readyRead, [this] { pump(); });
    // pump must also run when bytes have been sent: move stops reading once the other side's write
    // buffer is full, and the source may give no further readyRead to resume it.
    QObject::connect(cli_, &QTcpSocket::bytesWritten, [this] { pump(); });
    QObject::connect(sub_, &QTcpSocket::bytesWritten, [this] { pump(); });
    QObject::connect(sub_, &QTcpSocket::connected, [this] {
        connectTimer_.stop();
        // Set before pump, which forwards the program's waiting data only when this flag is true.
        ConSubServer = true;
        Par->RelayDebug(QStringLiteral("LocalSource Connected"));
        WaitSubServer = false;
        pump();
    });
    QObject::connect(cli_, &QTcpSocket::disconnected, [this] { sideClosed(true); });
    QObject::connect(sub_, &QTcpSocket::disconnected, [this] { sideClosed(false); });
    QObject::connect(sub_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
        if (finished_) return;
        // Before the connection is up an error ends the relay, and `this` is gone after finish.
        // Later errors are only logged, since the disconnected signal then leads to sideClosed.
        if (!ConSubServer) {
            Par->RelayError(Caption + QStringLiteral(".Connect ") + sub_->errorString());
            finish();
            return;
        }
        if (e != QAbstractSocket::RemoteHostClosedError) Par->RelayError(Caption + QStringLiteral(".: ") + sub_->errorString());
    });
    QObject::connect(cli_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
        if (finished_) return;
        if (e != QAbstractSocket::RemoteHostClosedError) Par->RelayError(Caption + QStringLiteral(".: ") + cli_->errorString());
    });
    Par->RelayDebug(QStringLiteral("RemoteClient Connected"));
}

TRedirectorRelay::~TRedirectorRelay() {
    // sideClosed holds a weak pointer to alive_ and learns from it that the relay is gone.
    alive_.reset();
    finished_ = true;
    connectTimer_.stop();
    for (QTcpSocket* s : {cli_, sub_}) {
        // The handlers capture `this`, so they are removed before abort can emit signals into a
        // relay being destroyed.
        QObject::disconnect(s, nullptr, nullptr, nullptr);
        s->abort();
        // The destructor may be running inside a signal of one of these sockets, so their deletion
        // waits for the event loop.
        s->deleteLater();
    }
}

bool TRedirectorRelay::Connect(const QString& host, quint16 port) {
    // False means that no attempt was begun and the relay still exists, so the caller must remove
    // it. True means only that an attempt was begun; the relay may already be deleted.
    if (port == 0) return false;
    const QString h = TsrRedirector::ResolveHost(host);
    if (h.isEmpty()) return false;
    // Started before connectToHost, because that call can delete the relay and the timer with it.
    connectTimer_.start(TsrRedirector::kConnectTimeoutMs);
    // A failure reported at once ends (deletes) the relay: nothing follows.
    const QHostAddress a(h);
    // A numeric address is used directly; other text is passed on as a name to look up.
    if (!a.isNull())
        sub_->connectToHost(a, port);
    else
        sub_->connectToHost(h, port);
    return true;
}

int64_t TRedirectorRelay::BufferedBytes() const {
    return cli_->bytesAvailable() + cli_->bytesToWrite() + sub_->bytesAvailable() + sub_->bytesToWrite();
}

int64_t TRedirectorRelay::move(QTcpSocket* from, QTcpSocket* to, bool fromClient) {
    int64_t total = 0;
    // Read only while the other side's write buffer holds at most one block.
    while (!finished_ && to->state() == QAbstractSocket::ConnectedState && to->bytesToWrite() <= kBufSize &&
           from->bytesAvailable() > 0) {
        // The limit is tested before each read, so a write buffer already holding kBufSize bytes
        // can take one more block and reach twice that size, but no more.
        const qint64 n = from->read(buf_.data(), kBufSize);
        if (n <= 0) break;
        // The traffic hooks see a block before it is written to the other side.
        Par->RelayTraffic(this, fromClient, buf_.constData(), int(n));
        if (to->write(buf_.constData(), n) != n) {
            Par->RelayError(Caption + QStringLiteral(".: ") + to->errorString());
            break;
        }
        total += n;
    }
    return total;
}

void TRedirectorRelay::pump() {
    if (finished_ || inPump_) return;
    // Reading and writing can emit signals that call pump again. The nested call returns, and the
    // running loop picks up its work by repeating until neither direction moves a byte.
    inPump_ = true;
    for (;;) {
        int64_t moved = 0;
        if (ConSubServer) {
            moved += move(cli_, sub_, true);
        } else if (cli_->bytesAvailable() > 0 && !waitLogged_) {
            // The program's data waits (in its socket) until the remote side is up.
            waitLogged_ = true;
            WaitSubServer = true;
            Par->RelayDebug(QStringLiteral("Wait LocalClient"));
        }
        moved += move(sub_, cli_, false);
        if (moved == 0) break;
    }
    inPump_ = false;
}

void TRedirectorRelay::sideClosed(bool client) {
    if (finished_) return;
    Par->RelayDebug(client ? QStringLiteral("RemoteClient.SessionClose") : QStringLiteral("LocalSource.SessionClose"));
    if (client) ConCli = false;
    QTcpSocket* from = client ? cli_ : sub_;
    QTcpSocket* to = client ? sub_ : cli_;
    // What the closed side sent last still reaches the other side.
    if (to->state() == QAbstractSocket::ConnectedState) {
        // This copies without the write buffer limit that move keeps: the closed side sends
        // nothing more, so what remains is finite.
        while (from->bytesAvailable() > 0) {
            const qint64 n = from->read(buf_.data(), kBufSize);
            if (n <= 0) break;
            Par->RelayTraffic(this, client, buf_.constData(), int(n));
            to->write(buf_.constData(), n);
        }
    }
    // The first side to close sets closing_ and starts closing the other. When that one reports
    // its own close, the relay ends here.
    if (closing_) {
        finish();
        return;
    }
    closing_ = true;
    Par->RelayDebug(QStringLiteral("Stop: SessionClose"));
    if (to->state() == QAbstractSocket::UnconnectedState) {
        finish();
        return;
    }
    // Closes after the write buffer is sent; its disconnected signal ends the
    // relay, possibly at once (the relay is then gone).
    const std::weak_ptr<bool> alive = alive_;
    // An orderly close sends what was just written, whereas abort would discard it.
    to->disconnectFromHost();
    // alive is tested first because the other conditions read members of a relay that may be
    // deleted. A socket already unconnected without having ended the relay is dealt with here.
    if (!alive.expired() && !finished_ && to->state() == QAbstractSocket::UnconnectedState) finish();
}

void TRedirectorRelay::connectTimeout() {
    // A timeout arriving after the connection came up is ignored.
    if (finished_ || ConSubServer) return;
    Par->RelayError(Caption + QStringLiteral(".Connect ") +
                    QCoreApplication::translate("TsrRedirector", "удалённый компьютер не ответил за %1 с").arg(TsrRedirector::kConnectTimeoutMs / 1000));
    finish();
}

void TRedirectorRelay::Stop() { finish(); }

void TRedirectorRelay::finish() {
    if (finished_) return;
    // Set first so that a second call, from whichever signal, cannot have the relay deleted twice.
    finished_ = true;
    connectTimer_.stop();
    // Deletes this relay: nothing may touch it afterwards.
    Par->RelayGone(this);
}

// ---------------------------------------------------------------------------
// The relay service

QString TsrRedirector::ResolveHost(const QString& host) {
    const QString h = host.trimmed();
    // QHostAddress parses numbers, not names. Without this step the default Host would give a null
    // address in startRelay and no listener.
    if (h.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return QStringLiteral("127.0.0.1");
    return h;
}

QString TsrRedirector::DefaultRemoteHost() { return QStringLiteral("192.168.0.1"); }

void TsrRedirector::Create() {
    TService::Create();
    try {
        svStr(&Host, QStringLiteral("Host"), QStringLiteral("localhost"));
        // Ports are kept as text and parsed where they are used, so a bad value is reported by
        // startRelay or accept rather than on loading.
        svStr(&Port, QStringLiteral("Port"), QStringLiteral("2189"));
        svStr(&HostS, QStringLiteral("HostS"), DefaultRemoteHost());
        svStr(&PortS, QStringLiteral("PortS"), QStringLiteral("2189"));
        svStr(&ClientName, QStringLiteral("ClientName"), QStringLiteral("Client"));
        svStr(&SubServerName, QStringLiteral("SubServerName"), QStringLiteral("Server"));
        svBool(&RDebug, QStringLiteral("RDebug"), false);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create: ") + ExceptionText(e));
    }
}

TsrRedirector::~TsrRedirector() {
    try {
        // The callbacks are cleared first so that observers are not called while the service is
        // being destroyed.
        OnClientsChanged = nullptr;
        OnTraffic = nullptr;
        if (Srv) Srv->close();
        // The relays are deleted directly rather than through Stop, so RelayGone does not run. The
        // list is emptied beforehand and holds no deleted relay.
        const std::vector<RClient> copy = ClientBox;
        ClientBox.clear();
        for (const RClient& c : copy) delete c.Relay;
    } catch (...) {
    }
}

bool TsrRedirector::Listening() const { return Srv && Srv->isListening(); }
quint16 TsrRedirector::ListeningPort() const { return Listening() ? Srv->serverPort() : 0; }

QStringList TsrRedirector::ClientEntries() const {
    QStringList list;
    for (const RClient& c : ClientBox) list << c.Entry;
    return list;
}

int64_t TsrRedirector::BufferedBytes() const {
    int64_t n = 0;
    for (const RClient& c : ClientBox) n += c.Relay->BufferedBytes();
    return n;
}

void TsrRedirector::FromClient(const char*, int) {}
void TsrRedirector::FromServer(const char*, int) {}

void TsrRedirector::RelayTraffic(TRedirectorRelay* relay, bool fromClient, const char* data, int count) {
    if (fromClient) {
        relay->FromClientBytes += count;
        FromClient(data, count);
    } else {
        relay->FromServerBytes += count;
        FromServer(data, count);
    }
    // `data` points into the relay's buffer, which the next read overwrites, so an observer must
    // copy what it wants to keep.
    if (OnTraffic) OnTraffic(fromClient, relay, data, count);
}

void TsrRedirector::Start() {
    TService::Start();
    startRelay();
}

bool TsrRedirector::startRelay() {
    try {
        // The server object and its connection are made once and reused, so repeated starts do not
        // add further accept handlers.
        if (!Srv) {
            Srv = std::make_unique<QTcpServer>();
            QObject::connect(Srv.get(), &QTcpServer::newConnection, Srv.get(), [this] { accept(); });
        }
        // Closing first lets a repeated start bind again with changed settings, as a server that
        // is already listening refuses another listen.
        Srv->close();
        const QString host = ResolveHost(Host);
        const QHostAddress a(host);
        // A listener on another address than loopback serves its subnet, as the
        // Portal Server's network listener does.
        Allowed = TsrPortalServer::AllowedNetworks(!a.isNull() && !a.isLoopback(), host);
        bool portOk = false;
        const uint port = Port.trimmed().toUInt(&portOk);
        // Without the range test the cast to quint16 would wrap: 65537 would listen on port 1.
        // Port 0 passes, and the system then picks a free port, which ListeningPort reports.
        if (!portOk || port > 65535) {
            const QString text = QCoreApplication::translate("TsrRedirector", "Неверный порт: %1").arg(Port);
            SetComment(text);
            Eo(Caption + QStringLiteral(".Start: ") + text);
        } else if (a.isNull() || !Srv->listen(a, quint16(port))) {
            const auto error = a.isNull() ? QAbstractSocket::SocketAddressNotAvailableError : Srv->serverError();
            // An occupied address goes to the service log and comment, while other failures go
            // through Eo with the error number.
            if (error == QAbstractSocket::AddressInUseError) {
                const QString text = QCoreApplication::translate("TsrRedirector", "Адрес необходимый для работы сервиса уже используется другой программой");
                lg(text);
                SetComment(text);
            } else {
                const QString msg = a.isNull() ? QCoreApplication::translate("TsrRedirector", "неверный адрес: %1").arg(Host) : Srv->errorString();
                SetComment(msg);
                Eo(Caption + QStringLiteral(".Start ") + QString::number(int(error)) + QLatin1Char(' ') + msg);
            }
        }
        if (!Listening()) {
            // Without a listener the service relays nothing: it counts as stopped.
            const QString comment = FComment;
            TService::Stop();
            SetComment(comment);
            clientsChanged();
            return false;
        }
        SetComment(QString());
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start: ") + ExceptionText(e));
    }
    clientsChanged();
    return Listening();
}

void TsrRedirector::Stop() {
    TService::Stop();
    stopRelay();
}

void TsrRedirector::stopRelay() {
    try {
        // Each Stop leads to RelayGone, which erases from ClientBox, so the loop must walk a copy.
        const std::vector<RClient> copy = ClientBox;
        for (const RClient& c : copy) c.Relay->Stop();
        ClientBox.clear();
        if (Srv) Srv->close();
        SetComment(QString());
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop3 ") + ExceptionText(e));
    }
    clientsChanged();
}

void TsrRedirector::accept() {
    // One signal may stand for several waiting connections, so the queue is emptied here.
    while (Srv && Srv->hasPendingConnections()) {
        QTcpSocket* s = Srv->nextPendingConnection();
        if (!s) break;
        try {
            const QString address = plainAddress(s->peerAddress());
            // The same allow-list and connection cap as the Portal Server.
            if (!Started() || !TsrPortalServer::AddressAllowed(s->peerAddress(), Allowed)) {
                refuse(address, QCoreApplication::translate("TsrPortalServer", "адрес не входит в список разрешённых"));
                s->abort();
                s->deleteLater();
                continue;
            }
            if (int(ClientBox.size()) >= TsrPortalServer::kMaxConnections) {
                refuse(address, QCoreApplication::translate("TsrPortalServer", "обслуживается наибольшее число подключений (%1)")
                                    .arg(TsrPortalServer::kMaxConnections));
                s->abort();
                s->deleteLater();
                continue;
            }
            auto* relay = new TRedirectorRelay(this, s, address);
            // The number is not reset on Start or Stop, so captions in the log stay distinct while
            // the service object lives.
            relay->Caption = Caption + QStringLiteral(".Client ") + QString::number(++relayNumber_) + QLatin1Char(' ') + address;
            // The entry must exist before Connect: an attempt that fails at once removes it
            // through RelayGone, and its absence is how the test below recognises a deleted relay.
            ClientBox.push_back({address, relay});
            bool portOk = false;
            const uint port = PortS.trimmed().toUInt(&portOk);
            // Connect also refuses port 0 and an empty host. In these cases the relay has not
            // ended itself, so it is removed by hand.
            if (!portOk || port > 65535 || !relay->Connect(HostS, quint16(port))) {
                Eo(relay->Caption + QStringLiteral(".Connect ") +
                   QCoreApplication::translate("TsrRedirector", "неверный адрес удалённого компьютера: %1:%2").arg(HostS, PortS));
                RelayGone(relay);
                continue;
            }
            // A connect that failed at once has already ended the relay.
            if (std::none_of(ClientBox.begin(), ClientBox.end(), [relay](const RClient& c) { return c.Relay == relay; })) continue;
            lg(QCoreApplication::translate("TsrRedirector", "Подключился клиент") + QLatin1Char(' ') + address);
            showCount();
            clientsChanged();
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".SrvSessionAvailable: ") + ExceptionText(e));
        }
    }
}

void TsrRedirector::RelayGone(TRedirectorRelay* relay) {
    // The entry goes before the relay is deleted and observers are told, so ClientEntries and
    // BufferedBytes never meet a deleted relay.
    std::erase_if(ClientBox, [relay](const RClient& c) { return c.Relay == relay; });
    delete relay;
    showCount();
    clientsChanged();
}

void TsrRedirector::showCount() {
    // Once the service is not started, ending relays leave its comment alone.
    if (!Started()) return;
    SetComment(ClientBox.empty() ? QString() : QCoreApplication::translate("TsrRedirector", "Подключено:") + QLatin1Char(' ') + QString::number(ClientBox.size()));
}

void TsrRedirector::refuse(const QString& address, const QString& reason) {
    ++RefusedCount;
    ++refusedSinceLog_;
    const int64_t now = monoNow();
    // The first refusal is logged at once, later ones only after the interval. If refusals 2 to 5
    // fall within it and the sixth after it, the sixth line reports 6 in total and 5 since the
    // last entry.
    if (!refusedLogged_ || now - refusedLogMs_ >= TsrPortalServer::kRefusedLogIntervalMs) {
        lg(QCoreApplication::translate("TsrPortalServer",
                                       "Подключение с адреса %1 отклонено: %2. Отклонено подключений: %3 (с прошлой записи: %4)")
               .arg(address, reason)
               .arg(RefusedCount)
               .arg(refusedSinceLog_));
        refusedLogged_ = true;
        refusedLogMs_ = now;
        refusedSinceLog_ = 0;
    }
    clientsChanged();
}

void TsrRedirector::clientsChanged() {
    if (OnClientsChanged) OnClientsChanged();
}

// ---------------------------------------------------------------------------
// The Portal Redirector

void TSrRedirectorMS::Create() {
    TsrRedirector::Create();
    try {
        Default(QStringLiteral("ZODEZURA"), QString());
        // The Portal Redirector serves this computer's programs only.
        Host = QString::fromLatin1(kFixedHost);
        setup_ = std::make_unique<TPortalSetup>();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create: ") + ExceptionText(e));
    }
}

// Setup and restore jobs may finish after the service is gone. Their callbacks find the weak
// pointer expired and leave `this` alone.
TSrRedirectorMS::~TSrRedirectorMS() { alive_.reset(); }

void TSrRedirectorMS::Start() {
    // The base of the parent class is called directly, because TsrRedirector::Start would open the
    // listener before the setup is asked for and would not pass on startRelay's result.
    TService::Start();
    try {
        Host = QString::fromLatin1(kFixedHost);
        std::weak_ptr<bool> alive = alive_;
        // The analysis programs take their data from the network source.
        setup_->Setup(true, ResolveHost(HostS), [this, alive](TPortalSetupResult r, const QString& error) {
            if (alive.expired()) return;
            // Only a failed step is shown to the user; missing Wine or a setup already in force
            // passes silently.
            if (r != TPortalSetupResult::Failed) return;
            const QString text = QCoreApplication::translate(
                "TsrPortalServer", "Ошибка Portal Server.\r\nДля правильной работы сервиса сделайте настройки,\r\nописанные в разделе "
                                   "помощи\r\n  \"Установка Ravovazid в Windows Vista\" -\r\n    \"Настройки для Portal Server\".");
            Eo(text + QStringLiteral("\r\nPortalStartSetup: ") + error);
            ::Host().ShowMessage(text, TMsgKind::Error, Caption, TsrPortalServer::kSetupHelpContext);
        });
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start: ") + ExceptionText(e));
    }
    // Without a listener the other programs' settings go back at once.
    if (!startRelay()) setup_->Restore(true, [](TPortalSetupResult, const QString&) {});
}

void TSrRedirectorMS::Stop() {
    TService::Stop();
    try {
        std::weak_ptr<bool> alive = alive_;
        // Restore is asked for on each stop, but does nothing when no setup is in force, for
        // example after a failed start has already restored the settings.
        setup_->Restore(true, [this, alive](TPortalSetupResult r, const QString& error) {
            if (alive.expired() || r != TPortalSetupResult::Failed) return;
            const QString text = QCoreApplication::translate(
                "TsrPortalServer", "Ошибка Portal Server.\r\nДля правильной работы сервиса сделайте настройки,\r\nописанные в разделе "
                                   "помощи\r\n  \"Установка Ravovazid в Windows Vista\" -\r\n    \"Настройки для Portal Server\".");
            Eo(text + QStringLiteral("\r\nPortalStopSetup: ") + error);
            ::Host().ShowMessage(text, TMsgKind::Error, Caption, TsrPortalServer::kSetupHelpContext);
        });
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + ExceptionText(e));
    }
    // Placed after the try block so that the listener and the relays are closed even when asking
    // for the restore throws.
    stopRelay();
}
