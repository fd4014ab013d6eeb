#pragma once
// The database check that runs before the history engine opens its files:
// it examines the base, index, BaseID and corrected files, decides whether
// they are sound and repairs them when they are not. Every line it writes
// goes to "DatabaseCheck.log".
//
// Repairs never touch an original file until its replacement is complete:
// the new files are written into a private folder inside the database
// folder, flushed, and then a "ready" marker is written there. From the
// marker on the replacement only moves forward: each original is kept as
// ".bak" (a hard link, so the original name never goes missing) and the new
// file is renamed over it. A check that finds a private folder with its
// marker finishes that replacement first; one without the marker is an
// unfinished repair whose originals are untouched, and its files are removed
// by their exact names.

#include "history/sr_QBaseFiles.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

// Where the temporary files of a repair go.
enum TFreeSpaceVariant {
    fsUndefined = 0,
    fsNoOne = 1,
    fsKVDrive = 101,
    fsKVDriveNoOld = 102,
    fsTmpDrive = 201,
    fsTmpDriveNoOld = 202,
};

struct TDriveFreeSpace {
    QString TmpPathName;
    int64_t FreeSpaceSize = 0;
    int64_t FileSizeOld = 0;  // old backups of this database that may be removed
    bool FreeSpaceOK = false;
    bool FreeSpaceNoOldOK = false;
    int fsDriveOfs = 100;
};

// The findings of one check.
struct TQBaseRecovererData {
    QString BaseFileName;
    int64_t BaseFileSize = 0;
    int64_t BaseDayCount = 0;
    int64_t BaseRemainder = 0;
    bool BaseFileExist = false, BaseFileSizeTooSmall = false, BaseFileSizeTooLarge = false, BaseFileSizeTooLargeD5 = false;

    QString IndexFileName;
    int64_t IndexFileSize = 0;
    int64_t IndexDayCount = 0;
    int64_t IndexRemainder = 0;
    bool IndexFileExist = false, IndexFileSizeTooSmall = false, IndexFileSizeTooLarge = false, IndexFileSizeTooLargeD5 = false;

    QString BaseIDFileName;
    int64_t BaseIDFileSize = 0;
    bool BaseIDFileExist = false, BaseIDFileSizeTooSmall = false, BaseIDFileSizeTooLarge = false, BaseIDFileSizeTooLargeD5 = false;
    int BaseIDCount = 0;

    QString CorrectedFileName;
    int64_t CorrectedFileSize = 0;
    bool CorrectedFileExist = false, CorrectedFileSizeTooSmall = false, CorrectedFileSizeTooLarge = false, CorrectedFileSizeTooLargeD5 = false;
    bool CorrectedVersionErr = false, CorrectedCountErr = false, CorrectedSizeErr = false;
    int CorrectedErrDataCount = 0;
    bool CorrectedSumErr = false, CorrectedConformityErr = false;

    int AddrErrCount = 0, DataConformityErrCount = 0, AddrMultiplicityErrCount = 0, IndexBaseID0Count = 0, IndexErrDataCount = 0;
    int IndexWrongDaysCount = 0, IndexWrongDaysPart = 0;

    int ForceMethod = 0;
    int64_t NeededSpace = 0;
    bool NeededSpaceOnlyIndex = false;
    bool BaseAndTempOnSameDrive = false;
    int FreeSpaceVariant = fsUndefined;
    QString BaseFileNameTmp, IndexFileNameTmp;
    int64_t BaseFileSizeTmp = 0, IndexFileSizeTmp = 0;
    int BaseWrongDaysCount = 0, BaseWrongDaysPart = 0;
    TDriveFreeSpace KVDriveFreeSpace{QString(), 0, 0, false, false, 100};
    TDriveFreeSpace TmpDriveFreeSpace{QString(), 0, 0, false, false, 200};
};

