/*
 * Keeps one TCP connection to a quote server, directly or through a proxy, and turns the server's
 * messages into quotes, day statistics, news times and a clock reference. Start opens the
 * connection, after a name lookup for some hosts; once the link is up a login is sent, and an
 * accepted login is followed by the list of wanted symbols. Incoming data is read message by
 * message in CliDataAvailable and handed out by dispatch. Handlers inside that loop do not stop
 * the service directly but queue a stop or restart. The server time from onServerTime is shared
 * state: compact quotes are dropped until it is known.
 */
#include "sources/sr_NetClient.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "core/mn_WorkWeek.h"
#include "platform/pf_Clock.h"
#include "sources/sr_Socks4.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <algorithm>
#include <cmath>

namespace {
// Earliest plausible server time: 1990-01-01.
constexpr double kFirstDay = 32874.0;
// A server time past 2199-12-31 is taken for garbage.
constexpr double kLastServerDay = 109574.0;
// Reasons for dropped values and the fixed status texts. Translated when
// used (the interface language is chosen after static initialisation).
QString whyPrice() { return QCoreApplication::translate("TSrNetClient", "цена не является числом"); }
QString whyQuoteTime() { return QCoreApplication::translate("TSrNetClient", "время котировки неправдоподобно"); }
QString whyNewsTime() { return QCoreApplication::translate("TSrNetClient", "время новости неправдоподобно"); }
QString whyDayTime() { return QCoreApplication::translate("TSrNetClient", "время дневной статистики неправдоподобно"); }
QString whyServerTime() { return QCoreApplication::translate("TSrNetClient", "время сервера неправдоподобно"); }
// The stored name of the "all sources" choice (a settings value, kept as is)
// and the text the source list shows for it.
const QString kAllSourcesName = QStringLiteral("Все источники");
QString allSources() { return QCoreApplication::translate("TSrNetClient", "Все источники"); }
QString linkLost() { return QCoreApplication::translate("TSrNetClient", "Связь с сервером разорвана или сервер недоступен"); }
// The clock warning is shown once per program run.
bool g_clockWarned = false;
// Help topic of the login refusal window.
constexpr int kRefusalHelpContext = 103000000;

QString hostPortText(const QString& host) { return host; }
}  // namespace

// ctx_ is the receiver of name lookups and deferred calls, so Qt no longer delivers either once it
// is destroyed.
TSrNetClient::TSrNetClient() : ctx_(std::make_unique<QObject>()) {}

TSrNetClient::~TSrNetClient() {
    try {
        if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
        // Tul holds a plain pointer to the socket, so it is cleared before the socket is deleted.
        if (Tul) Tul->Net = nullptr;
        if (Cli) {
            // The handlers capture this object. They are detached before abort(), which can emit
            // disconnected and would otherwise call into an object being destroyed.
            QObject::disconnect(Cli, nullptr, nullptr, nullptr);
            Cli->abort();
            delete Cli;
            Cli = nullptr;
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Destroy: ") + ExceptionText(e));
    }
}

// Monotonic time, so a change of the PC clock disturbs neither the ping interval nor the log limit
// in DropValue.
int64_t TSrNetClient::Seconds() { return pf::CurrentClock().monotonicMs() / 1000; }

// ---------------------------------------------------------------------------
// Texts and checks

int TSrNetClient::SocketErrorCode(QAbstractSocket::SocketError e) {
    // Qt errors become Winsock numbers, the form ConnectionError compares with its list. Proxy
    // errors share the same numbers: a refused proxy and a refused server both give 10061.
    // Anything unlisted becomes 10022, which ConnectionError counts as unreachable.
    switch (e) {
        case QAbstractSocket::ConnectionRefusedError: return 10061;
        case QAbstractSocket::RemoteHostClosedError: return 10054;
        case QAbstractSocket::HostNotFoundError: return 11001;
        case QAbstractSocket::SocketAccessError: return 10013;
        case QAbstractSocket::SocketResourceError: return 10055;
        case QAbstractSocket::SocketTimeoutError: return 10060;
        case QAbstractSocket::NetworkError: return 10050;
        case QAbstractSocket::AddressInUseError: return 10048;
        case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
        case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
        case QAbstractSocket::ProxyAuthenticationRequiredError: return 10057;
        case QAbstractSocket::ProxyConnectionRefusedError: return 10061;
        case QAbstractSocket::ProxyConnectionClosedError: return 10053;
        case QAbstractSocket::ProxyConnectionTimeoutError: return 10060;
        case QAbstractSocket::ProxyNotFoundError: return 11001;
        case QAbstractSocket::ProxyProtocolError: return 10057;
        case QAbstractSocket::TemporaryError: return 10035;
        case QAbstractSocket::UnfinishedSocketOperationError: return 10036;
        default: return 10022;
    }
}

QString TSrNetClient::SocketErrorText(int code) {
    switch (code) {
        case 10013: return QStringLiteral("Permission denied");
        case 10022: return QStringLiteral("Invalid argument");
        case 10035: return QStringLiteral("Resource temporarily unavailable");
        case 10036: return QStringLiteral("Operation now in progress");
        case 10045: return QStringLiteral("Operation not supported");
        case 10048: return QStringLiteral("Address already in use");
        case 10049: return QStringLiteral("Cannot assign requested address");
        case 10050: return QStringLiteral("Network is down");
        case 10053: return QStringLiteral("Software caused connection abort");
        case 10054: return QStringLiteral("Connection reset by peer");
        case 10055: return QStringLiteral("No buffer space available");
        case 10057: return QStringLiteral("Socket is not connected");
        case 10060: return QStringLiteral("Connection timed out");
        case 10061: return QStringLiteral("Connection refused");
        case 10065: return QStringLiteral("No route to host");
        case 11001: return QStringLiteral("Host not found");
        case 11004: return QStringLiteral("No data record of requested type");
        default: return QStringLiteral("Error %1").arg(code);
    }
}

// Brings line ends to "\n" and drops the other control characters, tabs included: "a\r\nb\rc"
// becomes three lines, and "A\tB" becomes "AB".
QString TSrNetClient::PlainServerText(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const ushort u = s[i].unicode();
        if (u == '\r') {
            if (i + 1 < s.size() && s[i + 1] == QLatin1Char('\n')) ++i;
            out.append(QLatin1Char('\n'));
            continue;
        }
        if (u == '\n') {
            out.append(QLatin1Char('\n'));
            continue;
        }
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) continue;
        out.append(s[i]);
    }
    return out;
}

