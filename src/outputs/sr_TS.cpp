/*
 * Feeds live quotes, snapshots, symbol lists and history to a trading platform through a library
 * loaded at run time. The library's callbacks are copied and queued to the main thread, where
 * onRequest files them by id: live subscriptions stay in rtMap and QuoteProcess serves them, while
 * the other maps are work lists that timers empty. Answers are built on the main thread and called
 * into the library by the TTSSender thread, so a slow library does not hold up the program.
 * Shutting down needs a fixed order: stop the timers, detach the callbacks, stop the sender,
 * unload the library.
 */
#include "outputs/sr_TS.h"
#include "outputs/sr_TSParse.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseFiles.h"
#include "history/sr_QBaseHistory.h"
#include "platform/pf_Launcher.h"
#include "platform/pf_Wine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// ---- The callback bridge ----
// The library's callbacks have no user pointer: the one running service is
// reached through gReceiver, guarded by gMutex. A callback only copies its
// arguments and posts them; it never waits for the main thread.
std::mutex gMutex;
// Set just before the callbacks are registered and cleared in detach(), both under gMutex. While
// it is null, requests are dropped.
TTSReceiver* gReceiver = nullptr;
// Number of callbacks now inside post(). It is raised before the lock is taken, so one still
// waiting for gMutex is counted and detach() waits for it as well.
std::atomic<int> gRunning{0};
// The service that answers the history download's hook (main thread).
TsrTS* gHookOwner = nullptr;

// Runs on whatever thread the library calls from. The symbol and the request are copied by value,
// because the library's pointers need not outlive the callback. It must not throw, hence the catch
// around everything that can.
void post(int option, uint32_t id, const char* symbol, const SHistoryRequest* req) noexcept {
    gRunning.fetch_add(1);
    try {
        QByteArray sym;
        sym = TSCallbackSymbol(symbol);
        SHistoryRequest r{};
        if (req) std::memcpy(&r, req, sizeof r);
        // Held until the call is queued, so detach() cannot clear the receiver between the test
        // and its use. Queuing does not run the handler, so the lock is short. Qt discards queued
        // calls whose receiver has been destroyed, so owner_ is not reached after the service has
        // gone.
        std::lock_guard<std::mutex> lock(gMutex);
        if (TTSReceiver* rc = gReceiver)
            QMetaObject::invokeMethod(
                rc, [rc, option, id, sym, r] { rc->owner_->onRequest(option, id, sym, r); }, Qt::QueuedConnection);
    } catch (...) {
        // Nothing may cross back into the library.
    }
    // Outside the try block and after the lock is released, so the count comes down on the failure
    // path too; otherwise detach() would wait its full time.
    gRunning.fetch_sub(1);
}

extern "C" {
// Plain C functions without a user pointer, one for each option, because the library reports
// neither the option nor the service. Their signatures must match what SetOption expects; the
// casts to void* in SDKStart hide a mismatch from the compiler.
void cbRealTime(uint32_t id, const char* s) { post(kOptRealTime, id, s, nullptr); }
void cbHistory(uint32_t id, const char* s, const SHistoryRequest* r) { post(kOptHistory, id, s, r); }
void cbSnapshot(uint32_t id, const char* s) { post(kOptSnapshot, id, s, nullptr); }
void cbSymbolList(uint32_t id, const char* s) { post(kOptSymbolList, id, s, nullptr); }
void cbExchangeList(uint32_t id, const char* s) { post(kOptExchangeList, id, s, nullptr); }
void cbStopRealTime(uint32_t id, const char* s) { post(kOptStopRealTime, id, s, nullptr); }
}

// Index of a callback kind in lastCallback_.
int kindOf(int option) {
    // The timers made in Create pass these same numbers (1 for history to 4 for the exchange
    // list), and the error names in onRequest are listed in this order, so the three have to
    // change together.
    switch (option) {
    case kOptRealTime: return 0;
    case kOptHistory: return 1;
    case kOptSnapshot: return 2;
    case kOptSymbolList: return 3;
    case kOptExchangeList: return 4;
    default: return 5;
    }
}

// The symbol text the library receives: a zeroed 256-byte buffer.
QByteArray Ansi256(const QByteArray& name) {
    QByteArray b(256, '\0');
    // Copies at most 255 bytes, so the last byte stays zero: a 300-byte name is cut, and the text
    // always ends inside the buffer.
    std::memcpy(b.data(), name.constData(), size_t(std::min<qsizetype>(name.size(), 255)));
    return b;
}

// Matches the letters anywhere in the name and in any case, so "btcusd" and "XBTCX" both count.
// The answer decides the spread correction and is passed to the range calculation for bars.
bool IsCrypto(const QString& name) {
    const QString u = name.toUpper();
    return u.contains(QLatin1String("BTC")) || u.contains(QLatin1String("ETH")) || u.contains(QLatin1String("LTC"));
}

// A Windows view of a local path for programs under Wine (drive Z: is the root).
QString WinePath(const QString& local) {
    QString p = QDir::cleanPath(local);
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("Z:") + p;
}


// The unit is 1048576 bytes: 1572864 gives "1.5 Mb".
QString Mb(double bytes) { return QString::number(bytes / 1048576.0, 'f', 1) + QStringLiteral(" Mb"); }

// One minute as a fraction of a day, the unit of the date-time values here.
constexpr double kMinute = 1.0 / 1440.0;