// Maintenance commands (section "Script" of "DBRScript.dbr", or the number
// under "ForceMethod" in section "Start" of the BaseID file).
enum TForceMethod : int {
    fmNone = 0,
    fmDoRecoverMethod1 = 1,
    fmDoRecoverMethod6 = 6,
    fmScanBaseIDFile = 1001,
    fmScanIndexFile = 1002,
    fmCheckFreeSpace = 1003,
    fmReplaceOldFiles = 1004,
    fmScanCorrectedFile = 1005,
    fmGetBaseFilesDataNone = 1100,
    fmGetBaseFilesDataBase = 1101,
    fmGetBaseFilesDataIndex = 1102,
    fmGetBaseFilesDataBaseIndex = 1103,
    fmGetBaseFilesDataBaseID = 1104,
    fmGetBaseFilesDataCorrected = 1108,
    fmGetBaseFilesDataAll = 1115,
    fmNeededSpaceOnlyIndexSetTrue = 2001,
    fmNeededSpaceOnlyIndexSetFalse = 2002,
    fmDoRecoverMethod3Call = 10003,
    fmDoRecoverMethod4Call = 10004,
    fmDoRecoverMethod5Call = 10005,
    fmIgnoreScriptFile = 2147483645,
    fmNoCheck = 2147483646,
    fmUnknown = 2147483647,
};
// The code of a script command (case ignored); fmNone for an empty one,
// fmUnknown for anything not listed.
int ForceMethodCode(const QString& command);

class TQBaseRecoverer {
public:
    explicit TQBaseRecoverer(const QString& baseFile);
    ~TQBaseRecoverer();
    TQBaseRecoverer(const TQBaseRecoverer&) = delete;
    TQBaseRecoverer& operator=(const TQBaseRecoverer&) = delete;

    // The whole check: one of the result codes 300..305.
    int Run();
    const TQBaseRecovererData& Data() const { return d_; }
    // The lines this run wrote to the log (without date and time).
    const QStringList& Lines() const { return lines_; }

private:
    struct TPending;
    void log(const QString& text);
    void logEmpty();
    void logValue(const QString& name, const QString& value);
    void logValue(const QString& name, int64_t value);
    void logFlag(const QString& name, bool value);
    void logPart(const QString& name, int value);
    void logBaseData();
    void logIndexData();
    void logBaseIDData();
    void logCorrectedData();
    void logRepairData();

    void finishEarlierRepairs();
    void gatherAll();
    void gatherBase();
    void gatherIndex();
    void gatherBaseID();
    void gatherCorrected();
    bool runMaintenance();
    void runCode(int code);
    void scanBaseID();
    void scanIndex();
    void scanCorrected();
    bool correctedBad() const;
    void checkFreeSpace();
    void method1(bool tellUser, bool baseIdBad);
    void takeBackUnfinishedDay();
    void method3();
    void method4();
    void method5();
    void method6();
    void replaceOldFiles();
    void sequenceA();
    void sequenceB();
    void sequenceC();
    void methodStart(int n);
    void methodEnd(int n);
    QString privateFolder();
    void dropPending();
    void correctedFor(int64_t baseSize, int64_t indexSize, bool keepList);

    TQBaseRecovererData d_;
    QString folder_;
    std::vector<bool> known_;
    QStringList lines_;
    TPending* pending_ = nullptr;
    int method_ = 0;
    int64_t takeBackBase_ = -1, takeBackIndex_ = -1;  // sizes before a day cut short  // the method running, for its failure line
};

// ---- Test seams ----
// The free bytes of a folder's file system (GetFreeSpaceCheck unless set).
using TFreeSpaceQuery = std::function<int64_t(const QString& folder)>;
void SetQBaseCheckFreeSpaceQuery(TFreeSpaceQuery query);
// Called with the name of every step of a repair that changes files
// ("tmp index", "tmp synced", "marker", "backup ...", "rename ...", "done");
// a test stops the process there to see what a kill at that moment leaves.
using TQBaseCheckStepHook = std::function<void(const char* step)>;
void SetQBaseCheckStepHook(TQBaseCheckStepHook hook);
