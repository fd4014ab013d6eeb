/*
 * Runs the history database service: it owns the bar engine, turns live quotes into minute bars,
 * imports text files and deletes periods. Quotes gather in a per-symbol cache, and the timer moves
 * finished minutes into the engine, then unloads and saves. An import runs either in one blocking
 * call or as a session, where a worker thread parses the file and queued main-thread slices store
 * the bars; both ways end in the same save, log and refresh step. The engine exists only between a
 * successful start and the stop, so code that needs it tests for null first. Teardown ends the
 * import before the engine goes, because the session's store works on that engine.
 */
#include "history/sr_QBase.h"
#include "history/sr_QBaseAscii.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "history/sr_QBaseFiles.h"
#include "support/mn_Progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Not owned here, and null until one is set. The users below test it and do without downloads when
// it is missing.
THistoryDownloader* g_downloader = nullptr;
// Times are doubles counted in days, so a second is 1/86400 and a minute 1/1440. Intervals given
// in minutes are multiplied by kMinute before they are compared with time differences.
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kMinute = 1.0 / 1440.0;

}  // namespace

THistoryDownloader* HistoryDownloader() { return g_downloader; }
void SetHistoryDownloader(THistoryDownloader* downloader) { g_downloader = downloader; }

// The static is built at the first call and shared by all callers. A hook that was not set is
// empty, so it has to be tested before it is called.
THistoryHooks& HistoryHooks() {
    static THistoryHooks hooks;
    return hooks;
}

// Clamped from below, so a clock set before the database's first day still gives a time the
// database can hold.
double DatabaseNow() { return std::max(NowGmt1(), double(kDatabaseEarliestDay)); }

// An empty path gives the default file, a relative one is placed under the work folder without a
// check that it exists, and an absolute one is kept only if it exists. So "  " gives the default,
// and "base/x.dat" gives that name under the work folder even before the file is there.
QString ResolveBaseFile(const QString& path) {
    const QString p = path.trimmed();
    if (p.isEmpty()) return QBaseDefaultFile();
    // The literal is two backslashes, the start of a network path. Where Qt counts such a path as
    // relative, this test keeps it from being glued to the work folder.
    if (QDir::isRelativePath(p) && !p.startsWith(QStringLiteral("\\\\"))) return QDir::cleanPath(WorkPath(p));
    if (!QFileInfo::exists(p)) return QBaseDefaultFile();
    return p;
}

// ---------------------------------------------------------------------------
// The engine's owner: the service's logs and bar cache.

class TSrQBase::Owner : public TQBaseOwner {
public:
    // The service holds this object in owner_, so the reference stays valid for as long as the
    // object lives.
    explicit Owner(TSrQBase& s) : s_(s) {}
    QString Caption() const override { return s_.Caption; }
    void lg(const QString& text) override { s_.lg(text); }
    void lgd(const QString& text) override { s_.lgd(text, 0); }
    void Eo(const QString& text) override { s_.Eo(text); }
    // Lets the engine see the minute still being built, which is not in the database yet.
    bool CachedBar(int symbolID, RCachedBar& bar) override { return s_.CachedBar(symbolID, bar); }

private:
    TSrQBase& s_;
};

// ---------------------------------------------------------------------------
// An import of several files: parsing on a worker thread, storing on the main
// thread in slices of a bounded number of bars.

class TImportSession {
public:
    // Used twice: as the parser's chunk size and as the budget of one main-thread slice.
    static constexpr size_t kSliceBars = 4096;
    // 1,048,576 bars. It bounds the memory held by parsed bars when the parser is faster than the
    // storing.
    static constexpr size_t kMaxQueuedBars = 1u << 20;
    static constexpr size_t kSaveDays = 8;

    // The short date format is read here, in the creating thread, and kept as a copy for the
    // worker. A null symbol means that it is settled file by file in prepareStore.
    TImportSession(TSrQBase& s, TImportFormat format, QStringList files, bool progress, bool clearData, bool showList, TSymbolBasic* symbol,
                   std::function<void(const std::vector<TImportReport>&)> done)
        : s_(s), format_(format), files_(std::move(files)), progress_(progress), clear_(clearData), showList_(showList), symbol_(symbol),
          done_(std::move(done)), localeDate_(QLocale().dateFormat(QLocale::ShortFormat)) {}