// Makes one line out of server text for logs, names and comments: " Hello\r\n\r\n World " gives
// "Hello World".
QString TSrNetClient::ServerLine(const QString& s) {
    const QStringList lines = PlainServerText(s).split(QLatin1Char('\n'));
    QStringList kept;
    for (const QString& l : lines) {
        const QString t = l.trimmed();
        if (!t.isEmpty()) kept << t;
    }
    return kept.join(QLatin1Char(' '));
}

bool TSrNetClient::PlausibleTime(double dt) const {
    // NaN and infinity are refused first, since no comparison with NaN would be true.
    if (!std::isfinite(dt) || dt < kFirstDay) return false;
    double limit = NowGmt();
    // Judged against the server's clock once it is known: with a PC clock
    // a few days slow every server time would otherwise look like one from
    // the future.
    if (ServerDT1 > 1e-7) limit = std::max(limit, ServerDT1 + (NowLocal() - LocalDT));
    // Two days of tolerance, as times are counted in days. Once the server time is known, it is
    // moved on by the local time passed since it arrived, and the later of the two clocks sets the
    // limit.
    return dt <= limit + 2.0;
}

// Not compared with any clock, because this value itself becomes the reference that PlausibleTime
// uses.
bool TSrNetClient::PlausibleServerTime(double dt) { return std::isfinite(dt) && dt >= kFirstDay && dt < kLastServerDay; }

void TSrNetClient::ResetClockWarning() { g_clockWarned = false; }

void TSrNetClient::DropValue(const QString& reason) {
    ++BadValueCount;
    // Each reason has its own record, created on first use, so a flood of one kind does not hide
    // the first case of another.
    DropLog& d = dropLog_[reason];
    ++d.Since;
    const int64_t now = Seconds();
    // One log line per reason per minute. The first drop is logged as 1; if 40 more follow within
    // the minute they are only counted, and the next one after it logs 41.
    if (d.Logged && now - d.LastSec < 60) return;
    lg(QCoreApplication::translate("TSrNetClient", "Отброшено значений от сервера: %1. Причина: %2. Всего отброшено: %3").arg(d.Since).arg(reason).arg(BadValueCount));
    d.Logged = true;
    d.LastSec = now;
    d.Since = 0;
}

// ---------------------------------------------------------------------------
// Life cycle

void TSrNetClient::Create() {
    TService::Create();
    try {
        TKVIniFile& ini = MainIni();
        TKVIniFile::Batch batch(ini);
        qServer = true;
        nServer = true;
        MustConnect = true;
        MustData = true;
        IgnorWorkWeek = true;
        svStr(&Host, QStringLiteral("Host"), QStringLiteral("localhost"));
        svStr(&Port, QStringLiteral("Port"), QStringLiteral("2597"));
        svBool(&AutoScan, QStringLiteral("AutoScan"), true);
        svBool(&HostTime, QStringLiteral("HostTime"), false);
        svBool(&Compress, QStringLiteral("Compress"), false);
        svIndex(&Proxy, QStringLiteral("Proxy"), 0, 0);
        // A stored number outside the known proxy kinds falls back to a direct connection.
        if (Proxy < npNone || Proxy > npHttp) Proxy = npNone;
        svStr(&ProxyHost, QStringLiteral("ProxyHost"), QString());
        svStr(&ProxyPort, QStringLiteral("ProxyPort"), QStringLiteral("1080"));
        svStr(&ProxyUser, QStringLiteral("ProxyUser"), QString());
        svSecret(&ProxyPass, QStringLiteral("ProxyPass"));
        svBool(&StreamOverride, QStringLiteral("StreamOverride"), false);
        svBool(&RealClient, QStringLiteral("RealClient"), false);
        svInt(&ServiceW, QStringLiteral("ServiceW"), 0);
        // The stored default is the fixed name, not its translation, so the setting does not
        // depend on the interface language.
        svStr(&ServiceWName, QStringLiteral("ServiceWName"), kAllSourcesName);
        SList.clear();
        // A single entry stands in for the source list until the server sends the real one,
        // handled in onSourceList.
        SList.append({ServiceW == 0 ? allSources() : ServiceWName, ServiceW});

        TulpanOwner owner;
        owner.lg = [this](const QString& s) { lg(s); };
        owner.lgh = [this](const QString& c, QByteArrayView d) { lgh(c, d.data(), int(d.size())); };
        owner.debug = [this] { return GetDebug(); };
        Tul = Tulpan::CreateInit(std::move(owner), nullptr);
        Tul->Limit = 5000000;
        // Tul is given the addresses of the two traffic counters, so they must stay in place for
        // as long as it uses them.
        Tul->Send = &inSend;
        Tul->Recive = &inRecive;
        // Must come after Tul is created, because makeSocket stores the socket in Tul->Net.
        makeSocket();
        RebuildCaption();
        batch.Commit();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Create: ") + ExceptionText(e));
    }
}

