#pragma once
// TService: the base of every data service.
//
// A service has an identity and settings in its own section "Service_<id>" of
// the main INI file, a start/stop life cycle, a quote path (create, post,
// copy to the clients' queues, drain the queue on a fast timer), the
// minute-bar builder of the history database, a connection and data watchdog
// with restarts and reserve services, and its own log file.
//
// Everything runs on the main thread. Quotes are plain values: a posted quote
// is copied by value into the queue of every client.

#include "core/mn_Const.h"
#include "platform/pf_Clock.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TService;

// The quote server's clock minus the local GMT clock (days), learned from the
// server time message of a network source; 0 until a server has told its
// time. A PC clock that is behind would otherwise make every server quote
// look like one from the future.
extern double ServerGmtOffset;
// The latest plausible time (GMT) of a quote: two days after the later of
// the local clock and the server's clock.
double LatestPlausibleGmt();

// One bound setting: the field, its type and its INI key (lower case).
struct RProp {
    void* Value = nullptr;    // the field
    void* Control = nullptr;  // the settings-window control bound to it; null when closed
    uint8_t PropType = 0;     // 0 boolean, 1 integer, 2 string, 3 float, 4 index of a choice list
    uint8_t Flag = 0;         // type 4: 1 stores the id attached to the chosen item, 0 its position
    QString Name;             // INI key, lower case, at most 32 characters
};
// ptSecret: a text kept in the secret store, never in the INI file or a log.
enum : uint8_t { ptBool = 0, ptInt = 1, ptStr = 2, ptFloat = 3, ptIndex = 4, ptSecret = 5 };

// The class reference of services: a class name and how to construct one.
struct TServiceClass {
    QString ClassName;
    std::function<TService*()> Make;  // empty: the class is not built into this program
    bool Available() const { return bool(Make); }
};

// The settings window of a service, as the service sees it. The desktop
// program provides it; the headless host has none.
class TServiceView {
public:
    virtual ~TServiceView() = default;
    // Appends a line to the window's log memo.
    virtual void AppendLog(const QString& text, bool keepSelection) = 0;
    // Shows the start/stop state on the window's button.
    virtual void SetStatusButton(bool started) = 0;
    // Closes the window; the service forgets it.
    virtual void CloseView() = 0;
};
// Opens the settings window of the named class for a service (desktop only).
using TServiceViewFactory = std::function<TServiceView*(const QString& formClass, TService* service)>;
void SetServiceViewFactory(TServiceViewFactory factory);

// The minute bar of one symbol, built by MakeBar.
struct RMinuteBar {
    float Open = 0, High = 0, Low = 0, Close = 0;
    double OpenTime = 0;  // first quote of the bar, GMT
    double LastTime = 0;  // latest quote, GMT
    double BarTime = 0;   // the bar's minute (end of the period), GMT
    // The minute last handed to the database, kept to merge late quotes into it.
    double StoredTime = 0;
    float StoredOpen = 0, StoredHigh = 0, StoredLow = 0, StoredClose = 0;
    double StoredLastTime = 0;

    // Keeps the current bar as the minute handed to the database.
    void KeepAsStored() {
        StoredTime = BarTime;
        StoredOpen = Open;
        StoredHigh = High;
        StoredLow = Low;
        StoredClose = Close;
        StoredLastTime = LastTime;
    }
};

class TService {
public:
    // The registry prepares id and settings-window class, then calls Create.
    TService();
    virtual ~TService();
    TService(const TService&) = delete;
    TService& operator=(const TService&) = delete;

