/*
 * Checks, copies, moves, deletes and measures files for the rest of the program, and converts
 * paths between their stored and usable forms. The checked operations gather a code and a detail
 * text inside a try block, then build the message through their ErrStr companion and hand it to
 * Fail, which logs and may throw. CheckFile and CheckDir pass on the caller's raise mask, while
 * the others pass 0. Copies and moves between file systems share CopyToTemp, which fills a
 * temporary file beside the target, so the target's name appears only on a finished copy.
 */
#include "core/mn_FileOperations.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "platform/pf_DesktopAutomation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

// Set by each FindWindowByTitle call, so a later search overwrites the handle and an unsuccessful
// one leaves 0. Read it before searching again.
uint64_t FoundWindowHandle = 0;

namespace {

// The context must be the same one the QT_TRANSLATE_NOOP entries name, otherwise the lookup finds
// no translation and the source text is shown.
QString Tr(const char* text) { return QCoreApplication::translate("FileOperations", text); }

// One row of a message table. The text is kept untranslated and passes through Tr at each lookup,
// so the static tables don't freeze the language that was active on first use.
struct TCodeText {
    int code;
    const char* text;
};

// The message of `code` from an operation's table; a code outside it gives
// "<name>Err. " + the unknown-code text.
template <size_t N>
QString CodeText(const char* name, int code, const TCodeText (&table)[N]) {
    // Code 0 is answered before the search, so the tables need no row for success. A failure while
    // building the message is logged and gives an empty text, so asking for a message doesn't
    // bring a second exception into the error handling.
    try {
        if (code == 0) return FoSuccessText();
        for (const auto& row : table)
            if (row.code == code) return Tr(row.text);
        return QString::fromLatin1(name) + QStringLiteral("Err. ") + QCoreApplication::translate("FileOperations", "Неизвестный код завершения операции.");
    } catch (const std::exception& e) {
        LogError(QString::fromLatin1(name) + QStringLiteral("ErrStr: ") + ExceptionText(e));
        return QString();
    }
}

// Gives the bytes the system calls expect. The result is a temporary, so constData() of it may be
// used only within the same full expression; code that needs the bytes longer keeps the QByteArray
// in a variable.
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Takes the error number as an argument because later calls may change errno: read it straight
// after the call that failed.
QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Follows symbolic links, so a link whose destination is gone counts as missing. LstatPath looks
// at the link itself and finds it; use that one when asking whether a name is already taken.
bool StatPath(const QString& path, struct stat& st) { return ::stat(Native(path).constData(), &st) == 0; }
bool LstatPath(const QString& path, struct stat& st) { return ::lstat(Native(path).constData(), &st) == 0; }

bool IsRegularFile(const QString& path) {
    // A link to a regular file passes too, while folders, devices and pipes don't.
    struct stat st;
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

// Whether two existing paths name the same file.
bool SameFile(const QString& a, const QString& b) {
    // Device and inode together identify a file, so two spellings of one path, a symbolic link and
    // its destination, or two hard links all count as the same. If either path is missing the
    // answer is false.
    struct stat sa, sb;
    return StatPath(a, sa) && StatPath(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString FolderOf(const QString& path) {
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x". The root case is separate
    // because cutting at position 0 would leave an empty text.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : path.left(slash));
}

// Closes a descriptor and removes a temporary file on every early return.
class TTempFile {
public:
    // Both members start in a state that means nothing to release, so an object that never got a
    // file does nothing here.
    ~TTempFile() {
        if (fd >= 0) ::close(fd);
        if (!path.isEmpty()) ::unlink(Native(path).constData());
    }
    // Call it once the temporary file has been renamed into place: the old name is no longer ours,
    // and the destructor must not unlink it.
    void Keep() { path.clear(); }
    int fd = -1;
    QString path;
};

// Copies `source` completely into a new temporary file in the folder of
// `target`, flushed to disk, with the source's mode and times. On success the
// temporary file's name is in tmp.path and its descriptor is closed.
bool CopyToTemp(const QString& source, const QString& target, TTempFile& tmp, QString& error) {
    // O_CLOEXEC here and on the temporary file keeps the descriptors from leaking into programs
    // started while a copy is running.
    const int in = ::open(Native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = ErrnoText(errno);
        return false;
    }
    // Declared only after the open has succeeded, so it holds a valid descriptor and closes it on
    // every return below.
    struct InGuard {
        int fd;
        ~InGuard() { ::close(fd); }
    } inGuard{in};
    struct stat st;
    // Asks the open descriptor rather than the path, so the type, mode and times belong to the
    // very file that is being read, even if the name is replaced meanwhile.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = QStringLiteral("not a regular file");
        return false;
    }
    const QString base = QFileInfo(target).fileName();
    // For the target "/x/a.txt" the template is "/x/.a.txt.XXXXXX". Staying in the target's folder
    // keeps the later rename within one file system, where it needs no second copy.
    QByteArray templ = Native(FolderOf(target) + QStringLiteral("/.") + base + QStringLiteral(".XXXXXX"));
    tmp.fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (tmp.fd < 0) {
        error = ErrnoText(errno);
        return false;
    }
    // mkostemp has overwritten the X characters in the buffer, so the real name can be taken only
    // now. From here on the destructor removes the file unless Keep is called.
    tmp.path = QFile::decodeName(templ);
    // One mebibyte (1 << 20 = 1048576 bytes), held on the heap because it would take a large part
    // of a thread's stack.
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            // A signal interrupted the call before any data was read; nothing is lost, so the read
            // is repeated.
            if (errno == EINTR) continue;
            error = ErrnoText(errno);
            return false;
        }
        if (n == 0) break;
        ssize_t done = 0;
        // A write may take fewer bytes than offered. If 1000 were read and 600 written, the next
        // round offers the remaining 400 starting at offset 600.
        while (done < n) {
            const ssize_t w = ::write(tmp.fd, buf.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = ErrnoText(errno);
                return false;
            }
            done += w;
        }
    }
    ::fchmod(tmp.fd, st.st_mode & 07777);
    // The times are set after the last write, because a write would move the modification time on
    // to the present.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fsync(tmp.fd) != 0 || ::futimens(tmp.fd, times) != 0) {
        error = ErrnoText(errno);
        return false;
    }
    // The descriptor is taken out of tmp before closing, so the destructor can't close the same
    // number again after it may have been given to another file. The result of close is checked
    // because some file systems report a write error only there.
    const int fd = tmp.fd;
    tmp.fd = -1;
    if (::close(fd) != 0) {
        error = ErrnoText(errno);
        return false;
    }
    return true;
}