// The platform's server program named in the Wine prefix's machine registry
// (default value of ORWAccountFut.Document\protocol\StdFileEditing\server).
QString DefaultPlatformExe() {
    QFile f(pf::WinePrefix() + QStringLiteral("/system.reg"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    // The size limit keeps an oversized registry file from being read whole into memory.
    const QString exe = TSPlatformExeFromSystemReg(f.read(256 * 1024 * 1024));
    return exe.isEmpty() ? QString() : pf::WinePathToUnix(exe);
}

// Looks through the processes in /proc for the platform's program file. Processes that end during
// the scan or cannot be read are passed over.
bool DefaultPlatformRunning() {
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        pid.toLongLong(&ok);
        // Only directories with a numeric name are processes; /proc also holds others such as
        // "sys".
        if (!ok) continue;
        QFile f(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> args = f.read(8192).split('\0');
        // The arguments in cmdline are separated by zero bytes. The first two are compared,
        // because a program started through Wine can stand second, after the loader. Lower case
        // makes the match independent of spelling.
        for (int i = 0; i < std::min<int>(2, int(args.size())); ++i) {
            const QByteArray a = args[i].toLower();
            if (a.endsWith("orplat.exe")) return true;
        }
    }
    return false;
}

// Looks for the runtime DLL in both system folders of the Wine prefix, since a 64-bit prefix keeps
// 32-bit DLLs in syswow64. Port mode skips the check altogether.
bool DefaultRuntimeCheck(TsrTS* ts) {
    if (ts->Port) return true;
    const QString prefix = pf::WinePrefix();
    if (QFileInfo::exists(prefix + QStringLiteral("/drive_c/windows/system32/mfc100.dll")) ||
        QFileInfo::exists(prefix + QStringLiteral("/drive_c/windows/syswow64/mfc100.dll")))
        return true;
    const QString vc = WorkPath(QStringLiteral("vcredist_x86.exe"));
    if (QFileInfo::exists(vc)) {
        // Installed in the background; the check passes as the installer runs.
        pf::CurrentLauncher().Run(QStringLiteral("wine"), {vc, QStringLiteral("/q")}, {}, 600000, [](const pf::LaunchResult&) {});
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The sender thread

// The state the sender thread works on: shared, so that a thread left
// behind in a call that never returns outlives the sender safely.
struct TTSSender::State {
    // One queued library call. What is kept as a bare pointer and may be read long after the call,
    // so it has to be a string literal.
    struct Job {
        const char* What = "";
        std::function<void()> Call;
    };
    // Guards jobs, busy, quit and exited. The atomics below are read by the owner's thread without
    // it.
    std::mutex lock;
    // The sender thread sleeps on wake; Flush and Stop wait on idle.
    std::condition_variable wake, idle;
    std::deque<Job> jobs;
    bool busy = false, quit = false, exited = false;
    std::atomic<int> limitMs{50};
    std::atomic<int64_t> slow{0}, dropped{0}, slowestMs{0};
    std::atomic<const char*> slowestWhat{""};

    // Takes the shared pointer by value, which keeps the state alive for as long as the thread
    // runs, even after Stop has detached it and given the sender a new state.
    static void Run(std::shared_ptr<State> st) {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> l(st->lock);
                // Cleared here under the lock, after the previous call has returned. Flush
                // therefore sees an empty queue with busy false only when the last job is really
                // done, not merely taken from the queue.
                st->busy = false;
                if (st->jobs.empty()) st->idle.notify_all();
                st->wake.wait(l, [&] { return st->quit || !st->jobs.empty(); });
                // Tested before the queue, so jobs still waiting at a stop are not run. Setting
                // exited is the thread's last use of the state apart from the notification.
                if (st->quit) {
                    st->exited = true;
                    st->idle.notify_all();
                    return;
                }
                job = std::move(st->jobs.front());
                st->jobs.pop_front();
                st->busy = true;
            }
            // The call runs without the lock, so Push does not wait for a slow library. An
            // exception from a job is swallowed and the thread goes on with the next one.
            const auto t0 = std::chrono::steady_clock::now();
            try {
                job.Call();
            } catch (...) {
            }
            const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            // A call exactly at the limit is not slow: with 50 ms, 50 does not count and 51 does.
            // Only this thread writes the slowest values of its state, so comparing and then
            // storing needs no lock.
            if (ms > st->limitMs.load()) {
                st->slow.fetch_add(1);
                if (ms > st->slowestMs.load()) {
                    st->slowestMs = ms;
                    st->slowestWhat = job.What;
                }
            }
        }
    }
};

TTSSender::TTSSender() : st_(std::make_shared<State>()) {}
void TTSSender::SetLimitMs(int ms) { st_->limitMs = ms; }
int64_t TTSSender::SlowCalls() const { return st_->slow.load(); }
int64_t TTSSender::Dropped() const { return st_->dropped.load(); }
int64_t TTSSender::SlowestMs() const { return st_->slowestMs.load(); }
const char* TTSSender::SlowestWhat() const { return st_->slowestWhat.load(); }

// Hands a call to the sender thread and returns without waiting for it. The call must own its data
// or point only to things that outlive it, because it runs later on another thread.
void TTSSender::Push(const char* what, std::function<void()> call, bool droppable) {
    {
        std::lock_guard<std::mutex> l(st_->lock);
        // Once kMaxQueued jobs wait, droppable ones are counted and refused. Live quotes are
        // pushed as droppable, since a newer one follows; answers to requests are not, because the
        // platform asks for them once.
        if (droppable && st_->jobs.size() >= kMaxQueued) {
            st_->dropped.fetch_add(1);
            return;
        }
        // The thread starts with the first job, so a sender that is never used has none, and one
        // that was stopped starts again here.
        if (!thread_.joinable()) thread_ = std::thread(&State::Run, st_);
        st_->jobs.push_back(State::Job{what, std::move(call)});
    }
    // Notifies after the lock is released, so the woken thread does not at once block on it.
    st_->wake.notify_one();
}

// Waits without a time limit for all queued calls, including the one in progress. A library call
// that never returns would hold the caller here; Stop has a limit for that case.
void TTSSender::Flush() {
    if (!thread_.joinable()) return;
    std::unique_lock<std::mutex> l(st_->lock);
    st_->idle.wait(l, [this] { return (st_->jobs.empty() && !st_->busy) || st_->exited; });
}

// Drops the waiting jobs and gives the call in progress up to waitMs to return. False means that
// the thread is still inside a call; unloadLibrary then leaves the library's code in memory.
bool TTSSender::Stop(int waitMs) {
    if (!thread_.joinable()) return true;
    bool done = false;
    {
        std::unique_lock<std::mutex> l(st_->lock);
        st_->jobs.clear();
        st_->quit = true;
        st_->wake.notify_all();
        done = st_->idle.wait_for(l, std::chrono::milliseconds(waitMs), [this] { return st_->exited; });
    }
    // exited is set just before Run returns, so the join is brief. In the other case the detached
    // thread ends by itself later, holding its own reference to the old state.
    if (done) thread_.join();
    else thread_.detach();
    // A fresh state for the next start; the counters go on.
    auto next = std::make_shared<State>();
    // ReportSender compares the totals with those it last reported, so counters that began again
    // at zero would look like news.
    next->limitMs = st_->limitMs.load();
    next->slow = st_->slow.load();
    next->dropped = st_->dropped.load();
    next->slowestMs = st_->slowestMs.load();
    next->slowestWhat = st_->slowestWhat.load();
    st_ = std::move(next);
    return done;
}

// Logs the sender's counters when they have changed since the last report. It runs on the main
// thread from the timers, because the sender thread only counts and does not touch the service.
void TsrTS::ReportSender() {
    const int64_t slow = Sender.SlowCalls(), dropped = Sender.Dropped();
    if (slow == reportedSlow_ && dropped == reportedDropped_) return;
    // At the first news and then at most once a minute.
    const int64_t now = pf::CurrentClock().monotonicMs();
    // A negative time lets the first report through. Returning here leaves the reported values as
    // they were, so whatever is counted during the silent minute appears in the next report.
    if (senderLogMs_ >= 0 && now - senderLogMs_ < 60000) return;
    senderLogMs_ = now;
    if (slow != reportedSlow_)
        lg(QCoreApplication::translate("TsrTS", "Вызов %1 библиотеки TradeStation длился %2 мс (предел TSTimeOut %3 мс), медленных вызовов: %4")
               .arg(QLatin1String(Sender.SlowestWhat()))
               .arg(Sender.SlowestMs())
               .arg(TSTimeOut)
               .arg(slow));
    if (dropped != reportedDropped_)
        lg(QCoreApplication::translate("TsrTS", "Библиотека TradeStation не успевает принимать котировки, отброшено: %1").arg(dropped));
    reportedSlow_ = slow;
    reportedDropped_ = dropped;
}

// These three hooks can be replaced, and are tested for being empty before a call: an empty
// PlatformExe means no program found, an empty PlatformRunning means not running, and an empty
// RuntimeCheck counts as a failed check.
std::function<QString()> TsrTS::PlatformExe = DefaultPlatformExe;
std::function<bool()> TsrTS::PlatformRunning = DefaultPlatformRunning;
std::function<bool(TsrTS*)> TsrTS::RuntimeCheck = DefaultRuntimeCheck;
bool TsrTS::UseWineRegistry = true;
int TsrTS::StopWaitMs = 2000;
bool TsrTS::RunWindowsProgramsDirect = false;

int TSCallbacksRunning() { return gRunning.load(); }

void RegisterTSServiceClass() {
    RegisterServiceClass(QStringLiteral("TsrTS"), [] { return new TsrTS; });
}

// Returns the first service of this class in the list, or null.
TsrTS* TSService() {
    for (TService* s : ServiceList)
        if (auto* t = dynamic_cast<TsrTS*>(s)) return t;
    return nullptr;
}

// Makes, saves and starts this service once for an installation, provided that none exists yet. It
// returns null when nothing was made.
TsrTS* TSAutoMake() {
    try {
        TKVIniFile& ini = MainIni();
        if (!ini.ReadBool(QStringLiteral("Main"), QStringLiteral("TSCheck"), true)) return nullptr;
        // Cleared before anything else is tried, so a later failure, or the user deleting the
        // service, does not bring it back at the next start.
        ini.WriteBool(QStringLiteral("Main"), QStringLiteral("TSCheck"), false);
        if (TSService()) return nullptr;
        int id = 0;
        // Ids below 2 are passed over. The limit of 1000 tries ends the loop if the counter does
        // not advance, and the next line gives up in that case.
        for (int tries = 0; id < 2 && tries < 1000; ++tries) id = GetID(QStringLiteral("ServiceID"));
        if (id < 2) return nullptr;
        const QString sini = QStringLiteral("Service_") + QString::number(id);
        ini.WriteBool(sini, QStringLiteral("AutoStart"), true);
        auto* s = dynamic_cast<TsrTS*>(CreateService(QStringLiteral("TsrTS"), id));
        if (!s) return nullptr;
        ServiceList.Append(s);
        const QString name = QStringLiteral("TradeStation");
        ini.WriteString(s->Sini, QStringLiteral("Class"), s->ClassName);
        ini.WriteString(s->Sini, QStringLiteral("Name"), name);
        ini.WriteString(s->Sini, QStringLiteral("ServiceType"), name);
        s->ServiceTypeName = name;
        s->Caption = name;
        s->AutoStart = true;
        ServiceList.Renumber();
        s->Start();
        return s;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSAutoMake: ") + ExceptionText(e));
        return nullptr;
    }
}

// Only 1 selects the first library; any other number gives the second. ActivatorName makes the
// same choice, so the library and its switch program stay a pair.
QString TsrTS::LibraryName(int version) {
    return version == 1 ? QStringLiteral("RTSoft.SDK.TSx.so") : QStringLiteral("RTSoft.SDK.TS9x.so");
}
QString TsrTS::ActivatorName(int version) {
    return version == 1 ? QStringLiteral("CacheServer.Activator.SBS.x.exe") : QStringLiteral("RTSoft.TSx.Activator.exe");
}
QStringList TsrTS::RequiredFiles() {
    return {QStringLiteral("CacheServer.Activator.SBS.x.exe"), QStringLiteral("RTSoft.TSx.Activator.exe"),
            QStringLiteral("CacheServer.Client.TSx.dll"),      QStringLiteral("CacheServer.SBS9.x.dll"),
            QStringLiteral("CacheServer.Client.TS91x.dll"),    QStringLiteral("CacheServer.SBS91.x.dll"),
            QStringLiteral("RTSoft.TSx.CalLib.dll"),           QStringLiteral("RTSoft.TSx.Support.dll"),
            LibraryName(1),                                    LibraryName(2),
            QStringLiteral("ODS/ods.fcb"),                     QStringLiteral("ODS/ods.scb"),
            QStringLiteral("ODS/ts2ts.fcb")};
}

// Reads at most 64 MB of the file and leaves the search for the version to TSParseFileVersion.
// When the file cannot be opened, version is left untouched, so callers preset it to zeros.
bool TsrTS::ReadFileVersion(const QString& path, uint16_t version[4]) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    return TSParseFileVersion(f.read(64 * 1024 * 1024), version);
}

// ---------------------------------------------------------------------------
// Life cycle

void TsrTS::Create() {
    TService::Create();
    try {
        Default(QString(), QString());
        NeedData = 1;
        OnlyOne = true;
        svBool(&DataSrc, QStringLiteral("DataSrc"), true);
        svBool(&RunTS, QStringLiteral("RunTS"), true);
        svBool(&RunTSReq, QStringLiteral("RunTSReq"), true);
        svStr(&TSParam, QStringLiteral("TSParam"), QString());
        if (TSParam.size() > 255) TSParam.truncate(255);
        PortForced = QCoreApplication::instance() &&
                     QCoreApplication::arguments().contains(QStringLiteral("/TSPORT"), Qt::CaseInsensitive);
        // The command-line switch overrides the saved setting, which is then not bound to Port.
        if (PortForced) Port = true;
        else svBool(&Port, QStringLiteral("Port"), false);
        NoSpread = MainIni().ReadBool(Sini, QStringLiteral("NoSpread"), false);
        // Writing the value back puts the key into the settings file even when it was absent, so
        // it can be found and edited there.
        MainIni().WriteBool(Sini, QStringLiteral("NoSpread"), NoSpread);
        DebugSDK = MainIni().ReadBool(QStringLiteral("Main"), QStringLiteral("DebugSDKX"), false);
        TSTimeOut = std::clamp(MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("TSTimeOut"), 50), 0, 200);
        receiver_ = std::make_unique<TTSReceiver>(this);
        // The history download service starts the platform through this
        // hook when its download has finished.
        gHookOwner = this;
        // Captures nothing and looks up gHookOwner when it is called, so a call after the owner
        // has gone does nothing.
        HistoryHooks().AfterDownload = [] {
            if (gHookOwner) gHookOwner->AfterHistoryDownload();
        };
        // Builds one timer for a pass and a callback kind. The member pointer and the number are
        // captured by value, because the arguments are gone when the timer fires.
        auto makeTimer = [this](void (TsrTS::*pass)(), int kind) {
            auto t = std::make_unique<pf::Timer>();
            t->setInterval(kWorkerMs);
            t->onTimeout = [this, pass, kind] {
                // The timers can still fire while the service is starting, stopping or closing
                // with the program; the passes need the library's functions and must not run then.
                if (ProgramClosing || !Started() || !isInitialized) return;
                ReportSender();
                // Waits until no callback of this kind has come for kQuietMs, so a burst of
                // requests is collected first and then answered in one pass.
                if (!quiet(kind)) return;
                try {
                    (this->*pass)();
                } catch (const std::exception& e) {
                    Eo(Caption + QStringLiteral(".Timer: ") + ExceptionText(e));
                }
            };
            return t;
        };
        ssTimer = makeTimer(&TsrTS::SnapshotPass, 2);
        slTimer = makeTimer(&TsrTS::SymbolListPass, 3);
        elTimer = makeTimer(&TsrTS::ExchangeListPass, 4);
        histTimer = makeTimer(&TsrTS::HistoryPass, 1);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create: ") + ExceptionText(e));
    }
}

