/*
 * Lets one copy of the program per user hold a file lock, and lets later copies ask that one to
 * raise its window. The lock alone decides who is first; the socket just carries the request. The
 * copy that wins tryLock() listens, answers "raise" with "ok" and emits raiseRequested(), while a
 * copy that loses calls requestRaise(). Lock and socket share one runtime folder, and without such
 * a folder both calls return false.
 */
#include "platform/pf_SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    folder_ = runtimeFolder(name_);
}

SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::runtimeFolder(const QString& name) {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!xdg.isEmpty() && ::stat(QFile::encodeName(xdg).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        return xdg;
    const QString dir = QStringLiteral("/tmp/") + name + QLatin1Char('-') + QString::number(::getuid());
    // The result of mkdir() is not needed, as the folder usually exists from an earlier run; the
    // check after it decides. lstat() does not follow a link, so a link planted under this name is
    // refused.
    const QByteArray path = QFile::encodeName(dir);
    ::mkdir(path.constData(), 0700);
    // The folder must be ours and private, or another user could stand in for us.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return {};
    return dir;
}

QString SingleInstance::lockPath() const { return folder_ + QLatin1Char('/') + name_ + QStringLiteral(".lock"); }
QString SingleInstance::socketPath() const { return folder_ + QLatin1Char('/') + name_ + QStringLiteral(".sock"); }

bool SingleInstance::tryLock() {
    if (lockFd_ >= 0) return true;
    if (folder_.isEmpty()) return false;
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The attempt does not wait. The kernel drops the lock when its holder dies, so a lock file
    // left on disk does not block the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Reached with the lock held, so the socket removed here cannot belong to a running copy.
    QLocalServer::removeServer(socketPath());  // a socket left by a copy that crashed
    if (server_->listen(socketPath())) connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        // Only the same user may ask (the folder is private too).
        ucred cred{};
        socklen_t len = sizeof cred;
        const bool sameUser = ::getsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
        if (!sameUser) {
            s->abort();
            s->deleteLater();
            continue;
        }
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            // A request may arrive in pieces: without a whole line the handler waits for the next
            // signal, but more than 64 bytes without a line end break the connection off.
            if (!s->canReadLine()) {
                if (s->bytesAvailable() > 64) s->abort();
                return;
            }
            const QByteArray line = s->readLine(64).trimmed();
            if (line == "raise") {
                s->write("ok\n");
                s->flush();
                emit raiseRequested();
            }
            s->disconnectFromServer();
        });
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
}

bool SingleInstance::requestRaise(int timeoutMs) {
    if (folder_.isEmpty()) return false;
    QLocalSocket s;
    s.connectToServer(socketPath());
    if (!s.waitForConnected(timeoutMs)) return false;
    s.write("raise\n");
    if (!s.waitForBytesWritten(timeoutMs)) return false;
    while (!s.canReadLine()) {
        if (!s.waitForReadyRead(timeoutMs)) return false;
    }
    return s.readLine(16).trimmed() == "ok";
}

// The server closes while the lock is still held. Closing removes the socket file, and after an
// unlock that file could already be the next copy's. The fields are reset, so the destructor may
// call this again.
void SingleInstance::release() {
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (lockFd_ >= 0) {
        ::flock(lockFd_, LOCK_UN);
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

}  // namespace pf