// Renames without ever replacing an existing target. Returns 0 or errno.
int RenameNoReplace(const QString& from, const QString& to) {
    const QByteArray f = Native(from), t = Native(to);
    // The kernel tests for the target and renames in one step, so a file that appears at the last
    // moment is not overwritten.
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    // Just these three errors mean that the call or its flag is not supported. Others, such as
    // EEXIST or EXDEV, are real answers and go back to the caller; MoveFileCheck relies on EXDEV
    // to choose copying.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    // The file system cannot rename without replacing: a hard link fails on
    // an existing target just as well. Folders cannot be linked.
    struct stat st;
    // lstat is used so that a symbolic link to a folder is treated as a link and not as a folder.
    if (::lstat(f.constData(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(f.constData(), t.constData()) == 0) {
            ::unlink(f.constData());
            return 0;
        }
        // These two answers are final. Other errors, for instance from a file system without hard
        // links, go on to the plain rename below.
        if (errno == EEXIST || errno == EXDEV) return errno;
    }
    if (::lstat(t.constData(), &st) == 0) return EEXIST;
    return ::rename(f.constData(), t.constData()) == 0 ? 0 : errno;
}

// Copy beside the target, flush, put in place without replacing, then
// delete the source. Returns an empty text or the reason of the failure.
QString MoveAcrossFileSystems(const QString& source, const QString& target) {
    struct stat st;
    // Spares a long copy when the name is already taken. A target that appears during the copying
    // is still caught by RenameNoReplace afterwards.
    if (LstatPath(target, st)) return QStringLiteral("target exists");
    TTempFile tmp;
    QString error;
    if (!CopyToTemp(source, target, tmp, error)) return error;
    if (const int err = RenameNoReplace(tmp.path, target)) return ErrnoText(err);
    tmp.Keep();
    // The finished copy stays at the target and the source stays too. The text is not empty, so
    // callers report this as a failure although the target now exists.
    if (::unlink(Native(source).constData()) != 0) return QStringLiteral("copied, but the source was not deleted: ") + ErrnoText(errno);
    return QString();
}

QString NearestExisting(const QString& path) {
    // The path is made absolute and cleaned first, so that cutting off one part at a time surely
    // ends at "/". With only "/data" present, "/data/new/a.txt" is tried, then "/data/new", then
    // "/data", which is returned.
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st;
    while (!StatPath(p, st)) {
        if (p == QLatin1String("/")) break;
        p = FolderOf(p);
    }
    return p;
}

// Logs before throwing, so the line is written even if the caller swallows the exception. The
// codes are single bits: code 4 with mask 6 throws (4 & 6 = 4), code 8 with mask 6 doesn't, and
// mask 0 never throws.
void Fail(const char* op, bool log, int code, int raiseMask, const QString& message, const QString& paths) {
    const QString line = QString::fromLatin1(op) + QStringLiteral(": ") + message + QLatin1Char(' ') + paths;
    if (log) LogError(line);
    if (code & raiseMask) throw EError(line);
}

const QString kRemovedChars = QStringLiteral("\"\u201A\u201E\u2018\u2019\u201C\u201D?*'");

}  // namespace