    // The worker uses this object's members, and destroying a std::thread that is still joinable
    // terminates the program, so it has to be joined before the members go.
    ~TImportSession() {
        cancel_ = true;
        cv_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    void Begin() { nextFile(); }
    void Cancel() {
        cancel_ = true;
        cv_.notify_all();
    }
    bool Finished() const { return finished_; }
    // Stops at once (the service stops): the worker is joined, the file in
    // progress is reported cancelled and `done` runs now, so whoever waits
    // for the import learns that it ended. What was stored stays stored.
    void Abort() {
        cancel_ = true;
        cv_.notify_all();
        if (worker_.joinable()) worker_.join();
        // A live store_ marks a file in progress. Once endFile has merged the two reports it drops
        // the store, so the counts are not added twice. No lock is needed, since the worker has
        // been joined.
        if (!finished_ && store_ && !reports_.empty()) {
            TImportReport& rep = reports_.back();
            rep.LinesRead += parseRep_.LinesRead;
            rep.Rejected += parseRep_.Rejected;
            for (const auto& [k, v] : parseRep_.Reasons) rep.Reasons[k] += v;
            rep.Cancelled = true;
        }
        // The store was built on the database and on the current report, so it goes before the
        // reports are handed out.
        store_.reset();
        if (view_) {
            view_->Close();
            view_.reset();
        }
        finished_ = true;
        // Also when the end was already on its way to the service: the
        // session goes now, and its queued end with it.
        std::function<void(const std::vector<TImportReport>&)> done;
        std::vector<TImportReport> reports;
        TakeDone(done, reports);
        try {
            if (done) done(reports);
        } catch (const std::exception& e) {
            s_.Eo(s_.Caption + QStringLiteral(".Import: ") + ExceptionText(e));
        }
    }

private:
    // Takes the next file from the list, or ends the session when the list is used up, the import
    // is cancelled or the program closes. The thread object is reused, so the previous worker must
    // be joined before a new one is assigned.
    void nextFile() {
        if (worker_.joinable()) worker_.join();
        if (index_ >= files_.size() || cancel_ || ProgramClosing) {
            finish();
            return;
        }
        // After the increment index_ is the one-based number of the current file: the first of
        // three shows as 1 of 3, and its name is files_[index_ - 1] from here on.
        const QString file = files_[index_++];
        if (files_.size() > 1)
            s_.SetComment(QCoreApplication::translate("TSrQBase", "Импорт данных. Файл %1 из %2 : %3").arg(index_).arg(files_.size()).arg(QFileInfo(file).fileName()));
        // Growing the vector can move the earlier reports in memory, so no store built on one of
        // them may be alive here. Both endFile and the skip path below reset store_ before they
        // queue the next call.
        reports_.emplace_back();
        TImportReport& rep = reports_.back();
        rep.FileName = file;
        // The engine is looked up again for each file, as the event loop runs between files.
        if (!s_.QBase) {
            rep.Error = QStringLiteral("no database");
            finish();
            return;
        }
        store_ = std::make_unique<TImportStore>(*s_.QBase, rep);
        if (!s_.prepareStore(format_, file, clear_, showList_, symbol_, *store_, rep)) {
            store_.reset();
            // A choice the user cancelled ends the import; a skipped file
            // does not.
            if (rep.Cancelled) cancel_ = true;
            // Queued rather than called directly, so a long list of skipped files does not nest
            // one call in another and the window stays responsive. Qt drops the call if ctx_ is
            // destroyed first.
            QMetaObject::invokeMethod(&ctx_, [this] { nextFile(); }, Qt::QueuedConnection);
            return;
        }
        if (progress_) {
            view_ = ProgressFactory().CreateProgress(TProgressKind::Steps);
            view_->SetCaption(QCoreApplication::translate("TSrQBase", "Подождите"));
            view_->SetMessage(QCoreApplication::translate("TSrQBase", "Импорт") + QLatin1Char(' ') + QFileInfo(file).fileName());
            // Counted in units of 1024 bytes, as is the position set in pump: a file of 2,500,000
            // bytes gives a range of 2441. The lower bound of 1 keeps the range from being empty
            // for a file under 1024 bytes.
            view_->SetRange(0, int(std::max<qint64>(1, QFileInfo(file).size() / 1024)));
            view_->SetCancelVisible(true);
            view_->ShowAtUserPos();
        }
        // These are reset before the thread starts, while no other thread can touch them.
        parseDone_ = false;
        parseRep_ = TImportReport{};
        bytes_ = 0;
        worker_ = std::thread([this, file] { work(file); });
    }

    // The body of the worker thread. It leaves the service, the store and the windows alone: bars
    // go out through push, and the report through parseRep_. Exceptions become the report's error
    // text, because one leaving a thread function would terminate the program.
    void work(const QString& file) {
        TImportReport local;
        try {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) throw EError(QStringLiteral("cannot open: ") + f.errorString());
            const QByteArray text = f.readAll();
            TImportParseOptions o;
            o.Format = format_;
            o.LocaleDateFormat = localeDate_;
            // Chunks of one slice: a slice never stores more than its share,
            // so the progress window repaints and its cancel is seen.
            o.ChunkBars = kSliceBars;
            // Called from the worker while pump reads the position on the main thread, hence the
            // atomic. The result turns false once cancel_ is set, which asks the parser to stop.
            o.Progress = [this](int64_t b) {
                bytes_ = b;
                return !cancel_.load();
            };
            ParseImportText(text, o, local, [this](std::vector<RImportRun>&& runs) { push(std::move(runs)); });
        } catch (const std::exception& e) {
            local.Error = ExceptionText(e);
        }
        {
            // The report and the flag change under one lock, so a slice that sees parseDone_ also
            // sees the complete report.
            std::lock_guard<std::mutex> lock(mu_);
            parseRep_ = std::move(local);
            parseDone_ = true;
        }
        // Needed even when nothing was pushed: a file without one valid bar would otherwise never
        // reach endFile.
        schedule();
    }

    // Hands a batch to the main thread and waits while the queue is full. The limit is tested
    // before the batch is added, so the queue may pass it by one batch: with 1,048,000 bars
    // queued, 4096 more are let in, giving 1,052,096. A batch is thus not refused for its own
    // size.
    void push(std::vector<RImportRun>&& runs) {
        size_t n = 0;
        for (const RImportRun& r : runs) n += r.Bars.size();
        {
            std::unique_lock<std::mutex> lock(mu_);
            cv_.wait(lock, [this] { return queuedBars_ < kMaxQueuedBars || cancel_; });
            queue_.push_back(std::move(runs));
            queuedBars_ += n;
        }
        schedule();
    }

    // Called from both threads. The exchange lets just the first caller post, so at most one pump
    // waits in the event queue, however many batches arrive. The call runs in the thread of ctx_,
    // not in the caller's.
    void schedule() {
        if (scheduled_.exchange(true)) return;
        QMetaObject::invokeMethod(&ctx_, [this] { pump(); }, Qt::QueuedConnection);
    }

