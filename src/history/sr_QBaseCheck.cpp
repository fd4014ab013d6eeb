/*
 * Checks the four files of a history database (blocks in .q1, index records in .i1, IDs in .s1,
 * the corrected list in .c1) and repairs what it finds. Run first settles private folders left by
 * earlier repairs, then gathers sizes and flags into d_, and then either carries out maintenance
 * codes or scans the files and picks a method or sequence. Rebuilt files are written to a private
 * folder beside the database; a marker file there commits them, and RollForward renames them over
 * the old ones. Later decisions read d_, so the sequences gather again after changing files.
 * Failures travel as exceptions up to Run, which turns them into a result code.
 */
#include "history/sr_QBaseCheck.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_FileOperations.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Time.h"
#include "support/mn_Progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// ---- Limits ----
constexpr int64_t kBaseMin = kBlockSize;
// The most whole blocks that fit in 100 GiB: 3827137 * 28056 = 107374155672, and one block more
// would pass 107374182400.
constexpr int64_t kBaseMax = 107374155672LL;  // 3827137 blocks
constexpr int64_t kBaseMaxBlocks = kBaseMax / kBlockSize;
constexpr int64_t kIndexMin = kIndexRecordSize;
// Room for one record more than the largest base has blocks: 3827138 * 32 = 122468416.
constexpr int64_t kIndexMax = 122468416LL;  // 3827138 records
constexpr int64_t kCorrectedMin = kCorrectedHeaderSize;
// Header plus the longest list allowed. scanCorrected reads one byte more than this, so a longer
// file cannot pass its size test.
constexpr int64_t kCorrectedMax = kCorrectedHeaderSize + kBlockRecordSize * kMaxBlockListCount;
// Used by Limits for the separate "D5" flags, which concern files whose own maximum lies below 2
// GiB.
constexpr int64_t k2GiB = int64_t(2) * 1024 * 1024 * 1024;
// (107374155672 + 122468416) * 1.2 = 128995948905.6, rounded up. checkFreeSpace caps its estimate
// here.
constexpr int64_t kNeededSpaceMax = 128995948906LL;  // (largest base + largest index) * 1.2
// Both limits are compared with ">", so exactly 560 wrong days or exactly 25 percent do not yet
// ask for a full rebuild.
constexpr int kWrongDaysCountMax = 560;
constexpr int kWrongDaysPartMax = 25;
// Size range in bytes, both ends included, in which DBRScript.dbr is accepted as a maintenance
// script.
constexpr int64_t kScriptMin = 15, kScriptMax = 8010;
constexpr const char* kRepairTag = ".repair.";
constexpr const char* kReadyName = "ready";

// Thrown by method4 when the user does not agree to the long rebuild. Run logs it and returns
// qcrDeferred without an error message.
struct ESuspendedByUserException : EError {
    using EError::EError;
};
// Thrown on the worker thread of a long method once cancelling is noticed. TLongWork::Run carries
// it to the calling thread, and TQBaseRecoverer::Run ends with qcrCancelled.
struct ECancelByUserException : EError {
    using EError::EError;
};
// A stop decided by the check itself: wrong file extension, too little space, or a failed backup
// or replacement. Its message is shown to the user and the result is qcrStopped.
struct ECancelByRecovererException : EError {
    using EError::EError;
};

// When empty, FreeSpace falls back to GetFreeSpaceCheck. Both hooks are process-wide, so a setting
// outlives one recoverer.
TFreeSpaceQuery g_freeSpace;
// Called with the name of each stage just passed. The stages "tmp index" and "tmp base" are
// reported from the worker thread, so a hook must cope with being called there.
TQBaseCheckStepHook g_stepHook;

// The stage names mark points between two changes on disk. An exception from the hook travels like
// a failure of the step itself.
void Step(const char* name) {
    if (g_stepHook) g_stepHook(name);
}

// The result may be negative as far as the callers are concerned: checkFreeSpace guards against
// that before adding the size of old backups.
int64_t FreeSpace(const QString& folder) { return g_freeSpace ? g_freeSpace(folder) : GetFreeSpaceCheck(folder); }

// Takes a saved error number, because a close or a log call between the failure and the message
// may overwrite errno.
QString Errno(int err) { return QString::fromLocal8Bit(strerror(err)); }

// lstat: a symbolic link is not followed.
bool StatFile(const QString& path, int64_t& size) {
    struct stat st {};
    // A symbolic link, folder or device counts as a missing file here, and so does a path that
    // cannot be examined.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Zero for a missing file keeps the derived block and record counts at zero too, and makes
        // its "too small" flag true.
        size = 0;
        return false;
    }
    size = int64_t(st.st_size);
    return true;
}

// Unlike StatFile this answers true for anything that bears the name, even a folder or a dangling
// link.
bool Exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Flushes the folder's entries. Syncing a file secures its contents, but a new name, a rename or a
// removal is only durable once its folder is synced.
void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw EError(QStringLiteral("cannot open folder ") + folder + QStringLiteral(": ") + Errno(errno));
    const int rc = ::fsync(fd);
    // Saved before close, which may set errno itself.
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw EError(QStringLiteral("fsync ") + folder + QStringLiteral(": ") + Errno(err));
}

// A new file of a repair: created exclusively (never through a link) in the
// private folder.
class TNewFile {
public:
    // An existing name is an error and is not overwritten, so a method that writes the same file
    // twice into one private folder fails here.
    explicit TNewFile(const QString& path) : path_(path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) throw EError(QStringLiteral("cannot create ") + path + QStringLiteral(": ") + Errno(errno));
    }
    // Reached with an open descriptor only when Finish was not completed. The partial file stays
    // on disk, for RemovePrivate to delete with the private folder.
    ~TNewFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;
    // Appends: the write position is the number of bytes written so far, and size_ grows only
    // after the write returned without an exception.
    void Write(const void* data, int64_t len, const char* what) {
        PwriteAll(fd_, data, len, size_, what);
        size_ += len;
    }
    // Flushes, then closes. Until this returns the contents may not have reached the disk, so it
    // must come before the marker that commits the repair.
    void Finish(const char* what) {
        SyncFd(fd_, what);
        if (::close(fd_) != 0) {
            // The descriptor is given up even when close fails. Closing it again in the destructor
            // could hit an unrelated file that was given the same number meanwhile.
            fd_ = -1;
            throw EError(QStringLiteral("close ") + path_ + QStringLiteral(": ") + Errno(errno));
        }
        fd_ = -1;
    }
    // After Finish this is the final file size, which methods 3 and 4 record in the corrected
    // file.
    int64_t Size() const { return size_; }

private:
    QString path_;
    int fd_ = -1;
    int64_t size_ = 0;
};

// Owns a read-only descriptor and closes it on leaving the scope, also when an exception passes.
// It cannot be copied, since two owners would close the same descriptor twice.
class TReadFile {
public:
    explicit TReadFile(const QString& path) {
        // With O_NOFOLLOW, opening fails if the last part of the path is a symbolic link, in line
        // with StatFile, which treats a link as missing.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) throw EError(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + Errno(errno));
    }
    ~TReadFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Copies a file into a new one (the backup of a file system without hard
// links), flushed.
void CopyInto(const QString& from, const QString& to) {
    TReadFile in(from);
    TNewFile out(to);
    std::vector<uint8_t> buf(size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(in.fd(), buf.data(), buf.size());
        if (n < 0) {
            // A signal interrupted the read before any data came; the same position is read again.
            if (errno == EINTR) continue;
            throw EError(QStringLiteral("read ") + from + QStringLiteral(": ") + Errno(errno));
        }
        // End of file. An empty source gives an empty copy.
        if (n == 0) break;
        out.Write(buf.data(), n, "backup");
    }
    out.Finish("backup");
}

// Names (one a line) of the files a ready private folder replaces.
QStringList ReadMarker(const QString& dir) {
    // A missing or unreadable marker gives an empty list, which the callers take as "not
    // committed": they then remove the new files instead of moving them.
    QFile f(dir + QLatin1Char('/') + QLatin1String(kReadyName));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    // The marker ends with a line feed, so the last piece of the split is empty and has to be
    // skipped.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty()) out << QFile::decodeName(line);
    return out;
}

// The files of a repair that may lie in its private folder: the four files
// of the database and the backup links made on the way.
QStringList PrivateNames(const QString& baseName) {
    // Eight names in total: for a base "X" these are X.q1, X.q1.bak, X.i1, X.i1.bak and so on. A
    // repair that puts another file into its folder must add the name here, or RemovePrivate can
    // no longer remove the folder.
    QStringList out;
    for (const char* ext : {".q1", ".i1", ".s1", ".c1"}) {
        out << baseName + QLatin1String(ext);
        out << baseName + QLatin1String(ext) + QStringLiteral(".bak");
    }
    return out;
}

// A file that is already gone counts as success, so clean-up steps can be repeated after an
// interruption.
bool Unlink(const QString& path) { return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT; }

// Work that takes long runs on a worker thread while the main thread serves
// the window messages (the progress window and its cancel button).
class TLongWork {
public:
    // The total is at least 1, since it divides the progress value and a database may have no
    // blocks.
    TLongWork(const QString& caption, int64_t total) : total_(std::max<int64_t>(1, total)) {
        view_ = ProgressFactory().CreateProgress(TProgressKind::Steps);
        view_->SetCaption(caption);
        view_->SetMessage(caption);
        // Progress is shown in thousandths of the total, so block counts in the millions need no
        // wider range.
        view_->SetRange(0, 1000);
        view_->SetCancelVisible(true);
        view_->SetOnCancel([this] { cancel_ = true; });
        view_->ShowAtUserPos();
    }
    // The callback is detached first because it holds this object's address. Exceptions are
    // swallowed: the destructor also runs while a cancel or a failure is unwinding, and a second
    // exception would end the program.
    ~TLongWork() {
        try {
            view_->SetOnCancel(nullptr);
            view_->Close();
        } catch (...) {
        }
    }
    // Units finished so far, in the measure given as total (blocks here). The worker stores it and
    // the timer on the calling thread reads it.
    std::atomic<int64_t> Done{0};
    // Work functions ask this between chunks and throw ECancelByUserException themselves; nothing
    // stops the thread from outside.
    bool Cancelled() const { return cancel_.load() || view_->CancelByUser() || ProgressCancelled.load() || ProgramClosing; }
    void NoCancel() { view_->SetCancelVisible(false); }
    // Returns only after the work has ended, and rethrows what the work threw. The work may
    // therefore refer to local variables of the caller, which can read them without locking
    // afterwards.
    void Run(const std::function<void()>& work) {
        // Written by the worker and read after join, which orders the two accesses.
        std::exception_ptr err;
        std::atomic<bool> finished{false};
        std::thread t([&] {
            try {
                work();
            } catch (...) {
                // An exception that left a thread function would terminate the process, so it is
                // stored and passed on.
                err = std::current_exception();
            }
            // Set as the last act, on success and failure alike, as it is what ends the event
            // loop.
            finished = true;
        });
        QCoreApplication* app = QCoreApplication::instance();
        // Only the application's own thread serves window messages. Called from another thread, or
        // without an application object, this just waits for the worker.
        if (app && QThread::currentThread() == app->thread()) {
            QEventLoop loop;
            QTimer timer;
            // The loop wakes every 30 ms to move the bar and look for the end of the work, so
            // finishing is noticed with at most about that delay.
            timer.setInterval(30);
            QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
                try {
                    // With 2048 of 4096 blocks done this gives 2048 * 1000 / 4096 = 500, half of
                    // the range.
                    view_->SetPosition(int(std::min<int64_t>(1000, Done.load() * 1000 / total_)));
                    if (view_->CancelByUser()) cancel_ = true;
                } catch (...) {
                }
                if (finished) loop.quit();
            });
            timer.start();
            // If the work ends between this test and the start of the loop, the next timer tick
            // sees the flag and quits, so the loop cannot hang.
            if (!finished) loop.exec();
        }
        // The thread must be joined before the exception is rethrown: destroying a joinable
        // std::thread terminates the program.
        t.join();
        view_->SetPosition(1000);
        if (err) std::rethrow_exception(err);
    }

private:
    std::unique_ptr<TProgressView> view_;
    std::atomic<bool> cancel_{false};
    int64_t total_;
};

