// Checked file operations: result codes, messages, the relative-path rules
// and the size queries.

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_FileOperations.h"
#include "platform/pf_DesktopAutomation.h"
#include "rv_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Adds file builders, time stamps and log access to the working-directory fixture. MakeFile
// creates missing parent folders and replaces an existing file, so a test can reuse a name.
class FileOpsTest : public WorkDirTest {
protected:
    // A file of `size` bytes (sparse for large sizes) with given content byte.
    QString MakeFile(const QString& rel, int64_t size, char fill = 'x') {
        const QString p = Path(rel);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns a QString.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Up to 1 MiB the bytes are really written. Above that the file is only extended, so the 2
        // GiB cases need hardly any disk space, but the fill byte is not used and such a file
        // serves for size checks alone.
        if (size <= (1 << 20)) f.write(QByteArray(int(size), fill));
        else EXPECT_TRUE(f.resize(size));
        return p;
    }
    QString ProgramLog() { return QString::fromUtf8(ReadFileBytes(Path(QStringLiteral("Log/Ravovazid.log")))); }
    // Gives 0 when the file cannot be queried, a value that none of the stamps set in these tests
    // has.
    static time_t MTime(const QString& p) {
        struct stat st;
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mtime : 0;
    }
    static void SetMTime(const QString& p, time_t t) {
        struct utimbuf u{t, t};
        ::utime(QFile::encodeName(p).constData(), &u);
    }
};

// ---- CheckFile ----

struct CheckFileCase {
    const char* name;
    int64_t fileSize;  // -1: no file, -2: a folder, -3: empty path
    int64_t maxSize, minSize;
    int code;
    int64_t size;
    bool exists, above2G, aboveMax, belowMin;
};

TEST_F(FileOpsTest, CheckFileResultCodes) {
    // 2 GiB is 2147483648, one more than a 32-bit int can hold, hence the cast before the shift.
    constexpr int64_t k10M = 10485760, k2G = int64_t(1) << 31;
    // Bad arguments (empty path, negative minimum, maximum below minimum) are refused before the
    // file counts: the size stays -1 and Exists false even though a 100-byte file is there. A
    // missing file gives size 0 instead. At 2 GiB with a smaller maximum just Above2G is set, not
    // AboveMax; with kNoMaxSize the 2 GiB rule does not apply.
    const CheckFileCase cases[] = {
        {"within range", 100, k10M, 0, 0, 100, true, false, false, false},
        {"exactly the maximum", 1000, 1000, 0, 0, 1000, true, false, false, false},
        {"one byte above the maximum", k10M + 1, k10M, 0, cfAboveMax, k10M + 1, true, false, true, false},
        {"below the minimum", 10, k10M, 11, cfBelowMin, 10, true, false, false, true},
        {"empty file, minimum 1", 0, k10M, 1, cfBelowMin, 0, true, false, false, true},
        {"missing", -1, k10M, 0, cfMissing, 0, false, false, false, false},
        {"missing with a minimum is missing, not too small", -1, k10M, 100, cfMissing, 0, false, false, false, false},
        {"a folder is not a file", -2, k10M, 0, cfMissing, 0, false, false, false, false},
        {"maximum below minimum", 100, 10, 20, cfBadRange, -1, false, false, false, false},
        {"negative minimum", 100, 10, -1, cfBadRange, -1, false, false, false, false},
        {"empty path", -3, k10M, 0, cfEmptyPath, -1, false, false, false, false},
        {"2 GiB with a maximum below 2 GiB", k2G, k10M, 0, cfAbove2G, k2G, true, true, false, false},
        {"64-bit size without a maximum", k2G + 5, kNoMaxSize, 0, 0, k2G + 5, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty for the -3 row. For -2 the path is the working directory itself, which
        // exists but is no file.
        QString path;
        if (c.fileSize >= 0) path = MakeFile(QStringLiteral("cf.bin"), c.fileSize);
        else if (c.fileSize == -1) path = Path(QStringLiteral("missing.bin"));
        else if (c.fileSize == -2) path = Path(QString());
        TCheckFileInfo info;
        // The false turns logging off and the 0 is an empty mask of codes to raise, so every
        // outcome comes back as a return value.
        EXPECT_EQ(CheckFile(path, info, false, 0, c.maxSize, c.minSize), c.code);
        EXPECT_EQ(info.Size, c.size);
        EXPECT_EQ(info.Exists, c.exists);
        EXPECT_EQ(info.Above2G, c.above2G);
        EXPECT_EQ(info.AboveMax, c.aboveMax);
        EXPECT_EQ(info.BelowMin, c.belowMin);
        // The next row may need the file to be absent; removing a file that was not made does no
        // harm.
        QFile::remove(Path(QStringLiteral("cf.bin")));
    }
}

TEST_F(FileOpsTest, CheckFileRaisesOnlyForMaskedFailuresAndLogs) {
    TCheckFileInfo info;
    // The fourth argument is a mask of the codes that raise. It holds just cfBadRange here, so the
    // empty path is returned as a code; the next call includes cfEmptyPath and must throw.
    EXPECT_EQ(CheckFile(QString(), info, false, cfBadRange), cfEmptyPath);
    try {
        CheckFile(QString(), info, false, cfEmptyPath | cfFailure);
        FAIL() << "no exception";
    } catch (const EError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("CheckFile: Путь к файлу пуст."))) << e.what();
    }
    // Maximum 1 is below minimum 2, so the range is wrong whatever the path names.
    EXPECT_THROW(CheckFile(Path(QStringLiteral("x")), info, false, cfBadRange, 1, 2), EError);

    // Logging and raising are independent: with the log flag set and no mask, the message goes to
    // the program log and the code is still returned.
    EXPECT_EQ(CheckFile(QString(), info, true), cfEmptyPath);
    EXPECT_TRUE(ProgramLog().contains(QStringLiteral("CheckFile: Путь к файлу пуст.")));
}