    // One main-thread slice: stores up to kSliceBars bars.
    void pump() {
        // Cleared before the queue is read. A batch pushed during this slice then posts another
        // pump; cleared at the end, the flag could swallow that request and leave the batch lying.
        scheduled_ = false;
        // A slice the worker asked for just before the file ended may still
        // be queued once the file is done: it finds no file to store into.
        if (finished_ || !store_) return;
        // Measured for the statistics only; the slice size is set in bars.
        const auto sliceStart = std::chrono::steady_clock::now();
        // Its destructor records the time on every way out of pump, so the early return for a save
        // and the error path are measured too, along with endFile when that runs in the slice.
        struct SliceTimer {
            std::chrono::steady_clock::time_point start;
            int64_t& longest;
            ~SliceTimer() {
                const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
                longest = std::max(longest, us);
            }
        } sliceTimer{sliceStart, s_.LongestImportSliceUs};
        try {
            if (view_) {
                view_->SetPosition(int(bytes_.load() / 1024));
                if (view_->CancelByUser()) cancel_ = true;
            }
            if (ProgressCancelled || ProgramClosing) cancel_ = true;
            // Saved a few days at a time, in a slice of its own: one save pass
            // of a whole file's days would hold the main thread far longer.
            if (!cancel_ && s_.QBase && s_.QBase->UnsavedCount() >= kSaveDays) {
                // The save takes the place of storing in this slice, and the next one goes on with
                // the queue.
                s_.QBase->SaveData(false);
                schedule();
                return;
            }
            // Batches are stored whole, so the budget decides only whether another one is taken.
            // With batches of 3000 and 2000 bars it falls from 4096 to 1096 and then to 0, with
            // 5000 stored. The subtraction is capped because the type is unsigned and would wrap.
            size_t budget = kSliceBars;
            while (budget > 0 && !cancel_) {
                std::vector<RImportRun> runs;
                {
                    std::lock_guard<std::mutex> lock(mu_);
                    if (queue_.empty()) break;
                    runs = std::move(queue_.front());
                    queue_.pop_front();
                    size_t n = 0;
                    for (const RImportRun& r : runs) n += r.Bars.size();
                    queuedBars_ -= n;
                }
                // Sent after the lock is released, to a worker that waits in push for room.
                cv_.notify_all();
                for (const RImportRun& r : runs) {
                    store_->Store(r);
                    budget -= std::min(budget, r.Bars.size());
                }
                // Leaves the rest of the queue for later, so that the next slice begins with the
                // save above.
                if (s_.QBase && s_.QBase->UnsavedCount() >= kSaveDays) break;
            }
            bool more = false, done = false;
            {
                // Both answers come from one look at the shared state. With the queue empty and
                // the parser still running neither holds, and the next push or the end of the
                // parsing posts another slice.
                std::lock_guard<std::mutex> lock(mu_);
                more = !queue_.empty() && !cancel_;
                done = parseDone_ && (queue_.empty() || cancel_);
            }
            if (more) schedule();
            else if (done) endFile();
        } catch (const std::exception& e) {
            s_.Eo(QCoreApplication::translate("TSrQBase", "Импорт: ") + files_[index_ - 1] + QLatin1Char(' ') + ExceptionText(e));
            cancel_ = true;
            endFile();
        }
    }

    // Closes the current file: joins the worker, merges the reports, saves, and queues the next
    // file. After the join parseRep_ has no other user and is read without the lock.
    void endFile() {

        if (worker_.joinable()) worker_.join();
        {
            // Batches left over from a cancelled or failed file must not be stored into the next
            // one.
            std::lock_guard<std::mutex> lock(mu_);
            queue_.clear();
            queuedBars_ = 0;
        }
        TImportReport& rep = reports_.back();
        // There are two reports: the worker counted what it read and rejected, while the store
        // worked on rep. Counts are added, reasons are summed by key, and the parser's sample
        // lines come first.
        rep.LinesRead += parseRep_.LinesRead;
        rep.Rejected += parseRep_.Rejected;
        for (const auto& [k, v] : parseRep_.Reasons) rep.Reasons[k] += v;
        rep.Samples = parseRep_.Samples + rep.Samples;
        // An error already noted on the storing side is kept in preference to the parser's.
        if (rep.Error.isEmpty()) rep.Error = parseRep_.Error;
        rep.Cancelled = parseRep_.Cancelled || cancel_;
        if (view_) {
            view_->Close();
            view_.reset();
            s_.RememberProgressWindow();
        }
        store_.reset();
        // Saved after every file: a kill loses at most the file being read.
        s_.AfterImport(rep);
        QMetaObject::invokeMethod(&ctx_, [this] { nextFile(); }, Qt::QueuedConnection);
    }

    // The end is queued, not called directly. With an empty file list Begin gets here while
    // ImportAsync is still running, and the callback then comes after ImportAsync has returned
    // true.
    void finish() {
        if (finished_) return;
        finished_ = true;
        // The session is released by the service after the callback.
        QMetaObject::invokeMethod(&ctx_, [this] { s_.importFinished(this); }, Qt::QueuedConnection);
    }

public:
    // The callback and the reports, once (empty callback after).
    void TakeDone(std::function<void(const std::vector<TImportReport>&)>& done, std::vector<TImportReport>& reports) {
        // A moved-from std::function has an unspecified value, so it is emptied explicitly. That
        // is what makes a second call hand out an empty callback.
        done = std::move(done_);
        done_ = nullptr;
        reports = std::move(reports_);
        reports_.clear();
    }

private:

    TSrQBase& s_;
    TImportFormat format_;
    QStringList files_;
    bool progress_, clear_, showList_;
    TSymbolBasic* symbol_;
    std::function<void(const std::vector<TImportReport>&)> done_;
    const QString localeDate_;  // the user's short date format, read on the main thread
    // The receiver of all queued calls of the session. It belongs to the thread that created the
    // session, which brings calls posted by the worker over to the main thread.
    QObject ctx_;
    // The next file to take. While a file is in progress it is one past that file's position.
    qsizetype index_ = 0;
    std::vector<TImportReport> reports_;
    std::unique_ptr<TImportStore> store_;
    std::unique_ptr<TProgressView> view_;
    std::thread worker_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::vector<RImportRun>> queue_;
    // The sum of the bars in queue_. It changes together with the queue, under mu_.
    size_t queuedBars_ = 0;
    bool parseDone_ = false;
    TImportReport parseRep_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> scheduled_{false};
    std::atomic<int64_t> bytes_{0};
    // Used on the main thread only, hence neither atomic nor locked.
    bool finished_ = false;
};