void TSrNetClient::makeSocket() {
    // The socket and its handlers are made once; later starts abort and reuse it. A second round
    // of connecting signals would run each handler twice.
    if (Cli) return;
    Cli = new QTcpSocket();
    Tul->Net = Cli;
    QObject::connect(Cli, &QTcpSocket::connected, Cli, [this] {
        try {
            // With SOCKS 4 this signal only means that the proxy was reached. The handshake begins
            // here, and the login waits until readyRead sees the proxy's consent.
            if (Proxy == npSocks4) {
                if (!socks4_) socks4_ = std::make_unique<TSocks4>();
                socks4_->Begin(Cli, connectAddr_, Port.toUShort(), ProxyUser);
                return;
            }
            CliSessionConnected();
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".SCon: ") + ExceptionText(e));
        }
    });
    QObject::connect(Cli, &QTcpSocket::readyRead, Cli, [this] {
        // While the handshake runs, incoming bytes are the proxy's answer and must not reach the
        // message reader.
        if (socks4_ && socks4_->state() == TSocks4::State::Waiting) {
            const TSocks4::State st = socks4_->Feed();
            if (st == TSocks4::State::Waiting) return;
            if (st == TSocks4::State::Failed) {
                lg(socks4_->error());
                // Reply code 93 goes the "link lost" way in CliSocksError; other failures go to
                // ConnectionError, which may move on to the next host.
                CliSocksError(socks4_->replyCode() == 93 ? 10057 : 10061);
                return;
            }
            CliSessionConnected();
            // The first server bytes may arrive together with the proxy's answer. They are handled
            // right away, since readyRead is not repeated for bytes already announced.
            if (Cli->bytesAvailable() <= 0) return;
        }
        CliDataAvailable();
    });
    QObject::connect(Cli, &QTcpSocket::errorOccurred, Cli, [this](QAbstractSocket::SocketError e) {
        const int code = SocketErrorCode(e);
        // Stored before the early return below, so the disconnected handler can report the code
        // 10054.
        LastSocketError = code;
        if (e == QAbstractSocket::RemoteHostClosedError) return;  // the closing event follows
        // A range test: it relies on the proxy errors lying between these two values in Qt's enum.
        const bool proxyError = e >= QAbstractSocket::ProxyAuthenticationRequiredError && e <= QAbstractSocket::ProxyProtocolError;
        if (proxyError) {
            lg(Cli->errorString());
            CliSocksError(code);
            return;
        }
        // Only for an attempt that never connected. When an established link breaks, the
        // disconnected signal does the reporting.
        if (Cli->state() != QAbstractSocket::ConnectedState && !wasConnected_) {
            // A failed connection is classified and reported here; the next
            // address is taken by the watchdog's restart.
            ConnectionError(code, false, Caption + QStringLiteral(".Cli: ") + Cli->errorString(), Host);
            // A failed attempt brings no disconnected signal, so the closing steps are run by
            // hand.
            CliSessionClosed(code);
        }
    });
    // -1 means that no error was recorded since Start; it is reported as 0.
    QObject::connect(Cli, &QTcpSocket::disconnected, Cli, [this] { CliSessionClosed(LastSocketError >= 0 ? LastSocketError : 0); });
}

void TSrNetClient::applyProxy() {
    const uint16_t pport = ProxyPort.trimmed().toUShort();
    // Qt tunnels SOCKS 5 and HTTP by itself, so connectNow still names the server as its target.
    // The setting must be in place before connecting; Start applies it ahead of both the direct
    // path and the lookup path.
    switch (Proxy) {
        case npSocks5: {
            QNetworkProxy p(QNetworkProxy::Socks5Proxy, ProxyHost, pport);
            if (!ProxyUser.isEmpty()) {
                p.setUser(ProxyUser);
                p.setPassword(ProxyPass);
            }
            Cli->setProxy(p);
            break;
        }
        case npHttp: {
            QNetworkProxy p(QNetworkProxy::HttpProxy, ProxyHost, pport);
            if (!ProxyUser.isEmpty()) {
                p.setUser(ProxyUser);
                p.setPassword(ProxyPass);
            }
            Cli->setProxy(p);
            break;
        }
        default:
            // SOCKS 4 is our own layer over a plain connection to the proxy.
            Cli->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
            break;
    }
}

