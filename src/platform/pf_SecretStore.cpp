/*
 * Keeps named secrets in a small text file and picks which store the program talks to. A call to
 * the file store reads the whole file into a list of pairs; a change edits that list and writes a
 * complete new file under a temporary name, which then takes the place of the old one. Changes run
 * under a lock on a sibling file from the read to the rename, while lookups take no lock because a
 * rename shows them either the old file or the new one. CurrentSecretStore() prefers an installed
 * override, then the open file store, then a closed store that keeps nothing.
 */
#include "platform/pf_SecretStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

const QByteArray kHeader = QByteArrayLiteral("RAVOVAZID-SECRETS 1");
using Entries = QList<QPair<QString, QString>>;

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Reads every entry; a missing file is an empty store.
bool ReadEntries(const QString& path, Entries& entries, QString& error) {
    entries.clear();
    QFile f(path);
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    const QList<QByteArray> lines = f.readAll().split('\n');
    // An existing file of zero bytes also fails here: splitting it gives one empty line, which is
    // not the header. Only a missing file counts as an empty store.
    if (lines.isEmpty() || lines.first().trimmed() != kHeader) {
        error = QStringLiteral("unknown format of the secret file");
        return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        // The first '=' may belong to the key's own base64 padding. Key "a" encodes to "YQ==", so
        // its line starts "YQ===": the key part is cut to "YQ" and the value part starts with the
        // left-over "==", which Qt's default decoding skips.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const auto key = QByteArray::fromBase64Encoding(line.left(eq));
        const auto value = QByteArray::fromBase64Encoding(line.mid(eq + 1));
        if (!key || !value) continue;
        entries.append({QString::fromUtf8(*key), QString::fromUtf8(*value)});
    }
    return true;
}

// Writes a new file readable only by the user, flushes it and renames it over
// the old one.
bool WriteEntries(const QString& path, const Entries& entries, QString& error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    QByteArray data = kHeader + '\n';
    for (const auto& [key, value] : entries) data += key.toUtf8().toBase64() + '=' + value.toUtf8().toBase64() + '\n';

    // The temporary file lies beside the target, since rename() replaces atomically only within
    // one file system. mkostemp() writes the chosen name into this buffer, and the rename and
    // unlink below use it.
    QByteArray tmp = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) {
        error = ErrnoText(errno);
        return false;
    }
    int err = 0;
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) err = errno;
    // write() may take fewer bytes than asked, so the loop goes on from what is done. An
    // interrupted call is repeated; another error ends the loop and skips the rename, leaving the
    // old store as it was.
    for (qsizetype done = 0; !err && done < data.size();) {
        const ssize_t w = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) err = errno;
        else done += w;
    }
    // The data must reach the disk before the rename, or a power loss could leave the store's name
    // on an incomplete file.
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) err = errno;
    const bool ok = err == 0;
    if (!ok) {
        error = ErrnoText(err);
        ::unlink(tmp.constData());
    }
    return ok;
}

// Serialises read-modify-write of the store between running copies of the
// program: an exclusive lock on a sibling lock file for the guard's lifetime.
class TStoreLock {
public:
    // The lock is on a separate file because each write replaces the store itself: a lock on the
    // old file would not hold back a copy that opens the new one. The folder is made first, as
    // open() creates just the file.
    explicit TStoreLock(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        fd_ = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~TStoreLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

// The store before a working directory is known: empty, and refusing to keep
// anything, so that no secret lands in a place shared by working directories.
class ClosedSecretStore final : public SecretStore {
public:
    bool get(const QString&, QString&) override { return false; }
    bool set(const QString&, const QString&) override { return false; }
    bool remove(const QString&) override { return true; }
};

ClosedSecretStore g_closedStore;
std::unique_ptr<FileSecretStore> g_fileStore;
SecretStore* g_override = nullptr;

}  // namespace

FileSecretStore::FileSecretStore(QString filePath) : path_(std::move(filePath)) {}

// Both a missing key and a failed read return false; only the failed read sets error_.
bool FileSecretStore::get(const QString& key, QString& value) {
    Entries entries;
    if (!ReadEntries(path_, entries, error_)) return false;
    for (const auto& [k, v] : entries) {
        if (k == key) {
            value = v;
            return true;
        }
    }
    return false;
}

// The lock comes before the read. Otherwise two copies could start from the same entries and the
// later rename would drop the other's change. A failed read returns before writing, so a file of
// unknown format is not replaced by a single entry.
bool FileSecretStore::set(const QString& key, const QString& value) {
    TStoreLock lock(path_);
    Entries entries;
    if (!ReadEntries(path_, entries, error_)) return false;
    bool found = false;
    for (auto& e : entries) {
        if (e.first == key) {
            e.second = value;
            found = true;
        }
    }
    if (!found) entries.append({key, value});
    return WriteEntries(path_, entries, error_);
}

bool FileSecretStore::remove(const QString& key) {
    TStoreLock lock(path_);
    Entries entries;
    if (!ReadEntries(path_, entries, error_)) return false;
    const qsizetype before = entries.size();
    entries.removeIf([&](const QPair<QString, QString>& e) { return e.first == key; });
    // An absent key is already success, and returning here avoids creating or rewriting the file
    // for nothing.
    if (entries.size() == before) return true;
    return WriteEntries(path_, entries, error_);
}

SecretStore& CurrentSecretStore() {
    if (g_override) return *g_override;
    if (!g_fileStore) return g_closedStore;
    return *g_fileStore;
}

QString CurrentSecretFile() { return g_fileStore ? g_fileStore->filePath() : QString(); }

void CloseSecretStore() { g_fileStore.reset(); }

// Replaces the previous file store, so a reference to it obtained from CurrentSecretStore() must
// not be used afterwards; the same holds for CloseSecretStore(). The file is not touched until the
// first call on the store.
void OpenSecretStore(const QString& folder) {
    g_fileStore = std::make_unique<FileSecretStore>(QDir(folder).filePath(QLatin1String(kSecretFileName)));
}

void SetSecretStore(SecretStore* store) { g_override = store; }

}  // namespace pf