TsrTS::~TsrTS() {
    // Only the current owner clears the hook; an instance created later has taken it over and
    // keeps it.
    if (gHookOwner == this) {
        gHookOwner = nullptr;
        HistoryHooks().AfterDownload = nullptr;
    }
    try {
        // The same order as in Stop, for a service destroyed while running. receiver_ is a member
        // and is destroyed after this body, so callbacks finishing during detach() still find it
        // alive.
        stopWorkers();
        detach();
        unloadLibrary();
        if (ActivatorPid) pf::CurrentLauncher().End(ActivatorPid, 500);
    } catch (...) {
    }
}

// Cuts the library's callbacks off from this service. After the pointer is cleared new ones are
// dropped, and the loop gives those already in post() about two seconds to leave. The receiver is
// compared first, so another service's connection is not broken.
void TsrTS::detach() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gReceiver == receiver_.get()) gReceiver = nullptr;
    }
    // Callbacks that got past the check before it finish posting (to a
    // receiver that stays alive until this object goes).
    for (int i = 0; i < 2000 && gRunning.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TsrTS::stopWorkers() {
    for (auto* t : {ssTimer.get(), slTimer.get(), elTimer.get(), histTimer.get()})
        if (t) t->stop();
}

// Ends the sender before the library goes, because a queued or running call executes the library's
// code. It can be called when nothing is loaded: the start, the stop and the destructor all use
// it.
void TsrTS::unloadLibrary() {
    if (!Sender.Stop(StopWaitMs) && lib_.Loaded()) {
        // A call into the library has not returned: unloading would pull its
        // code from under that thread. The library stays loaded.
        lg(QCoreApplication::translate("TsrTS", "Библиотека TradeStation не вернула управление, она остается загруженной: %1").arg(lib_.Path()));
        lib_.Forget();
        ++LibrariesKeptLoaded;
    }
    isInitialized = false;
    Live = false;
    // The pointers lead into the library's code and would dangle after the unload. QuoteProcess
    // tests pRealTime_ before it uses it.
    pInit_ = nullptr;
    pSetOption_ = nullptr;
    pRealTime_ = nullptr;
    pSnapshot_ = nullptr;
    pSymbolList_ = nullptr;
    pExchangeList_ = nullptr;
    pHistory_ = nullptr;
    lib_.Unload();
}

// Forgets the subscriptions and all waiting requests, whose ids belong to the ended session. Live
// goes false with them, so quotes are ignored until a new subscription arrives.
void TsrTS::resetData() {
    rtMap.Clear();
    ssMap.Clear();
    slMap.Clear();
    elMap.Clear();
    histMap.Clear();
    Live = false;
}

// Checks the platform's version, the program's files and the runtime, then hands over to SDKStart.
// On a refusal Stop comes before SetComment, so that the reason is set last and stays visible on
// the service.
void TsrTS::Start() {
    TService::Start();
    try {
        if (!Port) {
            uint16_t v[4] = {0, 0, 0, 0};
            bool found = false;
            try {
                const QString exe = PlatformExe ? PlatformExe() : QString();
                // A version that cannot be read counts as not found, and the service then refuses
                // to start.
                found = !exe.isEmpty() && QFileInfo::exists(exe) && ReadFileVersion(exe, v);
            } catch (const std::exception& e) {
                Eo(Caption + QStringLiteral(".RegPlatCheck: ") + ExceptionText(e));
            }
            const uint16_t need[4] = {9, 33, 0, 11680};
            bool ok = found;
            if (found)
                for (int i = 0; i < 4; ++i) {
                    if (v[i] != need[i]) {
                        ok = v[i] > need[i];
                        break;
                    }
                }
            if (!ok) {
                const QString text = QCoreApplication::translate("TsrTS", "Для работы сервиса требуется активная версия TradeStation %1 или выше.").arg(QStringLiteral("9.1"));
                lg(text);
                Stop();
                SetComment(text);
                return;
            }
        }
        // An absent file is only logged and does not end the start; an absent library is caught
        // when SDKStart tries to load it.
        for (const QString& f : RequiredFiles()) {
            const QString path = WorkPath(f);
            if (!QFileInfo::exists(path)) lg(QCoreApplication::translate("TsrTS", "Не найден файл: %1. Требуется переустановка Ravovazid.").arg(path));
        }
        if (!(RuntimeCheck && RuntimeCheck(this))) {
            const QString text = QCoreApplication::translate("TsrTS", "Для работы с TradeStation необходима библиотека Microsoft Visual C++ 2010. Требуется установка vcredist_x86.exe");
            lg(text);
            Stop();
            SetComment(text);
            return;
        }
        SDKStart();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + ExceptionText(e));
        Stop();
    }
}

