/*
 * Finds and ends processes of the current user through /proc and signals. ProcessesOfExecutable
 * matches resolved executable paths and yields ids that EndProcesses can take; the latter blocks
 * its caller while it waits for each process in turn.
 */
#include "platform/pf_Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

QString OwnExecutable() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

QList<pid_t> ProcessesOfExecutable(const QString& exePath) {
    QList<pid_t> out;
    const QString target = QFileInfo(exePath).canonicalFilePath();
    // Unresolvable links also give an empty path, so an empty target would match them.
    if (target.isEmpty()) return out;
    const pid_t self = ::getpid();
    const uid_t uid = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        const pid_t pid = pid_t(e.toInt(&ok));
        if (!ok || pid == self) continue;
        struct stat st {};
        const QByteArray dir = QFile::encodeName(QStringLiteral("/proc/") + e);
        if (::stat(dir.constData(), &st) != 0 || st.st_uid != uid) continue;
        if (QFileInfo(QStringLiteral("/proc/") + e + QStringLiteral("/exe")).canonicalFilePath() == target) out.append(pid);
    }
    return out;
}

namespace {
// Gone, or a zombie waiting for its parent to collect it.
bool hasEnded(pid_t pid) {
    // Signal 0 still succeeds for a zombie, hence the look at the state letter two characters
    // after the last ')': "12 (a) b) Z 1" gives 'Z'.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line[close + 2] == 'Z';
}
}  // namespace

int EndProcesses(const QList<pid_t>& pids, int graceMs) {
    int ended = 0;
    for (pid_t pid : pids) {
        // kill() takes 0 and negative ids as process groups, and 1 is init.
        if (pid <= 1 || pid == ::getpid()) continue;
        if (::kill(pid, SIGTERM) != 0) continue;
        bool gone = false;
        // With graceMs 2000 this makes up to 100 checks, 20 ms apart; with 0 SIGKILL follows at
        // once.
        for (int waited = 0; waited < graceMs; waited += 20) {
            if (hasEnded(pid)) {
                gone = true;
                break;
            }
            const timespec ts{0, 20 * 1000 * 1000};
            ::nanosleep(&ts, nullptr);
        }
        if (!gone) ::kill(pid, SIGKILL);
        ++ended;
    }
    return ended;
}

}  // namespace pf
