#pragma once
// TsrTS: the hub as a data source of the trading platform. The platform's
// data layer talks to a separately shipped data-provider library in the
// working folder (sr_TSSdk.h gives its interface); the service loads it,
// registers its callbacks, and answers what the platform asks through it:
// live quotes of the subscribed symbols, snapshots, symbol lists, exchange
// lists (interface version 1) and history from the History Database.
//
// Threads: the library may call back from threads of its own. A callback
// copies its arguments, and under one process-wide lock posts them to the
// service's receiver object on the main thread and returns. The request
// stores, the timers and every call into the library belong to the main
// thread; the library is never called while the lock is held. Stopping or
// destroying the service detaches it under the same lock and then waits for
// callbacks still running before the library is unloaded.

#include "core/sr_Object.h"
#include "outputs/sr_TSSdk.h"
#include "platform/pf_SharedLibrary.h"

#include <QObject>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A store keyed by the library's 32-bit request ids. Key 0 marks a free
// slot; a new key takes the first free slot before the store grows.
template <class V>
class TMapDword {
public:
    struct Item {
        uint32_t Key = 0;
        V Value{};
    };
    TMapDword() { items_.reserve(1000); }
    // Overwrites an existing key, else takes the first free slot, else appends.
    void SetAt(uint32_t key, V value) {
        if (key == 0) return;  // 0 would read as a free slot
        size_t freeSlot = items_.size();
        for (size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].Key == key) {
                items_[i].Value = std::move(value);
                return;
            }
            if (items_[i].Key == 0 && freeSlot == items_.size()) freeSlot = i;
        }
        if (freeSlot < items_.size()) items_[freeSlot] = Item{key, std::move(value)};
        else items_.push_back(Item{key, std::move(value)});
    }
    const V* Lookup(uint32_t key) const {
        if (key == 0) return nullptr;
        for (const Item& i : items_)
            if (i.Key == key) return &i.Value;
        return nullptr;
    }
    bool RemoveKey(uint32_t key) {
        if (key == 0) return false;
        for (Item& i : items_)
            if (i.Key == key) {
                i = Item{};
                return true;
            }
        return false;
    }
    // Takes the first pending entry out of the store.
    bool TakeFirst(Item& out) {
        for (Item& i : items_)
            if (i.Key != 0) {
                out = std::move(i);
                i = Item{};
                return true;
            }
        return false;
    }
    int Pending() const {
        int n = 0;
        for (const Item& i : items_) n += i.Key != 0;
        return n;
    }
    size_t Slots() const { return items_.size(); }
    void Clear() { items_.clear(); }
    std::vector<Item>& Items() { return items_; }

private:
    std::vector<Item> items_;
};

// A subscription: the name as the platform asked for it, and its symbol.
struct TTSSubscription {
    QByteArray Requested;           // sent back verbatim
    TSymbolBasic* Symbol = nullptr; // resolved through the service's alias table
    uint64_t Version = 0;           // SymbolTablesVersion of the resolution
};
using TMapDwordToString = TMapDword<QByteArray>;
struct TTSHistoryRequest {
    SHistoryRequest Request{};
    QByteArray Symbol;
};
using TMapDwordToHistoryRequest = TMapDword<TTSHistoryRequest>;

class TsrTS;

// Makes the data calls into the library on a thread of its own, in the order
// they were given, so that a slow library never holds up the main thread.
// Each call is timed; calls longer than the limit are counted for the
// service to log. Live ticks beyond kMaxQueued waiting calls are dropped and
// counted.
class TTSSender {
public:
    static constexpr size_t kMaxQueued = 200000;
    TTSSender();
    ~TTSSender() { Stop(2000); }
    void SetLimitMs(int ms);
    // Queues a call; `droppable` calls are dropped when the queue is full.
    void Push(const char* what, std::function<void()> call, bool droppable);
    // Waits until every queued call has been made.
    void Flush();
    // Drops what waits and ends the thread once the call in progress returns.
    // False when that call has not returned within waitMs: the thread is
    // left to finish on its own (the library must then stay loaded).
    bool Stop(int waitMs);
    int64_t SlowCalls() const;
    int64_t Dropped() const;
    int64_t SlowestMs() const;
    const char* SlowestWhat() const;

private:
    struct State;
    std::shared_ptr<State> st_;
    std::thread thread_;
};

// Receives the callbacks' work on the main thread.
class TTSReceiver : public QObject {
public:
    explicit TTSReceiver(TsrTS* owner) : owner_(owner) {}
    TsrTS* owner_;
};

class TsrTS : public TService {
public:
    // ---- Settings ----
    bool DataSrc = true;
    bool RunTS = true;
    bool RunTSReq = true;
    QString TSParam;
    bool Port = false;
    bool NoSpread = false;
    // "/TSPORT" on the command line: portable mode, whatever is stored.
    bool PortForced = false;
    // [Main] TSTimeOut, clamped to 0..200 at each library start.
    int TSTimeOut = 50;

    // ---- State ----
    std::atomic<bool> isInitialized{false};
    int SVer = 0;
    QString SDK_DLL, SDK_Activator, SDKKey, BuildText;
    bool DebugSDK = false;
    // Live sending is on once the platform has subscribed.
    std::atomic<bool> Live{false};