// Starts a Windows program through Wine, or directly when RunWindowsProgramsDirect is set. A
// failure is thrown as EError, so callers need a catch.
void TsrTS::runWindows(const QString& program, const QStringList& args, const QString& workDir, bool, const QString& errPrefix) {
    QString err;
    qint64 pid = 0;
    if (RunWindowsProgramsDirect) pid = pf::CurrentLauncher().Start(program, args, workDir, {}, &err);
    else pid = pf::CurrentLauncher().Start(QStringLiteral("wine"), QStringList{program} + args, workDir, {}, &err);
    if (!pid) throw EError(errPrefix + err);
    // Only the switch program's id is kept, for ending it later; batch files and the platform
    // itself are left to run. The two endings cover both names that ActivatorName returns.
    if (program.endsWith(QLatin1String(".Activator.exe"), Qt::CaseInsensitive) ||
        program.endsWith(QLatin1String(".Activator.SBS.x.exe"), Qt::CaseInsensitive))
        ActivatorPid = pid;
}

// Runs the switch program to turn the data source on or off. The earlier copy is ended before the
// file check, so it goes even if the file has since been removed.
void TsrTS::Activate(bool on) {
    // A copy started earlier is ended by its id, never by its name.
    if (ActivatorPid) {
        pf::CurrentLauncher().End(ActivatorPid, 2000);
        ActivatorPid = 0;
    }
    // Before the first SDKStart both SDK_Activator and SVer are unset, and the second version's
    // program is taken.
    const QString act = WorkPath(SDK_Activator.isEmpty() ? ActivatorName(SVer ? SVer : 2) : SDK_Activator);
    if (!QFileInfo::exists(act)) return;
    if (on) runWindows(act, {QStringLiteral("/ACTSILENT"), WinePath(WorkDir())}, WorkDir(), false, QString());
    else runWindows(act, {QStringLiteral("/DEACTSILENT")}, WorkDir(), false, QString());
}