QString FoSuccessText() { return QCoreApplication::translate("FileOperations", "Успешное завершение операции."); }

// ---- CheckFile ----

int CheckFile(const QString& path, TCheckFileInfo& info, bool log, int raiseMask, int64_t maxSize, int64_t minSize) {
    // Clears what an earlier call left in a reused structure. With a bad range or an empty path
    // Size stays at -1, which tells "not looked at" from the 0 of a missing file.
    info = TCheckFileInfo{};
    int code = 0;
    bool failure = false;
    QString detail;
    try {
        // The limits are tested before the path, so a call with minimum 100 and maximum 50 gives
        // cfBadRange even when the path is empty.
        if (minSize < 0 || maxSize < minSize) {
            code = cfBadRange;
            failure = true;
        } else if (path.isEmpty()) {
            code = cfEmptyPath;
            failure = true;
        } else {
            struct stat st;
            // Whatever is not a folder counts as existing, and links are followed.
            info.Exists = StatPath(path, st) && !S_ISDIR(st.st_mode);
            if (!info.Exists) {
                // A missing file is reported as missing, whatever the minimum.
                info.Size = 0;
                code = cfMissing;
            } else {
                info.Size = int64_t(st.st_size);
                constexpr int64_t k2G = int64_t(1) << 31;
                // Applies only when the caller's maximum is itself below 2 GiB (2147483648 bytes).
                // A 3 GiB file against a 1 GiB maximum gives cfAbove2G, with AboveMax left false;
                // against a 2.5 GiB maximum it gives cfAboveMax.
                if (maxSize < k2G && info.Size >= k2G) {
                    code = cfAbove2G;
                    info.Above2G = true;
                    failure = true;
                } else {
                    // The range check above guarantees minSize <= maxSize, so at most one of the
                    // two tests holds and neither code overwrites the other.
                    if (info.Size < minSize) {
                        code = cfBelowMin;
                        info.BelowMin = true;
                    }
                    if (info.Size > maxSize) {
                        code = cfAboveMax;
                        info.AboveMax = true;
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        // A code already found before the exception is more exact than the general one, so it is
        // kept.
        if (!code) code = cfFailure;
        failure = true;
        detail = ExceptionText(e);
    }
    // Stands outside the try block on purpose: an EError thrown by Fail would otherwise be caught
    // above and not reach the caller. The missing, below-minimum and above-maximum results don't
    // set the failure flag, so they are only returned, neither logged nor raised.
    if (failure) {
        QString message = CheckFileErrStr(code, maxSize, minSize);
        if (!detail.isEmpty()) message += QLatin1Char(' ') + detail;
        Fail("CheckFile", log, code, raiseMask, message, path);
    }
    return code;
}

QString CheckFileErrStr(int code, int64_t maxSize, int64_t minSize) {
    static const TCodeText table[] = {
        {cfFailure, QT_TRANSLATE_NOOP("FileOperations", "Сбой при проверке файла.")},
        {cfEmptyPath, QT_TRANSLATE_NOOP("FileOperations", "Путь к файлу пуст.")},
        {cfMissing, QT_TRANSLATE_NOOP("FileOperations", "Файл отсутствует.")},
        {cfAbove2G, QT_TRANSLATE_NOOP("FileOperations", "Размер файла больше 2 Гб.")},
        {cfBadRange, QT_TRANSLATE_NOOP("FileOperations", "Неверные границы диапазона для размера файла.")},
    };
    // These two messages end with the limit and so can't be fixed table rows. A minimum of 1536
    // bytes is shown as "1.50 Кб.". Pass the same limits as to CheckFile, since the code alone
    // doesn't hold them.
    if (code == cfBelowMin) return QCoreApplication::translate("FileOperations", "Размер файла меньше минимального. Минимум: ") + SizeToStr(minSize);
    if (code == cfAboveMax) return QCoreApplication::translate("FileOperations", "Размер файла больше максимального. Максимум: ") + SizeToStr(maxSize);
    return CodeText("CheckFile", code, table);
}

// ---- CheckDir ----

int CheckDir(const QString& filePath, int raiseMask, bool log) {
    int code = 0;
    QString detail;
    try {
        if (filePath.isEmpty()) {
            code = cdEmptyPath;
        } else {
            // What follows the last "/" is taken as a file name: "/a/b" checks "/a", while "/a/b/"
            // checks "/a/b". A folder meant to be created itself therefore needs its trailing
            // slash.
            const QString folder = FolderOf(filePath);
            if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) code = cdCreateError;
        }
    } catch (const std::exception& e) {
        code = cdFailure;
        detail = ExceptionText(e);
    }
    // Reached after the try block, so an exception raised for the caller's mask isn't turned into
    // cdFailure.
    if (code) {
        QString message = CheckDirErrStr(code);
        if (!detail.isEmpty()) message += QLatin1Char(' ') + detail;
        Fail("CheckDir", log, code, raiseMask, message, filePath);
    }
    return code;
}

QString CheckDirErrStr(int code) {
    static const TCodeText table[] = {
        {cdFailure, QT_TRANSLATE_NOOP("FileOperations", "Сбой при проверке папки.")},
        {cdEmptyPath, QT_TRANSLATE_NOOP("FileOperations", "Путь к папке пуст.")},
        {cdCreateError, QT_TRANSLATE_NOOP("FileOperations", "Ошибка создания папки.")},
    };
    return CodeText("CheckDir", code, table);
}

// ---- CreateBakFile ----

int CreateBakFile(const QString& fileName, bool log) {
    int code = 0;
    QString detail;
    try {
        if (fileName.isEmpty()) {
            code = cbEmptyPath;
        } else if (!IsRegularFile(fileName)) {
            code = cbMissing;
        } else {
            const QString bak = fileName + QStringLiteral(".bak");
            struct stat st;
            // LstatPath also finds a ".bak" that is a dangling link. Deleting the old copy as a
            // separate step lets a failure there have its own code instead of looking like a
            // failed rename.
            if (LstatPath(bak, st) && ::unlink(Native(bak).constData()) != 0) {
                code = cbDeleteOldError;
                detail = ErrnoText(errno);
            } else if (::rename(Native(fileName).constData(), Native(bak).constData()) != 0) {
                code = cbCreateError;
                detail = ErrnoText(errno);
            }
        }
    } catch (const std::exception& e) {
        code = cbFailure;
        detail = ExceptionText(e);
    }
    if (code && log) {
        QString message = CreateBakFileErrStr(code);
        if (!detail.isEmpty()) message += QLatin1Char(' ') + detail;
        Fail("CreateBakFile", log, code, 0, message, fileName);
    }
    return code;
}

QString CreateBakFileErrStr(int code) {
    static const TCodeText table[] = {
        {cbEmptyPath, QT_TRANSLATE_NOOP("FileOperations", "Путь к файлу пуст.")},
        {cbMissing, QT_TRANSLATE_NOOP("FileOperations", "Файл отсутствует.")},
        {cbDeleteOldError, QT_TRANSLATE_NOOP("FileOperations", "Ошибка удаления предыдущей *.bak копии файла.")},
        {cbCreateError, QT_TRANSLATE_NOOP("FileOperations", "Ошибка создания *.bak копии файла.")},
        {cbFailure, QT_TRANSLATE_NOOP("FileOperations", "Сбой при создании *.bak копии файла.")},
    };
    return CodeText("CreateBakFile", code, table);
}

// ---- DeleteFileCheck ----

int DeleteFileCheck(const QString& fileName, bool log) {
    if (fileName.isEmpty()) return 0;
    int code = 0;
    QString detail;
    try {
        // A missing file is an error here, dfDeleteError, unlike an empty name. For a symbolic
        // link the link is removed and its destination stays.
        if (::unlink(Native(fileName).constData()) != 0) {
            code = dfDeleteError;
            detail = ErrnoText(errno);
        }
    } catch (const std::exception& e) {
        code = dfFailure;
        detail = ExceptionText(e);
    }
    if (code && log) Fail("DeleteFileCheck", log, code, 0, DeleteFileCheckErrStr(code) + QLatin1Char(' ') + detail, fileName);
    return code;
}

QString DeleteFileCheckErrStr(int code) {
    static const TCodeText table[] = {
        {dfDeleteError, QT_TRANSLATE_NOOP("FileOperations", "Ошибка удаления файла.")},
        {dfFailure, QT_TRANSLATE_NOOP("FileOperations", "Сбой при удалении файла.")},
    };
    return CodeText("DeleteFileCheck", code, table);
}

// ---- MoveFileCheck ----

int MoveFileCheck(const QString& source, const QString& target, bool log) {
    int code = 0;
    QString detail;
    try {
        struct stat st;
        if (source.isEmpty()) {
            code = mfEmptySource;
        } else if (target.isEmpty()) {
            code = mfEmptyTarget;
        } else if (!LstatPath(source, st)) {
            // Fills st as well, which the branch below uses to decide about copying. Being lstat
            // data, it describes a link as a link.
            code = mfSourceMissing;
        } else if (const int err = RenameNoReplace(source, target)) {
            // Only regular files are copied to another file system; a folder or a symbolic link
            // there ends in mfMoveError with the system's own text.
            if (err == EXDEV && S_ISREG(st.st_mode)) {
                detail = MoveAcrossFileSystems(source, target);
                if (!detail.isEmpty()) code = mfMoveError;
            } else {
                code = mfMoveError;
                detail = ErrnoText(err);
            }
        }
    } catch (const std::exception& e) {
        code = mfFailure;
        detail = ExceptionText(e);
    }
    if (code && log) {
        QString message = MoveFileCheckErrStr(code);
        if (!detail.isEmpty()) message += QLatin1Char(' ') + detail;
        Fail("MoveFileCheck", log, code, 0, message, source + QLatin1Char(' ') + target);
    }
    return code;
}

int MoveFileCheckShell(const QString& source, const QString& target, bool log) { return MoveFileCheck(source, target, log); }

QString MoveFileCheckErrStr(int code) {
    static const TCodeText table[] = {
        {mfEmptySource, QT_TRANSLATE_NOOP("FileOperations", "Путь к исходному файлу пуст.")},
        {mfEmptyTarget, QT_TRANSLATE_NOOP("FileOperations", "Путь к конечному файлу пуст.")},
        {mfSourceMissing, QT_TRANSLATE_NOOP("FileOperations", "Исходный файл отсутствует.")},
        {mfMoveError, QT_TRANSLATE_NOOP("FileOperations", "Ошибка переименования/перемещения файла.")},
        {mfFailure, QT_TRANSLATE_NOOP("FileOperations", "Сбой при переименовании/перемещении файла.")},
        {mfCancelled, QT_TRANSLATE_NOOP("FileOperations", "Переименование/перемещение файла отменено пользователем.")},
    };
    return CodeText("MoveFileCheck", code, table);
}

// ---- FileMaskOperations ----

int FileMaskOperations(const QString& path, const QString& mask, int operation, bool log, int64_t& total) {
    total = 0;
    int code = 0;
    QString detail, folder;
    try {
        if (path.isEmpty()) {
            code = fmEmptyPath;
        } else if (mask.isEmpty()) {
            code = fmEmptyMask;
        } else if (operation < fmoTotalSize || operation > fmoCount) {
            // Relies on the operation values running from fmoTotalSize to fmoCount without gaps. A
            // new operation needs this bound and the loop below changed together, because the last
            // branch counts whatever is neither size nor delete.
            code = fmOperationError;
            detail = QStringLiteral("operation ") + QString::number(operation);
        } else {
            // Keeps everything up to the last "/": "/a/b/" stays whole, but "/a/b" becomes "/a/".
            // Without a slash lastIndexOf gives -1, the folder is empty and the current one is
            // used.
            folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
            QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
            // "*.*" means every name, as it did on Windows.
            dir.setNameFilters({mask == QLatin1String("*.*") ? QStringLiteral("*") : mask});
            // QDir leaves out names that begin with a dot unless Hidden is given, so without it
            // they would be missed by the count, the size and the deletion.
            dir.setFilter(QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
            dir.setSorting(QDir::Name);
            // The whole list is read before the loop, so deleting entries doesn't disturb the
            // walk.
            const QFileInfoList entries = dir.entryInfoList();
            for (const QFileInfo& fi : entries) {
                if (operation == fmoTotalSize) {
                    total += fi.size();
                } else if (operation == fmoDelete) {
                    // Deletion stops at the first failure. Files earlier in name order are already
                    // gone and the later ones remain; total stays 0 for this operation.
                    if (::unlink(Native(fi.filePath()).constData()) != 0) {
                        code = fmOperationError;
                        detail = ErrnoText(errno) + QLatin1Char(' ') + fi.fileName();
                        break;
                    }
                } else {
                    ++total;
                }
            }
        }
    } catch (const std::exception& e) {
        code = fmFailure;
        detail = ExceptionText(e);
    }
    if (code && log) {
        QString message = FileMaskOperationsErrStr(code);
        if (!detail.isEmpty()) message += QLatin1Char(' ') + detail;
        Fail("FileMaskOperations", log, code, 0, message, folder + mask);
    }
    return code;
}

QString FileMaskOperationsErrStr(int code) {
    static const TCodeText table[] = {
        {fmEmptyPath, QT_TRANSLATE_NOOP("FileOperations", "Путь к файлам пуст.")},
        {fmEmptyMask, QT_TRANSLATE_NOOP("FileOperations", "Пустая маска файлов.")},
        {fmOperationError, QT_TRANSLATE_NOOP("FileOperations", "Ошибка при выполнении операции.")},
        {fmFailure, QT_TRANSLATE_NOOP("FileOperations", "Сбой при работе с файлами по маске.")},
    };
    return CodeText("FileMaskOperations", code, table);
}

int DeleteFilesByMask(const QString& folder, const QString& mask, bool log) {
    int64_t total = 0;
    return FileMaskOperations(folder, mask, fmoDelete, log, total);
}

int FilesSizeByMask(const QString& folder, const QString& mask, int64_t& total, bool log) {
    return FileMaskOperations(folder, mask, fmoTotalSize, log, total);
}

int64_t FilesCountByMask(const QString& folder, const QString& mask, bool log) {
    int64_t total = 0;
    // The code is dropped, so an empty path or mask gives 0 just as no match does; only the log
    // can tell them apart.
    FileMaskOperations(folder, mask, fmoCount, log, total);
    return total;
}

// ---- Path helpers ----

QString ProgramFolder() { return IncludeTrailingBackSlashCheck(WorkDir()); }

bool IsWindowsAbsolutePath(const QString& stored) {
    return stored.contains(QLatin1Char(':')) || stored.contains(QLatin1String("\\\\"));
}

bool IsStoredPathAbsolute(const QString& stored) {
    return stored.startsWith(QLatin1Char('/')) || IsWindowsAbsolutePath(stored);
}

QString CheckRelativPath_read(const QString& stored, const QString& def, int isFolder) {
    try {
        if (stored.isEmpty()) return def;
        if (!IsStoredPathAbsolute(stored)) {
            // Backslashes are turned before the leading slashes are stripped, so "\data\x.db"
            // becomes "/data/x.db", then "data/x.db". With the program folder "/opt/app/" the
            // result is "/opt/app/data/x.db".
            QString rel = stored;
            rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
            while (rel.startsWith(QLatin1Char('/'))) rel.remove(0, 1);
            return ProgramFolder() + rel;
        }
        // A drive-letter or UNC path of the Windows-era program never exists here.
        if (IsWindowsAbsolutePath(stored)) return def;
        const QFileInfo fi(stored);
        if (isFolder == 1) return fi.isDir() ? IncludeTrailingBackSlashCheck(stored) : def;
        return fi.exists() && !fi.isDir() ? stored : def;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("CheckRelativPath_read: ") + ExceptionText(e));
        return def;
    }
}

QString CheckRelativPath_write(const QString& path, int isFolder) {
    QString result = path;
    try {
        if (result.isEmpty()) return result;
        // The slash must be added before the comparison below, so that the program folder itself
        // matches its own prefix. It is then stored as an empty text, which CheckRelativPath_read
        // answers with its default.
        if (isFolder == 1) result = IncludeTrailingBackSlashCheck(result);
        result = ws_ReplaceChar(result, kRemovedChars, QChar(0));
        result = GetLongPathName_(result);
        // The trailing slash of this prefix marks a whole folder name: with "/opt/app/" the path
        // "/opt/app/data/x.db" is stored as "data/x.db", while "/opt/application/x.db" doesn't
        // match and stays absolute.
        const QString folder = GetLongPathName_(ProgramFolder());
        // Only a path that starts with the program folder lies inside it.
        if (result.startsWith(folder) && (isFolder == 1 ? result.size() >= folder.size() : result.size() > folder.size()))
            result = result.mid(folder.size());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("CheckRelativPath_write: ") + ExceptionText(e));
    }
    return result;
}

QString GetFileName(const QString& path) {
    try {
        // Without a slash the index is -1, so the part starts at 0 and the whole text is returned.
        // A path that ends in "/" gives an empty name.
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    } catch (const std::exception& e) {
        const QString line = QStringLiteral("GetFileName(") + path + QStringLiteral(") ") + ExceptionText(e);
        LogError(line);
        throw EError(line);
    }
}

QString IncludeTrailingBackSlashCheck(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
    return path + QLatin1Char('/');
}

QString GetLongPathName_(const QString& path) { return path; }

QString ws_ReplaceChar(const QString& text, const QString& chars, QChar replacement) {
    try {
        QString result;
        result.reserve(text.size());
        // Goes through the source text once, so a replacement that is itself among the searched
        // characters isn't replaced again.
        for (QChar c : text) {
            if (!chars.contains(c)) result += c;
            else if (!replacement.isNull()) result += replacement;
        }
        return result;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ws_ReplaceChar: ") + ExceptionText(e));
        return text;
    }
}

QString ExtractFileDriveCheck(const QString& path) {
    try {
        if (!path.startsWith(QLatin1Char('/'))) return QString();
        struct stat st;
        // The nearest existing folder is used so that a target not yet created can be asked about,
        // for example before a move.
        if (!StatPath(NearestExisting(path), st)) return QString();
        return QStringLiteral("dev:") + QString::number(quint64(st.st_dev));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ExtractFileDriveCheck: ") + ExceptionText(e));
        return QString();
    }
}

bool CheckSameDrive(const QString& path1, const QString& path2) {
    try {
        return ExtractFileDriveCheck(path1) == ExtractFileDriveCheck(path2);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("CheckSameDrive: ") + ExceptionText(e));
        return false;
    }
}

int64_t GetFreeSpaceCheck(const QString& path) {
    try {
        if (path.isEmpty()) return -1;
        struct statvfs vfs;
        if (::statvfs(Native(NearestExisting(path)).constData(), &vfs) != 0) {
            LogError(QStringLiteral("GetFreeSpaceCheck: ") + ErrnoText(errno) + QLatin1Char(' ') + path);
            return -1;
        }
        // f_bavail counts the blocks open to ordinary users, without those reserved for root, and
        // is measured in units of f_frsize: 1000 blocks of 4096 bytes give 4096000. Both are
        // widened first so the product is formed in 64 bits.
        return int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("GetFreeSpaceCheck: ") + ExceptionText(e));
        return -1;
    }
}