void TSrNetClient::Start() {
    try {
        // A zero ServerDT1 marks the server time as unknown, so compact quotes are dropped until
        // this connection delivers a new one.
        ServerDT1 = ServerDT2 = LocalDT = 0;
        dropLog_.clear();
        // Until a new code table arrives, codes from the server are taken as symbol IDs unchanged.
        SymbolDecode = false;
        SymbolID.fill(0);
        // Zero turns off the keep-alive in Timer until the server sends an interval with command
        // 13.
        Ping = 0;
        LastPing = 0;
        HaveNews = false;
        sessionSeen_ = wasConnected_ = false;
        LastSocketError = -1;
        abandon_ = false;
        if (socks4_) socks4_->Reset();

        Tul->Loaded = true;
        Tul->Compress = Compress;
        TService::Start();
        gTimer->start();
        ConnectedData = false;
        if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
        if (Cli) {
            // Signals are blocked so that dropping the old connection does not run
            // CliSessionClosed for the new start.
            const QSignalBlocker block(Cli);
            Cli->abort();
        }
        // Each failure moves exactly one host on: when the failure itself
        // (a failed name lookup) already moved, the restart does not again.
        const bool advanced = hostAdvanced_;
        if (flRestart && AutoScan && !advanced) ChangeHost();
        // ChangeHost sets this flag itself, so it is cleared after the call. Left set, it would
        // keep the next restart from moving on.
        hostAdvanced_ = false;
        try {
            applyProxy();
            // Names containing "host", "localhost" among them, are looked up here, and the
            // connection is opened later from CliDnsLookupDone. Anything else goes straight to the
            // socket, which resolves a name itself if it has to.
            if (Host.toLower().contains(QStringLiteral("host"))) {
                lg(QCoreApplication::translate("TSrNetClient", "Запрос DNS: ") + Host);
                lookupId_ = QHostInfo::lookupHost(Host, ctx_.get(), [this](const QHostInfo& info) { CliDnsLookupDone(info); });
            } else {
                lg(QCoreApplication::translate("TSrNetClient", "Подключаемся к ") + Host + QStringLiteral(" (Start)"));
                SetComment(QCoreApplication::translate("TSrNetClient", "Подключаемся к серверу ") + Host);
                connectAddr_ = Host;
                connectNow();
            }
        } catch (const std::exception& e) {
            // Caught here, inside the outer try, so that a failure to begin connecting counts as a
            // connection failure and can move on to the next host.
            ConnectionError(LastSocketError, AutoScan, Caption + QStringLiteral(".Start ") + ExceptionText(e), Host);
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start: ") + QString::number(LastSocketError) + QLatin1Char(' ') + ExceptionText(e));
    }
}

void TSrNetClient::connectNow() {
    bool ok = false;
    const uint16_t port = Port.trimmed().toUShort(&ok);
    // toUShort fails on text and on numbers above 65535, so "70000" ends here. The exception is
    // caught in Start or Cli_Connect. The server port is checked with SOCKS 4 too, because the
    // handshake needs it.
    if (!ok || port == 0) throw EError(QCoreApplication::translate("TSrNetClient", "неверный порт: ") + Port);
    if (Proxy == npSocks4) {
        bool pok = false;
        const uint16_t pport = ProxyPort.trimmed().toUShort(&pok);
        if (!pok || pport == 0) throw EError(QCoreApplication::translate("TSrNetClient", "неверный порт SOCKS: ") + ProxyPort);
        // The TCP link goes to the proxy; the server's address and port are passed later by
        // TSocks4::Begin.
        Cli->connectToHost(ProxyHost, pport);
    } else {
        Cli->connectToHost(connectAddr_, port);
    }
}

void TSrNetClient::CliDnsLookupDone(const QHostInfo& info) {
    // The lookup is finished, so Start, Stop and the destructor have nothing left to abort.
    lookupId_ = -1;
    // The answer comes later from the event loop, and the service may no longer be running by
    // then.
    if (Status() != 1) return;
    try {
        QString addr;
        // The first IPv4 address is preferred, and SOCKS 4 can carry no other kind. Without one
        // the first address of any family is taken.
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                addr = a.toString();
                break;
            }
        if (addr.isEmpty() && !info.addresses().isEmpty()) addr = info.addresses().first().toString();
        if (info.error() != QHostInfo::NoError || addr.isEmpty()) {
            lg(QCoreApplication::translate("TSrNetClient", "Запрос DNS: не найден"));
            // Moves on at once and sets hostAdvanced_, so the restart that follows uses this host
            // instead of skipping it.
            if (AutoScan) ChangeHost();
            return;
        }
        lg(QCoreApplication::translate("TSrNetClient", "Запрос DNS: ") + addr);
        connectAddr_ = addr;
        Cli_Connect();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".CliDnsLookupDone: ") + ExceptionText(e));
    }
}

void TSrNetClient::Cli_Connect() {
    try {
        lg(QCoreApplication::translate("TSrNetClient", "Подключаемся к ") + connectAddr_ + QStringLiteral(" (Cli_Connect)"));
        connectNow();
    } catch (const std::exception& e) {
        ConnectionError(LastSocketError, AutoScan, Caption + QStringLiteral(".Cli_Connect ") + ExceptionText(e), Host);
    }
}

void TSrNetClient::Stop() {
    try {
        if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
        if (Cli) {
            // With signals blocked CliSessionClosed does not run, so the disconnected state and
            // the view's callback are handled below, without a "link broken" message.
            const QSignalBlocker block(Cli);
            Cli->abort();
        }
        if (socks4_) socks4_->Reset();
        sessionSeen_ = wasConnected_ = false;
        SetConnected(false);
        if (View.Disconnected) View.Disconnected();
        TService::Stop();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop: ") + ExceptionText(e));
    }
}

void TSrNetClient::Defer(std::function<void()> f) {
    // Until it runs, data that arrives is left unread: it belongs to the
    // connection that is about to go.
    pending_ = true;
    // Queued, so f runs after the current handler has returned. The callers may be deep inside the
    // read loop of CliDataAvailable, where aborting the socket would pull the data away from under
    // it.
    QMetaObject::invokeMethod(
        ctx_.get(),
        [this, f = std::move(f)] {
            // Cleared before f runs: a restart in f opens a new connection whose data must be
            // read.
            pending_ = false;
            f();
        },
        Qt::QueuedConnection);
}

void TSrNetClient::RequestStop() {
    // Ends the read loop after the current message; the stop itself follows from the event loop.
    abandon_ = true;
    Defer([this] {
        // Tested again because the service may have been stopped between the request and this
        // call.
        if (Status() == 1) Stop();
    });
}

void TSrNetClient::RequestRestart(const QString& reason) {
    abandon_ = true;
    lg(QCoreApplication::translate("TSrNetClient", "Сервис перезапускается. Причина: ") + reason);
    Defer([this] {
        // No new connection is opened while the program is shutting down.
        if (ProgramClosing) return;
        Stop();
        Start();
    });
}

// ---------------------------------------------------------------------------
// Hosts

void TSrNetClient::RebuildCaption() {
    QString base = Caption;
    // Cuts off what an earlier call added, or the caption would grow with each host change. "Main
    // - localhost : 2597" goes back to "Main" before the new host and port are added. A base name
    // that itself contains one of these separators loses its tail.
    int i = base.indexOf(QStringLiteral(" | "));
    if (i >= 0) base = base.left(i);
    i = base.indexOf(QStringLiteral(" - "));
    if (i >= 0) base = base.left(i);
    base = base.trimmed();
    Caption = base + QStringLiteral(" - ") + Host + QStringLiteral(" : ") + Port;
    MainIni().WriteString(Sini, QStringLiteral("Name"), Caption);
    ::Host().RedrawServiceRow(SGR, -1);
}