// ---------------------------------------------------------------------------

TSrQBase::TSrQBase() : owner_(std::make_unique<Owner>(*this)) {}

// The listeners hold this pointer, so they are removed first. The session goes before the engine
// it stores into, and on this path its callback is not called. Errors are caught because an
// exception leaving a destructor terminates the program.
TSrQBase::~TSrQBase() {
    if (symbolListener_) RemoveSymbolAddedListener(symbolListener_);
    if (renameListener_) RemoveSymbolRenamedListener(renameListener_);
    try {
        import_.reset();
        if (QBase) {
            QBase->Unload();
            QBase->SaveData(true);
            QBase.reset();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Destroy ") + ExceptionText(e));
    }
    // Another instance may have taken the global pointer since, and it must then be left alone.
    if (HistoryDatabaseService == this) HistoryDatabaseService = nullptr;
}

// Null when no history service exists or when the registered one is of another class.
TSrQBase* QBaseService() { return dynamic_cast<TSrQBase*>(HistoryDatabaseService); }

// The form is asked whether it also implements the view interface. Without a form the result is
// null, so callers test it.
TQBaseView* TSrQBase::view() const { return dynamic_cast<TQBaseView*>(fm); }

// Writes the result back into the setting, so BaseFile itself then holds the path in use.
void TSrQBase::resolveBaseFile() { BaseFile = ResolveBaseFile(BaseFile); }

void TSrQBase::Create() {
    TService::Create();
    try {
        HistoryDatabaseService = this;
        // A renamed symbol keeps its history, whether the database is open or not.
        renameListener_ = AddSymbolRenamedListener([this](TSymbolBasic* s, const QString& oldUpper) {
            // With the database closed the rename is made in the files directly, under a path
            // resolved at that moment. Errors stop here, so they do not reach the code that
            // renamed the symbol.
            try {
                if (QBase) QBase->RenameSymbol(s, oldUpper);
                else TQBase::RenameInFiles(ResolveBaseFile(BaseFile), s, oldUpper);
            } catch (const std::exception& e) {
                Eo(Caption + QStringLiteral(".SymbolRenamed: ") + ExceptionText(e));
            }
        });
        Default(QStringLiteral("ZODEZURA"), QString());
        MustClose = false;
        OnlyOne = true;
        NeedData = 1;
        NeedNews = false;
        const QString today = FormatDateTime(QStringLiteral("d.m.yyyy"), NowLocal());
        svStr(&dtext1, QStringLiteral("dtext1"), QStringLiteral("1.1.2001"));
        svStr(&dtext2, QStringLiteral("dtext2"), QStringLiteral("1.1.2023"));
        svStr(&BaseFile, QStringLiteral("BaseFile"), QString());
        svBool(&AutoImport, QStringLiteral("AutoImport"), false);
        svInt(&AutoImportInterval, QStringLiteral("AutoImportInterval"), 1);
        svStr(&AutoImportDir, QStringLiteral("AutoImportDir"), QString());
        svInt(&SelSym, QStringLiteral("SelSym"), 0);
        svStr(&HistDate, QStringLiteral("HistDate"), today);
        svIndex(&ImportIndex, QStringLiteral("ImportIndex"), 0, 0);
        svStr(&ImportPath, QStringLiteral("ImportPath"), WorkPath(QStringLiteral("History/Import/")));
        svStr(&ImportPath2, QStringLiteral("ImportPath2"), WorkPath(QStringLiteral("History/")));
        svStr(&ImportPath3, QStringLiteral("ImportPath3"), WorkPath(QStringLiteral("History/")));
        svStr(&ImportPath4, QStringLiteral("ImportPath4"), WorkPath(QStringLiteral("History/")));
        svInt(&ProgressWinTop_, QStringLiteral("ProgressWinTop"), 10);
        svInt(&ProgressWinLeft_, QStringLiteral("ProgressWinLeft"), 10);
        svBool(&ShowProgressWin, QStringLiteral("ShowProgressWin"), true);
        ProgressWinTop = ProgressWinTop_;
        ProgressWinLeft = ProgressWinLeft_;
        TKVIniFile& ini = MainIni();
        // A missing flag reads as true, so a service whose settings have no such entry takes this
        // branch and gets AutoStart switched on.
        if (ini.ReadBool(Sini, QStringLiteral("FirstCreate"), true)) {
            TKVIniFile::Batch batch(ini);
            ini.WriteBool(Sini, QStringLiteral("FirstCreate"), false);
            FirstCreate = false;
            AutoStart = true;
            ini.WriteBool(Sini, QStringLiteral("AutoStart"), true);
        }
        resolveBaseFile();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Create ") + ExceptionText(e));
    }
}

// Also serves as a restart: a running import is aborted and the old engine dropped before a new
// one is built. StartWait turns away a nested call, and every way out clears it.
void TSrQBase::Start() {
    if (StartWait) return;
    StartWait = true;
    try {
        if (import_) {
            // Moved out of import_ first, so that the callback run by Abort finds no import
            // running.
            std::unique_ptr<TImportSession> session = std::move(import_);
            session->Abort();
        }
        // The old engine goes before the new one is made, so two of them do not work on one file.
        QBase.reset();
        for (const char* d : {"History", "History/Import", "History/Download"}) QDir().mkpath(WorkPath(QString::fromLatin1(d)));
        // Resolved again at each start, since an absolute path may have disappeared in the
        // meantime.
        resolveBaseFile();
        QBase = std::make_unique<TQBase>(BaseFile, owner_.get());
        if (!QBase->Started()) {
            QBase.reset();
            Eo(Caption + QStringLiteral(".Start: ") + QCoreApplication::translate("TSrQBase", "база данных не открыта: ") + BaseFile);
        } else {
            TService::Start();
            // Zero is far from any present time, so the first timer pass unloads and saves without
            // waiting three seconds.
            LastUnload = 0;
            flSaveStart = flSaveEnd = false;
            FirstQuoteDT = LastQuoteDT = QuoteDTOld = 0;
            gTimer->setInterval(20);
            gTimer->start();
            if (TQBaseView* v = view()) v->RefreshSymList();
            // Cleared before the hooks run, so code they call sees a started service and not one
            // still starting.
            StartWait = false;
            // Registered once for the life of the service and kept over a stop, so a restart adds
            // no second listener. That is why the listener tests QBase itself.
            if (symbolListener_ == 0)
                symbolListener_ = AddSymbolAddedListener([this](TSymbolBasic* s) {
                    if (QBase) QBase->AdoptSymbol(s);
                });
            if (HistoryHooks().AfterStart) HistoryHooks().AfterStart();
            if (THistoryDownloader* dl = HistoryDownloader()) {
                TKVIniFile& ini = MainIni();
                if (ini.ReadBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), true)) {
                    // Written before the download begins, so the next start does not ask again
                    // even if this download fails. Without a downloader the flag stays set and
                    // waits for a later start.
                    ini.WriteBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), false);
                    HistParam(false, true);
                }
                dl->RefreshIntervals();
            }
        }
    } catch (const std::exception& e) {
        QBase.reset();
        Eo(Caption + QStringLiteral(".Start ") + ExceptionText(e));
    }
    StartWait = false;
}