// ---- Messages ----

TEST_F(FileOpsTest, MessagesOfEveryOperation) {
    struct Row {
        QString (*fn)(int);
        int code;
        const char* text;
    };
    // CheckFileErrStr also needs the limits it prints. A lambda without captures converts to the
    // plain function pointer of Row, so it fits the same table as the other functions. The minimum
    // of 1536 bytes appears as 1536 / 1024 = 1.50.
    auto checkFile = [](int c) { return CheckFileErrStr(c, 10485760, 1536); };
    const Row rows[] = {
        {checkFile, 0, "Успешное завершение операции."},
        {checkFile, cfFailure, "Сбой при проверке файла."},
        {checkFile, cfEmptyPath, "Путь к файлу пуст."},
        {checkFile, cfMissing, "Файл отсутствует."},
        {checkFile, cfBelowMin, "Размер файла меньше минимального. Минимум: 1.50 Кб."},
        {checkFile, cfAboveMax, "Размер файла больше максимального. Максимум: 10.00 Mб."},
        {checkFile, cfAbove2G, "Размер файла больше 2 Гб."},
        {checkFile, cfBadRange, "Неверные границы диапазона для размера файла."},
        {checkFile, 3, "CheckFileErr. Неизвестный код завершения операции."},
        {CheckDirErrStr, cdFailure, "Сбой при проверке папки."},
        {CheckDirErrStr, cdEmptyPath, "Путь к папке пуст."},
        {CheckDirErrStr, cdCreateError, "Ошибка создания папки."},
        {CheckDirErrStr, 4, "CheckDirErr. Неизвестный код завершения операции."},
        {CreateBakFileErrStr, cbEmptyPath, "Путь к файлу пуст."},
        {CreateBakFileErrStr, cbMissing, "Файл отсутствует."},
        {CreateBakFileErrStr, cbDeleteOldError, "Ошибка удаления предыдущей *.bak копии файла."},
        {CreateBakFileErrStr, cbCreateError, "Ошибка создания *.bak копии файла."},
        {CreateBakFileErrStr, cbFailure, "Сбой при создании *.bak копии файла."},
        {DeleteFileCheckErrStr, dfDeleteError, "Ошибка удаления файла."},
        {DeleteFileCheckErrStr, dfFailure, "Сбой при удалении файла."},
        {DeleteFileCheckErrStr, 1, "DeleteFileCheckErr. Неизвестный код завершения операции."},
        {MoveFileCheckErrStr, mfEmptySource, "Путь к исходному файлу пуст."},
        {MoveFileCheckErrStr, mfEmptyTarget, "Путь к конечному файлу пуст."},
        {MoveFileCheckErrStr, mfSourceMissing, "Исходный файл отсутствует."},
        {MoveFileCheckErrStr, mfMoveError, "Ошибка переименования/перемещения файла."},
        {MoveFileCheckErrStr, mfFailure, "Сбой при переименовании/перемещении файла."},
        {MoveFileCheckErrStr, mfCancelled, "Переименование/перемещение файла отменено пользователем."},
        {FileMaskOperationsErrStr, fmEmptyPath, "Путь к файлам пуст."},
        {FileMaskOperationsErrStr, fmEmptyMask, "Пустая маска файлов."},
        {FileMaskOperationsErrStr, fmOperationError, "Ошибка при выполнении операции."},
        {FileMaskOperationsErrStr, fmFailure, "Сбой при работе с файлами по маске."},
    };
    // The expected texts are UTF-8 bytes and must be decoded before the comparison, as most are
    // Russian.
    for (const auto& r : rows) EXPECT_EQ(r.fn(r.code), QString::fromUtf8(r.text)) << "code " << r.code;
}

