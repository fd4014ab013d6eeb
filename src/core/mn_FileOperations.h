#pragma once
// Checked file operations, path helpers and size queries.
//
// A checked operation never throws unless asked to: it returns a result code
// made of single bits (0 is success), logs its failure to the program error
// log when its log flag is set ("<Operation>: " + message + " " + path), and
// throws EError only for the codes the caller names in its raise mask. Each
// operation has a companion "<Operation>ErrStr" that turns a code into the
// Russian message (translated through the "FileOperations" context).
//
// Paths on this system: a leading "/" is absolute. Paths stored by the
// Windows-era program ("C:\...", "\\server\share") are recognised as absolute
// but never exist here. In a stored relative path "\" separates folders, so
// it becomes "/". The program folder is the working directory with a
// trailing "/".

#include <QString>
#include <QStringList>
#include <QStandardPaths>
#include <cstdint>
#include <limits>

// ---- Result codes ----
constexpr int kFoOk = 0;

// CheckFile
constexpr int cfFailure = 1;
constexpr int cfEmptyPath = 2;
constexpr int cfMissing = 4;
constexpr int cfBelowMin = 8;
constexpr int cfAboveMax = 16;
constexpr int cfAbove2G = 32;
constexpr int cfBadRange = 64;

// CheckDir
constexpr int cdFailure = 1;
constexpr int cdEmptyPath = 2;
constexpr int cdCreateError = 8;

// CreateBakFile
constexpr int cbEmptyPath = 1;
constexpr int cbMissing = 2;
constexpr int cbDeleteOldError = 4;
constexpr int cbCreateError = 8;
constexpr int cbFailure = 16;

// DeleteFileCheck
constexpr int dfDeleteError = 4;
constexpr int dfFailure = 8;

// MoveFileCheck / MoveFileCheckShell
constexpr int mfEmptySource = 1;
constexpr int mfEmptyTarget = 2;
constexpr int mfSourceMissing = 4;
constexpr int mfMoveError = 8;
constexpr int mfFailure = 16;
constexpr int mfCancelled = int(0xC0000000u);

// FileMaskOperations
constexpr int fmEmptyPath = 1;
constexpr int fmEmptyMask = 2;
constexpr int fmOperationError = 4;
constexpr int fmFailure = 8;

enum TFileMaskOperation { fmoTotalSize = 0, fmoDelete = 1, fmoCount = 2 };

// Outputs of CheckFile.
struct TCheckFileInfo {
    int64_t Size = -1;
    bool Exists = false;
    bool Above2G = false;   // 2 GiB or more while the maximum is below 2 GiB
    bool AboveMax = false;
    bool BelowMin = false;
};

constexpr int64_t kNoMaxSize = std::numeric_limits<int64_t>::max();

// "Успешное завершение операции." for every operation's code 0.
QString FoSuccessText();

// Checks that a file exists and that its size lies within [minSize, maxSize].
// A missing file gives cfMissing with size 0 (the size limits are not tested).
int CheckFile(const QString& path, TCheckFileInfo& info, bool log = false, int raiseMask = 0, int64_t maxSize = kNoMaxSize,
              int64_t minSize = 0);
QString CheckFileErrStr(int code, int64_t maxSize = 0, int64_t minSize = 0);

// Makes sure the folder of a file path exists, creating missing parents.
int CheckDir(const QString& filePath, int raiseMask = 0, bool log = false);
QString CheckDirErrStr(int code);

// Renames a file to file + ".bak", replacing an older ".bak".
int CreateBakFile(const QString& fileName, bool log = false);
QString CreateBakFileErrStr(int code);

// Deletes a file; an empty name does nothing.
int DeleteFileCheck(const QString& fileName, bool log = false);
QString DeleteFileCheckErrStr(int code);

// Moves or renames a file. An existing target is never replaced (mfMoveError).
// Within one file system it renames; across file systems it copies to a
// temporary file beside the target, flushes it, puts it in place without
// replacing, and only then deletes the source.
int MoveFileCheck(const QString& source, const QString& target, bool log = false);
// The Windows program moved through the shell here; on this system it is
// MoveFileCheck (there is no user dialog that could cancel).
int MoveFileCheckShell(const QString& source, const QString& target, bool log = false);
QString MoveFileCheckErrStr(int code);