    // ---- Identity and settings ----
    bool FDebug = false;
    TServiceView* fm = nullptr;
    QString fmClass;
    RProp* WP = nullptr;
    QString Caption;
    std::vector<std::unique_ptr<RProp>> PropList;
    int32_t fIndex = 0;
    double DStart = 0;
    bool FirstRun = false;
    TAr Cache;  // RMinuteBar* by symbol id, owned by the service
    double TimeBar = 0;
    int32_t IndexBar = 0;
    bool AutoStart = false;
    bool AutoStartEn = true;
    bool MustClose = true;
    int32_t ID = 0;
    QString ServiceName;
    QString ClassName;  // the registered class name, set by CreateService
    QString Sini;
    int32_t RStart = 0;
    int32_t RStartID = 0;
    int32_t FlQuoteTM = 0;
    bool FNews = false;
    bool CanDelete = true;
    bool OnlyOne = false;
    bool qServer = false;
    bool nServer = false;
    int32_t SGR = 0;
    TSynonym* NeedSyn = nullptr;
    int32_t SynonymID = 0;
    bool QuoteWork = false, QuoteTerm = false;
    std::vector<TService*> RClientList;
    std::vector<TService*> qClientList;
    std::vector<TService*> nClientList;
    int32_t NeedData = 0;
    int32_t Tick = 1;
    QString StreamName;
    bool NewsClient = false;
    int32_t QuoteLive = 0;
    bool NeedNews = true;
    int32_t NewsHist = 3, NewsLive = 3;
    bool NewsTop = true, NewsPlay = true, NewsLast = true;
    bool NewsStart = true, NewsStartFL = false;
    bool History = false;
    int32_t HistBar = 0;
    bool ManualStart = false;
    bool fDestroy = false;
    bool TimerStart = false, TimerStop = false;

    // ---- Watchdog settings and state ----
    bool cntConnect = true;
    int32_t cntCTime = 15;
    int32_t cntCTimeAlt = 15;
    bool cntData = true;
    double cntTime1 = 0, cntTime2 = 0;  // the day window, local time of day
    int32_t cntDelta1 = 30, cntDelta2 = 60;
    int32_t cntDelta1Alt = 120, cntDelta2Alt = 180;
    bool cntSound = true, cntAlert = true, cntUp = true;
    bool cntSMS = false, cntWinPopup = false;
    bool cntService = false;
    int32_t cntServiceID = 0;
    // Reference moments of the checks, on the monotonic clock (ms), so that a
    // change of the wall clock or of summer time restarts nothing.
    int64_t cntConnectTime = 0, cntDataTime = 0;
    int64_t cntDataTimeAlt = 0, cntConnectTimeAlt = 0;
    bool cntUseAlt = false;
    bool cntEquStream = false;
    bool MustConnect = false, MustData = false;
    bool SaveBlock = false;
    int32_t SaveBlockNum = 0, SaveBlockSes = 0;
    bool flRestart = false;
    int32_t ReservStart = 0;

    // ---- Log ----
    bool LogEnable = true, LogSave = true, LogEnd = false;
    QString LogFileName;

    // ---- Timers ----
    std::unique_ptr<pf::Timer> gTimer;  // control timer, 1000 ms
    std::unique_ptr<pf::Timer> qTimer;  // queue timer, 10 ms, runs only while the queue holds quotes

    QString ServiceTypeName;
    int32_t QuotePostCount = 0;
    std::unique_ptr<TAr> SkipList;
    bool SkipFirst = false;
    int32_t TimerEventID = 0;
    bool IgnorWorkWeek = false;
    bool CanMakeAlert = true;
    bool BlockNDAlert = false;
    // Quotes refused as implausible (non-finite price, time before 1990 or
    // more than two days ahead) and quotes dropped past the relay limit.
    int64_t QuoteDropCount = 0;
    int64_t QuoteHopDropCount = 0;
    // A dropped quote is logged with its reason at the first drop and then at
    // most once a minute (monotonic clock), with the running count.
    static constexpr int64_t kDropLogIntervalMs = 60000;

    static constexpr int kMaxHops = 16;

    // ---- Life cycle ----
    // Reads the settings; subclasses call the inherited Create first.
    virtual void Create();
    // First-creation defaults: synonym table and stream name.
    void Default(const QString& SynonymName, const QString& pStreamName);
    virtual void Start();
    virtual void Stop();
    void SmartRestart();
    void MakeForm();
    virtual void Show();
    virtual void Apply();
    virtual void SetStatus(int value);
    int Status() const { return FStatus; }
    bool Started() const { return FStatus == 1; }

    // ---- Quote path ----
    // A new quote of this service, stamped now, with this service's stream.
    virtual void QuoteCreate(TQuote& q);
    // Resolves, counts and copies the quote to every started client; the
    // posted value is consumed (left empty).
    virtual void QuotePost(TQuote& q);
    // Processes one quote of the queue; the base passes a copy on to this
    // service's own clients.
    virtual void QuoteProcess(TQuote& q);
    void DayQuote(const TQuote& q);
    void MakeBar(const TQuote& q);
    void QTimerEvent();
    // Number of quotes waiting in the queue.
    int QueueCount() const { return int(qCount_); }
    // Stores a finished minute bar; the History Database service implements it.
    virtual void PutBar(int32_t symbolId, double barTimeGmt1, float open, float high, float low, float close);