// Shared by all log writes here and kept for the life of the process, not per recoverer.
bool checkLogFirst = true;

}  // namespace

// ---- Commands ----

int ForceMethodCode(const QString& command) {
    // The table below is written in lower case, so a new name must be added in lower case or it
    // will not match.
    const QString c = command.trimmed().toLower();
    // An empty entry and "fmNone" in any case mean the same, as do entries with blanks around
    // them.
    if (c.isEmpty() || c == QLatin1String("fmnone")) return fmNone;
    static const std::pair<const char*, int> table[] = {
        {"fmignorescriptfile", fmIgnoreScriptFile},
        {"fmnocheck", fmNoCheck},
        {"fmdorecover_method1", 1},
        {"fmdorecover_method2", 2},
        {"fmdorecover_method3", 3},
        {"fmdorecover_method4", 4},
        {"fmdorecover_method5", 5},
        {"fmdorecover_method6", 6},
        {"fmscanbaseidfile", fmScanBaseIDFile},
        {"fmscanindexfile", fmScanIndexFile},
        {"fmcheckfreespace", fmCheckFreeSpace},
        {"fmreplaceoldfiles", fmReplaceOldFiles},
        {"fmscancorrectedfile", fmScanCorrectedFile},
        {"fmgetbasefilesdata", fmGetBaseFilesDataNone},
        {"fmgetbasefilesdata_none", fmGetBaseFilesDataNone},
        {"fmgetbasefilesdata_base", fmGetBaseFilesDataBase},
        {"fmgetbasefilesdata_index", fmGetBaseFilesDataIndex},
        {"fmgetbasefilesdata_baseindex", fmGetBaseFilesDataBaseIndex},
        {"fmgetbasefilesdata_baseid", fmGetBaseFilesDataBaseID},
        {"fmgetbasefilesdata_corrected", fmGetBaseFilesDataCorrected},
        {"fmgetbasefilesdata_all", fmGetBaseFilesDataAll},
        {"fmneededspaceonlyindexset_true", fmNeededSpaceOnlyIndexSetTrue},
        {"fmneededspaceonlyindexset_false", fmNeededSpaceOnlyIndexSetFalse},
        {"fmdorecover_method3_call", fmDoRecoverMethod3Call},
        {"fmdorecover_method4_call", fmDoRecoverMethod4Call},
        {"fmdorecover_method5_call", fmDoRecoverMethod5Call},
    };
    for (const auto& [name, code] : table)
        if (c == QLatin1String(name)) return code;
    // A name that is not in the table. Comparison is of whole names; a prefix such as
    // "fmdorecover" does not match.
    return fmUnknown;
}

// ---- Seams ----

void SetQBaseCheckFreeSpaceQuery(TFreeSpaceQuery query) { g_freeSpace = std::move(query); }
// Replaces the previous hook; an empty function switches the reports off.
void SetQBaseCheckStepHook(TQBaseCheckStepHook hook) { g_stepHook = std::move(hook); }

// ---- The repair in progress ----

// New files waiting in the private folder, named like the files they
// replace.
struct TQBaseRecoverer::TPending {
    // Absolute or relative as folder_ is, without a trailing slash. The new files lie directly in
    // it.
    QString Dir;
    QStringList Targets;  // paths in the database folder, in replacement order
};

namespace {

// Finishes the replacement of a ready private folder: every new file still in
// it replaces its target, the target kept as ".bak" first. Each step can be
// repeated after a kill: a new file that is gone from the folder has been
// moved already.
void RollForward(const QString& dir, const QStringList& targets, const std::function<void(const QString&)>& log) {
    // Taken from the targets themselves, which lie in one folder. It stays empty for an empty
    // list, and then no folder is synced.
    QString dbFolder;
    for (const QString& target : targets) {
        const QString name = QFileInfo(target).fileName();
        dbFolder = QFileInfo(target).absolutePath();
        const QString fresh = dir + QLatin1Char('/') + name;
        // Also protects the backup: once the new file has replaced the target, a second pass must
        // not save that new file over the ".bak" of the old one.
        if (!Exists(fresh)) continue;
        int64_t size = 0;
        // An empty or missing target is replaced without a backup, so an earlier ".bak" with
        // contents is not overwritten by an empty file.
        if (StatFile(target, size) && size > 0) {
            // The old file stays reachable under its own name until the new
            // one is renamed over it; its ".bak" is made by a link.
            const QString link = dir + QLatin1Char('/') + name + QStringLiteral(".bak");
            // A link left by an interrupted pass would make both link and CopyInto fail, as
            // neither overwrites an existing name.
            Unlink(link);
            const QByteArray from = QFile::encodeName(target), to = QFile::encodeName(link);
            // Where the file system refuses a hard link, a flushed full copy takes its place,
            // which needs time and space for the whole file.
            if (::link(from.constData(), to.constData()) != 0) CopyInto(target, link);
            Step("backup link");
            // The rename puts the finished backup in place in one step, replacing an older ".bak".
            // At no point is there a half-written one under that name.
            const bool ok = ::rename(to.constData(), QFile::encodeName(target + QStringLiteral(".bak")).constData()) == 0;
            // Kept for the message below, because Unlink and log may change errno.
            const int err = errno;
            // A rename between two links of one file (a backup made before a
            // kill) does nothing and leaves the link behind.
            if (ok) Unlink(link);
            log(QCoreApplication::translate("QBaseCheck", "Создание резервной (*.bak) копии файла:") + QLatin1Char(' ') + target + (ok ? QStringLiteral(" - ok") : QCoreApplication::translate("QBaseCheck", " - ошибка")));
            // The target has not been touched yet and the marker is still there, so the next check
            // takes up the replacement again.
            if (!ok) throw ECancelByRecovererException(QCoreApplication::translate("QBaseCheck", "Ошибка удаления поврежденных файлов базы данных (*.q1, *.i1).") + QStringLiteral(" ") + Errno(err));
            Step("backup");
        }
        // Both paths are on one file system, so a reader sees either the old file or the new one
        // under the target's name, not a mixture.
        const bool ok = ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData()) == 0;
        const int err = errno;
        log(QCoreApplication::translate("QBaseCheck", "Перемещение восстановленных файлов базы данных (*.i1, *.q1):") + QLatin1Char(' ') + target + (ok ? QStringLiteral(" - ok") : QCoreApplication::translate("QBaseCheck", " - ошибка")));
        if (!ok) throw ECancelByRecovererException(QCoreApplication::translate("QBaseCheck", "Ошибка перемещения восcтановленных файлов базы данных (*.q1.tmp, *.i1.tmp).") + QStringLiteral(" ") + Errno(err));
        Step("rename");
    }
    // The renames must be durable before the marker goes. If the marker vanished first and the
    // machine stopped, the next check would take the folder for an unfinished repair and delete
    // the new files in it.
    if (!dbFolder.isEmpty()) SyncFolder(dbFolder);
    Step("renamed");
    // From here on the folder carries no commitment. It should be empty now, which rmdir requires.
    Unlink(dir + QLatin1Char('/') + QLatin1String(kReadyName));
    ::rmdir(QFile::encodeName(dir).constData());
    if (!dbFolder.isEmpty()) SyncFolder(dbFolder);
    Step("done");
}

// Removes an unfinished private folder by the exact names a repair writes.
bool RemovePrivate(const QString& dir, const QString& baseName) {
    bool ok = true;
    // Unlink stands before "&& ok" so that the remaining names are still tried after one failure.
    for (const QString& n : PrivateNames(baseName)) ok = Unlink(dir + QLatin1Char('/') + n) && ok;
    // rmdir removes only an empty folder. A file with an unexpected name therefore survives, keeps
    // the folder and makes the result false.
    return ::rmdir(QFile::encodeName(dir).constData()) == 0 && ok;
}

}  // namespace

// ---- The check ----

TQBaseRecoverer::TQBaseRecoverer(const QString& baseFile) { d_.BaseFileName = baseFile; }

// Drops new files that were not committed. Run has normally done this already, and the second call
// then finds nothing pending.
TQBaseRecoverer::~TQBaseRecoverer() {
    try {
        dropPending();
    } catch (...) {
    }
}

// The text is kept twice: without a time in lines_, and with the local time in front in
// DatabaseCheck.log.
void TQBaseRecoverer::log(const QString& text) {
    lines_ << text;
    const QString line = FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), NowLocal()) + QStringLiteral("  ") + text;
    WriteLogFile(line, QStringLiteral("DatabaseCheck.log"), QCoreApplication::translate("QBaseCheck", "Log файл проверки базы данных Ravovazid (History Database)."), false, checkLogFirst);
}

// A blank line carries no time stamp in the log file.
void TQBaseRecoverer::logEmpty() {
    lines_ << QString();
    WriteLogFile(QString(), QStringLiteral("DatabaseCheck.log"), QCoreApplication::translate("QBaseCheck", "Log файл проверки базы данных Ravovazid (History Database)."), false, checkLogFirst);
}

// Names are padded to 28 characters so the "=" signs line up. Longer ones are not cut:
// "TmpDriveFreeSpace.FreeSpaceNoOldOK" has 34 and pushes its sign to the right.
void TQBaseRecoverer::logValue(const QString& name, const QString& value) { log(name.leftJustified(28, QLatin1Char(' ')) + QStringLiteral("= ") + value); }
void TQBaseRecoverer::logValue(const QString& name, int64_t value) { logValue(name, QString::number(value)); }
void TQBaseRecoverer::logFlag(const QString& name, bool value) { logValue(name, value ? QStringLiteral("true") : QStringLiteral("false")); }
// The value is already a percentage; only the sign is added.
void TQBaseRecoverer::logPart(const QString& name, int value) { logValue(name, QString::number(value) + QLatin1Char('%')); }