void TSrNetClient::ChangeHost() {
    try {
        if (!HostList.isEmpty()) {
            // The index may not fit the present list, so it is brought back to the start before
            // use.
            if (HostIndex < 0 || HostIndex >= HostList.size()) HostIndex = 0;
            hostAdvanced_ = true;
            Host = HostList[HostIndex];
            // HostIndex names the host to take next. With three hosts and index 2 the third is
            // taken now and the index wraps to 0.
            HostIndex = (HostIndex + 1) % int(HostList.size());
            if (View.HostChanged) View.HostChanged(Host);
            MainIni().WriteString(Sini, QStringLiteral("Host"), Host);
        }
        RebuildCaption();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".ChangeHost: ") + ExceptionText(e));
    }
}

void TSrNetClient::ConnectionError(int sysCode, bool switchHost, const QString& text, const QString& hostName) {
    // Both codes are weighed: the one passed in and the last one the socket reported. Either is
    // enough to choose a branch.
    const int sockErr = LastSocketError;
    static const int kUnreachable[] = {10022, 10050, 10053, 10054, 10057, 10060, 10061, 10065, 11001, 11004};
    auto unreachable = [](int c) { return std::find(std::begin(kUnreachable), std::end(kUnreachable), c) != std::end(kUnreachable); };
    // A temporary condition: it gets a debug line only, and the host stays.
    if (sysCode == 10035 || sockErr == 10035) {
        lgd(QCoreApplication::translate("TSrNetClient", "Смена SOCKS: %1. Код: %2, %3").arg(SocketErrorText(10035)).arg(sysCode).arg(sockErr), 2);
    } else if (unreachable(sysCode) || unreachable(sockErr) || sockErr == 0 || sockErr == 3 || sockErr == -1) {
        const QString c = QCoreApplication::translate("TSrNetClient", "%1 недоступен, код: %2").arg(hostPortText(hostName)).arg(sockErr);
        lg(c);
        SetComment(c);
        // The socket's error handler passes false here and leaves the change of host to the
        // restart.
        if (switchHost) ChangeHost();
    } else {
        Eo(text);
        Eo(QCoreApplication::translate("TSrNetClient", "SocketError: %1. Код: %2, %3").arg(SocketErrorText(sysCode)).arg(sysCode).arg(sockErr));
    }
}

// ---------------------------------------------------------------------------
// Socket events

void TSrNetClient::CliSessionConnected() {
    // The login must go out once per connection. Start and Stop clear sessionSeen_, which allows
    // the next one.
    if (sessionSeen_ || Status() != 1) return;
    sessionSeen_ = true;
    wasConnected_ = true;
    try {
        const QString lower = Host.toLower();
        // With SOCKS 4 the socket's peer is the proxy, so the address meant for the server is used
        // whenever a proxy is set.
        const QString ip = Proxy == npNone ? Cli->peerAddress().toString() : connectAddr_;
        // A host such as "host2.x" does not contain "host.", so the two tests keep the two
        // addresses in separate settings.
        if (lower.contains(QStringLiteral("host."))) MainIni().WriteString(Sini, QStringLiteral("ip1"), ip);
        if (lower.contains(QStringLiteral("host2."))) MainIni().WriteString(Sini, QStringLiteral("ip2"), ip);
        // Addresses that accepted a connection are collected without duplicates, which gives
        // ChangeHost something to rotate through.
        if (!ip.isEmpty() && !HostList.contains(ip)) HostList.append(ip);
        lg(QCoreApplication::translate("TSrNetClient", "Отсылаем запрос на подключение, тип %1").arg(QStringLiteral("comLogin")));
        sendLogin();
        ConnectedData = true;
    } catch (const std::exception& e) {
        if (LastSocketError == 10057) {
            SetConnected(false);
            lgtc(linkLost());
        } else {
            Eo(Caption + QStringLiteral(".SCon: ") + ExceptionText(e));
        }
    }
}

void TSrNetClient::sendLogin() {
    const QString ip = Proxy == npNone ? Cli->peerAddress().toString() : connectAddr_;
    // The fields must be written in exactly this order, since the message carries no field names.
    // The answer comes back as command 1 or 26 in onLoginAnswer.
    Tul->PutCom(1);
    Tul->PutWord(8);
    Tul->PutLong(0);
    Tul->PutLong(0);
    Tul->PutLong(0);
    Tul->PutStr(ip);
    Tul->PutStr(ProgramVersion());
    Tul->SendData();
}

void TSrNetClient::CliSessionClosed(int code) {
    try {
        if (Status() != 1) return;
        // wasConnected_ is read before it is cleared below; it decides between "connection broken"
        // and "server does not answer".
        const QString text = wasConnected_ || Connected() ? QCoreApplication::translate("TSrNetClient", "Связь с %1 разорвана. Код: %2").arg(Host).arg(code)
                                                          : QCoreApplication::translate("TSrNetClient", "Сервер %1 не отвечает. Код: %2").arg(Host).arg(code);
        lgtc(text);
        wasConnected_ = false;
        SetConnected(false);
        if (View.Disconnected) View.Disconnected();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".CliSessionClosed: ") + ExceptionText(e));
    }
}

void TSrNetClient::CliSocksError(int code) {
    try {
        LastSocketError = code;
        // 10057 is reported as a lost link and keeps the host; other codes may change it when
        // AutoScan is on.
        if (code == 10057) {
            SetConnected(false);
            lgtc(linkLost());
        } else {
            ConnectionError(code, AutoScan, Caption + QStringLiteral(".CliSocksError: ") + SocketErrorText(code), Host);
        }
        if (Cli) {
            // The failure has been reported above; unblocked, abort() could report it a second
            // time through CliSessionClosed.
            const QSignalBlocker block(Cli);
            Cli->abort();
        }
        wasConnected_ = false;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".CliSocksError: ") + ExceptionText(e));
    }
}

