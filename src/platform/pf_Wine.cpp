#include "platform/pf_Wine.h"

#include <QDir>
#include <QStandardPaths>

// A first, synchronous stand-in: it finds the prefix but reports the
// registry unavailable until the `reg` path is built.
namespace pf {

QString WinePrefix() {
    const QString env = qEnvironmentVariable("WINEPREFIX");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.wine") : env;
}

QString WineProblem() {
    if (QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty()) return QStringLiteral("wine is not installed");
    if (!QDir(WinePrefix()).exists()) return QStringLiteral("the Wine prefix %1 does not exist").arg(WinePrefix());
    return QString();
}

QString WinePathToUnix(const QString&) { return QString(); }

void WineRegQuery(const QString&, const QString&, std::function<void(bool, const QString&, const QString&)> done) {
    if (done) done(false, QString(), QStringLiteral("not available"));
}

void WineRegSet(const QString&, const QString&, const QString&, std::function<void(bool, const QString&)> done) {
    if (done) done(false, QStringLiteral("not available"));
}

}  // namespace pf