// These groups log the fields under their own untranslated names and print d_ as it stands, so the
// matching gather call has to come first.
void TQBaseRecoverer::logBaseData() {
    logValue(QStringLiteral("BaseFileName"), d_.BaseFileName);
    logValue(QStringLiteral("BaseFileSize"), d_.BaseFileSize);
    logValue(QStringLiteral("BaseDayCount"), d_.BaseDayCount);
    logValue(QStringLiteral("BaseRemainder"), d_.BaseRemainder);
    logFlag(QStringLiteral("BaseFileExist"), d_.BaseFileExist);
    logFlag(QStringLiteral("BaseFileSizeTooSmall"), d_.BaseFileSizeTooSmall);
    logFlag(QStringLiteral("BaseFileSizeTooLarge"), d_.BaseFileSizeTooLarge);
    logFlag(QStringLiteral("BaseFileSizeTooLargeD5"), d_.BaseFileSizeTooLargeD5);
}

void TQBaseRecoverer::logIndexData() {
    logValue(QStringLiteral("IndexFileName"), d_.IndexFileName);
    logValue(QStringLiteral("IndexFileSize"), d_.IndexFileSize);
    logValue(QStringLiteral("IndexDayCount"), d_.IndexDayCount);
    logValue(QStringLiteral("IndexRemainder"), d_.IndexRemainder);
    logFlag(QStringLiteral("IndexFileExist"), d_.IndexFileExist);
    logFlag(QStringLiteral("IndexFileSizeTooSmall"), d_.IndexFileSizeTooSmall);
    logFlag(QStringLiteral("IndexFileSizeTooLarge"), d_.IndexFileSizeTooLarge);
    logFlag(QStringLiteral("IndexFileSizeTooLargeD5"), d_.IndexFileSizeTooLargeD5);
}

void TQBaseRecoverer::logBaseIDData() {
    logValue(QStringLiteral("BaseIDFileName"), d_.BaseIDFileName);
    logValue(QStringLiteral("BaseIDFileSize"), d_.BaseIDFileSize);
    logFlag(QStringLiteral("BaseIDFileExist"), d_.BaseIDFileExist);
    logFlag(QStringLiteral("BaseIDFileSizeTooSmall"), d_.BaseIDFileSizeTooSmall);
    logFlag(QStringLiteral("BaseIDFileSizeTooLarge"), d_.BaseIDFileSizeTooLarge);
    logFlag(QStringLiteral("BaseIDFileSizeTooLargeD5"), d_.BaseIDFileSizeTooLargeD5);
}

void TQBaseRecoverer::logCorrectedData() {
    logValue(QStringLiteral("CorrectedFileName"), d_.CorrectedFileName);
    logValue(QStringLiteral("CorrectedFileSize"), d_.CorrectedFileSize);
    logFlag(QStringLiteral("CorrectedFileExist"), d_.CorrectedFileExist);
    logFlag(QStringLiteral("CorrectedFileSizeTooSmall"), d_.CorrectedFileSizeTooSmall);
    logFlag(QStringLiteral("CorrectedFileSizeTooLarge"), d_.CorrectedFileSizeTooLarge);
    logFlag(QStringLiteral("CorrectedFileSizeTooLargeD5"), d_.CorrectedFileSizeTooLargeD5);
}

// After method3 BaseFileNameTmp still holds what it held before, because that method writes no new
// base file.
void TQBaseRecoverer::logRepairData() {
    logValue(QStringLiteral("BaseFileNameTmp"), d_.BaseFileNameTmp);
    logValue(QStringLiteral("IndexFileNameTmp"), d_.IndexFileNameTmp);
    logValue(QStringLiteral("BaseFileSizeTmp"), d_.BaseFileSizeTmp);
    logValue(QStringLiteral("IndexFileSizeTmp"), d_.IndexFileSizeTmp);
    logValue(QStringLiteral("BaseWrongDaysCount"), d_.BaseWrongDaysCount);
    logPart(QStringLiteral("BaseWrongDaysPart"), d_.BaseWrongDaysPart);
}

// ---- Gathering ----

namespace {
// Sets three independent flags for a size; a missing file comes in as 0 and is small whenever the
// minimum is positive.
void Limits(int64_t size, int64_t lo, int64_t hi, bool& small, bool& large, bool& d5) {
    small = size < lo;
    large = size > hi;
    // An index of 2 GiB is both "large" and "d5". For the base file this flag stays false, as its
    // own maximum is far above 2 GiB.
    d5 = size >= k2GiB && hi < k2GiB;
}
}  // namespace

void TQBaseRecoverer::gatherBase() {
    d_.BaseFileExist = StatFile(d_.BaseFileName, d_.BaseFileSize);
    // Whole blocks only. A file of 56212 bytes gives 56212 / 28056 = 2 blocks and a remainder of
    // 100 bytes, which method5 later cuts off.
    d_.BaseDayCount = d_.BaseFileSize / kBlockSize;
    d_.BaseRemainder = d_.BaseFileSize % kBlockSize;
    Limits(d_.BaseFileSize, kBaseMin, kBaseMax, d_.BaseFileSizeTooSmall, d_.BaseFileSizeTooLarge, d_.BaseFileSizeTooLargeD5);
}

// Index records are 32 bytes, so a file of 100 bytes has 3 records and a remainder of 4. Run
// treats a remainder as a reason for repair.
void TQBaseRecoverer::gatherIndex() {
    d_.IndexFileExist = StatFile(d_.IndexFileName, d_.IndexFileSize);
    d_.IndexDayCount = d_.IndexFileSize / kIndexRecordSize;
    d_.IndexRemainder = d_.IndexFileSize % kIndexRecordSize;
    Limits(d_.IndexFileSize, kIndexMin, kIndexMax, d_.IndexFileSizeTooSmall, d_.IndexFileSizeTooLarge, d_.IndexFileSizeTooLargeD5);
}

// The file is only measured here; scanBaseID reads its contents, and Run calls that only when
// these flags are clear.
void TQBaseRecoverer::gatherBaseID() {
    d_.BaseIDFileExist = StatFile(d_.BaseIDFileName, d_.BaseIDFileSize);
    Limits(d_.BaseIDFileSize, kBaseIDFileMinSize, kBaseIDFileMaxSize, d_.BaseIDFileSizeTooSmall, d_.BaseIDFileSizeTooLarge, d_.BaseIDFileSizeTooLargeD5);
}

// Depends on CorrectedFileName, which gatherAll sets, as do the other gather methods for the names
// they use.
void TQBaseRecoverer::gatherCorrected() {
    d_.CorrectedFileExist = StatFile(d_.CorrectedFileName, d_.CorrectedFileSize);
    Limits(d_.CorrectedFileSize, kCorrectedMin, kCorrectedMax, d_.CorrectedFileSizeTooSmall, d_.CorrectedFileSizeTooLarge,
           d_.CorrectedFileSizeTooLargeD5);
}

void TQBaseRecoverer::gatherAll() {
    log(QCoreApplication::translate("QBaseCheck", "Сбор данных о файлах..."));
    const QFileInfo fi(d_.BaseFileName);
    // folder_ is what the repair methods, the free space test and the script path build on.
    folder_ = fi.absolutePath();
    QDir().mkpath(folder_);
    // Checked before the sibling names are derived, since those are made by exchanging the
    // extension of the base file.
    if (fi.suffix().toLower() != QLatin1String("q1"))
        throw ECancelByRecovererException(QCoreApplication::translate("QBaseCheck", "Неверное расширение файла базы (должно быть *.q1).") + QStringLiteral("\r\n") + d_.BaseFileName);
    // The index, ID and corrected file names are set here and nowhere else in the check, so code
    // that runs earlier must not use them.
    d_.IndexFileName = QBaseSiblingFile(d_.BaseFileName, QStringLiteral(".i1"));
    d_.BaseIDFileName = QBaseSiblingFile(d_.BaseFileName, QStringLiteral(".s1"));
    d_.CorrectedFileName = QBaseSiblingFile(d_.BaseFileName, QStringLiteral(".c1"));
    gatherBase();
    gatherIndex();
    gatherBaseID();
    gatherCorrected();
    log(QCoreApplication::translate("QBaseCheck", "Данные файлов:"));
    logBaseData();
    logIndexData();
    logBaseIDData();
    logCorrectedData();
    log(QCoreApplication::translate("QBaseCheck", "Сбор данных о файлах завершен."));
}

// ---- Earlier repairs ----

void TQBaseRecoverer::finishEarlierRepairs() {
    const QFileInfo fi(d_.BaseFileName);
    // For "X.q1" this is "X.repair.", the start of the names that privateFolder creates.
    const QString prefix = fi.completeBaseName() + QLatin1String(kRepairTag);
    // Hidden folders are included because a base name may start with a dot; links to folders are
    // not followed.
    const QStringList entries = QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& e : entries) {
        // mkdtemp replaces exactly six characters, so a name with a longer or shorter tail was not
        // made by a repair of this database and is left alone.
        if (!e.startsWith(prefix) || e.size() != prefix.size() + 6) continue;
        const QString dir = folder_ + QLatin1Char('/') + e;
        // The marker decides: with names in it the repair is completed, without them its files are
        // discarded.
        const QStringList targets = ReadMarker(dir);
        if (!targets.isEmpty()) {
            // Its new files are complete and flushed: the replacement is
            // finished, never undone.
            log(QCoreApplication::translate("QBaseCheck", "Завершение прерванной замены файлов базы данных:") + QLatin1Char(' ') + dir);
            QStringList inFolder;
            // Only the file names are taken from the marker and joined to the present folder, so
            // the replacement is still finished in the right place after the database folder was
            // moved or renamed.
            for (const QString& t : targets) inFolder << folder_ + QLatin1Char('/') + QFileInfo(t).fileName();
            RollForward(dir, inFolder, [this](const QString& s) { log(s); });
        } else {
            const bool ok = RemovePrivate(dir, fi.completeBaseName());
            log(QCoreApplication::translate("QBaseCheck", "Удаление временных файлов прерванного восстановления базы данных:") + QLatin1Char(' ') + dir +
                (ok ? QStringLiteral(" - ok") : QCoreApplication::translate("QBaseCheck", " - ошибка")));
        }
    }
}

// ---- Scans ----

void TQBaseRecoverer::scanBaseID() {
    // Builds known_, the table CheckDayHeader gets for judging block headers in scanIndex and
    // methods 3 and 4. Those results depend on it, so it has to run before them.
    log(QCoreApplication::translate("QBaseCheck", "Сканирование файла *.s1..."));
    try {
        // Indexed directly by ID, hence one place more than the highest one. Place 0 stays false,
        // as the loop takes IDs from 1.
        known_.assign(size_t(kMaxBaseID + 1), false);
        d_.BaseIDCount = 0;
        TKVIniFile ini(d_.BaseIDFileName);
        for (const QString& k : ini.ReadSection(QStringLiteral("Main"))) {
            bool ok = false;
            const int n = k.trimmed().toInt(&ok);
            // Entries that are no number, out of range or repeated are passed over, so BaseIDCount
            // is the number of different valid IDs: 5, 5, 0 and "abc" count as 1.
            if (!ok || n < 1 || n > kMaxBaseID || known_[size_t(n)]) continue;
            known_[size_t(n)] = true;
            ++d_.BaseIDCount;
        }
        // An unclosed database is only noted in the log; the scans themselves decide whether
        // anything has to be repaired.
        if (ini.ReadString(QStringLiteral("Start"), QStringLiteral("Start"), QStringLiteral("0")).trimmed() == QLatin1String("1"))
            log(QCoreApplication::translate("QBaseCheck", "База данных не была закрыта при последнем завершении работы (Start=1)."));
        log(QCoreApplication::translate("QBaseCheck", "Результат сканирования файла *.s1:"));
        logValue(QStringLiteral("BaseIDCount"), d_.BaseIDCount);
        log(QCoreApplication::translate("QBaseCheck", "Сканирование файла *.s1 завершено."));
    } catch (const std::exception& e) {
        log(QCoreApplication::translate("QBaseCheck", "Сбой при сканировании файла *.s1.") + QLatin1Char(' ') + ExceptionText(e));
        // Passed on after logging, so Run ends the check as failed.
        throw;
    }
}