// The order matters: the import ends, finished minutes go into the engine, the engine unloads and
// saves, and only then is it destroyed. The downloader is told last, when the service has already
// stopped.
void TSrQBase::Stop() {
    try {
        if (import_) {
            // The import ends with the service; its owner hears of it.
            std::unique_ptr<TImportSession> session = std::move(import_);
            session->Abort();
        }
        if (QBase) {
            // Cached minutes are stored before the engine goes.
            FlushFinishedMinutes();
            QBase->Unload();
            QBase->SaveData(true);
            QBase.reset();
        }
        TService::Stop();
        if (THistoryDownloader* dl = HistoryDownloader()) dl->RefreshIntervals();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + ExceptionText(e));
    }
}

void TSrQBase::PutBar(int32_t symbolId, double barTimeGmt1, float open, float high, float low, float close) {
    if (QBase) QBase->Put(symbolId, barTimeGmt1, open, high, low, close);
}

// Works in two parts with separate error handling, so a failure in building the bar does not stop
// the tracking of gaps in the quotes.
void TSrQBase::QuoteProcess(TQuote& q) {
    try {
        // A late quote of a minute the timer already stored: merged into the
        // stored bar (the bar builder would take it for a new minute).
        auto* r = static_cast<RMinuteBar*>(Cache.Get(q.SymbolID));
        // True when no minute is open, one has been stored, and the quote belongs to it. Bars
        // carry the end of their minute: a quote of 10:04:30 rounds up to 10:05 and matches a bar
        // stored as 10:05. The comparison is made in whole minutes because fractions of a day are
        // not exact in a double.
        if (r && r->BarTime < 1e-7 && r->StoredTime > 1e-7 && std::llround(MinuteCeil(q.DT) * 1440.0) == std::llround(r->StoredTime * 1440.0)) {
            const float bid = q.Value1;
            r->StoredLow = std::min(r->StoredLow, bid);
            r->StoredHigh = std::max(r->StoredHigh, bid);
            // Only a newer quote moves the close. If the last one came at 10:04:58, a quote of
            // 10:04:40 can still widen the range but leaves the close as it is.
            if (q.DT > r->StoredLastTime) {
                r->StoredClose = bid;
                r->StoredLastTime = q.DT;
            }
            PutBar(q.SymbolID, GmtToGmt1(r->StoredTime), r->StoredOpen, r->StoredHigh, r->StoredLow, r->StoredClose);
        } else {
            MakeBar(q);
        }
        QuoteDTOld = q.DT;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + ExceptionText(e));
    }
    try {
        THistoryDownloader* dl = HistoryDownloader();
        if (!dl) return;
        const double now = NowLocal();
        // The first quote after a start or a long gap begins the catch-up download. The flag is
        // set before the download, so a quote handled while it is being started does not begin it
        // again.
        if (!flSaveStart) {
            flSaveStart = true;
            dl->SetFirstQText(now);
            if (dl->Running()) {
                dl->Log(QCoreApplication::translate("TSrQBase", "Загрузка пропущенной истории после отсутствия котировок (History Database: TXT)"));
                dl->DownloadTXT();
            }
            flSaveEnd = true;
            FirstQuoteDT = LastQuoteDT = now;
        } else if (flSaveEnd && dl->NoDataTime() > 0) {
            // A long gap only clears the flags here; the quote after this one starts the download.
            // With NoDataTime at 30, a last time of 10:00 and a quote at 10:31, that quote resets
            // the state and the following one enters the branch above.
            if (now - LastQuoteDT >= dl->NoDataTime() * kMinute) {
                flSaveStart = flSaveEnd = false;
            } else if (now - LastQuoteDT > kMinute) {
                // Moved on at most once a minute, so the stored time can lag behind the last quote
                // by up to a minute.
                LastQuoteDT = now;
                // The downloader's mark advances only once it has reached the first live quote.
                // While it is older it stays put, so the span before the live quotes is not passed
                // over.
                if (dl->HistTextDT() >= FirstQuoteDT) dl->SetHistTextDT(now);
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QuoteLastTime: ") + ExceptionText(e));
    }
}

// Gives the bar of the open minute. A BarTime near zero means an empty slot; the result is then
// false and bar is left untouched.
bool TSrQBase::CachedBar(int symbolID, RCachedBar& bar) const {
    const auto* r = static_cast<const RMinuteBar*>(Cache.Get(symbolID));
    if (!r || r->BarTime < 1e-7) return false;
    bar.Open = r->Open;
    bar.High = r->High;
    bar.Low = r->Low;
    bar.Close = r->Close;
    bar.LastTime = r->LastTime;
    return true;
}

// Puts each cached minute that is over by the clock into the engine. BarTime is the minute's end,
// so quotes from 10:04 wait under 10:05 and are stored by the first pass after 10:05:00. The
// current minute stays in the cache. The cache index is the symbol ID, and times are converted
// from GMT to the database's GMT+1.
void TSrQBase::FlushFinishedMinutes() {
    const double now = NowGmt();
    for (int id = 0; id < Cache.Count() && QBase; ++id) {
        auto* r = static_cast<RMinuteBar*>(Cache.Get(id));
        if (!r || r->BarTime < 1e-7 || !(now > r->BarTime)) continue;
        QBase->Put(id, GmtToGmt1(r->BarTime), r->Open, r->High, r->Low, r->Close);
        // Kept as the stored minute, so a late quote of it is merged in.
        r->KeepAsStored();
        // Zero marks the slot as empty, so the minute is not put again and CachedBar no longer
        // offers it. It has to come after KeepAsStored, which needs the bar's time.
        r->BarTime = 0;
    }
}

// One pass of the periodic work. The timer is stopped first, so an event loop opened during the
// pass cannot begin a second one. Finished minutes are flushed before the save, so that the save
// can include them.
void TSrQBase::Timer() {
    gTimer->stop();
    try {
        if (QBase) {
            FlushFinishedMinutes();
            const double now = NowLocal();
            // The absolute difference also lets the pass run after the clock has been set back,
            // instead of waiting until it catches up.
            if (std::fabs(now - LastUnload) > 3 * kSecond) {
                LastUnload = now;
                QBase->Unload();
                QBase->SaveData(false);
            }
            if (TQBaseView* v = view(); v && std::fabs(now - LastSymRef) > 10 * kSecond) {
                LastSymRef = now;
                v->RefreshSymList();
            }
            // AutoImportPass sets AutoImportDT only when it finds files. Once the interval is
            // over, an empty folder is therefore looked at on each pass, and new files are picked
            // up without a further wait.
            if (AutoImport && !AutoImportDir.isEmpty() && now - AutoImportDT > AutoImportInterval * kMinute) AutoImportPass();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Timer: ") + ExceptionText(e));
    }
    TService::Timer();
}

void TSrQBase::Apply() {
    TService::Apply();
    // Keeps the folder in the form to which a file name can be appended directly.
    if (!AutoImportDir.isEmpty() && !AutoImportDir.endsWith(QLatin1Char('/'))) AutoImportDir += QLatin1Char('/');
    ProgressWinTop = ProgressWinTop_;
    ProgressWinLeft = ProgressWinLeft_;
}

bool TSrQBase::GetHistory(THistList*& hList, int Interval, int SymbolID, double& LastBarDT, double DT1, double DT2, bool AddNull) {
    // Cleared first, so the caller is not left with an old pointer when the database is closed.
    hList = nullptr;
    if (!QBase) return false;
    // The leading colons pick the free function; without them the name would mean this method.
    return ::GetHistory(*QBase, hList, Interval, SymbolID, LastBarDT, DT1, DT2, AddNull);
}

// ---- Imports ----

bool TSrQBase::prepareStore(TImportFormat format, const QString& file, bool clearData, bool showList, TSymbolBasic* symbol, TImportStore& store,
                            TImportReport& rep) {
    // Settles before parsing what the store may accept. False means that the file is not imported,
    // and rep.Cancelled tells why: when set, the session ends the whole list, otherwise it goes on
    // with the next file.
    switch (format) {
    case TImportFormat::MetaStock: {
        double a = 0, b = 0;
        // The period to clear comes from the file itself. This is the one format for which
        // clearData has an effect here.
        if (clearData && MetaStockClearPeriod(file, a, b)) store.SetClearPeriod(a, b);
        return true;
    }
    case TImportFormat::TradeStation: {
        TSymbolBasic* s = symbol;
        // A symbol passed by the caller wins. Without one the file name decides, unless the caller
        // asked for the list.
        if (!s && !showList) {
            s = SymbolOfFileName(file, NeedSyn);
            if (!s) {
                lg(QCoreApplication::translate("TSrQBase", "файл пропущен: ") + file);
                // Noted with line number 0, since the refusal concerns the whole file and not one
                // of its lines.
                rep.Reject(QString::fromLatin1(ImportReason::NoSymbol), 0, QFileInfo(file).fileName());
                return false;
            }
            lgd(QCoreApplication::translate("TSrQBase", "Импорт: ") + s->Name + QStringLiteral(" | ") + file, 0);
        }
        if (!s) {
            // The user chooses the symbol; without anyone to ask (no
            // windows), the file name gives it.
            if (HistoryHooks().ChooseSymbol) s = HistoryHooks().ChooseSymbol(file);
            else s = SymbolOfFileName(file, NeedSyn);
        }
        if (!s) {
            // Cancelling the choice ends the import.
            rep.Cancelled = true;
            rep.Reject(QString::fromLatin1(ImportReason::NotChosen), 0, QFileInfo(file).fileName());
            return false;
        }
        store.SetSymbol(s);
        return true;
    }
    case TImportFormat::HyperTools: return true;
    case TImportFormat::Ravovazid: {
        if (!showList || !HistoryHooks().ChooseSymbols) return true;
        QFile f(file);
        // A file that cannot be opened is let through, because the import opens it again and
        // reports the error there.
        if (!f.open(QIODevice::ReadOnly)) return true;
        // The length limit keeps a file without line breaks from being read whole just for its
        // header. A first line "L, EURUSD,,GBPUSD" yields EURUSD and GBPUSD: the leading field is
        // dropped, the names are trimmed and empty ones are removed.
        const QString first = QString::fromUtf8(f.readLine(1 << 20)).trimmed();
        if (!first.startsWith(QLatin1Char('L'))) return true;
        QStringList names = first.split(QLatin1Char(','));
        names.removeFirst();
        for (QString& n : names) n = n.trimmed();
        names.removeAll(QString());
        // Names past the thousandth are not offered to the user.
        if (names.size() > 1000) names = names.mid(0, 1000);
        QStringList ticked;
        // Confirming with nothing ticked counts as cancelling.
        if (!HistoryHooks().ChooseSymbols(names, ticked) || ticked.isEmpty()) {
            rep.Cancelled = true;
            return false;
        }
        store.SetAllowed(ticked);
        return true;
    }
    }
    return true;
}

// The blocking import of one file: parsing and storing alternate in the calling thread, and the
// call returns when the file is done. Its errors come back in the report, not as exceptions.
TImportReport TSrQBase::ImportFile(TImportFormat format, const QString& FileName, bool Progress, bool ClearData, bool ShowList,
                                   TSymbolBasic* symbol) {
    TImportReport rep;
    rep.FileName = FileName;
    if (!QBase) {
        rep.Error = QStringLiteral("no database");
        return rep;
    }
    try {
        TImportStore store(*QBase, rep);
        // A skipped or cancelled file returns at once, without the save and refresh of
        // AfterImport.
        if (!prepareStore(format, FileName, ClearData, ShowList, symbol, store, rep)) return rep;
        QFile f(FileName);
        if (!f.open(QIODevice::ReadOnly)) throw EError(QStringLiteral("cannot open: ") + f.errorString());
        const QByteArray text = f.readAll();
        f.close();
        std::unique_ptr<TProgressView> view;
        if (Progress) {
            view = ProgressFactory().CreateProgress(TProgressKind::Steps);
            view->SetCaption(QCoreApplication::translate("TSrQBase", "Подождите"));
            view->SetMessage(QCoreApplication::translate("TSrQBase", "Импорт") + QLatin1Char(' ') + QFileInfo(FileName).fileName());
            view->SetRange(0, int(std::max<qint64>(1, text.size() / 1024)));
            view->ShowAtUserPos();
        }
        TImportParseOptions o;
        o.Format = format;
        o.LocaleDateFormat = QLocale().dateFormat(QLocale::ShortFormat);
        o.Progress = [&](int64_t bytes) {
            if (view) {
                view->SetPosition(int(bytes / 1024));
                if (view->CancelByUser()) return false;
            }
            return !ProgressCancelled && !ProgramClosing;
        };
        // The parser and the store share one report here, so the merge that endFile makes is not
        // needed.
        ParseImportText(text, o, rep, [&](std::vector<RImportRun>&& runs) { store.Store(runs); });
        if (view) {
            view->Close();
            RememberProgressWindow();
        }
    } catch (const std::exception& e) {
        // Bars stored before the error stay in the engine, and AfterImport below still saves them.
        rep.Error = ExceptionText(e);
    }
    AfterImport(rep);
    return rep;
}

void TSrQBase::RememberProgressWindow() {
    // The progress window leaves its last position in the shared pair; the
    // service keeps it among its settings for the next import.
    if (ProgressWinTop == ProgressWinTop_ && ProgressWinLeft == ProgressWinLeft_) return;
    ProgressWinTop_ = ProgressWinTop;
    ProgressWinLeft_ = ProgressWinLeft;
    try {
        TKVIniFile& ini = MainIni();
        TKVIniFile::Batch batch(ini);
        ini.WriteInteger(Sini, QStringLiteral("ProgressWinTop"), ProgressWinTop_);
        ini.WriteInteger(Sini, QStringLiteral("ProgressWinLeft"), ProgressWinLeft_);
        batch.Commit();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Import: ") + ExceptionText(e));
    }
}

// The common end of both kinds of import, run once per file. It catches its own errors, so a
// failing hook does not stop the remaining files.
void TSrQBase::AfterImport(const TImportReport& rep) {
    try {
        if (!rep.Error.isEmpty()) Eo(QCoreApplication::translate("TSrQBase", "Импорт: ") + rep.FileName + QLatin1Char(' ') + rep.Error);
        lg(QCoreApplication::translate("TSrQBase", "Импорт: ") + QFileInfo(rep.FileName).fileName() + QStringLiteral(": ") + rep.Summary());
        for (const QString& s : rep.Samples) lgd(QCoreApplication::translate("TSrQBase", "Строка: ") + s, 0);
        if (!QBase) return;
        QBase->SaveData(false);
        // With nothing stored there is no period to re-export, so MinDT and MaxDT are used only
        // inside this branch. The view is refreshed in either case.
        if (rep.Stored > 0) {
            lgd(QCoreApplication::translate("TSrQBase", "Обновление графиков, реэкспорт истории ASCII Maker: ") +
                    FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), rep.MinDT) + QStringLiteral(" - ") +
                    FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), rep.MaxDT),
                0);
            AsciiMakerAfterImport(rep.MinDT, rep.MaxDT);
            if (HistoryHooks().AfterImport) HistoryHooks().AfterImport(rep.MinDT);
        }
        if (TQBaseView* v = view()) v->BaseRefresh();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Import: ") + ExceptionText(e));
    }
}

