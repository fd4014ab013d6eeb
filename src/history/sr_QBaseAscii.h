#pragma once
// TSrQBaseAscii: the ASCII Maker. It keeps text files with bar history up to
// date for outside charting programs, as described by its export tasks
// (THTask): MetaStock tasks rewrite one file holding all their symbols,
// TradeStation tasks keep one file per symbol, trimmed at the start and
// appended at the end. History is read only through GetHistory of the running
// History Database service.
//
// An export pass is a cooperative job: it runs in short slices from the event
// loop (a single-shot timer of the clock seam), never in a nested loop. Every
// file is written to a temporary file in its own folder and renamed over the
// old one, so a reader sees either the old or the new file, never half of one.

#include "core/sr_Object.h"
#include "history/sr_QBaseAsciiFormat.h"
#include "support/mn_Progress.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// One export task.
struct THTask {
    bool Enable = false;
    int32_t HistoryType = 0;  // 0 MetaStock, otherwise TradeStation
    int32_t Interval = 0;     // n >= 1 minutes, -1 day, -2 week, -3 month
    int32_t HistoryLen = 0;   // trading days (IntervalType 0)
    int32_t Refresh = 0;      // export period, minutes
    bool AppendOpen = false;
    double LastStart = 0;  // local time of the last run
    double NextStart = 0;  // local time after which the task is due; 0 = at the next pass
    QString SymbolList;    // ",2,9,15,20,"
    double LastTrim = 0;
    QString TextPath;  // output folder with a trailing "/"
    int32_t TimeType = 0;      // 0 local time, 1 database time
    int32_t IntervalType = 0;  // 0 last HistoryLen trading days, 1 from StartDate
    double StartDate = 0;
    bool WeekEnd = false;

    bool MetaStock() const { return HistoryType == 0; }
};

// Brings values read from the settings file back into range: an export
// period of 0 or less becomes 20 minutes, an interval of 0 or below -3
// becomes 1 minute. Returns the names of the fields it changed.
QStringList RepairHTask(THTask& task);

// What the settings window offers the service.
class TAsciiView {
public:
    virtual ~TAsciiView() = default;
    // The task list changed (a task ran, a pass began or ended).
    virtual void RefreshHTask() = 0;
};

class TSrQBaseAscii : public TService {
public:
    TSrQBaseAscii();
    ~TSrQBaseAscii() override;

    std::vector<std::unique_ptr<THTask>> HTaskList;
    double LastExport = 0;
    bool ErrMessage = false;
    double NeedSaveDT = 0;
    bool ExportStarted = false;
    bool Old = false;

    void Create() override;
    void Start() override;
    void Stop() override;
    void Timer() override;

    // One export pass (see the file comment). AllTask makes every enabled
    // task due; dt1 (database time) rewrites TradeStation files from dt1 on.
    // A request that arrives while a pass runs is kept and runs after it.
    void Export2text(bool AllTask, double dt1, double dt2);
    // Start trimming of one TradeStation file. Dt and the file's stamps are in
    // the task's time base.
    void TrimEdges(const QString& FileName, double Dt, double QBaseMin, int Interval, int SymID);
    void ReadHTask();
    void SaveHTask();

    // Editing of the tasks is locked while a pass runs.
    bool TasksLocked() const { return ExportStarted; }
    // Runs the slices of the running pass one after another until it ends
    // (benchmarks and the headless shutdown); no event loop is entered.
    void FinishPass();
    // Longest slice of the passes so far, in microseconds (statistics).
    int64_t LongestSliceUs = 0;
    // Slices a pass may take before its progress window appears, and the
    // time budget of one slice (monotonic milliseconds).
    static constexpr int64_t kProgressAfterMs = 1500;
    static constexpr int64_t kSliceBudgetMs = 15;
    // Gap between slices (ms) and files per slice (0: by the time budget);
    // tests use them to spread a pass over virtual time.
    int64_t SliceGapMs = 0;
    int SliceSteps = 0;
    // Files written by the passes so far (statistics and tests).
    int64_t FilesWritten = 0;
    // Symbols left out because their names would make a path (each name is
    // logged once).
    int64_t RefusedSymbols = 0;

    // The default output folder: program folder + "History/Ascii/".
    static QString DefaultTextPath();
    // Reads a stored folder the way TextPath is read.
    static QString ReadTextPath(const QString& stored);

private:
    struct Job;
    std::unique_ptr<Job> job_;
    std::unique_ptr<pf::Timer> sliceTimer_;
    TProgressData progress_;
    bool pendingPass_ = false, pendingAll_ = false;
    double pendingDt1 = 0;
    QSet<QString> refusedNames_;
    // The first required stamp of the file being trimmed (0: the period rule).
    int64_t firstRequired_ = 0;
    int64_t firstRequiredStamp(const THTask& task, TSymbolBasic* symbol, double Sf);
    TAsciiView* view() const;
    void runSlice();
    bool stepJob();
    void endPass();
    void metaStockBegin(THTask& task);
    void metaStockSymbol(THTask& task, int id);
    void metaStockEnd(THTask& task, bool commit);
    void tradeStationSymbol(THTask& task, TSymbolBasic* symbol, double dt1);
    double startDay(const THTask& task) const;
};

// The process's ASCII Maker, when there is one.
TSrQBaseAscii* AsciiMakerService();
// The History Database service after an import: re-export from the smallest
// imported bar time (database time) on, when the ASCII Maker runs.
void AsciiMakerAfterImport(double smallest, double largest);
// The main window when the working week ends: one export pass, when the
// ASCII Maker runs.
void AsciiMakerWorkWeekEnd();

// Makes the service class known to the registry ("TSrQBaseAscii").
void RegisterAsciiServiceClasses();
