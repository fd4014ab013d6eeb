#include "portal/sr_PortalServer.h"

#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/sr_ObjectMaker.h"
#include "platform/pf_Clock.h"
#include "platform/pf_DesktopAutomation.h"
#include "platform/pf_Launcher.h"
#include "platform/pf_Wine.h"
#include "portal/sr_PortalSetup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

TsrPortalServer* PortalServer = nullptr;

namespace {
int64_t monoNow() { return pf::CurrentClock().monotonicMs(); }

const QString kGlobalTitle = QStringLiteral("GlobalServer");
const QString kGlobalDesktopTitle = QStringLiteral("GlobalServer - Desktop Edition by Omega Research");

// The peer's address as four decimal numbers (IPv4-mapped IPv6 unwrapped).
QHostAddress plainAddress(const QHostAddress& a) {
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : a;
}

// Finds a window by title and brings it to the front.
bool activate(const QString& title) {
    pf::DesktopAutomation& da = pf::CurrentDesktopAutomation();
    const pf::WindowHandle w = da.findWindowByTitle(title);
    return w != 0 && da.activateWindow(w);
}
// Activates a window and sends it keys; false when it cannot.
bool pressKeys(const QString& title, const QString& keys) {
    pf::DesktopAutomation& da = pf::CurrentDesktopAutomation();
    const pf::WindowHandle w = da.findWindowByTitle(title);
    return w != 0 && da.activateWindow(w) && da.sendKeys(w, keys);
}
}  // namespace

void RegisterPortalServerClass() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterServiceClass(QStringLiteral("TsrPortalServer"), [] { return new TsrPortalServer; });
}

// ---------------------------------------------------------------------------
// Addresses

QString TsrPortalServer::DefaultHost() {
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : all) {
        const auto flags = i.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack)) continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            const QHostAddress ip = e.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback() && ip != QHostAddress::AnyIPv4)
                return ip.toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

QList<QPair<QHostAddress, int>> TsrPortalServer::AllowedNetworks(bool networkMode, const QString& host) {
    QList<QPair<QHostAddress, int>> nets{{QHostAddress(QStringLiteral("127.0.0.0")), 8}, {QHostAddress::LocalHostIPv6, 128}};
    if (!networkMode) return nets;
    const QHostAddress h(host.trimmed());
    if (h.isNull()) return nets;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& e : i.addressEntries())
            if (e.ip() == h && e.prefixLength() > 0) nets.append({e.ip(), e.prefixLength()});
    return nets;
}

