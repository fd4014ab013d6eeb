/*
 * Pulls one named file out of a 7z or ZIP archive. The synchronous function walks the entry
 * headers until a name matches, then streams that entry's data into a save file, which replaces
 * the destination only on commit. The asynchronous one runs it on the global thread pool and
 * queues the result to the application object's thread, where the shared flag decides whether the
 * callback runs.
 */
#include "sources/sr_HistArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

#include <archive.h>
#include <archive_entry.h>

namespace {
// Lets unique_ptr free the reader, and close its file, on every return path.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
}  // namespace

THistExtractResult ExtractArchiveMember(const QString& archivePath, const QString& member, const QString& destFile, int64_t cap) {
    THistExtractResult r;
    if (member.isEmpty() || member.contains(QLatin1Char('/')) || member.contains(QLatin1Char('\\')) || member == QLatin1String("..") ||
        member == QLatin1String(".")) {
        r.Error = QStringLiteral("bad member name");
        return r;
    }
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_zip(a.get());
    archive_read_support_filter_none(a.get());
    const QByteArray path = QFile::encodeName(archivePath);
    if (archive_read_open_filename(a.get(), path.constData(), 65536) != ARCHIVE_OK) {
        r.Error = QStringLiteral("cannot open archive: ") + QString::fromUtf8(archive_error_string(a.get()));
        return r;
    }
    archive_entry* e = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(a.get(), &e);
        if (rc == ARCHIVE_EOF) {
            r.Error = QStringLiteral("member missing: ") + member;
            return r;
        }
        // ARCHIVE_WARN still leaves a usable header, so the walk goes on; any other code ends it.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            r.Error = QStringLiteral("archive error: ") + QString::fromUtf8(archive_error_string(a.get()));
            return r;
        }
        const char* name = archive_entry_pathname(e);
        // The next header call skips the data of an entry passed over here. With duplicate names
        // the first one is taken.
        if (!name || QString::fromUtf8(name) != member) continue;
        if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) || archive_entry_symlink(e)) {
            r.Error = QStringLiteral("member is not a regular file: ") + member;
            return r;
        }
        // The header may carry no size, so this is only an early refusal before the destination is
        // touched; the read loop counts the real bytes.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > cap) {
            r.Error = QStringLiteral("member larger than the cap: ") + QString::number(archive_entry_size(e));
            return r;
        }
        break;
    }
    QDir().mkpath(QFileInfo(destFile).absolutePath());
    QSaveFile out(destFile);
    // Without the fallback, open() fails when no temporary file can be created, instead of writing
    // straight into the destination.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        r.Error = QStringLiteral("cannot write: ") + out.errorString();
        return r;
    }
    char buf[65536];
    int64_t total = 0;
    for (;;) {
        const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            out.cancelWriting();
            r.Error = QStringLiteral("archive error: ") + QString::fromUtf8(archive_error_string(a.get()));
            return r;
        }
        total += n;
        // Checked before the write: a member of exactly `cap` bytes passes, one byte more cancels
        // the file.
        if (total > cap) {
            out.cancelWriting();
            r.Error = QStringLiteral("member larger than the cap: ") + QString::number(cap);
            return r;
        }
        if (out.write(buf, n) != n) {
            out.cancelWriting();
            r.Error = QStringLiteral("cannot write: ") + out.errorString();
            return r;
        }
    }
    if (!out.commit()) {
        r.Error = QStringLiteral("cannot write: ") + out.errorString();
        return r;
    }
    r.Ok = true;
    r.Size = total;
    return r;
}

void ExtractArchiveMemberAsync(const QString& archive, const QString& member, const QString& destFile, int64_t cap, std::shared_ptr<bool> alive,
                               std::function<void(const THistExtractResult&)> done) {
    // Everything is captured by value because the caller's references may be gone when the worker
    // runs.
    QThreadPool::globalInstance()->start([archive, member, destFile, cap, alive, done = std::move(done)]() mutable {
        THistExtractResult r = ExtractArchiveMember(archive, member, destFile, cap);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [r, alive, done = std::move(done)] {
                // The flag is read on the application's thread, not in the worker, so it must be
                // cleared on that thread too. A null flag also drops the result.
                if (alive && *alive) done(r);
            },
            Qt::QueuedConnection);
    });
}
