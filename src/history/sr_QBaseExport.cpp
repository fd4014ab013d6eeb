/*
 * Writes minute bars from the history service to a text file, one symbol and at most 92 days per
 * step. The synchronous and the event-loop entry points drive the same run object: it opens the
 * file, steps until nothing is left, then commits or discards. Text gathers in a buffer that is
 * flushed into a QSaveFile. Exceptions derived from std::exception end as the report's error text.
 * One asynchronous session can exist at a time, held in a file-level pointer.
 */
#include "history/sr_QBaseExport.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_Prompter.h"
#include "history/sr_QBase.h"
#include "support/mn_Progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>

namespace {

// Days of one step: a symbol's period is read a few months at a time.
constexpr double kStepDays = 92;

// The values come from floats, with at most 39 digits before the point, so 64 bytes hold them at
// the caller's limit of 8 decimals. std::to_chars ignores the locale and writes a dot, which
// leaves the comma free as field separator.
void AppendNumber(QByteArray& out, double v, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, qsizetype(r.ptr - buf));
}

void AppendInt(QByteArray& out, int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, qsizetype(r.ptr - buf));
}

// One export: Step() writes one symbol's bars of one part of the period.
class TExportRun {
public:
    // The fileName parameter is moved from, so file_ is built from the member fileName_; this
    // needs fileName_ declared before file_. Service, symbols and report are held by reference or
    // raw pointer and must outlive the run.
    TExportRun(TSrQBase& service, QString fileName, std::vector<TSymbolBasic*> symbols, double dt1, double dt2, bool progress,
               TExportReport& report)
        : service_(service), fileName_(std::move(fileName)), symbols_(std::move(symbols)), dt1_(dt1), dt2_(dt2), progress_(progress),
          report_(report), file_(fileName_) {}

    // Opens the file and shows the progress display.
    void Begin() {
        if (!service_.Running()) throw EError(QCoreApplication::translate("QBaseExport", "Для работы сервиса требуется работающий сервис History Database."));
        QDir().mkpath(QFileInfo(fileName_).absolutePath());
        if (!file_.open(QIODevice::WriteOnly))
            throw EError(QStringLiteral("cannot create ") + fileName_ + QStringLiteral(": ") + file_.errorString());
        // With no symbols the file still gets a bare L line: Step() then returns false at once and
        // End() commits it.
        out_ = "L";
        for (TSymbolBasic* s : symbols_) out_ += ',' + s->Name.toUpper().toUtf8();
        out_ += "\r\n";
        if (progress_) {
            view_ = ProgressFactory().CreateProgress(TProgressKind::Steps);
            view_->SetCaption(QCoreApplication::translate("QBaseExport", "Экспорт"));
            view_->SetRange(0, int(symbols_.size()));
            view_->SetCancelVisible(true);
            view_->ShowAtScreenCenter();
        }
        from_ = dt1_;
    }

    // One step; false when nothing is left (or the user cancelled).
    bool Step() {
        if (view_ && view_->CancelByUser()) report_.Cancelled = true;
        if (ProgressCancelled || ProgramClosing) report_.Cancelled = true;
        if (report_.Cancelled || next_ >= symbols_.size()) return false;
        // The service may have stopped (or gone) between two steps.
        if (QBaseService() != &service_ || !service_.Running())
            throw EError(QCoreApplication::translate("QBaseExport", "Для работы сервиса требуется работающий сервис History Database."));
        TSymbolBasic* s = symbols_[next_];
        // from_ equals dt1_ only on a symbol's first step, because later steps start where the
        // previous one ended. The per-symbol state is reset here.
        if (from_ == dt1_) {
            if (view_) {
                view_->SetMessage(QCoreApplication::translate("QBaseExport", "Экспорт:") + QLatin1Char(' ') + s->Name);
                view_->SetPosition(int(next_));
            }
            service_.SetComment(QCoreApplication::translate("QBaseExport", "Экспорт:") + QLatin1Char(' ') + s->Name);
            symbolOpen_ = false;
            prevDay_ = INT64_MIN;
        }
        // A 200-day period takes three steps per symbol: 92, 92 and 16 days.
        const double to = std::min(dt2_, from_ + kStepDays);
        THistList* list = nullptr;
        double last = 0;
        // Bars stamped in (from, to]; the steps join without a gap.
        if (service_.GetHistory(list, 1, s->ID, last, from_, to, false) && list) {
            const int dec = std::clamp(s->Round(), 0, 8);
            for (const RHistBar& b : *list) {
                // The tolerance of 1e-9 day, below 0.1 ms, keeps bars whose stamp misses a limit
                // by rounding alone.
                if (b.DT < dt1_ - 1e-9 || b.DT > dt2_ + 1e-9) continue;
                // The S line waits for the first accepted bar, so a symbol without bars in the
                // period gets no section and is not counted.
                if (!symbolOpen_) {
                    out_ += "S," + s->Name.toUpper().toUtf8() + "\r\n";
                    symbolOpen_ = true;
                    ++report_.Symbols;
                }
                const int64_t day = int64_t(std::floor(b.DT));
                if (day != prevDay_) {
                    out_ += "D,";
                    AppendInt(out_, day);
                    out_ += "\r\n";
                    prevDay_ = day;
                }
                // A DT of 45000.5 gives day 45000 and minute 720. Rounding absorbs binary error in
                // the fraction; a stamp a hair below midnight becomes minute 1440 of the earlier
                // day, which is still the same moment.
                AppendInt(out_, std::llround((b.DT - double(day)) * 1440.0));
                for (float v : {b.O, b.H, b.L, b.C}) {
                    out_ += ',';
                    AppendNumber(out_, double(v), dec);
                }
                out_ += "\r\n";
                ++report_.Bars;
            }
            FreeHistory(list);
        }
        if (out_.size() > (1 << 20)) writeOut();
        // Reaching dt2_ finishes the symbol. Putting from_ back to dt1_ is what makes the next
        // call treat the following symbol as new.
        if (to >= dt2_) {
            ++next_;
            from_ = dt1_;
        } else {
            from_ = to;
        }
        return next_ < symbols_.size();
    }

