#pragma once
// TSrQBase: the History Database service. It owns the history engine while it
// runs, turns the quotes of its sources into minute bars, flushes finished
// minutes, unloads and saves the engine on its 20-ms timer, imports text
// history (by hand and from a watched folder), and answers every history
// request of the program (GetHistory).

#include "core/sr_Object.h"
#include "history/sr_QBaseHistory.h"
#include "history/sr_QBaseImport.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TSrQBase;
class TImportSession;

// What the History Database service needs from the history download service:
// the missed-history watch and the download of text history. The download
// service implements it and installs itself with SetHistoryDownloader.
class THistoryDownloader {
public:
    virtual ~THistoryDownloader() = default;
    virtual bool Running() const = 0;
    // Minutes without quotes after which the next quote asks for missed history
    // (0 or less: never).
    virtual int NoDataTime() const = 0;
    // The time up to which text history is complete, and its update.
    virtual double HistTextDT() const = 0;
    virtual void SetHistTextDT(double dt) = 0;
    // The moment of the first quote of a quote run.
    virtual void SetFirstQText(double dt) = 0;
    // Downloads the missed text history.
    virtual void DownloadTXT() = 0;
    // Writes to the download service's log.
    virtual void Log(const QString& text) = 0;
    // Its "HReplace" setting: imported history replaces what is stored.
    virtual bool HReplace() const = 0;
    // Refreshes its display of the stored intervals.
    virtual void RefreshIntervals() {}
    // Opens its settings window on the history page.
    virtual void ShowHistorySettings() {}
};
// The installed downloader (null while there is no download service).
THistoryDownloader* HistoryDownloader();
void SetHistoryDownloader(THistoryDownloader* downloader);

// What the settings window of the service offers the service.
class TQBaseView {
public:
    virtual ~TQBaseView() = default;
    virtual void RefreshSymList() = 0;
    virtual void BaseRefresh() = 0;
};

// Hooks of other parts of the program, installed at start-up.
struct THistoryHooks {
    // After an import stored bars from `smallest` on: re-export of the text
    // history and chart reloads.
    std::function<void(double smallest)> AfterImport;
    // After the service started: the floating window reloads its charts.
    std::function<void()> AfterStart;
    // Lets the user choose the symbol of a TradeStation file; null = cancelled.
    std::function<TSymbolBasic*(const QString& fileName)> ChooseSymbol;
    // Lets the user tick the symbols of a file (names in, ticked names out);
    // false = cancelled.
    std::function<bool(const QStringList& names, QStringList& ticked)> ChooseSymbols;
    // The history download service's queue has emptied after a text file was
    // done: the trading platform may be started.
    std::function<void()> AfterDownload;
};
THistoryHooks& HistoryHooks();

// The earliest current time of the database: a clock set before this day is
// not believed.
constexpr int kDatabaseEarliestDay = 42643;  // 2016-09-30
// Now in the database's zone, never earlier than 2016-09-30.
double DatabaseNow();

// Base file path rule: a relative path is taken below the program folder; an
// empty path, and an absolute path whose file does not exist, become the
// default "DataBase/Database.q1" below the program folder.
QString ResolveBaseFile(const QString& path);

class TSrQBase : public TService {
public:
    TSrQBase();
    ~TSrQBase() override;

    QString BaseFile;
    std::unique_ptr<TQBase> QBase;

private:
    int symbolListener_ = 0;  // files new symbols while the engine runs
    int renameListener_ = 0;  // renames a renamed symbol's history

public:
    bool StartWait = false;
    bool flSaveStart = false, flSaveEnd = false;
    double FirstQuoteDT = 0, LastQuoteDT = 0;
    double QuoteDTOld = 0;
    double LastUnload = 0;
    double LastSymRef = 0;
    QString dtext1, dtext2;
    bool AutoImport = false;
    int32_t AutoImportInterval = 1;
    QString AutoImportDir;
    double AutoImportDT = 0;
    bool FirstCreate = true;
    int32_t SelSym = 0;
    QString HistDate;
    int32_t ImportIndex = 0;
    QString ImportPath, ImportPath2, ImportPath3, ImportPath4;
    int32_t ProgressWinTop_ = 10, ProgressWinLeft_ = 10;
    bool ShowProgressWin = true;