// Carries out the start in numbered steps: version, settings, switch program, library, callbacks,
// timers. A failure in the later steps stops the service and leaves a text explaining it.
void TsrTS::SDKStart() {
    try {
        // 1. The interface version.
        uint16_t v[4] = {0, 0, 0, 0};
        if (Port) {
            SVer = 2;
            BuildText = QStringLiteral("build 12880 ");
        } else {
            const QString exe = PlatformExe ? PlatformExe() : QString();
            if (!exe.isEmpty() && QFileInfo::exists(exe)) ReadFileVersion(exe, v);
            // Build 12098 still takes interface 1 and 12099 takes interface 2. A version that
            // could not be read stays zero and gives interface 1.
            SVer = v[3] > 12098 ? 2 : 1;
            BuildText = QStringLiteral("build %1 ").arg(v[3]);
        }
        SDK_DLL = LibraryName(SVer);
        SDK_Activator = ActivatorName(SVer);
        SDKKey = SVer == 1 ? QStringLiteral("Software\\RTSoft\\SDK\\TSx") : QStringLiteral("Software\\RTSoft\\SDK\\TS91x");
        // 2-3. Where the platform finds the hub; the library's send time limit.
        TSTimeOut = std::clamp(MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("TSTimeOut"), 50), 0, 200);
        Sender.SetLimitMs(TSTimeOut);
        MainIni().WriteInteger(QStringLiteral("Main"), QStringLiteral("TSTimeOut"), TSTimeOut);
        if (UseWineRegistry && pf::WineProblem().isEmpty()) {
            // The registry call reports back later, when the service may have been deleted.
            // receiver_ goes with the service, so a null guard means that the captured this must
            // not be used.
            QPointer<QObject> guard(receiver_.get());
            const QString self = WinePath(QCoreApplication::applicationFilePath());
            pf::WineRegSet(QStringLiteral("HKCU\\") + SDKKey, QStringLiteral("path"), self, [this, guard](bool ok, const QString& error) {
                if (guard && !ok) {
                    lg(QCoreApplication::translate("TsrTS", "Ошибка установки пути автозапуска Ravovazid."));
                    LogError(QStringLiteral("SDK: ") + error);
                }
            });
            // The time limit is written for both interfaces, whichever one is in use.
            for (const char* key : {"Software\\RTSoft\\SDK\\TSx\\Options", "Software\\RTSoft\\SDK\\TS91x\\Options"})
                pf::WineRegSet(QStringLiteral("HKCU\\") + QLatin1String(key), QStringLiteral("SendTimeOut"), QString::number(TSTimeOut),
                               [](bool, const QString&) {});
        }
        // 4. The switch program: our earlier copy ends by id, a new one starts.
        try {
            if (QFileInfo::exists(WorkPath(SDK_Activator))) {
                Activate(true);
                if (DebugSDK) lg(QStringLiteral("Started: ") + SDK_Activator);
            }
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".ActOn.exe: ") + ExceptionText(e));
        }
        // 5. The library.
        stopWorkers();
        // On a second start the old connection must be closed completely before the load: with the
        // timers stopped and the callbacks cut off, nothing new reaches the library while it is
        // being unloaded.
        detach();
        unloadLibrary();
        QString why;
        const QString path = WorkPath(SDK_DLL);
        if (!lib_.Load(path, &why)) {
            const QString text = QCoreApplication::translate("TsrTS", "Не удалось загрузить библиотеку TradeStation: %1").arg(why);
            Eo(Caption + QStringLiteral(".SDKStart: ") + text);
            Stop();
            SetComment(text);
            if (fm) fm->AppendLog(text, false);
            return;
        }
        // Resolve returns an untyped address, so these casts are the only link between a name and
        // its signature; a wrong type would fail only when called.
        pInit_ = reinterpret_cast<TSdkInitialize>(lib_.Resolve("SdkInitialize"));
        pSetOption_ = reinterpret_cast<TSetOption>(lib_.Resolve("SetOption"));
        pRealTime_ = reinterpret_cast<TOnRealTimeData>(lib_.Resolve("OnRealTimeData"));
        pSnapshot_ = reinterpret_cast<TOnSnapShotData>(lib_.Resolve("OnSnapShotData"));
        pSymbolList_ = reinterpret_cast<TOnSymbolListData>(lib_.Resolve("OnSymbolListData"));
        pExchangeList_ = reinterpret_cast<TOnExchangeListData>(lib_.Resolve("OnExchangeListData"));
        pHistory_ = reinterpret_cast<TOnHistoryData>(lib_.Resolve("OnHistoryData"));
        QStringList missing;
        if (!pInit_) missing << QStringLiteral("SdkInitialize");
        if (!pSetOption_) missing << QStringLiteral("SetOption");
        if (!pRealTime_) missing << QStringLiteral("OnRealTimeData");
        if (!pSnapshot_) missing << QStringLiteral("OnSnapShotData");
        if (!pSymbolList_) missing << QStringLiteral("OnSymbolListData");
        // Needed for interface 1 alone. With interface 2 ExchangeListPass takes such requests off
        // the list without calling it.
        if (SVer == 1 && !pExchangeList_) missing << QStringLiteral("OnExchangeListData");
        if (!pHistory_) missing << QStringLiteral("OnHistoryData");
        if (!missing.isEmpty()) {
            const QString text = QCoreApplication::translate("TsrTS", "Не удалось загрузить библиотеку TradeStation: %1").arg(QStringLiteral("no ") + missing.join(QStringLiteral(", ")) + QStringLiteral(" in ") + path);
            Eo(Caption + QStringLiteral(".SDKStart: ") + text);
            unloadLibrary();
            Stop();
            SetComment(text);
            return;
        }
        // The receiver is attached before the callbacks are registered: the
        // library may call them at once.
        resetData();
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gReceiver = receiver_.get();
        }
        // Set in advance and taken back below when a step fails. Requests posted meanwhile wait in
        // the main thread's event queue, so onRequest sees the final value.
        isInitialized = true;
        // 6. Initialisation and the callbacks.
        int initOk = 0;
        // Called on this thread and not through the sender, because the next step depends on the
        // result. A library that hangs here would hold the caller.
        timedCall("SdkInitialize", [&] { initOk = pInit_(); });
        if (!initOk) {
            if (DebugSDK) lg(QStringLiteral("Start SDK error 02"));
            isInitialized = false;
        } else {
            struct Opt {
                int option;
                void* cb;
                const char* err;
            };
            std::vector<Opt> opts = {{kOptRealTime, reinterpret_cast<void*>(&cbRealTime), "Start SDK error 04"},
                                     {kOptHistory, reinterpret_cast<void*>(&cbHistory), "Start SDK error 05"},
                                     {kOptSnapshot, reinterpret_cast<void*>(&cbSnapshot), "Start SDK error 06"},
                                     {kOptSymbolList, reinterpret_cast<void*>(&cbSymbolList), "Start SDK error 07"}};
            if (SVer == 1) opts.push_back({kOptExchangeList, reinterpret_cast<void*>(&cbExchangeList), "Start SDK error 08"});
            opts.push_back({kOptStopRealTime, reinterpret_cast<void*>(&cbStopRealTime), "Start SDK error 09"});
            for (const Opt& o : opts) {
                int ok = 0;
                timedCall("SetOption", [&] { ok = pSetOption_(o.option, o.cb); });
                // The loop goes on after a refusal, so the log names each option that was refused;
                // a single one is enough to fail the start.
                if (!ok) {
                    lg(QLatin1String(o.err));
                    isInitialized = false;
                }
            }
        }
        // 8.
        if (isInitialized) {
            // Started last, when the library's functions and callbacks are in place. The comment
            // set next stays until the first live subscription clears it in onRequest.
            for (auto* t : {ssTimer.get(), slTimer.get(), elTimer.get(), histTimer.get()}) t->start();
            SetComment(QCoreApplication::translate("TsrTS", "Ожидается подключение TradeStation 9.1") + QLatin1Char(' ') + BuildText + QStringLiteral("SDK") + QString::number(SVer));
            if (DebugSDK) lg(QStringLiteral("SDK is Initialized."));
        } else {
            stopWorkers();
            if (DebugSDK) lg(QStringLiteral("SDK is not Initialized!"));
            const QString text = QCoreApplication::translate("TsrTS", "Не удалось инициализировать TS SDK. Возможно требуется переустановка Ravovazid.");
            Eo(Caption + QStringLiteral(".SDKStart: ") + text);
            Stop();
            SetComment(text);
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + ExceptionText(e));
        Stop();
    }
}

// Stops the requests first, then the base class, then the library. The failure paths of Start and
// SDKStart come here too, so each step has to work with nothing loaded or started. The two try
// blocks are separate so that an error in the first does not skip the rest.
void TsrTS::Stop() {
    try {
        stopWorkers();
        detach();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + ExceptionText(e));
    }
    TService::Stop();
    try {
        // With DataSrc off, stopping also switches the data source off in the platform and runs
        // stop_ts.bat when the work folder has one. With it on, the platform's setup is left
        // alone.
        if (!DataSrc && RuntimeCheck && RuntimeCheck(this)) {
            try {
                Activate(false);
                const QString bat = WorkPath(QStringLiteral("stop_ts.bat"));
                if (QFileInfo::exists(bat)) {
                    // A batch file needs the command interpreter under Wine. The bare file name is
                    // enough there, because the working directory is the work folder.
                    if (RunWindowsProgramsDirect) runWindows(bat, {}, WorkDir(), false, QString());
                    else runWindows(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("stop_ts.bat")}, WorkDir(), false, QString());
                }
            } catch (const std::exception& e) {
                Eo(Caption + QStringLiteral(".ActOff.exe: ") + ExceptionText(e));
            }
        }
        unloadLibrary();
        resetData();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + ExceptionText(e));
    }
}