// The unit changes exactly at each power of 1024 and is chosen before rounding: 1048575 / 1024 is
// 1023.999, printed as 1024.00 in the smaller unit, while one byte more gives 1.00 in the next.
// Bytes have no decimals. The last row, 3 << 39, is one and a half times 2 to the 40th.
TEST(SizeToStrTest, Units) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 б."},
        {1023, "1023 б."},
        {1024, "1.00 Кб."},
        {1536, "1.50 Кб."},
        {1048575, "1024.00 Кб."},
        {1048576, "1.00 Mб."},
        {10485760, "10.00 Mб."},
        {int64_t(1) << 30, "1.00 Гб."},
        {int64_t(3) << 39, "1.50 Тб."},
    };
    for (const auto& c : cases) EXPECT_EQ(SizeToStr(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

// ---- CheckDir, CreateBakFile, DeleteFileCheck ----

TEST_F(FileOpsTest, CheckDirCreatesMissingFolders) {
    // A plain file where a folder is wanted: nothing can be created below it, which brings about
    // cdCreateError.
    MakeFile(QStringLiteral("plain"), 1);
    const struct {
        QString path;
        int code;
    } cases[] = {
        {QString(), cdEmptyPath},
        {Path(QStringLiteral("a/b/c/file.txt")), 0},
        {Path(QStringLiteral("a/b/c/other.txt")), 0},
        {Path(QStringLiteral("x/y/")), 0},
        {Path(QStringLiteral("plain/sub/file.txt")), cdCreateError},
    };
    // What follows the last slash is taken as a file name, so a/b/c/file.txt creates a/b/c and no
    // more, and x/y/ creates both folders. The third row finds its folder already there, which is
    // also success.
    for (const auto& c : cases) EXPECT_EQ(CheckDir(c.path), c.code) << c.path.toStdString();
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("a/b/c"))).isDir());
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("x/y"))).isDir());
    // The mask works as for CheckFile: a code named in it is raised and not returned.
    EXPECT_THROW(CheckDir(Path(QStringLiteral("plain/sub/f")), cdCreateError), EError);
}

TEST_F(FileOpsTest, CreateBakFileReplacesTheOldCopy) {
    EXPECT_EQ(CreateBakFile(QString()), cbEmptyPath);
    // Without a source file there is nothing to keep, and the call says so with its own code.
    EXPECT_EQ(CreateBakFile(Path(QStringLiteral("none.q1"))), cbMissing);

    // Filled with 'n' for new and the old copy with 'o', so the content of the .bak file shows
    // which one survived. The lengths differ too, 3 against 5.
    const QString f = MakeFile(QStringLiteral("Database.q1"), 3, 'n');
    MakeFile(QStringLiteral("Database.q1.bak"), 5, 'o');
    EXPECT_EQ(CreateBakFile(f), 0);
    // The backup is made by moving the file, not by copying it: the original name is free
    // afterwards.
    EXPECT_FALSE(QFile::exists(f));
    EXPECT_EQ(ReadFileBytes(f + QStringLiteral(".bak")), QByteArray("nnn"));

    // An old ".bak" that cannot be deleted leaves the file alone.
    MakeFile(QStringLiteral("Database.i1"), 3);
    // A folder with something in it takes the .bak name. It cannot be deleted as a file, so the
    // step before the rename fails.
    MakeFile(QStringLiteral("Database.i1.bak/keep"), 1);
    EXPECT_EQ(CreateBakFile(Path(QStringLiteral("Database.i1")), true), cbDeleteOldError);
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("Database.i1"))));
    EXPECT_TRUE(ProgramLog().contains(QStringLiteral("CreateBakFile: Ошибка удаления предыдущей *.bak копии файла.")));
}

