/*
 * Exports database history to MetaStock and TradeStation text files, following a list of tasks
 * kept in the program settings. A timer, an import or the end of the work week starts a pass,
 * which becomes a Job and is worked off in short slices on the service's own timer. A MetaStock
 * task collects the symbols in memory and writes one file at its end; a TradeStation task updates
 * one file per symbol. Changed files are built beside the old ones and renamed over them. A
 * request made during a pass is merged and runs when that pass ends, and the History Database
 * service must be running throughout.
 */
#include "history/sr_QBaseAscii.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_FileOperations.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "history/sr_QBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The instance that the free functions at the end of this file act on. Create sets it and the
// destructor clears it if it still points to that object, so callers must allow for null.
TSrQBaseAscii* gAscii = nullptr;

QString dtText(double dt) { return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), dt); }

// ---- Writing a file by replacing it ----

void writeAll(int fd, const char* data, int64_t size, const QString& name) {
    // write may take fewer bytes than it was given, so the loop advances by what was accepted. A
    // result of 0 counts as an error, because retrying it could loop forever.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<int64_t>(size, 1 << 20)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EError(name + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
        data += n;
        size -= n;
    }
}

// Copies `length` bytes of `src` from `offset` to the end of `dst`, in the
// kernel where it can.
void copyRange(int src, int64_t offset, int64_t length, int dst, const QString& name) {
    // copy_file_range advances this variable itself and leaves the file position of src alone. The
    // fallback below therefore continues exactly where the kernel copy stopped, with length
    // holding what is still missing.
    off_t in = off_t(offset);
    while (length > 0) {
        const ssize_t n = ::copy_file_range(src, &in, dst, nullptr, size_t(std::min<int64_t>(length, 1 << 30)), 0);
        if (n > 0) {
            length -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means the source ended before length bytes were copied. The error makes
        // replaceFile drop the temporary file, so the target keeps its old contents.
        if (n == 0) throw EError(name + QStringLiteral(": ") + QCoreApplication::translate("TSrQBaseAscii", "файл стал короче во время копирования"));
        // Not supported between these files: plain reads and writes.
        char buf[1 << 16];
        // This loop brings length down to 0 or throws, so the outer loop does not try the kernel
        // copy again after a fallback.
        while (length > 0) {
            const ssize_t r = ::pread(src, buf, size_t(std::min<int64_t>(length, sizeof buf)), in);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) throw EError(name + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
            writeAll(dst, buf, r, name);
            in += r;
            length -= r;
        }
    }
}

// Writes head + bytes [from, from + length) of `source` + tail to a temporary
// file in the target's folder and renames it over the target.
void replaceFile(const QString& target, const QByteArray& head, const QString& source, int64_t from, int64_t length,
                 const QByteArray& tail) {
    // The temporary file lies in the target's own folder because rename replaces a file in one
    // step only within one file system. A reader sees either the whole old file or the whole new
    // one.
    const QFileInfo fi(target);
    QByteArray tmpl = QFile::encodeName(fi.absolutePath() + QStringLiteral("/temp.XXXXXX.$h$"));
    // The 4 is the length of the suffix ".$h$" after the XXXXXX that mkstemps fills in. The file
    // is created private to the user, so its mode is widened afterwards to let other programs read
    // it.
    const int fd = ::mkstemps(tmpl.data(), 4);
    if (fd < 0) throw EError(target + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
    try {
        ::fchmod(fd, 0644);
        writeAll(fd, head.constData(), head.size(), target);
        // With a length of 0 the source is not opened at all, so a target that does not exist yet
        // can be named as its own source. When source and target are the same file, the old bytes
        // stay readable until the rename.
        if (length > 0) {
            const int src = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
            if (src < 0) throw EError(source + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
            try {
                copyRange(src, from, length, fd, target);
            } catch (...) {
                ::close(src);
                throw;
            }
            ::close(src);
        }
        writeAll(fd, tail.constData(), tail.size(), target);
        if (::close(fd) != 0) throw EError(target + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
    } catch (...) {
        ::close(fd);
        ::unlink(tmpl.constData());
        throw;
    }
    if (::rename(tmpl.constData(), QFile::encodeName(target).constData()) != 0) {
        // errno is saved first because unlink may overwrite it before the message is built.
        const int err = errno;
        ::unlink(tmpl.constData());
        throw EError(target + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err)));
    }
}

// An existing folder is accepted as it is; otherwise missing parents are created too, and a
// failure is thrown to the caller.
void makeFolder(const QString& path) {
    if (QFileInfo(path).isDir()) return;
    if (!QDir().mkpath(path)) throw EError(QCoreApplication::translate("TSrQBaseAscii", "Не удалось создать каталог ") + path);
}

// The ids of a symbol list ",2,9,15," in their order (the first field is the
// empty text before the leading comma; an empty field after it ends the list).
std::vector<int> listIds(const QString& list) {
    std::vector<int> ids;
    // Giz counts fields from 1, and the bound limits a list to 1000 fields. For ",2,9," field 1 is
    // empty and skipped, fields 2 and 3 give 2 and 9, and the empty field 4 ends the loop.
    for (int k = 1; k <= 1000; ++k) {
        const QString f = Giz(list, k, QStringLiteral(","));
        if (f.isEmpty()) {
            if (k == 1) continue;
            break;
        }
        ids.push_back(SafeStrToInt(f));
    }
    return ids;
}

// The stamp a written stamp reads back as, without the 2-minute adjustment.
int64_t readBack(int64_t written, bool timeColumn) {
    if (timeColumn) return written;
    // Division in C++ rounds toward zero, so negative stamps are shifted first to round down. For
    // written = -1 the result is day -1, not day 0.
    const int64_t day = written >= 0 ? written / ascii::kMinPerDay : (written - ascii::kMinPerDay + 1) / ascii::kMinPerDay;
    return day * ascii::kMinPerDay + 23 * 60 + 58;
}

}  // namespace

// Corrects values that a pass could not work with and returns the names of the changed fields for
// the log. Accepted intervals are positive numbers and -1 to -3; 0 or -4 becomes 1, and a Refresh
// of 0 or less becomes 20.
QStringList RepairHTask(THTask& t) {
    QStringList changed;
    if (t.Refresh <= 0) {
        t.Refresh = 20;
        changed << QStringLiteral("Refresh");
    }
    if (t.Interval == 0 || t.Interval < -3) {
        t.Interval = 1;
        changed << QStringLiteral("Interval");
    }
    return changed;
}

// ---- The pass job ----

struct TSrQBaseAscii::Job {
    bool AllTask = false;
    double Dt1 = 0;  // database time, 0 = none
    size_t TaskIndex = 0;
    // Points to a task owned by HTaskList. The list may grow during a pass, but this task must
    // stay in it until the pass has moved on.
    THTask* Current = nullptr;
    std::vector<int> Ids;                // MetaStock
    std::vector<TSymbolBasic*> Symbols;  // TradeStation
    // Index of the next entry in Ids or Symbols. It is advanced before the symbol is processed,
    // and the task is finished once it reaches Count().
    size_t Next = 0;
    QString MsFile;
    QByteArray MsOut;
    int64_t StartMs = 0;
    size_t Count() const { return Current && Current->MetaStock() ? Ids.size() : Symbols.size(); }
};

TSrQBaseAscii::TSrQBaseAscii() = default;

// The job goes first because it points into HTaskList, and the timer follows so that no slice can
// start any more. The tasks are saved last, which keeps changes whose delayed save had not yet
// come due. Exceptions are caught here because they must not leave a destructor.
TSrQBaseAscii::~TSrQBaseAscii() {
    try {
        job_.reset();
        sliceTimer_.reset();
        StopTimedProgress(progress_);
        SaveHTask();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Destroy: ") + ExceptionText(e));
    }
    if (gAscii == this) gAscii = nullptr;
}

TSrQBaseAscii* AsciiMakerService() { return gAscii; }

QString TSrQBaseAscii::DefaultTextPath() { return ProgramFolder() + QStringLiteral("History/Ascii/"); }

// Turns a stored path into the form the tasks use. An empty result becomes the default folder, and
// the trailing separator matters because file names are appended to TextPath directly.
QString TSrQBaseAscii::ReadTextPath(const QString& stored) {
    QString p = CheckRelativPath_read(stored, DefaultTextPath(), 1);
    if (p.isEmpty()) p = DefaultTextPath();
    return IncludeTrailingBackSlashCheck(p);
}

// Gives null when there is no window or when it does not implement TAsciiView, so each caller
// tests the result.
TAsciiView* TSrQBaseAscii::view() const { return dynamic_cast<TAsciiView*>(fm); }

void TSrQBaseAscii::Create() {
    ExportStarted = false;
    ErrMessage = false;
    gAscii = this;
    TService::Create();
    try {
        Default(QStringLiteral("ZODEZURA"), QString());
        MustClose = false;
        OnlyOne = true;
        NeedData = 0;
        NeedNews = false;
        ReadHTask();
        TKVIniFile& ini = MainIni();
        // The first run adds nine sample tasks, all disabled, behind the tasks already read. The
        // flag is cleared before they are built, so tasks the user deletes later do not come back
        // at the next start.
        if (ini.ReadBool(Sini, QStringLiteral("FirstHTask"), true)) {
            ini.WriteBool(Sini, QStringLiteral("FirstHTask"), false);
            struct Def {
                int Type, Interval, Len, Refresh;
            };
            static const Def defs[] = {{0, 5, 2, 5},      {0, 60, 2, 60},    {0, -1, 2, 60},    {1, 5, 300, 5},   {1, 60, 300, 60},
                                       {1, 240, 300, 60}, {1, -1, 2000, 60}, {1, -2, 2000, 60}, {1, -3, 2000, 60}};
            const QString symbols = ini.ReadString(QStringLiteral("AsciiMaker"), QStringLiteral("LastSymbol"), QStringLiteral(",2,9,15,20,"));
            for (const Def& d : defs) {
                auto t = std::make_unique<THTask>();
                t->Enable = false;
                t->HistoryType = d.Type;
                t->Interval = d.Interval;
                t->HistoryLen = d.Len;
                t->Refresh = d.Refresh;
                t->SymbolList = symbols;
                t->TextPath = DefaultTextPath();
                t->StartDate = std::floor(NowLocal());
                // Samples with minute intervals get time type 0, which the TradeStation export
                // treats as local time; the others get 1.
                t->TimeType = d.Interval > 0 ? 0 : 1;
                HTaskList.push_back(std::move(t));
                SaveHTask();
            }
        }
        svBool(&Old, QStringLiteral("Old"), false);
        sliceTimer_ = std::make_unique<pf::Timer>([this] { runSlice(); });
        sliceTimer_->setSingleShot(true);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create ") + ExceptionText(e));
    }
}

void TSrQBaseAscii::ReadHTask() {
    try {
        TKVIniFile& ini = MainIni();
        HTaskList.clear();
        const int count = ini.ReadInteger(Sini, QStringLiteral("HTaskCount"), 0);
        // Keys are numbered from 1, as in HTask1_Enable. The upper bound keeps a damaged count
        // from creating an endless list.
        for (int i = 1; i <= count && i <= 10000; ++i) {
            const QString k = QStringLiteral("HTask") + QString::number(i) + QLatin1Char('_');
            auto t = std::make_unique<THTask>();
            t->Enable = ini.ReadBool(Sini, k + QStringLiteral("Enable"), true);
            t->HistoryType = ini.ReadInteger(Sini, k + QStringLiteral("HistoryType"), 0);
            t->Interval = ini.ReadInteger(Sini, k + QStringLiteral("Interval"), 1);
            t->HistoryLen = ini.ReadInteger(Sini, k + QStringLiteral("HistoryLen"), 1);
            t->Refresh = ini.ReadInteger(Sini, k + QStringLiteral("Refresh"), 20);
            t->AppendOpen = ini.ReadBool(Sini, k + QStringLiteral("AppendOpen"), false);
            t->SymbolList = ini.ReadString(Sini, k + QStringLiteral("SymbolList"), QString());
            t->TextPath = ReadTextPath(ini.ReadString(Sini, k + QStringLiteral("TextPath"), QString()));
            t->TimeType = ini.ReadInteger(Sini, k + QStringLiteral("TimeType"), 1);
            t->IntervalType = ini.ReadInteger(Sini, k + QStringLiteral("IntervalType"), 0);
            t->StartDate = ini.ReadDateTime(Sini, k + QStringLiteral("StartDate"), std::floor(NowLocal()));
            t->WeekEnd = ini.ReadBool(Sini, k + QStringLiteral("WeekEnd"), false);
            const QStringList fixed = RepairHTask(*t);
            if (!fixed.isEmpty())
                lg(QCoreApplication::translate("TSrQBaseAscii", "Задание %1: недопустимые значения исправлены: %2").arg(i).arg(fixed.join(QStringLiteral(", "))));
            HTaskList.push_back(std::move(t));
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".ReadHTask: ") + ExceptionText(e));
    }
}