    // ---- Request stores ----
    TMapDword<TTSSubscription> rtMap;
    TMapDwordToString ssMap, slMap, elMap;
    TMapDwordToHistoryRequest histMap;

    // ---- Worker timers (50 ms each): snapshots, symbol lists, exchange lists, history ----
    std::unique_ptr<pf::Timer> ssTimer, slTimer, elTimer, histTimer;
    static constexpr int kWorkerMs = 50;
    static constexpr int kQuietMs = 10;

    // ---- Counters (statistics, tests) ----
    int64_t LiveRecordsSent = 0;
    int64_t SlowCalls = 0;  // calls made on the main thread (initialisation)
    int64_t LastCallMs = 0;
    // The data calls into the library.
    TTSSender Sender;
    // How long a stop waits for a library call in progress (ms).
    static int StopWaitMs;
    // Libraries left loaded because a call into them had not returned.
    int LibrariesKeptLoaded = 0;
    // Waits until the library has received everything handed to it (tests).
    void FlushSender() { Sender.Flush(); }
    // Logs slow calls and dropped ticks of the sender (worker timers).
    void ReportSender();

    void Create() override;
    void Start() override;
    void Stop() override;
    void Apply() override;
    void QuoteProcess(TQuote& q) override;
    ~TsrTS() override;

    // Loads the library of the chosen version and registers the callbacks.
    void SDKStart();
    // Starts the platform, asking first when RunTSReq.
    void StartTS();
    // The desktop program's permission window (with its countdown); without
    // one the question goes through the prompter.
    static std::function<void(TsrTS*)> ShowStartDialog;
    // "Больше не запрашивать разрешение": stores RunTSReq.
    void SetRunTSReq(bool on);
    // Starts the platform without asking.
    void StartTS1();
    // Called when the history download service has finished loading.
    void AfterHistoryDownload();
    // Turns the library on or off as the platform's data source.
    void Activate(bool on);

    // The worker timers' passes (public for tests).
    void SnapshotPass();
    void SymbolListPass();
    void ExchangeListPass();
    void HistoryPass();

    // The spread correction of a symbol for a reference bid and ask.
    double SpreadCorrection(const TSymbolBasic* s, double bid, double ask) const;
    // Library and switch-program file names of a version.
    static QString LibraryName(int version);
    static QString ActivatorName(int version);
    // The work folder files checked at start.
    static QStringList RequiredFiles();

    // ---- Platform environment (replaced in tests) ----
    // The platform's "OrPlat.exe" as a local path, or empty.
    static std::function<QString()> PlatformExe;
    // Whether the platform is running.
    static std::function<bool()> PlatformRunning;
    // Whether the runtime the platform needs is present.
    static std::function<bool(TsrTS*)> RuntimeCheck;
    // Reads the four parts of a Windows program's file version.
    static bool ReadFileVersion(const QString& path, uint16_t version[4]);
    // The registry writes under Wine (off in tests).
    static bool UseWineRegistry;
    // How a Windows program is started: "wine" and the program, or the
    // program itself when `direct` (tests).
    static bool RunWindowsProgramsDirect;

    // The process id of the switch program last started (0: none).
    qint64 ActivatorPid = 0;

    // Callback side (any thread): the receiver of the running instance.
    void onRequest(int option, uint32_t id, QByteArray symbol, SHistoryRequest req);

private:
    void resetData();
    void stopWorkers();
    void unloadLibrary();
    void detach();
    void timedCall(const char* what, const std::function<void()>& call);
    bool quiet(int kind) const;
    void runWindows(const QString& program, const QStringList& args, const QString& workDir, bool wait, const QString& errPrefix);
    void sendHistory(uint32_t id, const TTSHistoryRequest& r);
    void sendTicks(uint32_t id, const TTSHistoryRequest& r, TSymbolBasic* s);
    void sendBars(uint32_t id, const TTSHistoryRequest& r, TSymbolBasic* s, int interval);
    TSymbolBasic* findSymbol(const QByteArray& name) const;
    void fillFields(std::vector<RTSField>& f, double time, const TQuote& q, const TSymbolBasic& s);

    pf::SharedLibrary lib_;
    TSdkInitialize pInit_ = nullptr;
    TSetOption pSetOption_ = nullptr;
    TOnRealTimeData pRealTime_ = nullptr;
    TOnSnapShotData pSnapshot_ = nullptr;
    TOnSymbolListData pSymbolList_ = nullptr;
    TOnExchangeListData pExchangeList_ = nullptr;
    TOnHistoryData pHistory_ = nullptr;
    std::unique_ptr<TTSReceiver> receiver_;
    int64_t lastCallback_[6] = {0, 0, 0, 0, 0, 0};
    std::vector<RTSField> fields_;
    int64_t slowLogMs_ = -1;
    int64_t senderLogMs_ = -1;
    int64_t reportedSlow_ = 0, reportedDropped_ = 0;
};

// The library's callbacks still running (any thread).
int TSCallbacksRunning();

// Creates the service once per installation ("Main"/"TSCheck"); returns it
// when it was made now.
TsrTS* TSAutoMake();
// The TradeStation service, when there is one.
TsrTS* TSService();

void RegisterTSServiceClass();