QString GetTempDirectory() {
    try {
        return IncludeTrailingBackSlashCheck(QDir::tempPath());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("GetTempDirectory: ") + ExceptionText(e));
        return QString();
    }
}

QString GetSpecialFolder(QStandardPaths::StandardLocation folder) {
    const QString path = QStandardPaths::writableLocation(folder);
    // writableLocation only names a folder, which need not exist yet; mkpath creates it and also
    // succeeds when it is already there. The result has no trailing slash, unlike that of
    // GetTempDirectory.
    if (path.isEmpty() || !QDir().mkpath(path)) return QString();
    return path;
}

// ---- Size and file queries ----

int64_t GetFileSize64(const QString& path) {
    try {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QString name = path.mid(slash + 1);
        // Wildcards count only in the name part, not in the folders. Sorting by name makes "the
        // first match" the same on each call, whatever order the file system lists its entries in.
        if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
            QDir dir(slash < 0 ? QStringLiteral(".") : path.left(slash + 1));
            dir.setNameFilters({name == QLatin1String("*.*") ? QStringLiteral("*") : name});
            dir.setFilter(QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
            dir.setSorting(QDir::Name);
            const QFileInfoList entries = dir.entryInfoList();
            return entries.isEmpty() ? 0 : int64_t(entries.first().size());
        }
        struct stat st;
        if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return 0;
        return int64_t(st.st_size);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("GetFileSize64: ") + ExceptionText(e));
        return 0;
    }
}