    // ---- Watchdog ----
    virtual void Timer();
    void TimerEvent();
    bool Connected() const { return cntConnected; }
    void SetConnected(bool value);
    void HaveData();
    void AlertRestart(const QString& text);
    void AlertRestartAlt(const QString& text);
    void StopReserv();
    // Reduces the day window to times of day. A window whose start is later
    // than its end wraps past midnight.
    void CheckCNTTime();
    // Whether a local time of day lies inside the day window.
    bool InDayWindow(double timeOfDay) const;
    virtual void WorkWeekChange() {}
    virtual void DDEData(const QString&, const QString&, const QString&, const QString&) {}

    // ---- Settings binding ----
    void svBool(bool* value, const QString& key, bool def);
    void svInt(int32_t* value, const QString& key, int32_t def);
    void svStr(QString* value, const QString& key, const QString& def);
    void svFloat(float* value, const QString& key, float def);
    void svIndex(int32_t* value, const QString& key, int32_t def, uint8_t flag);
    // A secret setting (a proxy password): read from the secret store under
    // "<section>/<key>". A value still found in clear in the INI file (an old
    // installation) is moved to the store and erased from the INI file.
    void svSecret(QString* value, const QString& key);
    // The key of a secret setting in the secret store.
    QString SecretKey(const QString& key) const { return Sini + QLatin1Char('/') + key.toLower(); }
    RProp* PropAdd(void* value, const QString& key, uint8_t type);
    // Writes every bound setting back to the section.
    void SaveProps();

    // ---- Display ----
    // The grid's status text. With "ConfViewData" the service's latest own
    // quote is shown; it is formatted only when read.
    QString Comment() const;
    void SetComment(const QString& text);
    bool FQuote() const { return FlQuote; }
    void SetFQuote(bool value);
    void SetIndex(int value) { fIndex = value; }
    virtual bool GetDebug() const;
    virtual void SetDebug(bool value) { FDebug = value; }

    // ---- Log ----
    void lg(const QString& text);
    void lgt(const QString& text);
    void lgtc(const QString& text);
    void lgd(const QString& text, int level);
    void lgc(const QString& text);
    void lgcd(const QString& text);
    void lgh(const QString& comment, const void* buffer, int length);
    void Eo(const QString& text);
    // Clears every reference to a service that is going away.
    void ForgetService(TService* other);

    // Links: this service receives the quotes of `source`. Refuses a link to
    // itself and one that would close a cycle; a second link is a no-op.
    static bool LinkQuoteClient(TService* source, TService* client);
    static bool LinkNewsClient(TService* source, TService* client);

    // The id and settings-window class the next constructed service takes.
    static void PrepareCreate(int id, const QString& formClass);

protected:
    int32_t FStatus = 0;
    bool FlQuote = false;
    bool cntConnected = false;
    QString FComment;

private:
    void push(const TQuote& src, const QString& name);
    // The symbol of an upper-case name in the service's alias table (or the
    // symbol list). Names a source posts again and again share their text;
    // their answers are kept by the address of that text, which the cache
    // holds on to, until the symbol tables change.
    TSymbolBasic* resolveName(const QString& upper);
    struct NameCacheEntry {
        QString Name;
        TSymbolBasic* Symbol = nullptr;
        const TSynonym* Table = nullptr;
        uint64_t Version = 0;
    };
    static constexpr size_t kNameCacheSize = 512;  // 256 sets of two
    std::unique_ptr<NameCacheEntry[]> nameCache_;
    void startQueueTimer();
    void logQuoteDrop(const QString& line);
    int64_t dropLogMs_ = 0;
    bool dropLogged_ = false;
    // Own-quote display state for Comment().
    TSymbolBasic* viewSymbol_ = nullptr;
    float viewBid_ = 0, viewAsk_ = 0;
    bool viewPending_ = false;
    // The queue: a ring of quote slots that are reused, so a warm queue
    // allocates nothing.
    std::vector<TQuote> ring_;
    size_t qHead_ = 0, qCount_ = 0;
    bool qTimerOn_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A service reference that exists and is started / is missing or stopped.
inline bool ServiceStarted(const TService* s) { return s && s->Status() == 1; }
inline bool ServiceStopped(const TService* s) { return !s || s->Status() != 1; }

// Elapsed time as a time of day "hh:nn:ss".
QString ElapsedText(int64_t ms);