TImportReport TSrQBase::ImportMetaStock(const QString& FileName, bool Progress, bool ClearData, bool ShowList) {
    return ImportFile(TImportFormat::MetaStock, FileName, Progress, ClearData, ShowList);
}
TImportReport TSrQBase::ImportTradeStation(const QString& FileName, bool Progress, bool ClearData, bool ShowList) {
    return ImportFile(TImportFormat::TradeStation, FileName, Progress, ClearData, ShowList);
}
TImportReport TSrQBase::ImportHT(const QString& FileName, bool Progress, bool ClearData, bool ShowList) {
    return ImportFile(TImportFormat::HyperTools, FileName, Progress, ClearData, ShowList);
}
TImportReport TSrQBase::ImportKVZ(const QString& FileName, bool Progress, bool ClearData, bool ShowList) {
    return ImportFile(TImportFormat::Ravovazid, FileName, Progress, ClearData, ShowList);
}

// False means that another import is running or the database is closed; the callback is then
// dropped without being called. On true, the reports arrive later through the callback.
bool TSrQBase::ImportAsync(TImportFormat format, const QStringList& files, bool Progress, bool ClearData, bool ShowList,
                           std::function<void(const std::vector<TImportReport>&)> done, TSymbolBasic* symbol) {
    if (import_ || !QBase) return false;
    // A cancel left over from an earlier import would otherwise stop this one in its first slice.
    ProgressCancelled = false;
    import_ = std::make_unique<TImportSession>(*this, format, files, Progress, ClearData, ShowList, symbol, std::move(done));
    import_->Begin();
    return true;
}