int64_t FileSizeByFind(const QString& path) { return GetFileSize64(path); }

int64_t FileDosDate(const QString& path) {
    struct stat st;
    if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return -1;
    struct tm t;
    const time_t mtime = st.st_mtim.tv_sec;
    ::tzset();
    if (!localtime_r(&mtime, &t)) return -1;
    const int year = t.tm_year + 1900;
    // The packed format holds the years 1980 to 2107 only.
    if (year < 1980 || year > 2107) return 0;
    // Year, month and day go into bits 9 and up, 5 to 8 and 0 to 4; tm_mon counts from 0, hence
    // the + 1. For 15 March 2024, 14:30:20, the date is 44 << 9 | 3 << 5 | 15 = 22639 and the time
    // 14 << 11 | 30 << 5 | 10 = 29642. Seconds are halved to fit five bits, so odd ones are lost.
    const uint32_t date = uint32_t(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    const uint32_t time = uint32_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    // Widening to 64 bits before the shift keeps dates from 2044 on positive, although they use
    // the top bit of the 32-bit value, so they can't be mistaken for -1. The example above gives
    // 1483699146.
    return int64_t((uint64_t(date) << 16) | time);
}

QString SizeToStr(int64_t bytes) {
    try {
        const double v = double(bytes);
        auto fixed = [](double x) { return QString::number(x, 'f', 2); };
        // The unit is chosen from the exact byte count and rounding comes after, so 1048575 bytes
        // still read "1024.00 Кб." and one byte more gives "1.00 Mб.".
        if (bytes < 1024) return QString::number(bytes) + QCoreApplication::translate("FileOperations", " б.");
        if (bytes < (int64_t(1) << 20)) return fixed(v / 1024.0) + QCoreApplication::translate("FileOperations", " Кб.");
        if (bytes < (int64_t(1) << 30)) return fixed(v / 1048576.0) + QCoreApplication::translate("FileOperations", " Mб.");
        if (bytes < (int64_t(1) << 40)) return fixed(v / 1073741824.0) + QCoreApplication::translate("FileOperations", " Гб.");
        return fixed(v / 1099511627776.0) + QCoreApplication::translate("FileOperations", " Тб.");
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SizeToStr: ") + ExceptionText(e));
        return QString();
    }
}

bool CopyFileKeepDate(const QString& source, const QString& target) {
    try {
        // Recognises the same file behind a link or another spelling, so such a copy succeeds
        // without touching anything. A target that doesn't exist yet is not the same file and goes
        // on to the copy.
        if (SameFile(source, target)) return true;
        TTempFile tmp;
        QString error;
        if (CopyToTemp(source, target, tmp, error)) {
            // This rename replaces an existing target in one step, unlike RenameNoReplace used for
            // moves. Until it succeeds the old target is untouched, and on failure the destructor
            // of tmp removes the copy.
            if (::rename(Native(tmp.path).constData(), Native(target).constData()) == 0) {
                tmp.Keep();
                return true;
            }
            error = ErrnoText(errno);
        }
        LogError(QStringLiteral("CopyFileKeepDate: ") + error + QLatin1Char(' ') + source + QLatin1Char(' ') + target);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("CopyFileKeepDate: ") + ExceptionText(e));
    }
    return false;
}

