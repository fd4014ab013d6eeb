#pragma once
// TsrHistoryServer: the history download service ("VA-Roruriz" in the grid).
//
// It keeps the local history complete by fetching the daily history files of
// the company's HTTPS history server: 7z archives of text history that it
// imports into the History Database service, and XPO files for GlobalServer.
// It works off a queue of wanted files, fills the gap after a start, after
// sleep, after midnight, when the working week turns and when the user moves
// the history dates, serves the floating chart's and the control-file
// check's requests, and keeps a local cache with an age limit.
//
// Everything runs on the main thread; HTTP replies arrive as Qt events and
// archives are extracted on a worker thread.

#include "core/sr_Object.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseFiles.h"
#include "sources/sr_HistNames.h"
#include "platform/pf_Clock.h"

#include <QByteArray>
#include <QFile>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <list>
#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

// Built-in default of the company's history host (setting "HistHost").
extern const char* const kCompanyHistoryHost;

// One wanted file.
struct TFileGet {
    double Dt = 0;        // reference-zone moment the file completes
    QString FileName;     // local relative name ("2024/03/050324.7z", "today/...")
    QString Url;          // relative URL
    int FileType = hkText;
    double TryDT = 0;     // local time of the last attempt
    int TryCount = 0;
    bool Last = false;    // the "last.txt" entry
    QString Target;
    bool Loaded = false;
    int MakeListMode = hmNormal;
    bool FromCache = false;
    uint64_t Serial = 0;  // unique per entry
};

// The interval panel of one kind group (XPO or text).
struct THistIntervalState {
    bool Running = false;
    int Total = 0;
    int Done = 0;
};

// What the service tells its settings window.
struct THistoryServerView {
    std::function<void()> DatesChanged;
    std::function<void(int group, const QString& text)> IntervalText;
};

class TsrHistoryServer : public TService, public THistoryDownloader {
public:
    TsrHistoryServer();
    ~TsrHistoryServer() override;

    // ---- Settings ----
    bool HistBID = false, HistTrade = false, HistText = false;
    bool ReloadXPO = false, ReloadTXT = true;
    // With reload off: a file found in the download cache (already imported
    // once) is imported again when on; when off it only counts as done.
    bool ReImport = true;
    bool fHReplace = true;
    bool HistFile = false;
    QString HistPath;
    bool Send2Global = true, GlobalMini = true;
    QString HistServer;
    bool Proxy = false;
    QString ProxyHost, ProxyPort, ProxyUser, ProxyPass;  // ProxyPass is a secret setting
    int32_t fNoDataTime = 5;
    int32_t ArhDays = 30;
    double XpoIntervalDT1 = 0, XpoIntervalDT2 = 0, TxtIntervalDT1 = 0, TxtIntervalDT2 = 0;
    // Settings for private mirrors and tests: the history host, the
    // control-file URL, an extra CA certificate file (PEM) trusted besides
    // the system's, and the largest history file accepted.
    QString HistHost;
    QString ControlUrl;
    QString ExtraCaFile;
    int32_t MaxFileMB = 64;

    // ---- State ----
    // A list, so that `f` and the entry of an extraction in progress stay
    // valid while other entries come and go.
    std::list<TFileGet> List;
    TFileGet* f = nullptr;
    bool Downloading = false;
    bool DownloadLast = false;
    bool MustDownload = false;
    int64_t LastDownload = 0;  // monotonic ms of the last progress
    int64_t DoneDT = 0;        // monotonic ms of the last completed request
    int DDelta = 30;           // retry delay, seconds
    int LastDayDT = 0;         // reference-zone day last handled
    bool LastWorkWeek = false;
    double FirstQ_XPO = 0, FirstQ_Text = 0;
    QString Host;
    int64_t CheckArhDT = 0;
    double sHistBidDT = 0, sHistTradeDT = 0, sHistTextDT = 0;
    THistIntervalState IntervalXpo, IntervalTxt;
    THistoryServerView View;
    // The server's corrected blocks of the last good control file (set by
    // the control-file check), for the corrected list after an import.
    std::function<std::vector<RBlock>*()> SpikeListSource;
    // Called when the service stops (the control-file check resets its timer)
    // and starts (it compares again).
    std::function<void()> OnStopped, OnStarted;
    // GlobalServer import step (0 idle).
    int com = 0;
    int TimerTick = 0, GSImportPass = 0, GSImportPassCount = 0;
    int64_t GSSendTime = 0;  // monotonic ms of the last Enter of step 6
    bool GSPressOk = false;
    // The window's "Импорт" button: starts the GlobalServer import when XPO
    // files wait and none runs.
    void StartGlobalImport();
    // XPO files waiting in the import folder.
    int PendingXpoCount() const;
    bool AutomationMissingLogged = false;