// Compares each index record with the place its block must have and with the known IDs, and a
// sample of them with the block headers in the base file. It only fills counters; Run draws the
// conclusions.
void TQBaseRecoverer::scanIndex() {
    log(QCoreApplication::translate("QBaseCheck", "Сканирование индекса..."));
    try {
        // When a maintenance script calls this before scanBaseID, the table has the right size but
        // no ID marked.
        if (known_.empty()) known_.assign(size_t(kMaxBaseID + 1), false);
        d_.AddrErrCount = d_.DataConformityErrCount = d_.AddrMultiplicityErrCount = d_.IndexBaseID0Count = d_.IndexErrDataCount = 0;
        // Only records that have a block are scanned. A surplus on either side is not counted
        // here; Run notices it by comparing the two day counts.
        const int64_t n = std::min(d_.BaseDayCount, d_.IndexDayCount);
        if (n > 0) {
            TReadFile idx(d_.IndexFileName);
            TReadFile base(d_.BaseFileName);
            // Spreads about a hundred samples over the file: 1000 records give a step of 10, 50
            // give 1, so each is compared, and 250 give 250 / 100 = 2 and thus 125 samples.
            const int64_t step = std::max<int64_t>(1, n / std::min<int64_t>(n, 100));
            // Seeded with the record count, so two checks of a database of the same length compare
            // the same records.
            std::minstd_rand rnd{uint32_t(n)};
            int64_t sample = -1, sampleGroup = -1;
            // 32768 records of 32 bytes, 1 MiB per read.
            constexpr int64_t kChunk = 32768;
            std::vector<uint8_t> buf(size_t(std::min(n, kChunk) * kIndexRecordSize));
            for (int64_t first = 0; first < n; first += kChunk) {
                const int64_t m = std::min(kChunk, n - first);
                PreadAll(idx.fd(), buf.data(), m * kIndexRecordSize, first * kIndexRecordSize, "index file");
                for (int64_t k = 0; k < m; ++k) {
                    const int64_t c = first + k;
                    // Entering a new group of `step` records draws the one to be compared. In an
                    // incomplete last group the drawn number may lie past the end, and that group
                    // then has no sample.
                    if (c / step != sampleGroup) {
                        sampleGroup = c / step;
                        sample = sampleGroup * step + int64_t(rnd() % uint64_t(step));
                    }
                    int64_t a = 0;
                    RdbDay h;
                    DecodeIndexRecord(buf.data() + k * kIndexRecordSize, a, h);
                    // Record c belongs to block c, so its address is fully determined by its
                    // position.
                    const int64_t own = c * kBlockSize;
                    // Record 2 must point between 56112 and 84167, and the block must end within
                    // the file. The header in the base is read only after this test, so that read
                    // stays inside the file.
                    if (a < own || a > own + kBlockSize - 1 || a > d_.BaseFileSize - kBlockSize) {
                        ++d_.AddrErrCount;
                    } else if (CheckDayHeader(h, &known_)) {
                        // Reading a header for every record would mean one seek per block, so only
                        // the sample pays for it.
                        if (c == sample) {
                            uint8_t head[kDayHeaderSize];
                            PreadAll(base.fd(), head, kDayHeaderSize, a, "base file");
                            const RdbDay b = DecodeDayHeader(head);
                            // Prices are compared in double with an absolute tolerance of 1e-7. A
                            // value that is not a number fails the comparison and counts as a
                            // difference.
                            auto near = [](float x, float y) { return std::fabs(double(x) - double(y)) <= 1e-7; };
                            if (b.Day != h.Day || b.BaseID != h.BaseID || !near(b.O, h.O) || !near(b.H, h.H) || !near(b.L, h.L) || !near(b.C, h.C))
                                ++d_.DataConformityErrCount;
                        }
                        // The address lies inside the right block but not at its start. One such
                        // record is enough for Run to choose a full rebuild.
                        if (a != own) ++d_.AddrMultiplicityErrCount;
                    } else if (h.BaseID != 0) {
                        // The header fails the check although it names an ID; a single one of
                        // these leads to sequenceC.
                        ++d_.IndexErrDataCount;
                    } else {
                        // An ID of 0 marks a free block, as method3 writes for blocks it rejects.
                        // These count towards the wrong days but do not start a repair by
                        // themselves.
                        ++d_.IndexBaseID0Count;
                    }
                }
            }
        }
        d_.IndexWrongDaysCount = d_.IndexBaseID0Count + d_.IndexErrDataCount;
        // Integer percent, rounded down: 259 wrong days of 1000 blocks give 25 and stay within the
        // limit, 260 give 26 and exceed it. The product is formed in 64 bits.
        d_.IndexWrongDaysPart = d_.BaseDayCount > 0 ? int(int64_t(d_.IndexWrongDaysCount) * 100 / d_.BaseDayCount) : 0;
        log(QCoreApplication::translate("QBaseCheck", "Результат сканирования индекса:"));
        logValue(QStringLiteral("AddrErrCount"), d_.AddrErrCount);
        logValue(QStringLiteral("DataConformityErrCount"), d_.DataConformityErrCount);
        logValue(QStringLiteral("AddrMultiplicityErrCount"), d_.AddrMultiplicityErrCount);
        logValue(QStringLiteral("IndexBaseID0Count"), d_.IndexBaseID0Count);
        logValue(QStringLiteral("IndexErrDataCount"), d_.IndexErrDataCount);
        logValue(QStringLiteral("IndexWrongDaysCount"), d_.IndexWrongDaysCount);
        logPart(QStringLiteral("IndexWrongDaysPart"), d_.IndexWrongDaysPart);
        log(QCoreApplication::translate("QBaseCheck", "Сканирование индекса завершено."));
    } catch (const std::exception& e) {
        log(QCoreApplication::translate("QBaseCheck", "Сбой при сканировании индекса.") + QLatin1Char(' ') + ExceptionText(e));
        throw;
    }
}

// Reads the whole corrected file into memory and judges it in stages: header, size, records, sum,
// and last the file sizes noted in it. It may also set takeBackBase_ and takeBackIndex_ for an
// unfinished day.
void TQBaseRecoverer::scanCorrected() {
    log(QCoreApplication::translate("QBaseCheck", "Сканирование файла *.c1..."));
    try {
        // The flags are cleared first because a script may run the scan repeatedly on one
        // recoverer.
        d_.CorrectedVersionErr = d_.CorrectedCountErr = d_.CorrectedSizeErr = d_.CorrectedSumErr = d_.CorrectedConformityErr = false;
        d_.CorrectedErrDataCount = 0;
        QFile f(d_.CorrectedFileName);
        if (!f.open(QIODevice::ReadOnly)) throw EError(QStringLiteral("cannot open ") + d_.CorrectedFileName);
        // The one byte above the maximum makes an oversized file fail the size test below, without
        // reading more of it.
        const QByteArray bytes = f.read(kCorrectedMax + 1);
        if (bytes.size() < kCorrectedHeaderSize) throw EError(QStringLiteral("short read ") + d_.CorrectedFileName);
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
        const TCorrectedHeader h = DecodeCorrectedHeader(p);
        d_.CorrectedVersionErr = h.Version <= 0 || h.Version > 1024;
        d_.CorrectedCountErr = h.SpikeCount < 0 || h.SpikeCount > kMaxBlockListCount;
        // Computed in 64 bits, because the count comes from the file and may be negative or huge.
        d_.CorrectedSizeErr = int64_t(bytes.size()) != int64_t(h.SpikeCount) * kBlockRecordSize + kCorrectedHeaderSize;
        // The size test guarantees that the bytes hold as many records as the header claims;
        // without it the loop could read past the end.
        if (!d_.CorrectedVersionErr && !d_.CorrectedCountErr && !d_.CorrectedSizeErr) {
            int64_t sum = 0;
            for (int32_t i = 0; i < h.SpikeCount; ++i) {
                const RBlock b = DecodeBlock(p + kCorrectedHeaderSize + kBlockRecordSize * i);
                // A bad record is counted but left out of the sum, so it may raise the sum error
                // as well.
                if (!CheckBlockData(b)) {
                    ++d_.CorrectedErrDataCount;
                    continue;
                }
                sum += int64_t(b.Day) + int64_t(b.Part);
            }
            d_.CorrectedSumErr = sum != h.SpikeSum;
            // The sizes are written after every new block; a day whose
            // creation was cut short leaves the files larger by at most that
            // one block and record, which the engine takes back on opening.
            const bool exact = h.BaseFileSize == d_.BaseFileSize && h.IndexFileSize == d_.IndexFileSize;
            // Both noted sizes must be whole and describe the same number of days. With 10 days
            // noted (280560 and 320 bytes), a base up to 308616 bytes and an index up to 352 are
            // accepted.
            const bool unfinishedDay = h.BaseFileSize % kBlockSize == 0 && h.IndexFileSize % kIndexRecordSize == 0 &&
                                       h.BaseFileSize / kBlockSize == h.IndexFileSize / kIndexRecordSize && h.BaseFileSize <= d_.BaseFileSize &&
                                       d_.BaseFileSize <= h.BaseFileSize + kBlockSize && h.IndexFileSize <= d_.IndexFileSize &&
                                       d_.IndexFileSize <= h.IndexFileSize + kIndexRecordSize;
            d_.CorrectedConformityErr = !exact && !unfinishedDay;
            // An unfinished day whose block holds no bars yet is taken back,
            // as the engine does on opening; one that holds bars stays and
            // gets its index record from the repairs below.
            takeBackBase_ = takeBackIndex_ = -1;
            // If both files have grown by exactly one whole block and record, the day is complete
            // in size and nothing is taken back.
            if (unfinishedDay && !exact && !(d_.BaseFileSize % kBlockSize == 0 && d_.IndexFileSize % kIndexRecordSize == 0 &&
                                              d_.BaseFileSize / kBlockSize == d_.IndexFileSize / kIndexRecordSize)) {
                bool emptyTail = true;
                // Only a tail of one full block can hold readable bars. A shorter tail, or none,
                // counts as empty and may be cut off.
                if (d_.BaseFileSize == h.BaseFileSize + kBlockSize) {
                    TReadFile base(d_.BaseFileName);
                    std::vector<uint8_t> bars(static_cast<size_t>(kBarBlockSize));
                    // The block's header is skipped; a header without bars does not make the day
                    // worth keeping.
                    PreadAll(base.fd(), bars.data(), kBarBlockSize, h.BaseFileSize + kDayHeaderSize, "base file");
                    emptyTail = std::all_of(bars.begin(), bars.end(), [](uint8_t b) { return b == 0; });
                }
                if (emptyTail) {
                    // The lengths the two files are cut back to. -1 means there is nothing to take
                    // back, and Run tests for that.
                    takeBackBase_ = h.BaseFileSize;
                    takeBackIndex_ = h.IndexFileSize;
                }
            }
        }
        log(QCoreApplication::translate("QBaseCheck", "Результат сканирования файла *.c1:"));
        logFlag(QStringLiteral("CorrectedVersionErr"), d_.CorrectedVersionErr);
        logFlag(QStringLiteral("CorrectedCountErr"), d_.CorrectedCountErr);
        logFlag(QStringLiteral("CorrectedSizeErr"), d_.CorrectedSizeErr);
        logValue(QStringLiteral("CorrectedErrDataCount"), d_.CorrectedErrDataCount);
        logFlag(QStringLiteral("CorrectedSumErr"), d_.CorrectedSumErr);
        logFlag(QStringLiteral("CorrectedConformityErr"), d_.CorrectedConformityErr);
        log(QCoreApplication::translate("QBaseCheck", "Сканирование файла *.c1 завершено."));
    } catch (const std::exception& e) {
        log(QCoreApplication::translate("QBaseCheck", "Сбой при сканировании файла *.c1.") + QLatin1Char(' ') + ExceptionText(e));
        throw;
    }
}