    // Commits the file (or drops it when cancelled); true when written.
    bool End() {
        closeView();
        service_.SetComment(QString());
        if (report_.Cancelled) {
            // Text still in the buffer is dropped, and a file already at the target path keeps its
            // contents.
            file_.cancelWriting();
            return false;
        }
        writeOut();
        if (!file_.commit()) throw EError(QStringLiteral("cannot replace ") + fileName_ + QStringLiteral(": ") + file_.errorString());
        return true;
    }

    void Fail(const std::exception& e) {
        closeView();
        // Begin() can fail before the file is open, and commit() closes it, so there may be
        // nothing to cancel.
        if (file_.isOpen()) file_.cancelWriting();
        report_.Error = ExceptionText(e);
        service_.SetComment(QString());
        service_.Eo(service_.Caption + QStringLiteral(".Export2text: ") + report_.Error);
    }

private:
    void writeOut() {
        if (file_.write(out_) != out_.size()) throw EError(QStringLiteral("write failed: ") + file_.errorString());
        out_.clear();
    }
    // Resetting the pointer allows a second call, as when End() has closed the view and a failed
    // commit then leads to Fail().
    void closeView() {
        if (view_) view_->Close();
        view_.reset();
    }

    TSrQBase& service_;
    const QString fileName_;
    const std::vector<TSymbolBasic*> symbols_;
    const double dt1_, dt2_;
    const bool progress_;
    TExportReport& report_;
    QSaveFile file_;
    QByteArray out_;
    std::unique_ptr<TProgressView> view_;
    size_t next_ = 0;
    double from_ = 0;
    bool symbolOpen_ = false;
    int64_t prevDay_ = INT64_MIN;
};

// The export running from the event loop: one step per event.
class TExportSession : public QObject {
public:
    TExportSession(TSrQBase& service, const QString& fileName, std::vector<TSymbolBasic*> symbols, double dt1, double dt2, bool progress,
                   std::function<void(bool, const TExportReport&)> done)
        : run_(service, fileName, std::move(symbols), dt1, dt2, progress, report_), done_(std::move(done)) {}

    void Begin() {
        try {
            run_.Begin();
        } catch (const std::exception& e) {
            run_.Fail(e);
            return finish(false);
        }
        schedule();
    }

private:
    // The queued call lets other events run between steps, and Qt drops it if this object is
    // deleted first.
    void schedule() { QMetaObject::invokeMethod(this, [this] { step(); }, Qt::QueuedConnection); }
    void step() {
        try {
            if (run_.Step()) return schedule();
            finish(run_.End());
        } catch (const std::exception& e) {
            run_.Fail(e);
            finish(false);
        }
    }
    void finish(bool written);

    // Declared before run_, which keeps a reference to it, so the report is destroyed after the
    // run.
    TExportReport report_;
    TExportRun run_;
    std::function<void(bool, const TExportReport&)> done_;
};

TExportSession* g_export = nullptr;

// g_export is cleared before the callback runs, so the callback can start another export. Deletion
// is deferred because the caller is still inside a member function of this object.
void TExportSession::finish(bool written) {
    if (g_export == this) g_export = nullptr;
    auto done = std::move(done_);
    const TExportReport report = report_;
    deleteLater();
    if (done) done(written, report);
}

}  // namespace

QString DefaultExportFile(const QString& dtext1, const QString& dtext2) {
    return WorkPath(QStringLiteral("History/") + dtext1 + QLatin1Char('-') + dtext2 + QStringLiteral(".txt"));
}

bool ExportHistoryText(TSrQBase& service, const QString& fileName, const std::vector<TSymbolBasic*>& symbols, double dt1, double dt2,
                       bool progress, TExportReport& report) {
    TExportRun run(service, fileName, symbols, dt1, dt2, progress, report);
    try {
        run.Begin();
        while (run.Step()) {
        }
        return run.End();
    } catch (const std::exception& e) {
        run.Fail(e);
        return false;
    }
}

bool ExportHistoryAsync(TSrQBase& service, const QString& fileName, const std::vector<TSymbolBasic*>& symbols, double dt1, double dt2,
                        bool progress, std::function<void(bool written, const TExportReport& report)> done) {
    if (g_export) return false;
    // Step() reads this global flag as a cancel, so a value left by an earlier operation would end
    // the new export at its first step.
    ProgressCancelled = false;
    g_export = new TExportSession(service, fileName, symbols, dt1, dt2, progress, std::move(done));
    // When the start fails, finish() runs inside this call, so the callback can come before the
    // return, which is still true. g_export has to be set beforehand for finish() to clear it.
    g_export->Begin();
    return true;
}

bool ExportRunning() { return g_export != nullptr; }