    // ---- TService ----
    void Create() override;
    void Start() override;
    void Stop() override;
    void Timer() override;
    void Apply() override;

    // ---- THistoryDownloader ----
    bool Running() const override { return FStatus == 1; }
    int NoDataTime() const override { return fNoDataTime; }
    double HistTextDT() const override { return histTextDT_; }
    void SetHistTextDT(double dt) override { SetHistDT(hkText, dt); }
    void SetFirstQText(double dt) override { FirstQ_Text = dt; }
    void DownloadTXT() override;
    void Log(const QString& text) override { lg(text); }
    bool HReplace() const override { return fHReplace; }

    // ---- Operations ----
    double HistDT(int kind) const;
    // Stores a history date (local time), clamped to [2023-01-01 reference, now].
    void SetHistDT(int kind, double localDT);
    void DownloadXPO();
    // Queues files of one kind. `blocks` for block mode, `days` for chart mode.
    int MakeList(int kind, int mode, const std::vector<RBlock>* blocks = nullptr, const std::vector<int>* days = nullptr);
    void StartDownload();
    void GetFile();
    void FileLoaded();
    void CheckArh();
    void ChangeHost();
    void AfterSleep();
    void StopDownloadAsync();
    // Deletes the cached archive and text of a date (reference-zone day) from
    // the cache, import and shared folders; returns the files deleted.
    int DeleteDateFiles(int dayNumber);
    // Queues the control-file check's blocks.
    void RequestBlocks(const std::vector<RBlock>& blocks);
    // The chart's on-demand request for day numbers (newest first).
    void RequestChartDays(const std::vector<int>& days);
    // Interval panel: starts the interval download of a group (0 XPO, 1 text).
    QString StartInterval(int group);
    // Interval panel: stops the interval download of a group; returns the
    // panel's text (empty when none runs).
    QString StopInterval(int group);
    // The panel's progress line of a running group.
    QString IntervalProgressText(int group) const;
    // Estimated volume of an interval in MB.
    double IntervalVolumeMB(int group, double dt1, double dt2) const;

    // Folders.
    QString HistoryDir() const;
    QString DownloadDir() const;
    QString ImportDir() const;
    QString ImportTmpDir() const;
    // The URL of a queue entry.
    QString UrlOf(const TFileGet& e) const;
    // The largest body accepted for an entry.
    int64_t BodyCap(const TFileGet& e) const;
    // Applies the extra CA file; false when it cannot be read.
    bool LoadExtraCa();

    // Statistics for tests and the window.
    int Imported = 0;
    int Extracting = 0;

    static QString PeriodName(const RBlock& b, double t);

private:
    TFileGet* pick();
    bool due(const TFileGet& e) const;
    void requestDone();
    void onReadyRead();
    void wrongForm(const QString& why, int code);
    void processText(TFileGet* e);
    void afterImport(TFileGet* e, bool ok);
    void finishEntry(TFileGet* e);
    // 1: a local copy is ready at the target; 2: the file is in the cache
    // and is not imported again; 0: none.
    int findLocalCopy(TFileGet& e);
    void abortRequest();
    void globalServerStep();
    // Step 3's wait for GlobalServer's "Reading available symbols" window
    // after the Enter: polled on a short timer, never in a nested loop.
    void pollReadingWindow();
    // The service timer's interval (500 ms from step 40 to step 5, else 1 s).
    void setTickMs(int64_t ms);
    std::unique_ptr<pf::Timer> gsWait_;
    int64_t gsWaitUntil_ = 0;
    void saveDates();
    void writeDT(const QString& key, double v);
    double readDT(const QString& key, double def);
    QString kindTargetPath(const TFileGet& e) const;

    double histBidDT_ = 0, histTradeDT_ = 0, histTextDT_ = 0;
    std::unique_ptr<QNetworkAccessManager> nam_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QFile> body_;
    int64_t bodyBytes_ = 0;
    bool tooLarge_ = false;
    QByteArray head_, tail_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool caLoaded_ = false;
    uint64_t serial_ = 0;
    QSslConfiguration sslConf_;
};

// The running download service, when there is one.
TsrHistoryServer* HistoryServerService();
// Makes "TsrHistoryServer" known to the registry.
void RegisterHistoryServerClass();
