/*
 * Keeps one item server for the services that publish text items and counts its users by pointer.
 * Acquiring creates the server on first use, enters the caller in g_users and opens whichever
 * listener is not open yet; releasing removes the caller and destroys the server once nobody is
 * left. The two globals have no lock, so calls have to come from one thread.
 */
#include "outputs/sr_ItemHub.h"

#include "core/sr_Object.h"
#include "platform/pf_SingleInstance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <vector>

namespace {
std::unique_ptr<pf::ItemServer> g_server;
std::vector<TService*> g_users;
}  // namespace

QString DDEServiceName() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Cuts at the first dot, not the last: "tool.x86.bin" gives "tool". A name that starts with a
    // dot becomes empty and takes the default below.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    if (name.compare(QLatin1String("Ravovazid"), Qt::CaseInsensitive) == 0) name = QStringLiteral("Ravovazid");
    if (name.isEmpty()) name = QStringLiteral("Ravovazid");
    return name;
}

QString ItemSocketPath() {
    const QString folder = pf::SingleInstance::runtimeFolder(QStringLiteral("ravovazid"));
    // The empty path tells AcquireItemServer that there is nowhere to listen, which it reports.
    if (folder.isEmpty()) return {};
    return folder + QLatin1Char('/') + DDEServiceName() + QStringLiteral(".dde");
}

pf::ItemServer* SharedItemServer() { return g_server.get(); }

pf::ItemServer* AcquireItemServer(TService* user, const QString& httpAddress, int httpPort) {
    if (!g_server) {
        g_server = std::make_unique<pf::ItemServer>();
        // The lambda walks g_users at each line, so a message reaches the services registered at
        // that moment.
        g_server->setLog([](const QString& line) {
            for (TService* s : g_users) s->lg(line);
        });
    }
    // Entered before listening starts, so the server's own log lines reach this service too. A
    // service that acquires twice is entered once and needs one release.
    if (std::find(g_users.begin(), g_users.end(), user) == g_users.end()) g_users.push_back(user);
    // Checked at each acquire, so a later service tries again when an earlier one could not open
    // the socket.
    if (!g_server->listeningLocal()) {
        const QString path = ItemSocketPath();
        QString error;
        if (path.isEmpty())
            user->Eo(user->Caption + QStringLiteral(".Start: ") +
                     QCoreApplication::translate("TItemServer", "нет личного каталога времени выполнения для локального сокета"));
        else if (!g_server->listenLocal(path, &error))
            user->Eo(user->Caption + QStringLiteral(".Start: ") + QCoreApplication::translate("TItemServer", "локальный сокет %1: %2").arg(path, error));
        else
            user->lg(QCoreApplication::translate("TItemServer", "Локальный сокет сервера элементов: %1").arg(path));
    }
    if (httpPort > 0) {
        // The first service to open HTTP decides the endpoint; a different port asked for later is
        // logged and not opened.
        if (g_server->listeningHttp()) {
            if (g_server->httpPort() != httpPort)
                user->lg(QCoreApplication::translate("TItemServer", "HTTP-сервер уже открыт другим сервисом: %1:%2")
                             .arg(g_server->httpAddress().toString())
                             .arg(g_server->httpPort()));
        } else {
            // A blank address means loopback. QHostAddress does no name lookup, so a host name
            // gives a null address and the error below.
            const QHostAddress address(httpAddress.trimmed().isEmpty() ? QStringLiteral("127.0.0.1") : httpAddress.trimmed());
            QString error;
            // Clamping comes before the cast because quint16 would wrap: 65537 would become port
            // 1.
            if (address.isNull() || !g_server->listenHttp(address, quint16(std::clamp(httpPort, 1, 65535)), &error)) {
                user->Eo(user->Caption + QStringLiteral(".Start: ") +
                         QStringLiteral("HTTP %1:%2: %3")
                             .arg(httpAddress)
                             .arg(httpPort)
                             .arg(address.isNull() ? QCoreApplication::translate("TItemServer", "неверный адрес") : error));
            } else {
                user->lg(QCoreApplication::translate("TItemServer", "HTTP-сервер элементов: http://%1:%2/")
                             .arg(g_server->httpAddress().toString())
                             .arg(g_server->httpPort()));
                if (!g_server->httpAddress().isLoopback())
                    user->lg(QCoreApplication::translate("TItemServer", "Внимание: HTTP-сервер доступен с других компьютеров"));
            }
        }
    }
    return g_server.get();
}

void ReleaseItemServer(TService* user) {
    g_users.erase(std::remove(g_users.begin(), g_users.end(), user), g_users.end());
    // The server goes only after the last user has left, so pointers held by other services stay
    // valid until then.
    if (g_users.empty() && g_server) {
        g_server->close();
        g_server.reset();
    }
}