    void Create() override;
    void Start() override;
    void Stop() override;
    void QuoteProcess(TQuote& q) override;
    void Timer() override;
    void Apply() override;
    void PutBar(int32_t symbolId, double barTimeGmt1, float open, float high, float low, float close) override;

    // Whether the engine runs.
    bool Running() const { return Started() && QBase && QBase->Started(); }

    // History request over the engine with the running minutes merged in.
    bool GetHistory(THistList*& hList, int Interval, int SymbolID, double& LastBarDT, double DT1, double DT2, bool AddNull);

    // The running minute of a symbol in the bar cache.
    bool CachedBar(int symbolID, RCachedBar& bar) const;
    // Stores the cached minutes that are over by now (the timer's first step).
    void FlushFinishedMinutes();

    // ---- Imports ----
    // Imports one file now, on the calling thread (the auto-import, tests,
    // benchmarks and the download service). Saves after the file.
    TImportReport ImportFile(TImportFormat format, const QString& FileName, bool Progress, bool ClearData, bool ShowList,
                             TSymbolBasic* symbol = nullptr);
    TImportReport ImportMetaStock(const QString& FileName, bool Progress, bool ClearData, bool ShowList);
    TImportReport ImportTradeStation(const QString& FileName, bool Progress, bool ClearData, bool ShowList);
    TImportReport ImportHT(const QString& FileName, bool Progress, bool ClearData, bool ShowList);
    TImportReport ImportKVZ(const QString& FileName, bool Progress, bool ClearData, bool ShowList);
    // Imports files one after another: the parsing runs on a worker thread,
    // the bars are stored on the main thread in short slices. `done` runs on
    // the main thread after the last file (or the cancel) with every report.
    // Returns false when an import is already running or the engine is down.
    bool ImportAsync(TImportFormat format, const QStringList& files, bool Progress, bool ClearData, bool ShowList,
                     std::function<void(const std::vector<TImportReport>&)> done, TSymbolBasic* symbol = nullptr);
    bool ImportRunning() const;
    // The longest main-thread slice of the background imports so far, in
    // microseconds (statistics).
    int64_t LongestImportSliceUs = 0;
    void CancelImport();

    // One automatic-import pass over AutoImportDir (the timer calls it when
    // the interval has passed). Returns the number of files found.
    int AutoImportPass();
    // Keeps the import progress window's last position in the settings.
    void RememberProgressWindow();

    // Hands history downloading to the download service.
    void HistParam(bool NeedMessage, bool UnconditionalDownload);

    // Stores a zero bar in every existing minute from start to end (times in
    // the database's zone, whole minutes); returns the bars cleared.
    int64_t DeleteRange(int symbolID, double start, double end);

    // Called after an import with the smallest and largest bar time stored.
    void AfterImport(const TImportReport& report);

private:
    class Owner;
    friend class Owner;
    friend class TImportSession;
    std::unique_ptr<Owner> owner_;
    std::unique_ptr<TImportSession> import_;
    TQBaseView* view() const;
    void resolveBaseFile();
    // Symbol, ticked names or clearing of one file; false: the file is skipped.
    bool prepareStore(TImportFormat format, const QString& file, bool clearData, bool showList, TSymbolBasic* symbol, TImportStore& store,
                      TImportReport& rep);
    void importFinished(TImportSession* session);
};

// Starts the History Database service when it exists, is stopped and no start
// is in progress; reports whether it runs.
bool StartHD();
// The History Database service, when there is one.
TSrQBase* QBaseService();

// Makes the service class known to the registry ("TSrQBase").
void RegisterHistoryServiceClasses();