// For a stopped service the changed DataSrc setting is passed to the switch program at once. A
// running service is left as it is.
void TsrTS::Apply() {
    TService::Apply();
    if (Started() || !(RuntimeCheck && RuntimeCheck(this))) return;
    try {
        Activate(DataSrc);
    } catch (const std::exception& e) {
        Eo(Caption + (DataSrc ? QStringLiteral(".cmdApplyClick.ActOn.exe: ") : QStringLiteral(".cmdApplyClick.ActOff.exe: ")) + ExceptionText(e));
    }
}

// ---------------------------------------------------------------------------
// Callbacks on the main thread

void TsrTS::onRequest(int option, uint32_t id, QByteArray symbol, SHistoryRequest req) {
    try {
        // A request queued before a stop can be delivered after it; it is ignored because nothing
        // is left to answer with.
        if (!isInitialized) return;
        // Restarts the quiet period of this kind, which puts off its timer's pass.
        lastCallback_[kindOf(option)] = pf::CurrentClock().monotonicMs();
        switch (option) {
        case kOptRealTime: {
            TTSSubscription sub;
            sub.Requested = symbol;
            // The found symbol is cached together with the version of the tables it came from, so
            // an ordinary quote needs no search by name. An unknown name is stored as null and
            // keeps its subscription.
            sub.Symbol = findSymbol(symbol);
            sub.Version = SymbolTablesVersion;
            rtMap.SetAt(id, std::move(sub));
            Live = true;
            SetComment(QString());
            break;
        }
        case kOptHistory: histMap.SetAt(id, TTSHistoryRequest{req, symbol}); break;
        case kOptSnapshot: ssMap.SetAt(id, symbol); break;
        case kOptSymbolList: slMap.SetAt(id, symbol); break;
        case kOptExchangeList:
            // The platform starts anew.
            resetData();
            // Filed after the reset, which empties this map as well; the other way round the
            // request would be lost.
            elMap.SetAt(id, QByteArray());
            break;
        case kOptStopRealTime: rtMap.RemoveKey(id); break;
        }
    } catch (const std::exception& e) {
        static const char* names[] = {".R_REALTIME: ", ".R_HISTORY: ", ".S_SNAPSHOT: ", ".S_SYMBOLLIST: ", ".S_EXCHANGELIST: ", ".S_REALTIME: "};
        Eo(Caption + QLatin1String(names[kindOf(option)]) + ExceptionText(e));
    }
}

bool TsrTS::quiet(int kind) const { return pf::CurrentClock().monotonicMs() - lastCallback_[kind] >= kQuietMs; }

// Runs a library call on the current thread and measures it. The start uses it where a result is
// needed at once; its count of slow calls is separate from the sender's.
void TsrTS::timedCall(const char* what, const std::function<void()>& call) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    LastCallMs = ms;
    if (ms <= TSTimeOut) return;
    ++SlowCalls;
    // Logged at the first slow call and then at most once a minute.
    const int64_t now = pf::CurrentClock().monotonicMs();
    if (slowLogMs_ >= 0 && now - slowLogMs_ < 60000) return;
    slowLogMs_ = now;
    lg(QCoreApplication::translate("TsrTS", "Вызов %1 библиотеки TradeStation длился %2 мс (предел TSTimeOut %3 мс), медленных вызовов: %4")
           .arg(QLatin1String(what))
           .arg(ms)
           .arg(TSTimeOut)
           .arg(SlowCalls));
}

// Ignores case and surrounding spaces. An empty name gives null without a search; the symbol list
// uses that to answer with the general list.
TSymbolBasic* TsrTS::findSymbol(const QByteArray& name) const {
    TSymbolBasic* s = nullptr;
    const QString upper = QString::fromLatin1(name).trimmed().toUpper();
    if (upper.isEmpty()) return nullptr;
    FindSymbol(NeedSyn, s, upper);
    return s;
}

// Gives half the spread, so that bid plus it and ask minus it meet in the middle: 100 and 102 give
// 1, and both become 101. It is zero unless NoSpread is set, the name passes IsCrypto and both
// prices are known.
double TsrTS::SpreadCorrection(const TSymbolBasic* s, double bid, double ask) const {
    if (!NoSpread || !s || !IsCrypto(s->Name) || bid == 0 || ask == 0) return 0;
    return (ask - bid) / 2.0;
}

// ---------------------------------------------------------------------------
// Live quotes

void TsrTS::fillFields(std::vector<RTSField>& f, double time, const TQuote& q, const TSymbolBasic& s) {
    const double bid = q.Value1, ask = q.Value2;
    const double c = SpreadCorrection(&s, bid, ask);
    // QuoteProcess copies the whole vector into an array of nine and tells the library nine, so
    // the three numbers have to change together. Reusing the vector saves an allocation for each
    // quote.
    f.resize(9);
    tssdk::MakeField(f[0], time, 0, kTSValueFloat, bid + c);
    tssdk::MakeField(f[1], time, 10, kTSValueInt, 1);
    tssdk::MakeField(f[2], time, 1, kTSValueFloat, bid + c);
    tssdk::MakeField(f[3], time, 2, kTSValueFloat, ask - c);
    tssdk::MakeField(f[4], time, 5, kTSValueFloat, s.DayO);
    tssdk::MakeField(f[5], time, 3, kTSValueFloat, s.DayH);
    tssdk::MakeField(f[6], time, 4, kTSValueFloat, s.DayL);
    tssdk::MakeField(f[7], time, 7, kTSValueFloat, 0);
    tssdk::MakeField(f[8], time, 8, kTSValueFloat, double(s.DayO) - bid + c);
}

// Sends a quote to each subscription of its symbol. Several ids may ask for the same symbol and
// each gets its own call, but the fields are computed only once.
void TsrTS::QuoteProcess(TQuote& q) {
    try {
        if (!Live || !isInitialized || !pRealTime_ || !q.Symbol) return;
        bool filled = false;
        for (auto& item : rtMap.Items()) {
            if (item.Key == 0) continue;
            TTSSubscription& sub = item.Value;
            if (sub.Version != SymbolTablesVersion) {
                sub.Symbol = findSymbol(sub.Requested);
                sub.Version = SymbolTablesVersion;
            }
            if (sub.Symbol != q.Symbol) continue;
            if (!filled) {
                fillFields(fields_, q.DT, q, *q.Symbol);
                filled = true;
            }
            // The padded name replaces the requested one, so the padding is done once for a
            // subscription and not for each quote.
            if (sub.Requested.size() < 256) sub.Requested = Ansi256(sub.Requested);
            // The job gets its own copy of the fields, because the next quote may overwrite
            // fields_ before the sender thread comes to this one.
            std::array<RTSField, 9> f;
            std::copy(fields_.begin(), fields_.end(), f.begin());
            Sender.Push("OnRealTimeData", [call = pRealTime_, id = item.Key, name = sub.Requested, f] { call(id, name.constData(), f.data(), 9); }, true);
            LiveRecordsSent += 9;
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + ExceptionText(e));
    }
}

// ---------------------------------------------------------------------------
// Worker passes