void TSrQBaseAscii::SaveHTask() {
    try {
        TKVIniFile& ini = MainIni();
        // All values go into one batch that takes effect at Commit. ReadHTask reads no further
        // than HTaskCount, so keys left from a formerly longer list do no harm.
        TKVIniFile::Batch batch(ini);
        ini.WriteInteger(Sini, QStringLiteral("HTaskCount"), int(HTaskList.size()));
        int i = 0;
        for (const auto& t : HTaskList) {
            const QString k = QStringLiteral("HTask") + QString::number(++i) + QLatin1Char('_');
            ini.WriteBool(Sini, k + QStringLiteral("Enable"), t->Enable);
            ini.WriteInteger(Sini, k + QStringLiteral("HistoryType"), t->HistoryType);
            ini.WriteInteger(Sini, k + QStringLiteral("Interval"), t->Interval);
            ini.WriteInteger(Sini, k + QStringLiteral("HistoryLen"), t->HistoryLen);
            ini.WriteInteger(Sini, k + QStringLiteral("Refresh"), t->Refresh);
            ini.WriteBool(Sini, k + QStringLiteral("AppendOpen"), t->AppendOpen);
            ini.WriteString(Sini, k + QStringLiteral("SymbolList"), t->SymbolList);
            ini.WriteString(Sini, k + QStringLiteral("TextPath"), CheckRelativPath_write(t->TextPath, 1));
            ini.WriteInteger(Sini, k + QStringLiteral("TimeType"), t->TimeType);
            ini.WriteInteger(Sini, k + QStringLiteral("IntervalType"), t->IntervalType);
            ini.WriteDateTime(Sini, k + QStringLiteral("StartDate"), t->StartDate);
            ini.WriteBool(Sini, k + QStringLiteral("WeekEnd"), t->WeekEnd);
        }
        batch.Commit();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".SaveHTask: ") + ExceptionText(e));
    }
}