// A file that was not scanned has no error flags from here, so Run tests its existence and size
// limits separately.
bool TQBaseRecoverer::correctedBad() const {
    return d_.CorrectedVersionErr || d_.CorrectedCountErr || d_.CorrectedSizeErr || d_.CorrectedErrDataCount > 0 || d_.CorrectedSumErr ||
           d_.CorrectedConformityErr;
}

// ---- Free space ----

void TQBaseRecoverer::checkFreeSpace() {
    log(QCoreApplication::translate("QBaseCheck", "Проверка свободного места..."));
    try {
        // An index rebuild needs 32 bytes a block, a full one both files, each with a fifth in
        // reserve. For 1000 blocks that is 32000 * 1.2 = 38400 bytes against (28056000 + 32000) *
        // 1.2 = 33705600.
        const double need = d_.NeededSpaceOnlyIndex ? double(d_.BaseDayCount) * double(kIndexRecordSize) * 1.2
                                                    : double(d_.BaseFileSize + d_.IndexFileSize) * 1.2;
        d_.NeededSpace = std::min<int64_t>(int64_t(std::llround(need)), kNeededSpaceMax);
        // Counts the backups that may be deleted. The choice must match the list of names further
        // down, or space would be promised that is not freed.
        auto oldBackups = [this](bool onlyIndex) {
            int64_t total = 0, s = 0;
            if (StatFile(d_.IndexFileName + QStringLiteral(".bak"), s)) total += s;
            if (!onlyIndex && StatFile(d_.BaseFileName + QStringLiteral(".bak"), s)) total += s;
            return total;
        };
        TDriveFreeSpace& kv = d_.KVDriveFreeSpace;
        kv.TmpPathName = folder_;
        kv.FreeSpaceSize = FreeSpace(folder_);
        kv.FileSizeOld = oldBackups(d_.NeededSpaceOnlyIndex);
        kv.FreeSpaceOK = kv.FreeSpaceSize > d_.NeededSpace;
        // The first test keeps a negative free size, which is no real amount, from being lifted
        // over the limit by the backups.
        kv.FreeSpaceNoOldOK = kv.FreeSpaceSize >= 0 && kv.FreeSpaceSize + kv.FileSizeOld > d_.NeededSpace;
        TDriveFreeSpace& tmp = d_.TmpDriveFreeSpace;
        tmp.TmpPathName = GetTempDirectory();
        d_.BaseAndTempOnSameDrive = CheckSameDrive(folder_, tmp.TmpPathName);
        // On one drive the figure is reused, so the two entries in the log cannot disagree.
        tmp.FreeSpaceSize = d_.BaseAndTempOnSameDrive ? kv.FreeSpaceSize : FreeSpace(tmp.TmpPathName);
        tmp.FileSizeOld = 0;
        tmp.FreeSpaceOK = tmp.FreeSpaceSize > d_.NeededSpace;
        tmp.FreeSpaceNoOldOK = tmp.FreeSpaceOK;
        // The new files are always written beside the old ones, so that the
        // replacement is a rename on one file system and the old files stay
        // whole until then.
        if (kv.FreeSpaceOK) d_.FreeSpaceVariant = fsKVDrive;
        else if (kv.FreeSpaceNoOldOK) d_.FreeSpaceVariant = fsKVDriveNoOld;
        else d_.FreeSpaceVariant = fsNoOne;
        logValue(QStringLiteral("NeededSpace"), d_.NeededSpace);
        logFlag(QStringLiteral("NeededSpaceOnlyIndex"), d_.NeededSpaceOnlyIndex);
        logFlag(QStringLiteral("BaseAndTempOnSameDrive"), d_.BaseAndTempOnSameDrive);
        for (const TDriveFreeSpace* s : {&kv, &tmp}) {
            // fsDriveOfs tells the two records apart here; it is used for the log prefix only.
            const QString p = s->fsDriveOfs == 100 ? QStringLiteral("KVDriveFreeSpace.") : QStringLiteral("TmpDriveFreeSpace.");
            logValue(p + QStringLiteral("TmpPathName"), s->TmpPathName);
            logValue(p + QStringLiteral("FreeSpaceSize"), s->FreeSpaceSize);
            logValue(p + QStringLiteral("FileSizeOld"), s->FileSizeOld);
            logFlag(p + QStringLiteral("FreeSpaceOK"), s->FreeSpaceOK);
            logFlag(p + QStringLiteral("FreeSpaceNoOldOK"), s->FreeSpaceNoOldOK);
        }
        logValue(QStringLiteral("FreeSpaceVariant"), d_.FreeSpaceVariant);
        // Ends the check with a message naming the needed and the free amount. A negative free
        // size is shown as 0.
        auto stop = [&] {
            throw ECancelByRecovererException(
                QCoreApplication::translate("QBaseCheck", "Для восстановления базы данных не хватает свободного места.\r\n\r\nПожалуйста, освободите место на диске с базой данных Ravovazid "
                  "\r\nили на диске с системным каталогом для временных файлов\r\nи перезапустите сервис History Database.\r\n\r\nНеобходимо:") +
                QLatin1Char(' ') + SizeToStr(d_.NeededSpace) + QStringLiteral("\r\n") + QCoreApplication::translate("QBaseCheck", "Свободно на диске ") + folder_ + QLatin1Char(' ') +
                SizeToStr(std::max<int64_t>(0, kv.FreeSpaceSize)));
        };
        if (d_.FreeSpaceVariant == fsNoOne) stop();
        // There is enough room only once the old backups are gone. They are deleted before any new
        // file is written.
        if (d_.FreeSpaceVariant == fsKVDriveNoOld) {
            // Only the old backups of this database, by their exact names.
            log(QCoreApplication::translate("QBaseCheck", "Удаление старых резервных файлов базы данных (*.?1.bak):"));
            // The backup of the base file stays when only the index is rebuilt, since its size was
            // not counted on either.
            QStringList names{d_.IndexFileName + QStringLiteral(".bak")};
            if (!d_.NeededSpaceOnlyIndex) names << d_.BaseFileName + QStringLiteral(".bak");
            for (const QString& n : names) {
                if (!Exists(n)) continue;
                const bool ok = Unlink(n);
                log(n + (ok ? QStringLiteral(" - ok") : QCoreApplication::translate("QBaseCheck", " - ошибка")));
                // Without the space of this backup the repair could run out of room halfway, so it
                // is not started.
                if (!ok) stop();
            }
        }
        log(QCoreApplication::translate("QBaseCheck", "Проверка свободного места завершена."));
    } catch (const ECancelByRecovererException&) {
        log(QCoreApplication::translate("QBaseCheck", "Сбой при проверке свободного места."));
        throw;
    } catch (const std::exception& e) {
        log(QCoreApplication::translate("QBaseCheck", "Сбой при проверке свободного места.") + QLatin1Char(' ') + ExceptionText(e));
        throw;
    }
}

// ---- Private folder ----

QString TQBaseRecoverer::privateFolder() {
    // One folder serves a whole repair: the index, base and corrected file of the same pass end up
    // together and are committed by one marker.
    if (pending_) return pending_->Dir;
    const QByteArray tmpl = QFile::encodeName(folder_ + QLatin1Char('/') + QFileInfo(d_.BaseFileName).completeBaseName() + QLatin1String(kRepairTag) +
                                              QStringLiteral("XXXXXX"));
    // mkdtemp writes the final name into its argument, so it needs a writable copy ending in a
    // zero byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw EError(QStringLiteral("mkdtemp ") + QFile::decodeName(tmpl) + QStringLiteral(": ") + Errno(errno));
    pending_ = new TPending;
    pending_->Dir = QFile::decodeName(buf.data());
    // Makes the new folder's entry durable before files are put into it.
    SyncFolder(folder_);
    return pending_->Dir;
}

void TQBaseRecoverer::dropPending() {
    if (!pending_) return;
    // The member is cleared before anything can throw, so a second call, for instance from the
    // destructor, does nothing.
    std::unique_ptr<TPending> p(pending_);
    pending_ = nullptr;
    if (!ReadMarker(p->Dir).isEmpty()) return;  // committed: finished by the next check
    RemovePrivate(p->Dir, QFileInfo(d_.BaseFileName).completeBaseName());
}

// Writes the corrected file for new base and index sizes into the private
// folder: its list is kept when it is sound, else it starts empty.
void TQBaseRecoverer::correctedFor(int64_t baseSize, int64_t indexSize, bool keepList) {
    // Without a kept list the header keeps its default values apart from the two sizes.
    TCorrectedHeader h;
    std::vector<RBlock> list;
    if (keepList) {
        QFile f(d_.CorrectedFileName);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.read(kCorrectedMax);
            if (bytes.size() >= kCorrectedHeaderSize) {
                const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
                h = DecodeCorrectedHeader(p);
                // Records actually present in the bytes read. A count of 500 in a file with room
                // for 20 is limited to 20, and a negative one to 0.
                const int64_t room = (int64_t(bytes.size()) - kCorrectedHeaderSize) / kBlockRecordSize;
                const int64_t count = std::clamp<int64_t>(h.SpikeCount, 0, room);
                for (int64_t i = 0; i < count; ++i) list.push_back(DecodeBlock(p + kCorrectedHeaderSize + kBlockRecordSize * i));
                BlockListCheck(list, QStringLiteral("QBaseCheck.Corrected: "), nullptr);
            }
        }
        // A version outside 1 to 1024 would be reported as an error by the next scanCorrected.
        if (h.Version <= 0 || h.Version > 1024) h.Version = 1;
    }
    // The sizes of the files as they will be after the replacement. If they differ from the real
    // ones, the next check finds a conformity error and writes the file again.
    h.BaseFileSize = baseSize;
    h.IndexFileSize = indexSize;
    const std::vector<uint8_t> bytes = CorrectedFileBytes(h, list);
    const QString dir = privateFolder();
    const QString target = folder_ + QLatin1Char('/') + QFileInfo(d_.CorrectedFileName).fileName();
    TNewFile out(dir + QLatin1Char('/') + QFileInfo(target).fileName());
    out.Write(bytes.data(), int64_t(bytes.size()), "corrected file");
    out.Finish("corrected file");
    // Listed once and last, so the sizes it states are put in place after the files they describe.
    pending_->Targets.removeAll(target);
    pending_->Targets << target;
}