void TSrNetClient::CliDataAvailable() {
    // handling_ keeps a nested readyRead, possible if a handler lets events run, from reading in
    // the middle of a message. pending_ leaves the data of a connection about to be dropped
    // untouched.
    if (handling_ || pending_ || Status() != 1) return;
    handling_ = true;
    abandon_ = false;
    try {
        // The service counts as connected once data arrives, not when the socket merely opens.
        SetConnected(true);
        // One chunk may hold several messages, so reading goes on until none is complete. The
        // first two conditions are tested before each LoadData because the previous handler may
        // have asked for a stop.
        while (!abandon_ && Status() == 1 && Tul->LoadData()) {
            const uint16_t com = Tul->GetWord();
            dispatch(com);
        }
    } catch (const std::exception& e) {
        // After an exception the connection is started anew instead of going on with the next
        // message.
        RequestRestart(ExceptionText(e));
    }
    handling_ = false;
}

// ---------------------------------------------------------------------------
// Messages

int32_t TSrNetClient::translate(int32_t code) const {
    // Only codes 1 to 100 go through the table. If the table pairs 5 with 1201, code 5 gives 1201
    // while code 150 stays 150. A code in that range with no entry received yet gives 0.
    if (SymbolDecode && code >= 1 && code <= 100) return SymbolID[size_t(code)];
    return code;
}

void TSrNetClient::dispatch(uint16_t com) {
    // Unknown commands fall through to default and are ignored, so a new message kind does not
    // break the connection.
    switch (com) {
        case 1:
        case 26: onLoginAnswer(com); break;
        case 4: {
            const QString text = PlainServerText(Tul->GetStr());
            if (!text.trimmed().isEmpty()) ::Host().ShowMessage(text, TMsgKind::Warning, Caption, 0);
            break;
        }
        case 6: onSourceList(); break;
        case 7: onFullQuotes(); break;
        case 8: onNews(); break;
        case 13:
            Ping = Tul->GetWord();
            // Counted from now, so the first keep-alive goes out a full interval later.
            LastPing = Seconds();
            break;
        case 15: onCodeTable(); break;
        case 17: onCompactQuotes(); break;
        case 18: {
            // Both values are read in the order they were sent before either is stored.
            const int32_t a = Tul->GetLong();
            const int32_t b = Tul->GetLong();
            SymIni().WriteInteger(QStringLiteral("Symbol"), QStringLiteral("Ins"), a);
            SymIni().WriteInteger(QStringLiteral("Symbol"), QStringLiteral("Ins1"), b);
            break;
        }
        case 21: onDayStats(); break;
        case 24: onServerTime(); break;
        case 25: {
            const QString text = ServerLine(Tul->GetStr());
            lg(QCoreApplication::translate("TSrNetClient", "Праздник"));
            SetComment(text);
            BlockNDAlert = true;
            break;
        }
        default: break;
    }
}

void TSrNetClient::onLoginAnswer(uint16_t com) {
    const uint8_t r = Tul->GetByte();
    lg(QCoreApplication::translate("TSrNetClient", "Ответ на запрос подключения: ") + QString::number(r));
    if (r == 0) {
        const uint8_t kind = Tul->GetByte();
        // If ChangePort returns true, the read loop ends and no data request goes out on this
        // connection.
        if (ChangePort(kind)) {
            abandon_ = true;
            return;
        }
        SendDataRequest();
        return;
    }
    // Command 1 with result 1, or command 26 with any non-zero result, carries a refusal text.
    // Only command 1 opens a window; both write the reason to the log and stop the service.
    if ((com == 1 && r == 1) || (com == 26)) {
        const QString text = PlainServerText(Tul->GetStr());
        const QString reason = ServerLine(text);
        lg(QCoreApplication::translate("TSrNetClient", "В доступе отказано: ") + reason);
        if (com == 1) ::Host().ShowMessage(text, TMsgKind::Warning, Caption, kRefusalHelpContext);
        lgc(reason);
        RequestStop();
        return;
    }
    // Result 2 stops the service too, but no text is read for it.
    if (com == 1 && r == 2) RequestStop();
}

void TSrNetClient::SendDataRequest() {
    lg(QCoreApplication::translate("TSrNetClient", "Отсылаем запрос данных"));
    Tul->PutCom(5);
    // The source chosen by the user; 0 stands for all sources, as in the first entry of SList.
    Tul->PutLong(ServiceW);
    Tul->PutDate(0);
    Tul->PutDate(0);
    Tul->PutStr(NeedSyn ? NeedSyn->Name.toUpper() : QString());
    const TKVIniFile& ini = MainIni();
    const QString rt = Sini + QStringLiteral(".rt");
    int count = 0;
    for (TSymbol* s : SymbolList) {
        if (s->Deleted) continue;
        // A symbol takes part unless it was switched off under its ID in the ".rt" section.
        if (!ini.ReadBool(rt, QString::number(s->ID), true)) continue;
        QString name = s->UpperName;
        if (NeedSyn) {
            // With a synonym table the symbol's alias, if it has one, is sent in place of its own
            // name.
            const QString alias = NeedSyn->AliasOf(s);
            if (!alias.isEmpty()) name = alias.toUpper();
        }
        Tul->PutLong(s->ID);
        Tul->PutStr(name);
        ++count;
    }
    // A zero ID ends the list of ID and name pairs, the same convention the incoming lists use.
    Tul->PutLong(0);
    Tul->SendData();
    lgd(QStringLiteral("TimeGMT = %1  TimeGMT1 = %2  TimeGMTGMT1 = %3")
            .arg(std::lround(DeltaGmt * 24))
            .arg(std::lround(DeltaGmt1 * 24))
            .arg(std::lround(DeltaGmt1Gmt * 24)),
        2);
    // The request has already been sent even when the list is empty; the user is told why no live
    // quotes will come.
    if (count == 0)
        ::Host().ShowMessage(Caption + QStringLiteral(": ") +
                                 QCoreApplication::translate("TSrNetClient", "Не был запрошен ни один символ для обновления в режиме реального времени."),
                             TMsgKind::Warning);
}