void TSrQBaseAscii::Start() {
    try {
        makeFolder(ProgramFolder() + QStringLiteral("History/"));
        makeFolder(DefaultTextPath());
        gTimer->setInterval(1000);
        gTimer->start();
        NeedSaveDT = 0;
        // A pass runs on sliceTimer_, not on gTimer, so a job may still be there when the service
        // is started again. Clearing the flag then would let a second pass replace it midway.
        if (!job_) ExportStarted = false;
        TService::Start();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + ExceptionText(e));
    }
}

void TSrQBaseAscii::Stop() {
    try {
        TService::Stop();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + ExceptionText(e));
    }
}

// Runs on the service's one-second timer, which is stopped while the body works. During a pass it
// does nothing but hand over to the base class, so neither a new export nor a delayed save happens
// then.
void TSrQBaseAscii::Timer() {
    if (gTimer) gTimer->stop();
    try {
        if (!ExportStarted) {
            const double now = NowLocal();
            // Times are in days, so the factor 86400 turns the difference into seconds. At most
            // every 10 seconds a pass looks for due tasks; each task's own Refresh decides whether
            // it really runs.
            if ((now - LastExport) * 86400.0 > 10.0) {
                LastExport = now;
                if (WorkWeekActive) Export2text(false, 0, 0);
            }
            // NeedSaveDT is the moment a save was requested, with 0 for none. The tasks are
            // written once more than 3 seconds have passed since then.
            if (NeedSaveDT > 0 && (now - NeedSaveDT) * 86400.0 > 3.0) {
                NeedSaveDT = 0;
                SaveHTask();
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Timer: ") + ExceptionText(e));
    }
    TService::Timer();
}

// Starts a pass or queues one, and returns without exporting anything itself. AllTask runs every
// enabled task even if it is not due, and a dt1 other than 0 is the database time from which
// TradeStation files are to be written again.
void TSrQBaseAscii::Export2text(bool AllTask, double dt1, double /*dt2*/) {
    try {
        if (!StartHD()) {
            // The timer comes back here every few seconds, so the message is set once per outage.
            // ErrMessage is reset as soon as the database service runs again.
            if (!ErrMessage) {
                ErrMessage = true;
                SetComment(QCoreApplication::translate("TSrQBaseAscii", "Для работы сервиса требуется работающий сервис History Database."));
            }
            return;
        }
        ErrMessage = false;
        if (ExportStarted) {
            // Kept for the end of the running pass, so that a re-export after
            // an import is not lost.
            pendingPass_ = true;
            pendingAll_ = pendingAll_ || AllTask;
            // Several requests collapse into one that starts at the earliest time, with 0 meaning
            // no time given. Requests for 45010 and then 45003 leave 45003, so the later pass
            // covers both.
            if (dt1 != 0) pendingDt1 = pendingDt1 == 0 ? dt1 : std::min(pendingDt1, dt1);
            return;
        }
        ExportStarted = true;
        if (!HTaskList.empty())
            lgd(Old ? QCoreApplication::translate("TSrQBaseAscii", "Старый алгоритм - через чтение файлов в память") : QCoreApplication::translate("TSrQBaseAscii", "Новый алгоритм - через FileStream"), 0);
        job_ = std::make_unique<Job>();
        job_->AllTask = AllTask;
        job_->Dt1 = dt1;
        job_->StartMs = pf::CurrentClock().monotonicMs();
        if (TAsciiView* v = view()) v->RefreshHTask();
        if (!sliceTimer_) {
            sliceTimer_ = std::make_unique<pf::Timer>([this] { runSlice(); });
            sliceTimer_->setSingleShot(true);
        }
        // A delay of 0 lets the caller return to the event loop before the first slice runs.
        sliceTimer_->start(0);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Export2text: ") + ExceptionText(e));
        endPass();
    }
}

// Completes the export on the calling thread, without waiting for the timer. Since endPass may
// start a queued pass at once, the loop works that one off as well.
void TSrQBaseAscii::FinishPass() {
    while (job_) {
        if (sliceTimer_) sliceTimer_->stop();
        runSlice();
    }
}

void TSrQBaseAscii::runSlice() {
    if (!job_) return;
    if (ProgramClosing) {
        endPass();
        return;
    }
    const int64_t t0 = pf::CurrentClock().monotonicMs();
    const auto wall0 = std::chrono::steady_clock::now();
    bool more = true;
    int steps = 0;
    try {
        // At least one step runs per slice, so a pass moves on even if a single step exceeds the
        // budget. The limit is tested between steps, against both the program's clock and the
        // steady clock; a positive SliceSteps also caps the number of steps.
        do {
            more = stepJob();
            ++steps;
        } while (more && (SliceSteps <= 0 || steps < SliceSteps) && pf::CurrentClock().monotonicMs() - t0 < kSliceBudgetMs &&
                 std::chrono::steady_clock::now() - wall0 < std::chrono::milliseconds(kSliceBudgetMs));
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Export2text: ") + ExceptionText(e));
        // An error ends the whole pass, not just the current symbol. Files already replaced stay,
        // and a MetaStock file still being collected is not written.
        more = false;
    }
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - wall0).count();
    LongestSliceUs = std::max(LongestSliceUs, us);
    if (!more) {
        // After endPass the slice must return at once, because job_ is now either null or already
        // the job of a queued pass.
        endPass();
        return;
    }
    // A long pass shows its progress.
    const int64_t elapsed = pf::CurrentClock().monotonicMs() - job_->StartMs;
    if (elapsed >= kProgressAfterMs) {
        if (!progress_.Frm) StartTimedProgress(progress_, QCoreApplication::translate("TSrQBaseAscii", "Экспорт истории в текстовые файлы"), false);
        const double tasks = double(std::max<size_t>(HTaskList.size(), 1));
        const double inTask = job_->Count() ? double(job_->Next) / double(job_->Count()) : 0.0;
        // TaskIndex already counts the current task, so 1 is taken off while one is open. On the
        // third of 5 tasks with 5 of 10 symbols done this gives (3 - 1 + 0.5) / 5 = 0.5.
        progress_.PartDone = std::clamp((double(job_->TaskIndex) - (job_->Current ? 1.0 : 0.0) + inTask) / tasks, 0.0, 1.0);
        UpdateTimedProgress(progress_);
    }
    // The gap between slices gives the event loop time for quotes, drawing and input.
    sliceTimer_->start(SliceGapMs);
}

// Ends a pass, whether complete, failed or cut short by closing. ExportStarted must be false
// before the queued request is passed on, or Export2text would simply queue it again. The pending
// fields are copied and cleared first for the same reason: the new call may fill them anew.
void TSrQBaseAscii::endPass() {
    if (job_ && job_->Current && job_->Current->MetaStock()) job_->MsOut.clear();
    job_.reset();
    StopTimedProgress(progress_);
    ExportStarted = false;
    SetComment(QString());
    if (TAsciiView* v = view()) v->RefreshHTask();
    if (pendingPass_) {
        pendingPass_ = false;
        const bool all = pendingAll_;
        const double dt1 = pendingDt1;
        pendingAll_ = false;
        pendingDt1 = 0;
        Export2text(all, dt1, 0);
    }
}

// Gives the start of the history a task needs: a fixed day when IntervalType is 1, otherwise
// HistoryLen trading days back from now.
double TSrQBaseAscii::startDay(const THTask& t) const {
    if (t.IntervalType == 1) return DayNumber(t.StartDate);
    double x = NowLocal();
    // For TradeStation bars above the minute intervals the count starts at midnight, so the start
    // does not creep forward during the day and trim the file again on each pass.
    if (!t.MetaStock() && t.Interval < 0) x = std::floor(x);
    return TradeDays(t.HistoryLen, LocalToGmt1(x));
}

// Does one small piece of the pass: opens the next due task, exports one symbol, or closes the
// task. Returns false when no task is left to open; every piece done returns true.
bool TSrQBaseAscii::stepJob() {
    Job& j = *job_;
    if (!j.Current) {
        while (j.TaskIndex < HTaskList.size()) {
            THTask& t = *HTaskList[j.TaskIndex++];
            if (t.TextPath.isEmpty()) t.TextPath = DefaultTextPath();
            if (!t.Enable) continue;
            const double now = NowLocal();
            if (!(t.NextStart == 0 || j.AllTask || now > t.NextStart)) continue;
            // The next start is set when the task begins, so a task that fails waits for its next
            // turn and is not retried at once.
            t.NextStart = ascii::NextStartAfter(now, t.Refresh);
            t.LastStart = now;
            makeFolder(t.TextPath);
            j.Current = &t;
            j.Next = 0;
            j.Ids.clear();
            j.Symbols.clear();
            if (t.MetaStock()) {
                // MetaStock symbols follow the order of the task's list. TradeStation symbols
                // follow the program's symbol list, and the commas around the number keep 2 from
                // matching 12.
                j.Ids = listIds(t.SymbolList);
                metaStockBegin(t);
            } else {
                for (TSymbol* s : SymbolList)
                    if (t.SymbolList.contains(QLatin1Char(',') + QString::number(s->ID) + QLatin1Char(','))) j.Symbols.push_back(s);
            }
            return true;
        }
        return false;
    }
    THTask& t = *j.Current;
    if (j.Next < j.Count()) {
        const size_t i = j.Next++;
        if (t.MetaStock()) metaStockSymbol(t, j.Ids[i]);
        else tradeStationSymbol(t, j.Symbols[i], j.Dt1);
        return true;
    }
    if (t.MetaStock()) metaStockEnd(t, true);
    j.Current = nullptr;
    if (TAsciiView* v = view()) v->RefreshHTask();
    return true;
}

// ---- MetaStock ----

void TSrQBaseAscii::metaStockBegin(THTask& t) {
    Job& j = *job_;
    j.MsFile = t.TextPath + ascii::MetaStockFileName(t.Interval);
    j.MsOut = ascii::MetaStockHeader(t.Interval >= 1);
}

// Appends one symbol's bars to the output in memory; the file on disk stays untouched until
// metaStockEnd. If the database stops midway, the exception ends the pass and the previous file
// remains.
void TSrQBaseAscii::metaStockSymbol(THTask& t, int id) {
    Job& j = *job_;
    TSrQBase* hd = QBaseService();
    if (!hd || !hd->Running()) throw EError(QCoreApplication::translate("TSrQBaseAscii", "Сервис History Database остановлен"));
    THistList* list = nullptr;
    double last = 0;
    if (id <= 0 || !hd->GetHistory(list, t.Interval, id, last, startDay(t), 0, false) || !list) {
        FreeHistory(list);
        return;
    }
    SetComment(QCoreApplication::translate("TSrQBaseAscii", "Генерация: ") + j.MsFile);
    for (const RHistBar& b : *list) {
        // A bar may name its own symbol; otherwise the requested id decides. Bars without any
        // known symbol are left out, as are those WrittenStamp rejects.
        TSymbolBasic* s = b.Symbol ? b.Symbol : GetSymbolByID(id);
        if (!s) continue;
        int64_t w = 0;
        if (!ascii::WrittenStamp(ascii::ToMinutes(b.DT), true, t.Interval, t.WeekEnd, t.TimeType, w)) continue;
        ascii::AppendMetaStockLine(j.MsOut, s->FXName.toLatin1(), t.Interval, w, b.O, b.H, b.L, b.C, s->Round());
    }
    FreeHistory(list);
}

void TSrQBaseAscii::metaStockEnd(THTask& /*t*/, bool commit) {
    Job& j = *job_;
    if (commit) {
        replaceFile(j.MsFile, j.MsOut, QString(), 0, 0, QByteArray());
        ++FilesWritten;
    }
    j.MsOut.clear();
}

// ---- TradeStation ----

void TSrQBaseAscii::TrimEdges(const QString& F, double Dt, double /*QBaseMin*/, int Interval, int SymID) {
    try {
        QFile f(F);
        if (!f.exists()) return;
        if (!f.open(QIODevice::ReadOnly)) throw EError(F + QStringLiteral(": ") + f.errorString());
        const ascii::TTrimPlan plan = ascii::PlanTrim(f, Dt, Interval, firstRequired_);
        const int64_t size = f.size();
        f.close();
        if (plan.kind == ascii::TTrimPlan::Nothing && plan.First == 0) return;
        lgd(QCoreApplication::translate("TSrQBaseAscii", "Данные в файле c ") + dtText(ascii::FromMinutes(plan.First)), 0);
        lgd(QCoreApplication::translate("TSrQBaseAscii", "Запрос данных с ") + dtText(ascii::FromMinutes(plan.E)), 0);
        switch (plan.kind) {
        case ascii::TTrimPlan::Nothing: return;  // begins at the first required bar: nothing is copied
        case ascii::TTrimPlan::CheckBase: {
            int64_t P2 = 0, E2 = 0;
            ascii::PeriodRule(ascii::FromMinutes(plan.P), Interval, P2, E2);
            lgd(QCoreApplication::translate("TSrQBaseAscii", "Данные в базе: ") + dtText(ascii::FromMinutes(E2)), 0);
            // Earlier bars matter only if the required start lies before the first stamp in the
            // file.
            if (E2 >= plan.First) return;
            lgd(QCoreApplication::translate("TSrQBaseAscii", "Проверяем наличие дополнительных данных в базе."), 0);
            TSrQBase* hd = QBaseService();
            THistList* list = nullptr;
            double last = 0;
            if (hd && hd->Running()) hd->GetHistory(list, Interval, SymID, last, ascii::FromMinutes(P2), ascii::FromMinutes(plan.First), false);
            // The range reaches up to the file's own first stamp, so a single bar does not prove
            // that older data exists. With two or more the file is removed, and
            // tradeStationSymbol, finding none, writes it from the required start.
            if (list && list->size() > 1) {
                lgd(QCoreApplication::translate("TSrQBaseAscii", "Файл удаляется, т.к. есть данные для дополнения файла."), 0);
                if (!QFile::remove(F)) throw EError(F + QStringLiteral(": ") + QCoreApplication::translate("TSrQBaseAscii", "файл не удалён"));
            } else {
                lgd(QCoreApplication::translate("TSrQBaseAscii", "Данные в базе отсутствуют"), 0);
            }
            FreeHistory(list);
            return;
        }
        case ascii::TTrimPlan::Delete:
            lgd(QCoreApplication::translate("TSrQBaseAscii", "Данные от начала файла обрезаются. Требуемое начало данных: ") + dtText(ascii::FromMinutes(plan.E)), 0);
            if (!QFile::remove(F)) throw EError(F + QStringLiteral(": ") + QCoreApplication::translate("TSrQBaseAscii", "файл не удалён"));
            return;
        case ascii::TTrimPlan::CopyFrom:
            lgd(QCoreApplication::translate("TSrQBaseAscii", "Данные от начала файла обрезаются. Требуемое начало данных: ") + dtText(ascii::FromMinutes(plan.E)), 0);
            // The header is written anew, followed by everything from the first line to keep. With
            // a size of 1000 and From = 300, the last 700 bytes are copied.
            replaceFile(F, plan.Header + "\r\n", F, plan.From, size - plan.From, QByteArray());
            ++FilesWritten;
            return;
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".TrimEdges: ") + ExceptionText(e));
    }
}