TEST_F(FileOpsTest, DeleteFileCheckCodes) {
    MakeFile(QStringLiteral("del.txt"), 1);
    QDir().mkpath(Path(QStringLiteral("folder")));
    // An empty path counts as success here, unlike in CheckFile and CreateBakFile, where it has a
    // code of its own.
    EXPECT_EQ(DeleteFileCheck(QString()), 0);
    EXPECT_EQ(DeleteFileCheck(Path(QStringLiteral("del.txt"))), 0);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("del.txt"))));
    // The file went with the call above, so deleting it again is an error: a missing file is not
    // taken as already done.
    EXPECT_EQ(DeleteFileCheck(Path(QStringLiteral("del.txt"))), dfDeleteError);
    // Folders are refused, even empty ones.
    EXPECT_EQ(DeleteFileCheck(Path(QStringLiteral("folder"))), dfDeleteError);
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("folder"))).isDir());
}

// ---- Moves and copies lose nothing ----

TEST_F(FileOpsTest, MoveFileCheckCodesAndNoOverwrite) {
    const QString src = MakeFile(QStringLiteral("src.txt"), 4, 's');
    const QString taken = MakeFile(QStringLiteral("taken.txt"), 2, 't');
    const struct {
        const char* name;
        QString from, to;
        int code;
    } cases[] = {
        {"empty source", QString(), taken, mfEmptySource},
        {"empty target", src, QString(), mfEmptyTarget},
        {"missing source", Path(QStringLiteral("none")), Path(QStringLiteral("n2")), mfSourceMissing},
        {"existing target is kept", src, taken, mfMoveError},
        {"missing target folder", src, Path(QStringLiteral("no/such/dir.txt")), mfMoveError},
    };
    // All rows fail on purpose and share src and taken, so each relies on the earlier ones having
    // left both files in place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MoveFileCheck(c.from, c.to), c.code);
    }
    // Checked after the whole loop: no refused move may have changed either file.
    EXPECT_EQ(ReadFileBytes(src), QByteArray("ssss"));
    EXPECT_EQ(ReadFileBytes(taken), QByteArray("tt"));

    const QString dst = Path(QStringLiteral("moved/dst.txt"));
    // The target folder must exist first; a move does not create it, as the "missing target
    // folder" row shows.
    QDir().mkpath(Path(QStringLiteral("moved")));
    EXPECT_EQ(MoveFileCheckShell(src, dst, true), 0);
    EXPECT_FALSE(QFile::exists(src));
    EXPECT_EQ(ReadFileBytes(dst), QByteArray("ssss"));

    // src is gone by now, so the moved file serves as the source. The target is still taken, and
    // the true asks for the refusal to be logged.
    EXPECT_EQ(MoveFileCheck(dst, taken, true), mfMoveError);
    EXPECT_TRUE(ProgramLog().contains(QStringLiteral("MoveFileCheck: Ошибка переименования/перемещения файла.")));
}

TEST_F(FileOpsTest, MoveAcrossFileSystemsCopiesThenDeletes) {
    // /dev/shm is a separate file system on most machines.
    const QString other = QStringLiteral("/dev/shm");
    // A rename within one file system would not exercise the copying path, so the test is skipped
    // if /dev/shm cannot be written or lies on the same file system as the working directory.
    if (!QFileInfo(other).isWritable() || CheckSameDrive(other + QStringLiteral("/"), Path(QString())))
        GTEST_SKIP() << "no second writable file system";
    // The process id keeps test programs that run at the same time from sharing this name, as the
    // folder is common to the whole machine.
    const QString far = other + QStringLiteral("/rv_fileops_") + QString::number(::getpid());
    const QString src = MakeFile(QStringLiteral("cross.txt"), 70000, 'c');
    // A date well in the past: a copy that did not carry it over would show the current time
    // instead.
    SetMTime(src, 1600000000);
    // Fatal on failure, since everything below needs the file to have arrived at the far side.
    ASSERT_EQ(MoveFileCheck(src, far), 0);
    EXPECT_FALSE(QFile::exists(src));
    EXPECT_EQ(ReadFileBytes(far), QByteArray(70000, 'c'));
    EXPECT_EQ(MTime(far), 1600000000);

    // Back again onto an existing file: refused, both kept.
    const QString taken = MakeFile(QStringLiteral("taken.txt"), 1, 't');
    EXPECT_EQ(MoveFileCheck(far, taken), mfMoveError);
    EXPECT_EQ(ReadFileBytes(taken), QByteArray("t"));
    EXPECT_TRUE(QFile::exists(far));
    // Besides testing the way back, this clears the file out of /dev/shm, which is not removed
    // with the temporary working directory.
    EXPECT_TRUE(MoveFileByCopy(far, Path(QStringLiteral("back.txt"))));
    EXPECT_FALSE(QFile::exists(far));
    EXPECT_EQ(ReadFileBytes(Path(QStringLiteral("back.txt"))).size(), 70000);
}