bool TSrQBase::ImportRunning() const { return bool(import_); }

void TSrQBase::CancelImport() {
    if (import_) import_->Cancel();
}

void TSrQBase::importFinished(TImportSession* session) {
    // Ignores the end of a session that is no longer the current one.
    if (import_.get() != session) return;
    std::function<void(const std::vector<TImportReport>&)> done;
    std::vector<TImportReport> reports;
    session->TakeDone(done, reports);
    // This runs inside an event of the session's own context object: the
    // session is freed by a later event, not from under it.
    TImportSession* dead = import_.release();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [dead] { delete dead; }, Qt::QueuedConnection);
    try {
        if (done) done(reports);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Import: ") + ExceptionText(e));
    }
}

// Hands the matching files to an asynchronous import and returns their number, or 0 when there are
// none, an import is running, or the database is closed.
int TSrQBase::AutoImportPass() {
    try {
        if (import_ || !QBase) return 0;
        QString dir = AutoImportDir;
        if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
        // Takes names such as EURUSD-1.txt, sorted so that the order of import is the same in each
        // pass.
        const QStringList names = QDir(dir).entryList({QStringLiteral("*-1.txt")}, QDir::Files, QDir::Name);
        if (names.isEmpty()) return 0;
        AutoImportDT = NowLocal();
        QStringList files;
        for (const QString& n : names) files << dir + n;
        // No progress window and no symbol list, so the pass asks nothing: the symbol comes from
        // the file name, and a file without a known one is skipped.
        ImportAsync(TImportFormat::TradeStation, files, false, false, false, nullptr);
        return int(files.size());
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Timer: ") + ExceptionText(e));
        return 0;
    }
}