// Updates one symbol's file: trims its start, finds the last stamp worth keeping at its end, and
// adds the later bars from the database. Without a usable file it writes a new one with a header.
void TSrQBaseAscii::tradeStationSymbol(THTask& t, TSymbolBasic* sym, double dt1) {
    const QString name = ascii::TradeStationFileName(sym->UpperName, t.Interval);
    if (name.isEmpty()) {
        ++RefusedSymbols;
        // The symbol comes up again on each pass, so its name is remembered and logged once, while
        // RefusedSymbols counts every refusal.
        if (!refusedNames_.contains(sym->UpperName)) {
            refusedNames_.insert(sym->UpperName);
            lg(QCoreApplication::translate("TSrQBaseAscii", "Символ пропущен: его имя не годится для имени файла: ") + sym->UpperName);
        }
        return;
    }
    const QString F = t.TextPath + name;
    lgd(QCoreApplication::translate("TSrQBaseAscii", "Обработка: ") + F, 0);
    // Every comparison with the file's stamps runs in the task's time base.
    const bool local = t.TimeType == 0;
    const double S = startDay(t);
    const double Sf = local ? Gmt1ToLocal(S) : S;
    firstRequired_ = firstRequiredStamp(t, sym, Sf);
    TrimEdges(F, Sf, sym->QBaseMin, t.Interval, sym->ID);

    // The interval decides about the time column of a new file, but the header of an existing one
    // overrules it, so that added lines match the lines already there.
    bool timeColumn = t.Interval > 0;
    bool fresh = true;
    int64_t keep = 0;
    // R is the stamp after which bars are written. It starts as the required start rounded up to a
    // whole minute, and the tail of a usable file replaces it with the stamp reached there.
    int64_t R = ascii::ToMinutes(MinuteCeil(Sf));
    const int64_t dt1f = dt1 != 0 ? ascii::ToMinutes(local ? Gmt1ToLocal(dt1) : dt1) : 0;
    QFile f(F);
    int64_t size = 0;
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) throw EError(F + QStringLiteral(": ") + f.errorString());
        size = f.size();
        const QByteArray header = ascii::FirstLine(f.read(255));
        if (!header.isEmpty()) timeColumn = header.contains("Time");
        // Reading from the end spares loading a large file for a few new lines. If the piece is
        // not enough it grows fourfold, 64 KB, 256 KB, 1 MB, until the plan succeeds or the piece
        // begins at offset 0. With Old set the whole file is read at once.
        int64_t chunk = Old ? size : 64 * 1024;
        for (;;) {
            const int64_t offset = std::max<int64_t>(0, size - chunk);
            f.seek(offset);
            const QByteArray text = f.read(size - offset);
            const ascii::TTailPlan plan = ascii::PlanTail(header, text, offset, t.Interval, dt1f);
            if (plan.NeedMore && offset > 0) {
                chunk *= 4;
                continue;
            }
            // Keep is the number of bytes of the old file that stay. If no usable tail was found,
            // fresh remains true and the file is rebuilt from nothing.
            if (!plan.Emptied && !plan.NeedMore) {
                fresh = false;
                keep = plan.Keep;
                R = plan.R;
            }
            break;
        }
        f.close();
    }
    lgd(QCoreApplication::translate("TSrQBaseAscii", "Запрос данных старше чем: ") + dtText(ascii::FromMinutes(R)), 0);
    double B = ascii::FromMinutes(R);
    if (local) B = LocalToGmt1(B);
    // For these two intervals the request starts one bar earlier, for example at 09:55 when R is
    // 10:00 with 5-minute bars. Bars fetched twice this way do no harm, since those with w <= R
    // are skipped below.
    if (t.Interval == 5 || t.Interval == 60) B -= double(t.Interval) / 1440.0;
    int64_t P = 0, E = 0;
    ascii::PeriodRule(Sf, t.Interval, P, E);
    // A real bar found inside the period moves the required start to its stamp. With P = 100, E =
    // 140 and a bar at 130, E becomes 130, so that bar is not dropped from a new file.
    if (firstRequired_ > P && firstRequired_ < E) E = firstRequired_;

    QByteArray out;
    if (fresh) out = ascii::TradeStationHeader(timeColumn);
    TSrQBase* hd = QBaseService();
    if (!hd || !hd->Running()) throw EError(QCoreApplication::translate("TSrQBaseAscii", "Сервис History Database остановлен"));
    THistList* list = nullptr;
    double last = 0;
    if (!hd->GetHistory(list, t.Interval, sym->ID, last, B, 0, false) || !list || list->empty()) {
        lgd(QCoreApplication::translate("TSrQBaseAscii", "Данные в базе отсутствуют"), 0);
    } else {
        lgd(QCoreApplication::translate("TSrQBaseAscii", "Данные: %1  Количество: %2").arg(dtText(list->front().DT)).arg(list->size()), 0);
        SetComment(QCoreApplication::translate("TSrQBaseAscii", "Генерация: ") + F);
        out.reserve(out.size() + int(list->size()) * 48);
        for (const RHistBar& b : *list) {
            int64_t w = 0;
            if (!ascii::WrittenStamp(ascii::ToMinutes(b.DT), false, t.Interval, t.WeekEnd, t.TimeType, w)) continue;
            if (w <= R) continue;
            // A file that starts anew starts with the first required bar, the
            // one the start trimming keeps.
            if (fresh && readBack(w, timeColumn) < E) continue;
            ascii::AppendTradeStationLine(out, timeColumn, w, b.O, b.H, b.L, b.C, sym->Round());
        }
    }
    FreeHistory(list);
    firstRequired_ = 0;
    // Nothing new (outside trading hours, mostly): the file stays as it is.
    const int64_t from = fresh ? 0 : keep;
    // The new text is compared with the part of the old file it would replace. With everything
    // kept and no new bars both are empty, so the file is not touched and programs watching it see
    // no change.
    if (size - from == out.size() && f.open(QIODevice::ReadOnly)) {
        f.seek(from);
        const bool same = f.read(size - from) == out;
        f.close();
        if (same) return;
    }
    // The result is the first `from` bytes of the old file followed by the new text; for a fresh
    // file `from` is 0 and just the new text is written.
    replaceFile(F, QByteArray(), F, 0, from, out);
    ++FilesWritten;
}