TEST_F(FileOpsTest, CopyFileKeepDate) {
    const QString src = MakeFile(QStringLiteral("a.txt"), 3, 'a');
    SetMTime(src, 1500000000);
    // Longer than the source, 10 bytes against 3, so a copy that wrote over the start without
    // shortening the file would leave "aaabbbbbbb".
    const QString dst = MakeFile(QStringLiteral("b.txt"), 10, 'b');

    EXPECT_TRUE(CopyFileKeepDate(src, dst));
    EXPECT_EQ(ReadFileBytes(dst), QByteArray("aaa"));
    EXPECT_EQ(MTime(dst), 1500000000);

    // Onto itself: nothing happens, nothing is lost.
    EXPECT_TRUE(CopyFileKeepDate(src, src));
    // The same file under another spelling. Comparing the path texts would miss it, and emptying
    // the target first would then destroy the source.
    EXPECT_TRUE(CopyFileKeepDate(src, Path(QStringLiteral("./a.txt"))));
    EXPECT_EQ(ReadFileBytes(src), QByteArray("aaa"));

    // A copy that cannot be made leaves the target as it was, and no
    // temporary file behind.
    EXPECT_FALSE(CopyFileKeepDate(Path(QStringLiteral("none.txt")), dst));
    EXPECT_EQ(ReadFileBytes(dst), QByteArray("aaa"));
    // Temporary names are looked for by the text ".b.txt". QDir::Hidden is needed because names
    // that begin with a dot are otherwise left out of the list, and the check would pass without
    // seeing them.
    EXPECT_EQ(QDir(Path(QString())).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".b.txt")).size(), 0);
}

TEST_F(FileOpsTest, MoveFileByCopy) {
    const QString src = MakeFile(QStringLiteral("m.txt"), 2, 'm');
    const QString taken = MakeFile(QStringLiteral("t.txt"), 1, 't');
    // An existing target is refused, whereas CopyFileKeepDate above replaces it. The source must
    // stay, because it is deleted only after a copy has been made.
    EXPECT_FALSE(MoveFileByCopy(src, taken));
    EXPECT_EQ(ReadFileBytes(src), QByteArray("mm"));
    EXPECT_EQ(ReadFileBytes(taken), QByteArray("t"));

    EXPECT_TRUE(MoveFileByCopy(src, Path(QStringLiteral("n.txt"))));
    EXPECT_FALSE(QFile::exists(src));
    EXPECT_EQ(ReadFileBytes(Path(QStringLiteral("n.txt"))), QByteArray("mm"));

    // src was moved away just before, so this is the missing-source case. The message is logged
    // without any log argument and names the path.
    EXPECT_FALSE(MoveFileByCopy(src, Path(QStringLiteral("z.txt"))));
    EXPECT_TRUE(ProgramLog().contains(QStringLiteral("Файл для переноса не найден: ") + src));
}

// ---- By mask ----