void TSrNetClient::onSourceList() {
    lg(QCoreApplication::translate("TSrNetClient", "Получили список доступных источников"));
    SList.clear();
    // The list is rebuilt from scratch, with the local "all sources" entry under ID 0 placed
    // first. The server cannot send that ID as an entry, because 0 ends its list.
    SList.append({allSources(), 0});
    for (;;) {
        const int32_t id = Tul->GetLong();
        if (id == 0) break;
        if (id > 0) SList.append({ServerLine(Tul->GetStr()), id});
    }
    if (View.SourcesChanged) View.SourcesChanged();
}

void TSrNetClient::onFullQuotes() {
    for (;;) {
        const int32_t code = Tul->GetLong();
        if (code == 0) break;
        ++inQuoteRecive;
        // Every field of the record is read before anything is checked. The continue statements
        // below therefore leave the reader at the start of the next record.
        const uint8_t type = Tul->GetByte();
        const double dt = Tul->GetDate();
        const float v1 = Tul->GetSingle();
        const float v2 = Tul->GetSingle();
        QString stream;
        // This bit of the type says that a source name follows the prices: type 5 has one, type 3
        // does not. Reading it wrongly would shift the records after it.
        const bool named = (type & 4) != 0;
        if (named) stream = ServerLine(Tul->GetStr());
        if (!std::isfinite(v1) || !std::isfinite(v2)) {
            DropValue(whyPrice());
            continue;
        }
        // With HostTime the server's date is read but not used, so it is not judged either.
        if (!HostTime && !PlausibleTime(dt)) {
            DropValue(whyQuoteTime());
            continue;
        }
        TQuote q(0.0);
        QuoteCreate(q);
        q.SymbolID = translate(code);
        q.QType = type;
        if (!HostTime) q.DT = dt;
        q.Value1 = v1;
        q.Value2 = v2;
        // StreamOverride keeps the server's source name from replacing the stream already in the
        // quote.
        if (named && !StreamOverride) q.SetStream(stream);
        QuotePost(q);
    }
}

void TSrNetClient::onCompactQuotes() {
    // These records carry no time of their own, so without the server's clock the whole message is
    // dropped.
    if (ServerDT1 <= 1e-7) return;
    // Read once, so the quotes of one message share the same time.
    const double now = NowLocal();
    for (;;) {
        const uint16_t code = Tul->GetWord();
        if (code == 0) break;
        ++inQuoteRecive;
        const float v1 = Tul->GetSingle();
        const float v2 = Tul->GetSingle();
        if (!std::isfinite(v1) || !std::isfinite(v2)) {
            DropValue(whyPrice());
            continue;
        }
        TQuote q(0.0);
        QuoteCreate(q);
        q.SymbolID = translate(code);
        double dt = now - LocalDT + ServerDT1;
        // Keeps the quote inside the minute of the last server time. If 10:15:20 arrived at local
        // 12:15:20, a quote at local 12:15:45 gets 10:15:45, while one at 12:16:10 would pass the
        // end of the minute and gets 10:16:00. If the local clock was set back, the end of the
        // minute is used as well.
        if (dt > ServerDT2 || dt < ServerDT1) dt = ServerDT2;
        q.DT = dt;
        q.Value1 = v1;
        q.Value2 = v2;
        QuotePost(q);
    }
}

void TSrNetClient::onNews() {
    const int32_t count = Tul->GetLong();
    // A count below one carries no item and marks the end of a news request.
    if (count < 1) {
        lg(QCoreApplication::translate("TSrNetClient", "Запрос новостей выполнен."));
        return;
    }
    const double dt = Tul->GetDate();
    const QString group = ServerLine(Tul->GetStr());
    const QString title = ServerLine(Tul->GetStr());
    const int32_t lines = Tul->GetLong();
    if (PlausibleTime(dt)) {
        const double local = GmtToLocal(dt);
        lg(QCoreApplication::translate("TSrNetClient", "Получена: ") + FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), local));
        TKVIniFile& ini = MainIni();
        // The stored time only moves forward, so an older item arriving late does not replace it.
        if (local > ini.ReadFloat(Sini, QStringLiteral("NewsDT"), 0)) {
            ini.WriteFloat(Sini, QStringLiteral("NewsDT"), local);
            if (View.NewsTime) View.NewsTime(local);
            lg(QCoreApplication::translate("TSrNetClient", "Свежая, меняем время последней новости."));
        }
    } else {
        DropValue(whyNewsTime());
    }
    LastNewsGroup = group.isEmpty() ? QStringLiteral("Forex") : group;
    // A bad count skips the body instead of looping over it; 0 to 999 lines are accepted.
    if (lines < 0 || lines > 999) {
        lg(QCoreApplication::translate("TSrNetClient", "Неверное количество строк новости: ") + QString::number(lines));
    } else {
        // The body is read and discarded; the title goes to the log.
        for (int i = 0; i < lines; ++i) Tul->GetStr();
        lg(QCoreApplication::translate("TSrNetClient", "Получена новость: ") + title);
    }
    // Counted even when the date or the number of lines was refused.
    ++inNewsRecived;
    HaveNews = true;
}

void TSrNetClient::onCodeTable() {
    // A table may come in several frames: only the entries received change.
    const uint16_t n = Tul->GetWord();
    SymbolDecode = true;
    for (int i = 0; i < n; ++i) {
        const uint16_t code = Tul->GetWord();
        const uint16_t id = Tul->GetWord();
        // Pairs outside 1 to 100 are read but ignored, which keeps the index in the range
        // translate() uses.
        if (code >= 1 && code <= 100) SymbolID[code] = id;
    }
}