// Looks up the first bar after the start of the period containing Sf, as it would read back from a
// file without a time column. Returns 0 for minute intervals, when the database is down, or when
// no bar is found; the general rule then applies.
int64_t TSrQBaseAscii::firstRequiredStamp(const THTask& t, TSymbolBasic* sym, double Sf) {
    // Day, week and month bars carry the stamp the database gives them (a
    // month ends at its last trading day): the first bar written after the
    // period start is the first required one. Minute bars follow the rule.
    if (t.Interval >= 1) return 0;
    int64_t P = 0, E = 0;
    ascii::PeriodRule(Sf, t.Interval, P, E);
    TSrQBase* hd = QBaseService();
    if (!hd || !hd->Running()) return 0;
    const bool local = t.TimeType == 0;
    // The extra day at the end takes in a bar stamped late on the last day of the period. Stamps
    // are in the file's time base, so for local files both ends are converted for the request.
    double from = ascii::FromMinutes(P), to = ascii::FromMinutes(E) + 1;
    if (local) {
        from = LocalToGmt1(from);
        to = LocalToGmt1(to);
    }
    THistList* list = nullptr;
    double last = 0;
    int64_t found = 0;
    if (hd->GetHistory(list, t.Interval, sym->ID, last, from, to, false) && list) {
        for (const RHistBar& b : *list) {
            int64_t w = 0;
            if (!ascii::WrittenStamp(ascii::ToMinutes(b.DT), false, t.Interval, t.WeekEnd, t.TimeType, w)) continue;
            const int64_t r = readBack(w, false);
            if (r > P) {
                found = r;
                break;
            }
        }
    }
    FreeHistory(list);
    return found;
}

// ---- Calls from other parts ----

void AsciiMakerAfterImport(double smallest, double largest) {
    TSrQBaseAscii* a = gAscii;
    if (!a || !a->Started()) return;
    a->Export2text(true, smallest, largest);
}

// The service's timer does not export once the work week is over, so this call starts the closing
// pass directly. Tasks that are not yet due are still skipped.
void AsciiMakerWorkWeekEnd() {
    TSrQBaseAscii* a = gAscii;
    if (!a || !a->Started()) return;
    a->lg(QCoreApplication::translate("TSrQBaseAscii", "Экспорт истории после окончания рабочей недели"));
    a->Export2text(false, 0, 0);
}

void RegisterAsciiServiceClasses() {
    // Makes repeated calls harmless: the class is registered once per program run.
    static bool done = false;
    if (done) return;
    done = true;
    RegisterServiceClass(QStringLiteral("TSrQBaseAscii"), [] { return new TSrQBaseAscii; });
}