// Works on the files of the folder part of `path` (with a trailing "/") that
// match `mask` ("*" and "?" wildcards, case-sensitive as file names are here;
// "*.*" matches every name). Folders are skipped. `total` starts at 0 and
// receives the byte total or the count.
int FileMaskOperations(const QString& path, const QString& mask, int operation, bool log, int64_t& total);
QString FileMaskOperationsErrStr(int code);
int DeleteFilesByMask(const QString& folder, const QString& mask, bool log = false);
int FilesSizeByMask(const QString& folder, const QString& mask, int64_t& total, bool log = false);
int64_t FilesCountByMask(const QString& folder, const QString& mask, bool log = false);

// ---- Path helpers ----
// The working directory with a trailing "/".
QString ProgramFolder();
// Whether a stored path is absolute: a leading "/", or a Windows form (a
// colon, as in "C:\...", or "\\" as in a UNC path).
bool IsStoredPathAbsolute(const QString& stored);
// Whether a stored path is one of the Windows absolute forms.
bool IsWindowsAbsolutePath(const QString& stored);

// Turns a stored path into a usable one: empty gives `def`; a relative path
// gives the program folder + the path ("\" turned into "/"), whether or not
// it exists; an absolute folder (isFolder) must exist and gets a trailing "/";
// an absolute file must exist; otherwise `def`.
QString CheckRelativPath_read(const QString& stored, const QString& def, int isFolder = 0);
// Turns a path into its stored form: quotation marks, question marks,
// asterisks and apostrophes are removed; a folder gets a trailing "/"; a
// path inside the program folder is stored relative to it.
QString CheckRelativPath_write(const QString& path, int isFolder = 0);

// The file-name part; a failure is logged and thrown again.
QString GetFileName(const QString& path);
// The path with a trailing "/"; empty stays empty.
QString IncludeTrailingBackSlashCheck(const QString& path);
// The long form of a path. Linux has no short names: the path is returned as given.
QString GetLongPathName_(const QString& path);
// Replaces each of `chars` in `text` by `replacement`, or deletes it when the
// replacement is QChar(0).
QString ws_ReplaceChar(const QString& text, const QString& chars, QChar replacement);

// Linux has no drive letters: the "drive" of a path is its file system,
// named "dev:" + the device number of the nearest existing folder on the
// path. Empty for an empty or relative path or when it cannot be told.
QString ExtractFileDriveCheck(const QString& path);
// Whether both paths lie on the same file system (false on failure).
bool CheckSameDrive(const QString& path1, const QString& path2);
// Free bytes available to the user on the path's file system; -1 for an
// empty path or a failure.
int64_t GetFreeSpaceCheck(const QString& path);
// The temporary folder with a trailing "/".
QString GetTempDirectory();
// A standard folder of the user, created when missing; empty when the
// system cannot tell.
QString GetSpecialFolder(QStandardPaths::StandardLocation folder);

// ---- Size and file queries ----
// Size of the first file (folders skipped) the path matches; the name part
// may hold "*" and "?". 0 when nothing matches.
int64_t GetFileSize64(const QString& path);
// Same as GetFileSize64 (sizes are 64-bit throughout).
int64_t FileSizeByFind(const QString& path);
// Last-write time of a file as a packed date and time of the old file-system
// format (local time); -1 for a missing file or a folder.
int64_t FileDosDate(const QString& path);
// "1023 б.", "1.50 Кб.", "1.00 Mб.", "1.00 Гб.", "1.00 Тб."
QString SizeToStr(int64_t bytes);
// Copies a file and gives the copy the source's modification time. The new
// copy is written beside the target and replaces it only when complete;
// copying a file onto itself does nothing. False on failure (logged).
bool CopyFileKeepDate(const QString& source, const QString& target);
// Moves by copying: copies, then deletes the source once the copy is in
// place. An existing target is never replaced. False on failure (logged).
bool MoveFileByCopy(const QString& source, const QString& target);

// ---- Processes and windows ----
// Starts a program with an argument vector (never through a shell).
bool RunProgram(const QString& program, const QStringList& arguments = {});
// Same, throwing EError when the program cannot be started.
void StartProcess(const QString& program, const QStringList& arguments = {});
// Whether a top-level window with exactly this title exists, through the
// desktop-automation interface (unavailable on Linux by default). The handle
// found is remembered in FoundWindowHandle.
bool FindWindowByTitle(const QString& title);
extern uint64_t FoundWindowHandle;