// Serves two callers: the first start, which wants a download and stays silent without a
// downloader, and the settings button, which then shows a message.
void TSrQBase::HistParam(bool NeedMessage, bool UnconditionalDownload) {
    (void)NeedMessage;
    try {
        THistoryDownloader* dl = HistoryDownloader();
        if (UnconditionalDownload) {
            if (dl && dl->Running()) {
                dl->Log(QCoreApplication::translate("TSrQBase", "Загрузка %1 истории при первом запуске программы").arg(QStringLiteral("TXT")));
                dl->DownloadTXT();
            }
            return;
        }
        if (dl) dl->ShowHistorySettings();
        else
            Prompter().Tell(QCoreApplication::translate("TSrQBase", "Для задания параметров загрузки истории необходим сервис Zodezura History Server."), mtWarning);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".HistParam: ") + ExceptionText(e));
    }
}

// Walks the period minute by minute, both ends included, and overwrites each minute with zero
// prices. The result counts the minutes written in days that exist, whether or not they held a
// bar.
int64_t TSrQBase::DeleteRange(int symbolID, double start, double end) {
    if (!QBase) return 0;
    const int64_t m1 = std::llround(start * 1440.0), m2 = std::llround(end * 1440.0);
    // A bound on the number of passes, ten percent above the length of the period. One hour takes
    // 61 passes and the loop gives up at the 68th. The extra 1 in the test below lets a period of
    // zero length make its single pass.
    const int64_t limit = std::llround((end - start) * 1.1 * 1440.0);
    int64_t count = 0, step = 0;
    for (int64_t m = m1; m <= m2; ++m) {
        if (++step > limit + 1) {
            LogMain(QCoreApplication::translate("TSrQBase", "Ошибка удаления данных из базы: зацикливание. Выход на проходе: %1").arg(step));
            break;
        }
        // Computed from the whole minute each time, so rounding errors do not build up over a long
        // period.
        const double t = double(m) / 1440.0;
        PldDay day = nullptr;
        // The day is looked up half a minute earlier because a bar carries the end of its minute:
        // the bar stamped midnight belongs to the day before. Days not in the database are passed
        // over.
        if (!QBase->FindDay(symbolID, t - 0.5 * kMinute, false, day, true, false) || !day) continue;
        QBase->PutDay(day, t, 0, 0, 0, 0);
        ++count;
    }
    return count;
}

// Starts the service on demand and tells whether it runs. A start already in progress is not
// entered again, and a failed one gives false.
bool StartHD() {
    try {
        TSrQBase* s = QBaseService();
        if (!s) return false;
        if (!s->Started() && !s->StartWait) s->Start();
        return s->Running();
    } catch (const std::exception& e) {
        LogMain(QStringLiteral("StartHD: ") + ExceptionText(e));
        return false;
    }
}

void RegisterHistoryServiceClasses() {
    // Makes repeated calls harmless: the class is registered at the first one only.
    static bool done = false;
    if (done) return;
    done = true;
    RegisterServiceClass(QStringLiteral("TSrQBase"), [] { return new TSrQBase; });
}