void TsrTS::SnapshotPass() {
    // TakeFirst removes the request it returns, so each is handled once and the loop ends when the
    // map is empty.
    TMapDwordToString::Item item;
    while (isInitialized && ssMap.TakeFirst(item)) {
        TSymbolBasic* s = findSymbol(item.Value);
        if (!s) continue;  // unknown names get no answer
        // The snapshot is stamped with the present moment in GMT, not with the time of the last
        // quote.
        const double t = LocalToGmt(NowLocal());
        const double c = SpreadCorrection(s, s->Bid(), s->Ask());
        std::array<RTSField, 8> f;
        tssdk::MakeField(f[0], t, 0, kTSValueFloat, s->Bid() + c);
        tssdk::MakeField(f[1], t, 5, kTSValueFloat, s->DayO + c);
        tssdk::MakeField(f[2], t, 4, kTSValueFloat, s->DayL + c);
        tssdk::MakeField(f[3], t, 3, kTSValueFloat, s->DayH + c);
        tssdk::MakeField(f[4], t, 7, kTSValueFloat, 0);
        tssdk::MakeField(f[5], t, 2, kTSValueFloat, s->Ask() - c);
        tssdk::MakeField(f[6], t, 1, kTSValueFloat, s->Bid() + c);
        tssdk::MakeField(f[7], t, 11, kTSValueInt, 1);
        const QByteArray name = Ansi256(item.Value);
        // Not droppable, like the other answers to requests: a lost one would leave the platform
        // waiting.
        Sender.Push("OnSnapShotData", [call = pSnapshot_, id = item.Key, name, f] { call(id, name.constData(), f.data(), 8); }, false);
    }
}

void TsrTS::SymbolListPass() {
    TMapDwordToString::Item item;
    while (isInitialized && slMap.TakeFirst(item)) {
        std::vector<TSymbolBasic*> list;
        // A known name gives a list with that one symbol. An empty or unknown name gives the
        // symbols in list order, at most 200 of them.
        if (TSymbolBasic* s = findSymbol(item.Value)) list.push_back(s);
        else
            for (TSymbol* s : SymbolList) {
                if (list.size() >= 200) break;
                list.push_back(s);
            }
        // The two interfaces use records of different size, so the list is built in raw bytes and
        // record i begins at i times size.
        const size_t size = SVer == 1 ? sizeof(RTSSymbol1) : sizeof(RTSSymbol2);
        std::vector<uint8_t> buf(size * list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            QString n = GetSymbolName(NeedSyn, list[i]);
            // Falls back to the upper-case name when no name is found for this set of synonyms.
            if (n.isEmpty()) n = list[i]->UpperName;
            const QByteArray name = n.toLatin1();
            const QByteArray desc = list[i]->Comment.toLatin1();
            tssdk::MakeSymbol(buf.data() + i * size, SVer == 1 ? 1 : 2, {name.constData(), desc.constData(), list[i]->Round()});
        }
        Sender.Push("OnSymbolListData", [call = pSymbolList_, id = item.Key, buf = std::move(buf), n = int(list.size())] { call(id, buf.data(), n); }, false);
    }
}

void TsrTS::ExchangeListPass() {
    TMapDwordToString::Item item;
    while (isInitialized && elMap.TakeFirst(item)) {
        // The request has already been taken off the map, so with interface 2 it is discarded and
        // does not come back at the next pass.
        if (SVer != 1 || !pExchangeList_) continue;
        RTSExchange e;
        tssdk::MakeExchange(e);
        Sender.Push("OnExchangeListData", [call = pExchangeList_, id = item.Key, e] { call(id, &e, 1); }, false);
    }
}

// Started() is tested before each request, so a stop ends the loop early. The try block is inside
// it: a request that fails is logged and the next one is still answered.
void TsrTS::HistoryPass() {
    TMapDwordToHistoryRequest::Item item;
    while (isInitialized && Started() && histMap.TakeFirst(item)) {
        try {
            if (DebugSDK) lg(QStringLiteral("Req.History ID ") + QString::number(item.Key));
            sendHistory(item.Key, item.Value);
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".Timer: ") + ExceptionText(e));
        }
    }
}

// TSPlanHistory decides whether to answer, between which times, and with ticks or bars. A plan
// without a finite end gets no answer.
void TsrTS::sendHistory(uint32_t id, const TTSHistoryRequest& in) {
    const TTSHistoryPlan plan = TSPlanHistory(in.Request);
    if (!std::isfinite(plan.Stop)) return;
    TTSHistoryRequest r = in;
    // The adjusted times go into the copy of the request that is sent back with the data, so the
    // platform sees the range that was really used.
    r.Request.start = plan.Start;
    r.Request.stop = plan.Stop;
    TSymbolBasic* s = findSymbol(r.Symbol);
    if (DebugSDK) lg(plan.What);
    if (!s || !plan.Answer) return;
    // Ticks come from text files and need no other service; bars come from the history service and
    // are skipped while it is not running.
    if (plan.Ticks) sendTicks(id, r, s);
    else {
        TSrQBase* hd = QBaseService();
        if (hd && hd->Running()) sendBars(id, r, s, plan.Interval);
    }
}