TEST_F(FileOpsTest, FileMaskOperations) {
    MakeFile(QStringLiteral("m/a.log"), 10);
    MakeFile(QStringLiteral("m/b.log"), 20);
    MakeFile(QStringLiteral("m/c.txt"), 5);
    MakeFile(QStringLiteral("m/noext"), 1);
    // A folder whose name fits *.log, to show that counting, summing and deleting by mask pass
    // over folders.
    QDir().mkpath(Path(QStringLiteral("m/d.log")));
    const QString folder = Path(QStringLiteral("m/"));
    // The four files are a.log (10 bytes), b.log (20), c.txt (5) and noext (1). *.log sums to 30
    // and counts 2, and *.* counts 4 because it also takes a name without a dot. A missing folder
    // is no error and counts 0. Only the folder part of the path matters, so "ignored" after the
    // last slash has no effect.
    const struct {
        const char* name;
        QString path, mask;
        int op, code;
        int64_t total;
    } cases[] = {
        {"size", folder, QStringLiteral("*.log"), fmoTotalSize, 0, 30},
        {"count skips folders", folder, QStringLiteral("*.log"), fmoCount, 0, 2},
        {"*.* is every name", folder, QStringLiteral("*.*"), fmoCount, 0, 4},
        {"question mark", folder, QStringLiteral("?.txt"), fmoCount, 0, 1},
        {"case-sensitive", folder, QStringLiteral("*.LOG"), fmoCount, 0, 0},
        {"folder part of the path", folder + QStringLiteral("ignored"), QStringLiteral("*.log"), fmoCount, 0, 2},
        {"missing folder", Path(QStringLiteral("none/")), QStringLiteral("*"), fmoCount, 0, 0},
        {"empty path", QString(), QStringLiteral("*"), fmoCount, fmEmptyPath, 0},
        {"empty mask", folder, QString(), fmoCount, fmEmptyMask, 0},
        {"unknown operation", folder, QStringLiteral("*"), 7, fmOperationError, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A value no operation gives, so the check below proves that total is set on every
        // outcome, to 0 when the call fails.
        int64_t total = -5;
        EXPECT_EQ(FileMaskOperations(c.path, c.mask, c.op, false, total), c.code);
        EXPECT_EQ(total, c.total);
    }
    int64_t total = 0;
    EXPECT_EQ(FilesSizeByMask(folder, QStringLiteral("*.txt"), total), 0);
    EXPECT_EQ(total, 5);
    EXPECT_EQ(FilesCountByMask(folder, QStringLiteral("*")), 4);
    // Deletes a.log and b.log; the listing that follows must still hold the folder d.log beside
    // the two files that do not fit the mask.
    EXPECT_EQ(DeleteFilesByMask(folder, QStringLiteral("*.log")), 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({QStringLiteral("c.txt"), QStringLiteral("d.log"), QStringLiteral("noext")}));
}

// ---- Relative-path rules ----

TEST_F(FileOpsTest, CheckRelativPathRead) {
    const QString pf = ProgramFolder();
    // The expected paths are built by plain joining, so without the closing slash the rows below
    // would compare against wrong names.
    ASSERT_TRUE(pf.endsWith(QLatin1Char('/')));
    const QString file = MakeFile(QStringLiteral("data/f.txt"), 1);
    const QString dir = Path(QStringLiteral("data"));
    const QString def = QStringLiteral("DEF");
    // A relative path is put behind the program folder without asking whether it exists, its
    // backslashes turned into slashes and a leading one dropped. An absolute path must exist and
    // be of the wanted kind, else the default is returned. Drive letters and UNC paths count as
    // absolute, so they give the default and are not taken for relative names. Just the existing
    // absolute folder gains a closing slash; the relative "Log" stays without.
    const struct {
        const char* name;
        QString stored;
        int isFolder;
        QString expected;
    } cases[] = {
        {"empty gives the default", QString(), 1, def},
        {"relative folder, missing", QStringLiteral("Log"), 1, pf + QStringLiteral("Log")},
        {"relative file, missing", QStringLiteral("History/x.txt"), 0, pf + QStringLiteral("History/x.txt")},
        {"backslashes of a stored relative path", QStringLiteral("DataBase\\Database.q1"), 0,
         pf + QStringLiteral("DataBase/Database.q1")},
        {"leading backslash", QStringLiteral("\\History\\Ascii\\"), 1, pf + QStringLiteral("History/Ascii/")},
        {"drive letter: absolute but missing", QStringLiteral("C:\\Program Files\\Ravovazid\\Log"), 1, def},
        {"drive letter file", QStringLiteral("D:/data/f.txt"), 0, def},
        {"UNC path", QStringLiteral("\\\\server\\share\\f.txt"), 0, def},
        {"absolute missing file", Path(QStringLiteral("none.txt")), 0, def},
        {"absolute missing folder", Path(QStringLiteral("none")), 1, def},
        {"absolute existing file", file, 0, file},
        {"absolute existing folder gets a slash", dir, 1, dir + QStringLiteral("/")},
        {"absolute folder with slash", dir + QStringLiteral("/"), 1, dir + QStringLiteral("/")},
        {"a folder is not a file", dir, 0, def},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckRelativPath_read(c.stored, def, c.isFolder), c.expected) << c.name;
}

TEST_F(FileOpsTest, CheckRelativPathWrite) {
    const QString pf = ProgramFolder();
    // The program folder without its closing slash, the form in which a folder may be handed over.
    const QString pfNoSlash = pf.left(pf.size() - 1);
    // A leading program folder is cut off and a folder gets a closing slash. Wildcards and
    // quotation marks, straight and typographic, are removed. The program folder itself, given as
    // a folder, becomes empty, which CheckRelativPath_read turns into the default. The same text
    // in the middle of a path, or in other letter case, is left alone.
    const struct {
        const char* name;
        QString path;
        int isFolder;
        QString expected;
    } cases[] = {
        {"empty", QString(), 1, QString()},
        {"inside the program folder", pf + QStringLiteral("DataBase/Database.q1"), 0, QStringLiteral("DataBase/Database.q1")},
        {"folder inside gets a slash", pf + QStringLiteral("History/Ascii"), 1, QStringLiteral("History/Ascii/")},
        {"outside stays", QStringLiteral("/srv/data/q.txt"), 0, QStringLiteral("/srv/data/q.txt")},
        {"outside folder gets a slash", QStringLiteral("/srv/data"), 1, QStringLiteral("/srv/data/")},
        {"asterisk and question mark", QStringLiteral("ab*c?d"), 0, QStringLiteral("abcd")},
        {"quotation marks and apostrophes", QStringLiteral("\"/srv/\u2018x\u2019/\u201Cy\u201D\u201A\u201E'z\""), 0,
         QStringLiteral("/srv/x/yz")},
        {"the program folder itself as a folder", pfNoSlash, 1, QString()},
        {"the program folder itself as a file", pf, 0, pf},
        {"only a leading program folder counts", QStringLiteral("/mnt") + pf + QStringLiteral("x"), 0,
         QStringLiteral("/mnt") + pf + QStringLiteral("x")},
        {"case matters on this system", pf.toUpper() + QStringLiteral("x"), 0, pf.toUpper() + QStringLiteral("x")},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckRelativPath_write(c.path, c.isFolder), c.expected) << c.name;

    // Round trip: a stored relative path reads back to the full path.
    const QString full = pf + QStringLiteral("DataBase/Database.q1");
    // Works although the file need not exist: the stored form is relative, and reading checks
    // existence for absolute paths only. The empty default would show up here if the path were
    // taken as absolute.
    EXPECT_EQ(CheckRelativPath_read(CheckRelativPath_write(full, 0), QString(), 0), full);
}

TEST(PathHelpersTest, SmallHelpers) {
    // An empty path must stay empty; adding the slash would turn "no path" into the root folder.
    EXPECT_EQ(IncludeTrailingBackSlashCheck(QString()), QString());
    EXPECT_EQ(IncludeTrailingBackSlashCheck(QStringLiteral("/a")), QStringLiteral("/a/"));
    EXPECT_EQ(IncludeTrailingBackSlashCheck(QStringLiteral("/a/")), QStringLiteral("/a/"));
    EXPECT_EQ(GetFileName(QStringLiteral("/a/b/c.txt")), QStringLiteral("c.txt"));
    EXPECT_EQ(GetFileName(QStringLiteral("c.txt")), QStringLiteral("c.txt"));
    EXPECT_EQ(GetFileName(QStringLiteral("/a/b/")), QString());
    EXPECT_EQ(ws_ReplaceChar(QStringLiteral("a.b,c"), QStringLiteral(".,"), QLatin1Char('_')), QStringLiteral("a_b_c"));
    // A zero character as the replacement removes the listed characters instead of putting
    // something in their place.
    EXPECT_EQ(ws_ReplaceChar(QStringLiteral("a.b,c"), QStringLiteral(".,"), QChar(0)), QStringLiteral("abc"));
    EXPECT_EQ(GetLongPathName_(QStringLiteral("/x/y")), QStringLiteral("/x/y"));
    EXPECT_TRUE(IsStoredPathAbsolute(QStringLiteral("/x")));
    // Judged by its form, not by this system's rules: a drive letter marks a stored path as
    // absolute here as well.
    EXPECT_TRUE(IsStoredPathAbsolute(QStringLiteral("c:\\x")));
    EXPECT_FALSE(IsStoredPathAbsolute(QStringLiteral("Log\\x")));
    EXPECT_TRUE(GetTempDirectory().endsWith(QLatin1Char('/')));
}

TEST_F(FileOpsTest, DriveAndFreeSpace) {
    const QString a = Path(QStringLiteral("a.txt"));
    // None of these folders exists. The drive and the free space must still be found, and must
    // agree with those of a path directly in the working directory.
    const QString deep = Path(QStringLiteral("not/yet/made/b.txt"));
    EXPECT_FALSE(ExtractFileDriveCheck(a).isEmpty());
    EXPECT_EQ(ExtractFileDriveCheck(a), ExtractFileDriveCheck(deep));
    EXPECT_TRUE(CheckSameDrive(a, deep));
    EXPECT_EQ(ExtractFileDriveCheck(QString()), QString());
    EXPECT_EQ(ExtractFileDriveCheck(QStringLiteral("C:\\x")), QString());
    // /proc is a file system of its own, so it differs from that of the working directory.
    EXPECT_FALSE(CheckSameDrive(a, QStringLiteral("/proc/self")));
    // -1 means that there is no answer and stays distinct from 0, which a full disk could give.
    EXPECT_EQ(GetFreeSpaceCheck(QString()), -1);
    EXPECT_GT(GetFreeSpaceCheck(deep), 0);
}

TEST_F(FileOpsTest, SizeAndDateQueries) {
    MakeFile(QStringLiteral("s/b.dat"), 7);
    MakeFile(QStringLiteral("s/a.dat"), 3);
    // "0.dat" sorts before "a.dat", so a search that took the first match of any kind would land
    // on this folder.
    QDir().mkpath(Path(QStringLiteral("s/0.dat")));
    EXPECT_EQ(GetFileSize64(Path(QStringLiteral("s/b.dat"))), 7);
    EXPECT_EQ(GetFileSize64(Path(QStringLiteral("s/*.dat"))), 3);  // the first file, folders skipped
    EXPECT_EQ(GetFileSize64(Path(QStringLiteral("s/none"))), 0);
    // A folder gives 0, the same as a missing file, so the size alone does not tell whether a file
    // exists.
    EXPECT_EQ(GetFileSize64(Path(QStringLiteral("s"))), 0);
    EXPECT_EQ(FileSizeByFind(Path(QStringLiteral("s/b*"))), 7);

    // The DOS date is made from local time, so the zone is fixed to make the expected value the
    // same on every machine.
    ScopedTZ tz("UTC");
    const QString f = Path(QStringLiteral("s/a.dat"));
    SetMTime(f, 1589723122);  // 2020-05-17 13:45:22 UTC
    // The date goes in the high 16 bits: 2020 - 1980 = 40, month 5, day 17, together 20657. The
    // time goes in the low 16: hour 13, minute 45 and 22 / 2 = 11, as seconds are kept in steps of
    // two, together 28075. The cast comes before the shift because dates from 2044 on would no
    // longer fit a 32-bit int.
    const int64_t expected = (int64_t((40 << 9) | (5 << 5) | 17) << 16) | ((13 << 11) | (45 << 5) | 11);
    EXPECT_EQ(FileDosDate(f), expected);
    EXPECT_EQ(FileDosDate(Path(QStringLiteral("s"))), -1);
    EXPECT_EQ(FileDosDate(Path(QStringLiteral("s/none"))), -1);
}

// ---- Processes and windows ----

class ScriptedDesktop : public pf::DesktopAutomation {
public:
    bool available() const override { return true; }
    // Knows a single window, with handle 42; 0 stands for not found.
    pf::WindowHandle findWindowByTitle(const QString& title) override { return title == QLatin1String("GlobalServer") ? 42 : 0; }
};

TEST(ProcessHelpersTest, FindWindowByTitleThroughTheAutomationInterface) {
    // Asked before the scripted desktop is installed, so the title that is found below must not be
    // found yet.
    EXPECT_FALSE(FindWindowByTitle(QStringLiteral("GlobalServer")));
    ScriptedDesktop desk;
    pf::SetDesktopAutomation(&desk);
    EXPECT_TRUE(FindWindowByTitle(QStringLiteral("GlobalServer")));
    // The handle is handed over through a global next to the true or false result.
    EXPECT_EQ(FoundWindowHandle, 42u);
    EXPECT_FALSE(FindWindowByTitle(QStringLiteral("Other")));
    // desk is a local object registered by address; it is taken out before it goes, so that later
    // tests do not reach a dead object.
    pf::SetDesktopAutomation(nullptr);
}

TEST(ProcessHelpersTest, RunProgramWithArgumentVector) {
    // One list element with spaces and a semicolon in it. /bin/true ignores its arguments, so the
    // result depends on whether the program could be started.
    EXPECT_TRUE(RunProgram(QStringLiteral("/bin/true"), {QStringLiteral("a b; rm -rf x")}));
    EXPECT_FALSE(RunProgram(QStringLiteral("/nonexistent/program")));
    EXPECT_FALSE(RunProgram(QString()));
    // The same missing program makes RunProgram return false but StartProcess throw, so a caller
    // of the latter must be ready for EError.
    EXPECT_THROW(StartProcess(QStringLiteral("/nonexistent/program")), EError);
}

}  // namespace