bool MoveFileByCopy(const QString& source, const QString& target) {
    try {
        // A missing source goes to the main log and not to the error log. No rename is tried here
        // even within one file system.
        if (!IsRegularFile(source)) {
            LogMain(QCoreApplication::translate("FileOperations", "Файл для переноса не найден:") + QLatin1Char(' ') + source);
            return false;
        }
        const QString error = MoveAcrossFileSystems(source, target);
        if (error.isEmpty()) return true;
        LogError(QStringLiteral("MoveFileByCopy: ") + error + QLatin1Char(' ') + source + QLatin1Char(' ') + target);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MoveFileByCopy: ") + ExceptionText(e));
    }
    return false;
}

// ---- Processes and windows ----

bool RunProgram(const QString& program, const QStringList& arguments) {
    if (program.isEmpty()) return false;
    // True means only that the program was started: it runs on by itself, and its exit code isn't
    // seen here. Each argument is passed as a separate item, so spaces in it need no quoting.
    return QProcess::startDetached(program, arguments);
}

void StartProcess(const QString& program, const QStringList& arguments) {
    if (!RunProgram(program, arguments)) throw EError(QStringLiteral("StartProcess: cannot start ") + program);
}

bool FindWindowByTitle(const QString& title) {
    FoundWindowHandle = pf::CurrentDesktopAutomation().findWindowByTitle(title);
    return FoundWindowHandle != 0;
}