void TsrTS::sendTicks(uint32_t id, const TTSHistoryRequest& r, TSymbolBasic* s) {
    // The request is in GMT and the tick files are in the zone of GmtToGmt1, so the range is
    // converted once here and only matching ticks are converted back.
    const double from = GmtToGmt1(r.Request.start), to = GmtToGmt1(r.Request.stop);
    const int y1 = DecodeDateTime(from).year, y2 = DecodeDateTime(to).year;
    std::vector<RTSBar> bars;
    bool anyFile = false, done = false;
    // Reads one file for each year of the range: 31 December 22:00 to 1 January 02:00 opens two. A
    // year without a file is passed over, and done ends both loops.
    for (int y = y1; y <= y2 && !done; ++y) {
        // A range that crosses the new year goes on into the next year's file.
        QFile f(QBaseFolder() + QLatin1Char('/') + s->Name + QLatin1Char('-') + QString::number(y) + QStringLiteral(".txt"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        anyFile = true;
        // At least 1, so an empty file does not cause a division by zero in the percentage.
        const double total = double(std::max<qint64>(1, f.size()));
        qint64 read = 0, nextReport = 1 << 20;
        if (!f.atEnd()) read += f.readLine().size();  // the header line
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            read += line.size();
            if (read >= nextReport) {
                // The progress text changes once for each 1048576 bytes read, not for each line.
                nextReport += 1 << 20;
                SetComment(QCoreApplication::translate("TsrTS", "Проход тикового файла: ") + QString::number(std::floor(100.0 * double(read) / total), 'f', 0) + QLatin1Char('%'));
            }
            if (!Started() || ProgramClosing) {
                done = true;
                break;
            }
            double t = 0, price = 0;
            if (!TSParseTickLine(line, t, price)) continue;
            if (t < from) continue;
            // The files are taken to be in time order: the first tick after the range ends the
            // search, while earlier ones are only skipped.
            if (t > to) {
                done = true;
                break;
            }
            RTSBar b;
            // A tick is sent as a bar whose open, high, low and close are the same price.
            tssdk::MakeBar(b, Gmt1ToGmt(t), price, price, price, price, 1);
            bars.push_back(b);
        }
    }
    const QByteArray name = Ansi256(r.Symbol);
    if (!bars.empty()) {
        SetComment(QCoreApplication::translate("TsrTS", "Найдено подходящих тиков:") + QString::number(bars.size()));
        Sender.Push("OnHistoryData", [call = pHistory_, id, name, req = r.Request, bars = std::move(bars)] {
            call(id, name.constData(), &req, bars.data(), int(bars.size()), -1, 0);
        }, false);
        SetComment(QString());
    } else if (!anyFile && s->DayLastBid != 0) {
        RTSBar b;
        // With no yearly file opened but a last bid known, the answer is one bar at that price,
        // stamped with the symbol's day time in GMT.
        const double p = s->DayLastBid;
        tssdk::MakeBar(b, LocalToGmt(s->DayDT), p, p, p, p, 0);
        Sender.Push("OnHistoryData", [call = pHistory_, id, name, req = r.Request, b] { call(id, name.constData(), &req, &b, 1, -1, 0); }, false);
    }
}

// Reads bars from the history service, moves their times to GMT, applies the spread correction and
// sends them in one call. A failed read is answered as well, with no bars.
void TsrTS::sendBars(uint32_t id, const TTSHistoryRequest& r, TSymbolBasic* s, int interval) {
    const TTSBarRange range = TSBarRange(r.Request.start, r.Request.stop, IsCrypto(s->Name));
    const double from = range.From, to = range.To, m = range.Minutes;
    // Counts 28 bytes for a bar in the history list and 48 in the library's records, 76 together.
    // From 13798 minutes on (1048648 bytes) the size is logged; the request is still carried out.
    if (m * (28 + 48) >= 1048576) {
        lg(QCoreApplication::translate("TsrTS", "Слишком много истории запрашивается. Число минут: ") + TSMinutesText(m));
        lg(QCoreApplication::translate("TsrTS", "Объем памяти GetHistory: ") + Mb(m * 28));
        lg(QCoreApplication::translate("TsrTS", "Объем памяти TS Hist:    ") + Mb(m * 48));
    }
    THistList* list = nullptr;
    double last = 0;
    TSrQBase* hd = QBaseService();
    const bool ok = hd->GetHistory(list, interval, s->ID, last, from, to, false);
    const QByteArray name = Ansi256(r.Symbol);
    if (ok && list) {
        const double n = double(list->size());
        lg(QCoreApplication::translate("TsrTS", "Запрошен объем памяти GetHistory(Mb): ") + Mb(n * 28));
        lg(QCoreApplication::translate("TsrTS", "Запрошен объем памяти TS Hist(Mb): ") + Mb(n * 48));
        // One correction, taken from the last day prices, is used for the whole series, because it
        // is not worked out for each bar.
        const double c = SpreadCorrection(s, s->DayLastBid, s->DayLastAsk);
        std::vector<RTSBar> bars(list->size());
        // The zone's offset changes only on whole hours: one conversion per hour.
        int64_t hourKey = INT64_MIN;
        double shift = 0;
        for (size_t i = 0; i < list->size(); ++i) {
            const RHistBar& h = (*list)[i];
            // The small subtraction puts a bar at exactly 10:00 into the hour before it, together
            // with 09:01 to 09:59; 10:01 begins the next hour. INT64_MIN matches no hour, so the
            // first bar is always converted.
            const int64_t key = int64_t(std::floor(h.DT * 24.0 - 1e-9));
            if (key != hourKey) {
                hourKey = key;
                shift = Gmt1ToGmt(h.DT) - h.DT;
            }
            // Each time is also moved back one minute: with a shift of minus one hour, a bar at
            // 10:01 is sent as 09:00.
            tssdk::MakeBar(bars[i], h.DT + shift - kMinute, h.O + c, h.H + c, h.L + c, h.C + c, 0);
        }
        // The bars have been copied, so the list is freed here; the job owns the vector that is
        // moved into it.
        FreeHistory(list);
        Sender.Push("OnHistoryData", [call = pHistory_, id, name, req = r.Request, bars = std::move(bars)] {
            call(id, name.constData(), &req, bars.data(), int(bars.size()), -1, 0);
        }, false);
    } else {
        // The library gets an explicit answer without bars, and its last argument is -1 where a
        // successful read passes 0. The list is freed on this path too, because the call may have
        // left one.
        FreeHistory(list);
        Sender.Push("OnHistoryData", [call = pHistory_, id, name, req = r.Request] { call(id, name.constData(), &req, nullptr, 0, -1, -1); }, false);
    }
}

// ---------------------------------------------------------------------------
// Starting the platform

void TsrTS::AfterHistoryDownload() {
    // Called through the hook when a history download ends, so the platform starts after the data
    // is there.
    if (RunTS) StartTS();
}

// Decides whether to start the platform: not when it is already running, and with RunTSReq only
// after the user agrees. StartTS1 does the starting.
void TsrTS::StartTS() {
    try {
        if (PlatformRunning && PlatformRunning()) {
            lg(QStringLiteral("TSStart: ") + QCoreApplication::translate("TsrTS", "OrPlat уже загружен."));
            return;
        }
        // When a dialog is installed it takes over the question, and this method returns without
        // waiting, so starting is then up to the dialog.
        if (RunTSReq && ShowStartDialog) {
            ShowStartDialog(this);
            return;
        }
        if (RunTSReq) {
            const int r = Prompter().Ask(QCoreApplication::translate("TsrTS", "Запустить TradeStation?"), mtConfirmation, mbYes | mbNo, mrYes, QCoreApplication::translate("TsrTS", "Запрос разрешения"));
            if (r != mrYes) return;
        }
        StartTS1();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".StartTS: ") + ExceptionText(e));
    }
}

std::function<void(TsrTS*)> TsrTS::ShowStartDialog;

// Saves the choice at once, so it holds after a restart without the settings being applied.
void TsrTS::SetRunTSReq(bool on) {
    try {
        RunTSReq = on;
        MainIni().WriteBool(Sini, QStringLiteral("RunTSReq"), on);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".RunTSReq: ") + ExceptionText(e));
    }
}

// Tests again whether the platform is running, because it may have been started while the question
// was open, and because this method can be called directly.
void TsrTS::StartTS1() {
    try {
        if (PlatformRunning && PlatformRunning()) {
            lg(QStringLiteral("TSStart: ") + QCoreApplication::translate("TsrTS", "OrPlat уже загружен."));
            return;
        }
        // TSParam is passed as one argument, even if it contains spaces; an empty text gives no
        // argument at all.
        const QStringList params = TSParam.isEmpty() ? QStringList() : QStringList{TSParam};
        // Port mode has no installed program to look for and starts through Start_TS.bat in the
        // work folder.
        if (Port) {
            const QString bat = WorkPath(QStringLiteral("Start_TS.bat"));
            if (!QFileInfo::exists(bat)) {
                lg(QCoreApplication::translate("TsrTS", "Не найден файл: %1").arg(QStringLiteral("Start_TS.bat")));
                return;
            }
            lg(QStringLiteral("Start TS: ") + bat + (TSParam.isEmpty() ? QString() : QLatin1Char(' ') + TSParam));
            if (RunWindowsProgramsDirect) runWindows(bat, params, WorkDir(), false, QString());
            else runWindows(QStringLiteral("cmd"), QStringList{QStringLiteral("/c"), QStringLiteral("Start_TS.bat")} + params, WorkDir(), false, QString());
            return;
        }
        const QString exe = PlatformExe ? PlatformExe() : QString();
        if (exe.isEmpty() || !QFileInfo::exists(exe)) {
            lg(QCoreApplication::translate("TsrTS", "Отсутствует файл") + QStringLiteral(": ") + exe);
            return;
        }
        // The workspace lies beside the program's folder: <platform>/MyWork/CWRKArea.wrk.
        const QString root = QFileInfo(QFileInfo(exe).absolutePath()).absolutePath();
        // Two steps up from the file: "/p/Program/x.exe" gives the root "/p" and the workspace
        // "/p/MyWork/CWRKArea.wrk". Without that file the platform is not started.
        const QString work = root + QStringLiteral("/MyWork/CWRKArea.wrk");
        if (!QFileInfo::exists(work)) {
            lg(QCoreApplication::translate("TsrTS", "Отсутствует файл") + QStringLiteral(": ") + work);
            return;
        }
        lg(QStringLiteral("Start TS: ") + exe + QLatin1Char(' ') + TSParam);
        // The platform runs in its own folder, not in the work folder as the batch files do.
        runWindows(exe, params, QFileInfo(exe).absolutePath(), false, QString());
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".StartTS1: ") + ExceptionText(e));
    }
}