bool TsrPortalServer::AddressAllowed(const QHostAddress& peer, const QList<QPair<QHostAddress, int>>& allowed) {
    const QHostAddress a = plainAddress(peer);
    if (a.isNull()) return false;
    for (const auto& net : allowed)
        if (a.isInSubnet(net.first, net.second)) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Life cycle

void TsrPortalServer::Create() {
    TService::Create();
    try {
        Default(QStringLiteral("SIGNAL"), QString());
        OnlyOne = true;
        svBool(&NetServer, QStringLiteral("NetServer"), false);
        svBool(&Local, QStringLiteral("Local"), true);
        svBool(&RestoreDef, QStringLiteral("RestoreDef"), true);
        svStr(&Host, QStringLiteral("Host"), DefaultHost());
        svInt(&Port, QStringLiteral("Port"), kDefaultPort);
        if (Host.trimmed().isEmpty()) Host = DefaultHost();
        setup_ = std::make_unique<TPortalSetup>();
        PortalServer = this;
        SetPortalServerApi(this);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create: ") + ExceptionText(e));
    }
}

TsrPortalServer::~TsrPortalServer() {
    try {
        alive_.reset();
        closeListeners();
        const std::vector<RClient> copy = ClientBox;
        for (const RClient& c : copy)
            if (c.Woker) c.Woker->CloseFromServer();
        ClientBox.clear();
        OnClientsChanged = nullptr;
        if (PortalServerApi() == this) SetPortalServerApi(nullptr);
        if (PortalServer == this) PortalServer = nullptr;
    } catch (...) {
    }
}

bool TsrPortalServer::Listening() const { return LocalListening() || NetListening(); }
bool TsrPortalServer::LocalListening() const { return Srv && Srv->isListening(); }
bool TsrPortalServer::NetListening() const { return SrvNet && SrvNet->isListening(); }

void TsrPortalServer::closeListeners() {
    if (Srv) Srv->close();
    if (SrvNet) SrvNet->close();
}

bool TsrPortalServer::listen(QTcpServer* server, const QString& address, bool network) {
    const QHostAddress a(address.trimmed());
    const bool ok = !a.isNull() && server->listen(a, quint16(Port));
    if (ok) return true;
    const auto error = a.isNull() ? QAbstractSocket::SocketAddressNotAvailableError : server->serverError();
    if (error == QAbstractSocket::AddressInUseError || error == QAbstractSocket::SocketAddressNotAvailableError) {
        const QString text =
            network ? QCoreApplication::translate("TsrPortalServer", "Адрес %1, необходимый для работы сервиса, уже используется другой программой").arg(address)
                    : QCoreApplication::translate("TsrPortalServer", "Адрес 127.0.0.1, необходимый для работы сервиса, уже используется другой программой");
        SetComment(text);
        ::Host().ShowMessage(text, TMsgKind::Error, Caption, 0);
        Eo(Caption + QStringLiteral(".Start: ") + text);
    } else {
        SetComment(server->errorString());
        Eo(Caption + QStringLiteral(".Start ") + QString::number(int(error)) + QLatin1Char(' ') + server->errorString());
    }
    return false;
}

void TsrPortalServer::Start() {
    TService::Start();
    try {
        TGlobalWatch& w = GlobalWatch();
        if (w.Available && w.GlobalOnLine) StartGlobalCountdown();
        Allowed = AllowedNetworks(NetServer, Host);
        closeListeners();
        if (!Srv) {
            Srv = std::make_unique<QTcpServer>();
            QObject::connect(Srv.get(), &QTcpServer::newConnection, Srv.get(), [this] { accept(Srv.get()); });
        }
        if (!SrvNet) {
            SrvNet = std::make_unique<QTcpServer>();
            QObject::connect(SrvNet.get(), &QTcpServer::newConnection, SrvNet.get(), [this] { accept(SrvNet.get()); });
        }
        if (NetServer) {
            lgd(QStringLiteral("SrvNet.Listen ") + Host, 0);
            // A network listener that cannot open stops the service.
            if (!listen(SrvNet.get(), Host, true)) {
                stopKeepingComment();
                return;
            }
        }
        if (Local) {
            SetComment(QString());
            listen(Srv.get(), QStringLiteral("127.0.0.1"), false);
        }
        // Without a listener the service serves nothing: it counts as stopped.
        if (!Listening()) {
            stopKeepingComment();
            return;
        }
        runSetup();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start: ") + ExceptionText(e));
    }
    clientsChanged();
}

void TsrPortalServer::stopKeepingComment() {
    const QString comment = FComment;
    Stop();
    SetComment(comment);
}

void TsrPortalServer::runSetup() {
    std::weak_ptr<bool> alive = alive_;
    setup_->Setup(NetServer && !Local, Host, [this, alive](TPortalSetupResult r, const QString& error) {
        if (alive.expired()) return;
        try {
            switch (r) {
            case TPortalSetupResult::Nothing: break;
            case TPortalSetupResult::Done: lg(QCoreApplication::translate("TsrPortalServer", "Настройки программ анализа под Wine установлены")); break;
            case TPortalSetupResult::NoWine: {
                const QString text = pf::CurrentWineState() == pf::WineState::NoPrefix
                                         ? QCoreApplication::translate("TsrPortalServer", "Папка Wine %1 не найдена: настройки программ анализа не изменены, порт обслуживается")
                                               .arg(pf::WinePrefix())
                                         : QCoreApplication::translate("TsrPortalServer", "Wine не найден: настройки программ анализа не изменены, порт обслуживается");
                lg(text);
                if (Started() && FComment.isEmpty()) SetComment(text);
                break;
            }
            case TPortalSetupResult::Failed: {
                const QString text =
                    QCoreApplication::translate("TsrPortalServer", "Ошибка Portal Server.\r\nДля правильной работы сервиса сделайте настройки,\r\nописанные в разделе "
                       "помощи\r\n  \"Установка Ravovazid в Windows Vista\" -\r\n    \"Настройки для Portal Server\".");
                Eo(text + QStringLiteral("\r\nPortalStartSetup: ") + error);
                ::Host().ShowMessage(text, TMsgKind::Error, Caption, kSetupHelpContext);
                // A failed setup leaves nothing served.
                if (Started()) {
                    Stop();
                    SetComment(QCoreApplication::translate("TsrPortalServer", "Ошибка настройки программ анализа под Wine, подробности в журнале"));
                }
                break;
            }
            }
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".Start: ") + ExceptionText(e));
        }
    });
}