void TSrNetClient::onDayStats() {
    for (;;) {
        const uint16_t code = Tul->GetWord();
        if (code == 0) break;
        // The whole record is read before the checks, so a skipped symbol does not shift the ones
        // after it.
        const double dt = Tul->GetDate();
        const float bid = Tul->GetSingle();
        const float ask = Tul->GetSingle();
        const float o = Tul->GetSingle();
        const float h = Tul->GetSingle();
        const float l = Tul->GetSingle();
        const int32_t id = translate(code);
        if (id > 2000) continue;
        TSymbolBasic* s = GetSymbolByID(id);
        if (!s) continue;
        if (!std::isfinite(bid) || !std::isfinite(ask) || !std::isfinite(o) || !std::isfinite(h) || !std::isfinite(l)) {
            DropValue(whyPrice());
            continue;
        }
        if (!PlausibleTime(dt)) {
            DropValue(whyDayTime());
            continue;
        }
        const double local = GmtToLocal(dt);
        // Bid, ask and day change only when the record is newer than the stored one; open, high
        // and low are taken from each record that passes the checks.
        if (local > s->DayDT) {
            s->DayDT = local;
            s->DayDT1 = DayNumber(s->DayDT + DeltaGmt1);
            s->DayBid = bid;
            s->DayAsk = ask;
        }
        s->DayO = o;
        s->DayH = h;
        s->DayL = l;
    }
    ::Host().QuotesOperations(TQuotesOperation::otOnNetClient_Repaint, nullptr);
}

void TSrNetClient::onServerTime() {
    const double dt = Tul->GetDate();
    // Taken even when far from the local clock: the clock check below is
    // there to warn about exactly that.
    if (!PlausibleServerTime(dt)) {
        DropValue(whyServerTime());
        return;
    }
    ServerDT1 = dt;
    // ServerDT1 and LocalDT belong together: the same moment on both clocks. PlausibleTime and
    // onCompactQuotes work out the current server time from their difference, so neither may be
    // changed alone.
    LocalDT = NowLocal();
    ServerGmtOffset = ServerDT1 - NowGmt();
    checkLocalTime();
    // The end of the current server minute: 10:15:20 is minute 615.33 of its day, rounded down to
    // 615 plus one, which is 10:16:00. The small addend keeps a whole minute from being rounded
    // down to the one before by a floating-point error.
    ServerDT2 = std::floor(ServerDT1 * 1440.0 + 1e-7) / 1440.0 + 1.0 / 1440.0;
    lg(QCoreApplication::translate("TSrNetClient", "Время сервера gmt: %1,  локальное: %2")
           .arg(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), ServerDT1),
                FormatDateTime(QStringLiteral("hh:nn:ss"), LocalDT)));
}

void TSrNetClient::checkLocalTime() {
    try {
        // Three minutes, expressed in days.
        constexpr double kLimit = 3.0 / 1440.0;
        double diff = GmtToLocal(ServerDT1) - LocalDT;
        if (std::fabs(diff) <= kLimit) return;
        // The time settings are first set up again from the server's time. The difference is then
        // worked out anew, and the user is warned only if it remains.
        InitTime(ServerDT1, false);
        InitWorkWeek();
        const double serverLocal = GmtToLocal(ServerDT1);
        diff = serverLocal - LocalDT;
        if (std::fabs(diff) <= kLimit || g_clockWarned) return;
        // Set before the window is shown, so another server time arriving meanwhile does not open
        // a second one.
        g_clockWarned = true;
        const double hoursAll = std::fabs(diff) * 24.0;
        // A difference of 0.0625 days is 1.5 hours, shown as 1 hour and 30 minutes.
        const int hours = int(hoursAll);
        const int minutes = int(std::lround((hoursAll - hours) * 60.0));
        const QString fmt = QStringLiteral("hh:nn:ss  (dd.mm.yyyy)");
        const QString text =
            QCoreApplication::translate("TSrNetClient", "Возможно, локальное время неверно. Пожалуйста, сверьте\r\nвремя на Вашем компьютере с сигналами точного "
                           "времени.\r\nРазница между локальным временем и временем сервера\r\nприведенным к локальному: %1 час. %2 "
                           "мин.\r\n\r\nЛокальное время: %3\r\nВремя сервера, приведенное к локальному: %4")
                .arg(hours)
                .arg(minutes)
                .arg(FormatDateTime(fmt, LocalDT), FormatDateTime(fmt, serverLocal));
        Eo(text);
        ::Host().ShowMessage(text, TMsgKind::Warning);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".CheckLocalTime: ") + ExceptionText(e));
    }
}

// ---------------------------------------------------------------------------
// Timer

void TSrNetClient::trafficToView() {
    if (!View.TrafficLine) return;
    View.TrafficLine(2, QCoreApplication::translate("TSrNetClient", "Получено котировок: ") + QString::number(inQuoteRecive));
    View.TrafficLine(3, QCoreApplication::translate("TSrNetClient", "Получено новостей: ") + QString::number(inNewsRecived));
    View.TrafficLine(5, QCoreApplication::translate("TSrNetClient", "Отправлено: ") + KbText(inSend) + QStringLiteral(" Kb"));
    View.TrafficLine(6, QCoreApplication::translate("TSrNetClient", "Получено: ") + KbText(inRecive) + QStringLiteral(" Kb"));
    // Sums the values refused in this class and those counted in QuoteDropCount.
    View.TrafficLine(8, QCoreApplication::translate("TSrNetClient", "Отброшено значений: ") + QString::number(BadValueCount + QuoteDropCount));
}

void TSrNetClient::Timer() {
    try {
        // Ping is in seconds: with 30 and the last one at second 100, the first tick at 130 or
        // later sends. Zero means the server has set no interval.
        if (Status() == 1 && Ping != 0 && Seconds() - LastPing >= Ping) {
            // Moved on before sending, so a send that throws is tried again after a full interval
            // and not on each tick.
            LastPing = Seconds();
            Tul->PutCom(12);
            Tul->PutByte(1);
            Tul->SendData();
        }
        trafficToView();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".gTimer: ") + ExceptionText(e));
    }
    // Outside the try block, so the base class gets its tick even after an error above.
    TService::Timer();
}