// ---- Methods ----

void TQBaseRecoverer::methodStart(int n) {
    // Non-zero while a method runs. An exception skips methodEnd, and Run's handlers use the
    // number left here for their messages.
    method_ = n;
    log(QCoreApplication::translate("QBaseCheck", "Восстановление базы данных по методу %1 ...").arg(n));
}

void TQBaseRecoverer::methodEnd(int n) {
    log(QCoreApplication::translate("QBaseCheck", "Восстановление базы данных по методу  %1 завершено.").arg(n));
    logEmpty();
    method_ = 0;
}

// Starts an empty database: zero-length base and index files and a corrected file noting sizes 0
// and 0. The old base and index stay as ".bak" if they held anything.
void TQBaseRecoverer::method1(bool tellUser, bool baseIdBad) {
    methodStart(1);
    const QString dir = privateFolder();
    for (const QString& path : {d_.BaseFileName, d_.IndexFileName}) {
        const QString target = folder_ + QLatin1Char('/') + QFileInfo(path).fileName();
        // A temporary object that is created, flushed and closed at once; the result is an empty
        // file.
        TNewFile(dir + QLatin1Char('/') + QFileInfo(target).fileName()).Finish("new database");
        pending_->Targets << target;
    }
    correctedFor(0, 0, false);
    // The BaseID file of the lost database is kept as ".bak": the engine
    // writes a new one with its first block.
    if (baseIdBad && d_.BaseIDFileExist) {
        // An empty .s1 file is not worth a backup and would replace an older one.
        if (d_.BaseIDFileSize > 0) {
            // This rename takes place at once and is not part of the committed replacement. A
            // failure is logged and the method goes on.
            const bool ok = ::rename(QFile::encodeName(d_.BaseIDFileName).constData(),
                                     QFile::encodeName(d_.BaseIDFileName + QStringLiteral(".bak")).constData()) == 0;
            log(QCoreApplication::translate("QBaseCheck", "Создание резервной (*.bak) копии файла:") + QLatin1Char(' ') + d_.BaseIDFileName + (ok ? QStringLiteral(" - ok") : QCoreApplication::translate("QBaseCheck", " - ошибка")));
        }
    }
    replaceOldFiles();
    // Everything in d_ still describes the old files at this point.
    gatherAll();
    methodEnd(1);
    if (tellUser)
        Prompter().Tell(QCoreApplication::translate("QBaseCheck", "Файл базы данных Ravovazid *.s1 поврежден.\r\nАвтоматическое восстановление невозможно.\r\nСоздана новая (пустая) база данных.\r\n\r\n"
                          "Для бэкапа созданы резервные (*.bak) копии файлов старой базы данных."),
                        mtWarning);
}

// Builds a new index from the block headers alone, leaving the base file as it is. The result
// waits in the private folder until replaceOldFiles is called, which sequenceA does.
void TQBaseRecoverer::method3() {
    methodStart(3);
    if (known_.empty()) scanBaseID();
    const QString dir = privateFolder();
    const QString target = folder_ + QLatin1Char('/') + QFileInfo(d_.IndexFileName).fileName();
    d_.IndexFileNameTmp = dir + QLatin1Char('/') + QFileInfo(target).fileName();
    // A base file above the size limit is indexed only up to the highest block number allowed.
    const int64_t blocks = std::min(d_.BaseDayCount, kBaseMaxBlocks);
    // Changed on the worker thread and read after work.Run has returned.
    int wrong = 0;
    {
        TLongWork work(QCoreApplication::translate("QBaseCheck", "Восстановление индекса"), blocks);
        TNewFile out(d_.IndexFileNameTmp);
        work.Run([&] {
            TReadFile base(d_.BaseFileName);
            constexpr int64_t kChunk = 4096;
            // At least one record long, so the buffer is not empty for a base without blocks.
            std::vector<uint8_t> recs(size_t(std::min<int64_t>(std::max<int64_t>(blocks, 1), kChunk) * kIndexRecordSize));
            uint8_t head[kDayHeaderSize];
            for (int64_t first = 0; first < blocks; first += kChunk) {
                // Asked once per 4096 blocks; the exception leaves an incomplete file that is
                // removed with the private folder.
                if (work.Cancelled()) throw ECancelByUserException(QStringLiteral("cancel"));
                const int64_t m = std::min(kChunk, blocks - first);
                for (int64_t k = 0; k < m; ++k) {
                    const int64_t b = first + k;
                    // Only the header of each block is read; the bars do not matter for the index.
                    PreadAll(base.fd(), head, kDayHeaderSize, b * kBlockSize, "base file");
                    RdbDay h = DecodeDayHeader(head);
                    if (!CheckDayHeader(h, &known_)) {
                        ++wrong;
                        // The block is left as it is in the base file; only
                        // its new index record marks it free.
                        h.BaseID = 0;
                    }
                    // Record b points to b * 28056 even for a rejected block. Leaving the record
                    // out would shift the later ones away from their blocks.
                    EncodeIndexRecord(b * kBlockSize, h, recs.data() + k * kIndexRecordSize);
                }
                out.Write(recs.data(), m * kIndexRecordSize, "index file");
                work.Done = first + m;
                Step("tmp index");
            }
        });
        // Reached only when the work ended without cancel or error, so a partial index is not
        // finished here.
        out.Finish("index file");
        d_.IndexFileSizeTmp = out.Size();
    }
    pending_->Targets.removeAll(target);
    // Placed before the corrected file in replacement order; removing it first avoids a double
    // entry when a script runs the method again.
    pending_->Targets.prepend(target);
    // The base keeps its size; only the index size may change. The list of the old corrected file
    // is carried over.
    correctedFor(d_.BaseFileSize, d_.IndexFileSizeTmp, true);
    // Run looks at these figures after sequenceC: too many rejected blocks lead on to the full
    // rebuild.
    d_.BaseWrongDaysCount = wrong;
    d_.BaseWrongDaysPart = d_.BaseDayCount > 0 ? int(int64_t(wrong) * 100 / d_.BaseDayCount) : 0;
    d_.BaseFileSizeTmp = d_.BaseFileSize;
    log(QCoreApplication::translate("QBaseCheck", "Результат восстановления по методу %1 :").arg(3));
    logRepairData();
    methodEnd(3);
}

// Rebuilds base and index together, copying only blocks whose header passes the check. Unlike
// method3 it closes the gaps, so blocks may change their position. The old files stay untouched
// until replaceOldFiles.
void TQBaseRecoverer::method4() {
    methodStart(4);
    const int answer = Prompter().Ask(QCoreApplication::translate("QBaseCheck", "Файлы базы данных Ravovazid повреждены.\r\nПроцесс может занять длительное время (1-15 минут).\r\n\r\n"
                                        "Хотите запустить процедуру восстановления?"),
                                      mtConfirmation, mbYes | mbNo, mrYes);
    // Nothing has been written yet, so the database stays as it was and the question comes again
    // with a later check.
    if (answer != mrYes) throw ESuspendedByUserException(QCoreApplication::translate("QBaseCheck", "Восстановление базы данных отложено пользователем."));
    if (known_.empty()) scanBaseID();
    const QString dir = privateFolder();
    const QString baseTarget = folder_ + QLatin1Char('/') + QFileInfo(d_.BaseFileName).fileName();
    const QString indexTarget = folder_ + QLatin1Char('/') + QFileInfo(d_.IndexFileName).fileName();
    d_.BaseFileNameTmp = dir + QLatin1Char('/') + QFileInfo(baseTarget).fileName();
    d_.IndexFileNameTmp = dir + QLatin1Char('/') + QFileInfo(indexTarget).fileName();
    const int64_t blocks = std::min(d_.BaseDayCount, kBaseMaxBlocks);
    int wrong = 0, hintDiffers = 0;
    {
        TLongWork work(QCoreApplication::translate("QBaseCheck", "Восстановление базы данных"), blocks);
        TNewFile outQ(d_.BaseFileNameTmp);
        TNewFile outI(d_.IndexFileNameTmp);
        work.Run([&] {
            // Block i lies at i * 28056 whatever the index says: the index
            // is only compared, never followed.
            TReadFile base(d_.BaseFileName);
            std::unique_ptr<TReadFile> idx;
            int64_t idxRecords = 0;
            int64_t s = 0;
            if (StatFile(d_.IndexFileName, s)) {
                // The index serves only for a comparison count here. If it cannot be opened, the
                // rebuild goes on without it.
                try {
                    idx = std::make_unique<TReadFile>(d_.IndexFileName);
                    idxRecords = s / kIndexRecordSize;
                } catch (const std::exception&) {
                }
            }
            // 64 blocks are 64 * 28056 = 1795584 bytes per read.
            constexpr int64_t kChunk = 64;  // blocks per read
            std::vector<uint8_t> in(size_t(kChunk * kBlockSize));
            std::vector<uint8_t> hint(size_t(kChunk * kIndexRecordSize));
            std::vector<uint8_t> outBlocks(size_t(kChunk * kBlockSize));
            std::vector<uint8_t> outRecs(size_t(kChunk * kIndexRecordSize));
            // Blocks already in the new file. It differs from `first` as soon as a block has been
            // dropped.
            int64_t written = 0;
            for (int64_t first = 0; first < blocks; first += kChunk) {
                if (work.Cancelled()) throw ECancelByUserException(QStringLiteral("cancel"));
                const int64_t m = std::min(kChunk, blocks - first);
                PreadAll(base.fd(), in.data(), m * kBlockSize, first * kBlockSize, "base file");
                // Index records available for this chunk. With 100 records, the chunk at 64 gets
                // 36 and the chunk at 128 gets 0, so reading stays within the index file.
                const int64_t hm = idx ? std::clamp<int64_t>(idxRecords - first, 0, m) : 0;
                if (hm > 0) PreadAll(idx->fd(), hint.data(), hm * kIndexRecordSize, first * kIndexRecordSize, "index file");
                int64_t kept = 0;
                for (int64_t k = 0; k < m; ++k) {
                    const uint8_t* blk = in.data() + k * kBlockSize;
                    const RdbDay h = DecodeDayHeader(blk);
                    // The first 8 bytes of a record are the address; the header copy follows. The
                    // comparison is byte by byte and only feeds the log.
                    if (k < hm && std::memcmp(hint.data() + k * kIndexRecordSize + 8, blk, size_t(kDayHeaderSize)) != 0) ++hintDiffers;
                    if (!CheckDayHeader(h, &known_)) {
                        // A rejected block is left out of both new files. It can still be found in
                        // the ".bak" of the old base.
                        ++wrong;
                        continue;
                    }
                    std::memcpy(outBlocks.data() + kept * kBlockSize, blk, size_t(kBlockSize));
                    // The address follows the new position: if block 5 is the first one dropped,
                    // old block 6 gets 5 * 28056 = 140280.
                    EncodeIndexRecord((written + kept) * kBlockSize, h, outRecs.data() + kept * kIndexRecordSize);
                    ++kept;
                }
                if (kept > 0) {
                    // The block and its record are written in the same order and number, which
                    // keeps record n on block n.
                    outQ.Write(outBlocks.data(), kept * kBlockSize, "base file");
                    outI.Write(outRecs.data(), kept * kIndexRecordSize, "index file");
                    written += kept;
                }
                work.Done = first + m;
                Step("tmp base");
            }
        });
        outQ.Finish("base file");
        outI.Finish("index file");
        d_.BaseFileSizeTmp = outQ.Size();
        d_.IndexFileSizeTmp = outI.Size();
    }
    pending_->Targets.removeAll(baseTarget);
    pending_->Targets.removeAll(indexTarget);
    // Prepending the index first and the base second gives the order base, index, corrected file.
    pending_->Targets.prepend(indexTarget);
    pending_->Targets.prepend(baseTarget);
    correctedFor(d_.BaseFileSizeTmp, d_.IndexFileSizeTmp, true);
    d_.BaseWrongDaysCount = wrong;
    d_.BaseWrongDaysPart = d_.BaseDayCount > 0 ? int(int64_t(wrong) * 100 / d_.BaseDayCount) : 0;
    log(QCoreApplication::translate("QBaseCheck", "Результат восстановления по методу %1 :").arg(4));
    logRepairData();
    logValue(QStringLiteral("IndexDiffersFromBlocks"), hintDiffers);
    methodEnd(4);
}