void TsrPortalServer::Stop() {
    TService::Stop();
    try {
        closeListeners();
        // A worker may leave the list while it is closed: walk a copy.
        const std::vector<RClient> copy = ClientBox;
        for (const RClient& c : copy)
            if (c.Woker) c.Woker->CloseFromServer();
        std::weak_ptr<bool> alive = alive_;
        setup_->Restore(RestoreDef, [this, alive](TPortalSetupResult r, const QString& error) {
            if (alive.expired()) return;
            switch (r) {
            case TPortalSetupResult::Nothing: break;
            case TPortalSetupResult::Done: lg(QCoreApplication::translate("TsrPortalServer", "Настройки программ анализа под Wine восстановлены")); break;
            case TPortalSetupResult::NoWine:
                lg(QCoreApplication::translate("TsrPortalServer", "Настройки программ анализа под Wine не восстановлены: Wine или его папка не найдены"));
                break;
            case TPortalSetupResult::Failed: {
                const QString text =
                    QCoreApplication::translate("TsrPortalServer", "Ошибка Portal Server.\r\nДля правильной работы сервиса сделайте настройки,\r\nописанные в разделе "
                       "помощи\r\n  \"Установка Ravovazid в Windows Vista\" -\r\n    \"Настройки для Portal Server\".");
                Eo(text + QStringLiteral("\r\nPortalStopSetup: ") + error);
                ::Host().ShowMessage(text, TMsgKind::Error, Caption, kSetupHelpContext);
                break;
            }
            }
        });
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + ExceptionText(e));
    }
    clientsChanged();
}

// ---------------------------------------------------------------------------
// Connections

void TsrPortalServer::accept(QTcpServer* server) {
    while (server->hasPendingConnections()) {
        QTcpSocket* s = server->nextPendingConnection();
        if (!s) break;
        try {
            const QString address = plainAddress(s->peerAddress()).toString();
            if (!Started() || !AddressAllowed(s->peerAddress(), Allowed)) {
                refuse(address, QCoreApplication::translate("TsrPortalServer", "адрес не входит в список разрешённых"));
                s->abort();
                s->deleteLater();
                continue;
            }
            if (int(ClientBox.size()) >= kMaxConnections) {
                refuse(address, QCoreApplication::translate("TsrPortalServer", "обслуживается наибольшее число подключений (%1)").arg(kMaxConnections));
                s->abort();
                s->deleteLater();
                continue;
            }
            ++ClientNumber;
            s->setParent(nullptr);
            TPortalConnection* c = CreatePortalConnection(s, ClientNumber, address, this);
            if (c) ClientBox.push_back({QString::number(ClientNumber) + QLatin1Char(' ') + address, c});
            clientsChanged();
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".SrvSessionAvailable Step=: ") + ExceptionText(e));
        }
    }
}

void TsrPortalServer::refuse(const QString& address, const QString& reason) {
    ++RefusedCount;
    ++refusedSinceLog_;
    const int64_t now = monoNow();
    if (!refusedLogged_ || now - refusedLogMs_ >= kRefusedLogIntervalMs) {
        lg(QCoreApplication::translate("TsrPortalServer", "Подключение с адреса %1 отклонено: %2. Отклонено подключений: %3 (с прошлой записи: %4)")
               .arg(address, reason)
               .arg(RefusedCount)
               .arg(refusedSinceLog_));
        refusedLogged_ = true;
        refusedLogMs_ = now;
        refusedSinceLog_ = 0;
    }
    clientsChanged();
}

void TsrPortalServer::ConnectionNamed(TPortalConnection* connection, const QString& displayName) {
    for (RClient& c : ClientBox)
        if (c.Woker == connection) c.Entry = displayName;
    clientsChanged();
}

void TsrPortalServer::ConnectionGone(TPortalConnection* connection) {
    std::erase_if(ClientBox, [connection](const RClient& c) { return c.Woker == connection; });
    clientsChanged();
}

QStringList TsrPortalServer::ClientEntries() const {
    QStringList list;
    for (const RClient& c : ClientBox) list << c.Entry;
    return list;
}

void TsrPortalServer::clientsChanged() {
    if (OnClientsChanged) OnClientsChanged();
}

// ---------------------------------------------------------------------------
// GlobalServer watchdog