// Works directly on the base file, without the private folder or a backup. The caller has to call
// gatherBase afterwards, as d_ still holds the old size and remainder.
void TQBaseRecoverer::method5() {
    methodStart(5);
    if (d_.BaseRemainder > 0) {
        // Only the bytes after the last whole block go: a block cut short
        // cannot be read.
        const int fd = ::open(QFile::encodeName(d_.BaseFileName).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throw EError(QStringLiteral("cannot open ") + d_.BaseFileName + QStringLiteral(": ") + Errno(errno));
        // A base of 56212 bytes is cut to 2 * 28056 = 56112.
        const int rc = ::ftruncate(fd, off_t(d_.BaseDayCount * kBlockSize));
        const int err = errno;
        if (rc == 0) {
            try {
                // Flushed before the index is rebuilt on the basis of the new length. The
                // descriptor is closed on failure too.
                SyncFd(fd, "base file");
            } catch (...) {
                ::close(fd);
                throw;
            }
        }
        ::close(fd);
        if (rc != 0) throw EError(QStringLiteral("ftruncate ") + d_.BaseFileName + QStringLiteral(": ") + Errno(err));
        log(QStringLiteral("BaseRemainder = %1").arg(d_.BaseRemainder));
    }
    methodEnd(5);
}

// Cuts both files back to the sizes noted in the corrected file, which then agrees with them
// exactly. Call it only with the two sizes set by scanCorrected.
void TQBaseRecoverer::takeBackUnfinishedDay() {
    for (const auto& [path, size] : {std::pair{d_.BaseFileName, takeBackBase_}, std::pair{d_.IndexFileName, takeBackIndex_}}) {
        int64_t now = 0;
        // ftruncate would lengthen a shorter file with zeros, so only a longer one is touched.
        if (!StatFile(path, now) || now <= size) continue;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throw EError(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + Errno(errno));
        const int rc = ::ftruncate(fd, off_t(size));
        const int err = errno;
        if (rc == 0) {
            try {
                SyncFd(fd, "base file");
            } catch (...) {
                ::close(fd);
                throw;
            }
        }
        ::close(fd);
        if (rc != 0) throw EError(QStringLiteral("ftruncate ") + path + QStringLiteral(": ") + Errno(err));
    }
    log(QCoreApplication::translate("QBaseCheck", "Удален день, создание которого было прервано:") + QLatin1Char(' ') + QString::number(takeBackBase_));
    // Cleared so that the same cut is not made again later, when the files may have grown.
    takeBackBase_ = takeBackIndex_ = -1;
    // The decisions that follow in Run compare the block and record counts, which have just
    // changed.
    gatherBase();
    gatherIndex();
}

void TQBaseRecoverer::method6() {
    methodStart(6);
    // A file whose header and size agree keeps its sound records (a wrong
    // sum or sizes, or some bad records, do not make the others wrong);
    // otherwise the new file starts empty.
    const bool keep = d_.CorrectedFileExist && !d_.CorrectedFileSizeTooSmall && !d_.CorrectedFileSizeTooLarge && !d_.CorrectedFileSizeTooLargeD5 &&
                      !d_.CorrectedVersionErr && !d_.CorrectedCountErr && !d_.CorrectedSizeErr;
    // Notes the sizes as measured now, so the new file agrees with the base and index beside it.
    correctedFor(std::max<int64_t>(0, d_.BaseFileSize), std::max<int64_t>(0, d_.IndexFileSize), keep);
    // Replaced at once, on its own: a later index or base repair opens a new private folder and
    // writes its own corrected file.
    replaceOldFiles();
    gatherCorrected();
    log(QCoreApplication::translate("QBaseCheck", "Файл базы данных Ravovazid *.c1 поврежден.\r\nАвтоматическое восстановление невозможно.\r\nСоздан новый (пустой) файл *.c1."));
    methodEnd(6);
}

// ---- Replacement ----

void TQBaseRecoverer::replaceOldFiles() {
    // Nothing prepared is no error; a script may call this step without a method before it.
    if (!pending_ || pending_->Targets.isEmpty()) return;
    log(QCoreApplication::translate("QBaseCheck", "Замена поврежденных файлов базы данных восстановленными..."));
    try {
        const QString dir = pending_->Dir;
        // The names of the new files must be durable before the marker that vouches for them.
        SyncFolder(dir);
        Step("tmp synced");
        // From the marker on, the new files replace the old ones, here or in
        // the next check.
        {
            // One target a line in replacement order, the form ReadMarker expects.
            QByteArray marker;
            for (const QString& t : pending_->Targets) marker += QFile::encodeName(t) + '\n';
            TNewFile m(dir + QLatin1Char('/') + QLatin1String(kReadyName));
            m.Write(marker.constData(), marker.size(), "marker");
            m.Finish("marker");
            // With this the repair is committed: after a stop from here on, finishEarlierRepairs
            // completes it.
            SyncFolder(dir);
        }
        Step("marker");
        // Copied, because the pending record is deleted before the names are used.
        const QStringList targets = pending_->Targets;
        delete pending_;
        // Cleared before the files are moved: if RollForward fails, the folder with its marker
        // must stay for the next check and must not be dropped as unfinished.
        pending_ = nullptr;
        RollForward(dir, targets, [this](const QString& s) { log(s); });
        log(QCoreApplication::translate("QBaseCheck", "Замена поврежденных файлов завершена."));
    } catch (const ECancelByRecovererException& e) {
        log(QCoreApplication::translate("QBaseCheck", "Сбой при замене поврежденных файлов.") + QLatin1Char(' ') + e.Message());
        throw;
    } catch (const std::exception& e) {
        log(QCoreApplication::translate("QBaseCheck", "Сбой при замене поврежденных файлов.") + QLatin1Char(' ') + ExceptionText(e));
        throw;
    }
}

// ---- Sequences ----

void TQBaseRecoverer::sequenceA() {
    // Must be set before checkFreeSpace, which takes both the needed size and the backups it may
    // delete from it.
    d_.NeededSpaceOnlyIndex = true;
    checkFreeSpace();
    method3();
    replaceOldFiles();
    // The base has not been changed, so its data need not be gathered again.
    gatherIndex();
    gatherCorrected();
}

void TQBaseRecoverer::sequenceB() {
    // Space for both files is required, as the old ones stay beside the new ones until the
    // replacement.
    d_.NeededSpaceOnlyIndex = false;
    checkFreeSpace();
    method4();
    replaceOldFiles();
    gatherBase();
    gatherIndex();
    gatherCorrected();
}

void TQBaseRecoverer::sequenceC() {
    method5();
    // method3 takes the number of blocks and the size for the corrected file from d_, so the cut
    // must be seen there first.
    gatherBase();
    sequenceA();
}

// ---- Maintenance ----

bool TQBaseRecoverer::runMaintenance() {
    try {
        d_.ForceMethod = 0;
        // The settings are read only from an ID file of plausible size; otherwise the forced
        // method stays 0.
        if (d_.BaseIDFileExist && !d_.BaseIDFileSizeTooSmall && !d_.BaseIDFileSizeTooLarge && !d_.BaseIDFileSizeTooLargeD5) {
            TKVIniFile ini(d_.BaseIDFileName);
            d_.ForceMethod = ini.ReadInteger(QStringLiteral("Start"), QStringLiteral("ForceMethod"), 0);
            // An absent key is created with the 0 that was just read as its default.
            if (!ini.ValueExists(QStringLiteral("Start"), QStringLiteral("ForceMethod")))
                ini.WriteInteger(QStringLiteral("Start"), QStringLiteral("ForceMethod"), d_.ForceMethod);
        }
        const QString script = folder_ + QStringLiteral("/DBRScript.dbr");
        int64_t size = 0;
        // A script takes precedence over a forced method from the .s1 file, except when that
        // method is fmIgnoreScriptFile.
        if (StatFile(script, size) && size >= kScriptMin && size <= kScriptMax && d_.ForceMethod != fmIgnoreScriptFile) {
            log(QStringLiteral(" *** Manual mode: script DBRScript.dbr processing start.\r\n"));
            TKVIniFile ini(script);
            const int count = ini.ReadInteger(QStringLiteral("Script"), QStringLiteral("Count"), 0);
            // Commands are stored under the keys "1", "2" and so on and run in that order, at most
            // 1000 of them. A missing key reads as "fmNone".
            for (int i = 1; i <= std::min(count, 1000); ++i)
                runCode(ForceMethodCode(ini.ReadString(QStringLiteral("Script"), QString::number(i), QStringLiteral("fmNone"))));
            log(QStringLiteral(" *** Manual mode: script DBRScript.dbr processing end.\r\n"));
            return true;
        }
        // fmIgnoreScriptFile only suppresses the script. It is no command here, so the automatic
        // check follows.
        if (d_.ForceMethod != 0 && d_.ForceMethod != fmIgnoreScriptFile) {
            log(QStringLiteral(" *** Manual mode: *.s1 force method start.\r\n"));
            // The value is not cleared afterwards, so the same method is run again at the next
            // check as long as it stands in the file.
            runCode(d_.ForceMethod);
            log(QStringLiteral(" *** Manual mode: *.s1 force method end.\r\n"));
            return true;
        }
        return false;
    } catch (const ECancelByUserException&) {
        // The three exceptions of the check itself have their own handling in Run; only others are
        // logged here as an error.
        throw;
    } catch (const ESuspendedByUserException&) {
        throw;
    } catch (const ECancelByRecovererException&) {
        throw;
    } catch (const std::exception& e) {
        log(QStringLiteral("ERROR: CheckForceMethod: ") + ExceptionText(e));
        throw;
    }
}

void TQBaseRecoverer::runCode(int code) {
    if (code == fmIgnoreScriptFile) {
        log(QStringLiteral(" *** Manual mode: ignore recovery script file.\r\n"));
        return;
    }
    // Together with the true result of runMaintenance this leaves the database unchecked.
    if (code == fmNoCheck) {
        log(QStringLiteral(" *** Manual mode: check/recover disabled.\r\n"));
        return;
    }
    log(QStringLiteral(" *** Manual mode: call Method № ") + QString::number(code));
    switch (code) {
        // Called from a script, this shows no message and leaves the .s1 file in place.
        case 1: method1(false, false); break;
        // Methods 3 and 4 only prepare new files here. The script must call fmReplaceOldFiles
        // afterwards, or Run drops them at the end.
        case 3: method3(); break;
        case 4: method4(); break;
        case 5: method5(); break;
        case 6: method6(); break;
        case fmScanBaseIDFile: scanBaseID(); break;
        case fmScanIndexFile: scanIndex(); break;
        case fmCheckFreeSpace: checkFreeSpace(); break;
        case fmReplaceOldFiles: replaceOldFiles(); break;
        case fmScanCorrectedFile: scanCorrected(); break;
        case fmGetBaseFilesDataBase: gatherBase(); logBaseData(); break;
        case fmGetBaseFilesDataIndex: gatherIndex(); logIndexData(); break;
        case fmGetBaseFilesDataBaseIndex: gatherBase(); gatherIndex(); logBaseData(); logIndexData(); break;
        case fmGetBaseFilesDataBaseID: gatherBaseID(); logBaseIDData(); break;
        case fmGetBaseFilesDataCorrected: gatherCorrected(); logCorrectedData(); break;
        case fmGetBaseFilesDataAll: gatherAll(); break;
        // Decides what a following fmCheckFreeSpace demands, so it has to stand before that
        // command.
        case fmNeededSpaceOnlyIndexSetTrue: d_.NeededSpaceOnlyIndex = true; break;
        case fmNeededSpaceOnlyIndexSetFalse: d_.NeededSpaceOnlyIndex = false; break;
        // The "Call" codes run a complete sequence, with ID scan, space check where needed, and
        // replacement.
        case fmDoRecoverMethod3Call: scanBaseID(); sequenceA(); break;
        case fmDoRecoverMethod4Call: scanBaseID(); sequenceB(); break;
        case fmDoRecoverMethod5Call: scanBaseID(); sequenceC(); break;
        // A code without a branch of its own has no effect beyond the log line above.
        default: break;
    }
}

// ---- Main flow ----

int TQBaseRecoverer::Run() {
    // Stays qcrOk after a successful repair too, even when a new empty database was created; only
    // exceptions change it.
    int result = qcrOk;
    try {
        WriteLogFile(QString(), QStringLiteral("DatabaseCheck.log"), QCoreApplication::translate("QBaseCheck", "Log файл проверки базы данных Ravovazid (History Database)."), true, checkLogFirst);
        log(QCoreApplication::translate("QBaseCheck", "Проверка базы данных Ravovazid..."));
        logEmpty();
        // finishEarlierRepairs needs the folder before gatherAll sets it.
        folder_ = QFileInfo(d_.BaseFileName).absolutePath();
        QDir().mkpath(folder_);
        // Must come before gathering: it may replace database files, and sizes measured earlier
        // would then be wrong.
        finishEarlierRepairs();
        gatherAll();
        if (runMaintenance()) {
            // Files that a script prepared but did not put in place are discarded.
            dropPending();
            return qcrMaintenance;
        }

        // Such a file is replaced without a scan; scanCorrected would end the whole check with an
        // exception on a missing or too short one.
        if (!d_.CorrectedFileExist || d_.CorrectedFileSizeTooSmall || d_.CorrectedFileSizeTooLarge || d_.CorrectedFileSizeTooLargeD5) {
            method6();
        } else {
            scanCorrected();
            if (correctedBad()) method6();
        }

        // Done before the base and index are judged, so that an interrupted day does not appear as
        // a difference in their counts.
        if (takeBackBase_ >= 0) takeBackUnfinishedDay();
        const bool baseIdBad = !d_.BaseIDFileExist || d_.BaseIDFileSizeTooSmall || d_.BaseIDFileSizeTooLarge || d_.BaseIDFileSizeTooLargeD5;
        // Tested before the general case, where size 0 would count as too small and lead to a new
        // database.
        if (d_.BaseFileExist && d_.BaseFileSize == 0) {
            // A database with no blocks yet (its BaseID file comes with the
            // first block): sound as long as the index holds nothing either.
            if (d_.IndexFileExist && d_.IndexFileSize > 0) {
                // Index records without any blocks describe nothing that could be recovered, so
                // both files start anew.
                method1(false, false);
            } else {
                if (!d_.IndexFileExist) {
                    const QString target = folder_ + QLatin1Char('/') + QFileInfo(d_.IndexFileName).fileName();
                    // An empty index is all that is missing. It takes the same route through
                    // private folder and marker as larger repairs.
                    TNewFile(privateFolder() + QLatin1Char('/') + QFileInfo(target).fileName()).Finish("index file");
                    pending_->Targets << target;
                    replaceOldFiles();
                    gatherIndex();
                }
                log(QCoreApplication::translate("QBaseCheck", "Проверка базы данных Ravovazid завершена."));
                logEmpty();
            }
        } else if (baseIdBad || !d_.BaseFileExist || d_.BaseFileSizeTooSmall || d_.BaseFileSizeTooLargeD5) {
            // The user is told only when the ID file is at fault and the base held at least one
            // block, as this is the case in which data is set aside.
            method1(baseIdBad && d_.BaseFileExist && !d_.BaseFileSizeTooSmall, baseIdBad);
        } else {
            scanBaseID();
            // Without a single valid ID no block can be matched to a symbol, so neither rebuilding
            // method has anything to go by.
            if (d_.BaseIDCount == 0) {
                method1(true, true);
            } else {
                // With no usable index there is nothing to scan. sequenceA builds one, and the
                // counts of rejected blocks it leaves are used by the tests below.
                if (!d_.IndexFileExist || d_.IndexFileSizeTooSmall || d_.IndexFileSizeTooLargeD5) sequenceA();
                else scanIndex();
                // Reads d_ at the time of the call, so it covers the counters of scanIndex as well
                // as those left by method3.
                auto fullRebuild = [this] {
                    return d_.BaseFileSizeTooLarge || d_.AddrMultiplicityErrCount > 0 || d_.IndexWrongDaysCount > kWrongDaysCountMax ||
                           d_.IndexWrongDaysPart > kWrongDaysPartMax || d_.BaseWrongDaysCount > kWrongDaysCountMax || d_.BaseWrongDaysPart > kWrongDaysPartMax;
                };
                // The costly rebuild is tested first: for many wrong days a new index alone would
                // leave the base full of unusable blocks.
                if (fullRebuild()) {
                    sequenceB();
                } else if (d_.IndexFileSizeTooLarge || d_.IndexDayCount != d_.BaseDayCount || d_.BaseRemainder != 0 || d_.IndexRemainder != 0 ||
                           d_.AddrErrCount > 0 || d_.DataConformityErrCount > 0 || d_.IndexErrDataCount > 0) {
                    // Cheaper than sequenceB: the broken tail is cut off and the index rebuilt,
                    // while blocks keep their places.
                    sequenceC();
                    // Only now, with the headers read from the base itself, is it known how many
                    // blocks are bad. The index scan could not show that.
                    if (d_.BaseWrongDaysCount > kWrongDaysCountMax || d_.BaseWrongDaysPart > kWrongDaysPartMax) sequenceB();
                } else {
                    log(QCoreApplication::translate("QBaseCheck", "Проверка базы данных Ravovazid завершена."));
                    logEmpty();
                }
            }
        }
    } catch (const ESuspendedByUserException& e) {
        log(e.Message());
        result = qcrDeferred;
    } catch (const ECancelByUserException&) {
        // The partly written base and index are removed by name so that each removal is logged;
        // the rest of the folder goes with dropPending below.
        if (pending_) {
            const QString dir = pending_->Dir;
            for (const QString& f : {d_.BaseFileNameTmp, d_.IndexFileNameTmp}) {
                if (f.isEmpty() || !Exists(f)) continue;
                log(QCoreApplication::translate("QBaseCheck", "Удаление временного файла из-за отмены восстановления базы данных:") + QLatin1Char(' ') + f +
                    (Unlink(f) ? QStringLiteral(" - ok") : QCoreApplication::translate("QBaseCheck", " - ошибка")));
            }
        }
        log(QCoreApplication::translate("QBaseCheck", "Восстановление базы данных по методу %1 прервано пользователем.").arg(method_));
        logEmpty();
        result = qcrCancelled;
    } catch (const ECancelByRecovererException& e) {
        // Without a running method the failure came from gathering, scanning or finishing an
        // earlier repair, and this line is left out.
        if (method_) log(QCoreApplication::translate("QBaseCheck", "Сбой восстановления базы данных по методу %1 .").arg(method_) + QLatin1Char(' ') + e.Message());
        log(e.Message());
        Prompter().Tell(QCoreApplication::translate("QBaseCheck", "Сбой при проверке/восстановлении базы данных Ravovazid.") + QStringLiteral("\r\n\r\n") + e.Message(), mtError);
        result = qcrStopped;
    } catch (const std::exception& e) {
        if (method_) log(QCoreApplication::translate("QBaseCheck", "Сбой восстановления базы данных по методу %1 .").arg(method_) + QLatin1Char(' ') + ExceptionText(e));
        const QString text = QCoreApplication::translate("QBaseCheck", "Сбой при проверке/восстановлении базы данных Ravovazid.") + QStringLiteral("\r\n") +
                             QCoreApplication::translate("QBaseCheck", "Повторите попытку, перезапустив сервис History Databasе или Ravovazid.") + QStringLiteral("\r\n\r\n") + ExceptionText(e);
        log(text);
        Prompter().Tell(text, mtError);
        result = qcrFailed;
    }
    // Runs on every path that ends in a result here. A failed clean-up must not change the
    // outcome; finishEarlierRepairs tries again at the next check.
    try {
        dropPending();
    } catch (...) {
    }
    return result;
}

// Each call uses a fresh recoverer, so no counters or pending files carry over from an earlier
// check.
int QBaseCheck(const QString& baseFile) {
    TQBaseRecoverer r(baseFile);
    return r.Run();
}