void TsrPortalServer::StartGlobalCountdown() {
    TGlobalWatch& w = GlobalWatch();
    w.CountdownStartMs = monoNow();
    w.AttemptUnderWay = false;
    // A stopped Portal Server serves nobody: GlobalServer is not restarted
    // for it; the next start starts the countdown again.
    if (Started()) gTimer->start();
}

void TsrPortalServer::StopGlobalWatch() {
    TGlobalWatch& w = GlobalWatch();
    w.CountdownStartMs = 0;
    w.AttemptUnderWay = false;
    gTimer->stop();
    SetComment(QString());
}

void TsrPortalServer::Timer() {
    try {
        TGlobalWatch& w = GlobalWatch();
        if (w.Available && w.CountdownStartMs != 0) {
            const int64_t now = monoNow();
            const int64_t elapsedMs = now - w.CountdownStartMs;
            if (w.PeerConnected) {
                SetComment(QString());
            } else if (elapsedMs > int64_t(w.GlobalWait) * 1000 || (w.AttemptUnderWay && elapsedMs > 4000)) {
                lg(QCoreApplication::translate("TsrPortalServer", "GlobalServer: Перезапуск"));
                pf::DesktopAutomation& da = pf::CurrentDesktopAutomation();
                if (!da.available() && !automationNoted_) {
                    automationNoted_ = true;
                    lg(QCoreApplication::translate("TsrPortalServer", "Управление окнами других программ на этой системе недоступно: GlobalServer только "
                          "запускается, клавиши ему не посылаются"));
                }
                pressKeys(kGlobalTitle, QStringLiteral("{ESC}"));
                if (!activate(kGlobalDesktopTitle) && w.GlobalStart) {
                    lg(QCoreApplication::translate("TsrPortalServer", "GlobalServer: Запуск"));
                    w.CountdownStartMs = now + 10000;
                    w.AttemptUnderWay = true;
                    launchGlobal();
                    activate(kGlobalDesktopTitle);
                } else {
                    if (w.GlobalStart) launchGlobal();
                    pressKeys(kGlobalTitle, QStringLiteral("{ESC}"));
                    const pf::WindowHandle desk = da.findWindowByTitle(kGlobalDesktopTitle);
                    if (desk != 0 && da.activateWindow(desk)) {
                        da.sendKeys(desk, QStringLiteral("{F10}"));
                        for (int i = 0; i < 7; ++i) da.sendKeys(desk, QStringLiteral("{DOWN}"));
                        da.sendKeys(desk, QStringLiteral("{ENTER}"));
                    }
                    if (++w.Attempts > 3) w.Attempts = 0;
                    w.AttemptUnderWay = false;
                    w.CountdownStartMs = monoNow();
                }
            } else if (Started()) {
                const int64_t limit = w.AttemptUnderWay ? 5 : w.GlobalWait;
                const int64_t elapsed = elapsedMs >= 0 ? elapsedMs / 1000 : -((-elapsedMs + 999) / 1000);
                SetComment(QCoreApplication::translate("TsrPortalServer", "До переподключения GlobalServer:") + QLatin1Char(' ') + QString::number(limit - elapsed));
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Timer: ") + ExceptionText(e));
    }
    TService::Timer();
}

void TsrPortalServer::launchGlobal() {
    const TGlobalWatch& w = GlobalWatch();
    if (w.ServerExe.isEmpty()) return;
    pf::Launcher& launcher = pf::CurrentLauncher();
    // Without a view of the desktop every restart would start another copy:
    // one started by us that still runs is left alone.
    if (globalPid_ != 0 && launcher.IsRunning(globalPid_)) {
        lgd(QCoreApplication::translate("TsrPortalServer", "GlobalServer уже запущен (процесс %1)").arg(globalPid_), 0);
        return;
    }
    const QString wine = pf::WineProgram();
    if (wine.isEmpty()) {
        lg(QCoreApplication::translate("TsrPortalServer", "GlobalServer не запущен: Wine не найден"));
        return;
    }
    const QString unixPath = w.ServerExe.startsWith(QLatin1Char('/')) ? w.ServerExe : pf::WinePathToUnix(w.ServerExe);
    const QString workDir = unixPath.isEmpty() ? QString() : QFileInfo(unixPath).absolutePath();
    QString error;
    globalPid_ = launcher.Start(wine, {w.ServerExe}, workDir,
                                {QStringLiteral("WINEPREFIX=") + pf::WinePrefix(), QStringLiteral("WINEDEBUG=-all")}, &error);
    if (globalPid_ == 0) Eo(Caption + QStringLiteral(".Timer: ") + error);
}
