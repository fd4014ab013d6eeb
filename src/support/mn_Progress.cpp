/*
 * Drives progress displays obtained from the factory without knowing what kind of display they
 * are. TStepProgress forwards to a view it owns, while the timed functions work on the caller's
 * TProgressData: start it, set PartDone before each update, stop it at the end. An update limits
 * how often the display changes, gets text and bar position from TimedProgressText and reports
 * whether to stop. Exceptions inside Lg and the timed functions are swallowed, not passed to the
 * caller.
 */
#include "support/mn_Progress.h"

#include "core/mn_Config.h"
#include "core/mn_Time.h"
#include "platform/pf_Clock.h"

#include <QCoreApplication>
#include <cmath>

std::atomic<bool> ProgressCancelled{false};
int ProgressWinTop = 10;
int ProgressWinLeft = 10;

TStepProgress::TStepProgress() : view_(ProgressFactory().CreateProgress(TProgressKind::Steps)) {}

void TStepProgress::SetCaption(const QString& caption) { view_->SetCaption(caption); }
void TStepProgress::ShowAtScreenCenter() { view_->ShowAtScreenCenter(); }
void TStepProgress::ShowAtUserPos() { view_->ShowAtUserPos(); }
void TStepProgress::Close() { view_->Close(); }

void TStepProgress::Lg(const QString& text) {
    try {
        view_->SetMessage(text);
        view_->SetPosition(view_->Position() + 1);
    } catch (...) {
        // Progress never stops the operation it follows.
    }
}

QString FormatElapsed(int64_t ms) {
    // Negative durations count as zero and part seconds are cut off. Example: 90061000 ms is 90061
    // s, shown as 25:01:01.
    if (ms < 0) ms = 0;
    const int64_t s = ms / 1000;
    return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(s / 3600), int(s / 60 % 60), int(s % 60));
}

TTimedProgressShow TimedProgressText(int64_t elapsedMs, double partDone, int progressMin, int progressMax) {
    TTimedProgressShow show;
    // Assumes a steady pace: 30000 ms at 0.25 done gives a total of 120000 ms, so 90000 ms remain
    // and the text is "0:00:30 / 0:01:30". A fraction of 0 gives infinity or NaN here, which the
    // test below catches; its limit also keeps llround within 64 bits.
    const double total = double(elapsedMs) / partDone;
    // About 285 years: beyond that the estimate means nothing.
    constexpr double kLimitMs = 9.0e15;
    if (!std::isfinite(partDone) || !std::isfinite(total) || std::fabs(total) > kLimitMs) {
        show.TimeText = QStringLiteral("0:00:00 / 0:00:00");
        show.Position = progressMin + (progressMax - progressMin) / 2;
        return show;
    }
    const int64_t remaining = std::llround(total) - elapsedMs;
    show.TimeText = FormatElapsed(elapsedMs) + QStringLiteral(" / ") +
                    (remaining > 0 ? FormatElapsed(remaining) : QStringLiteral("0:00:01"));
    // The bounds are compared while the value is still a double, because a very large fraction
    // would not fit an int.
    const double pos = std::round(double(progressMax - progressMin) * partDone);
    show.Position = pos > progressMax ? progressMax : (pos < progressMin ? progressMin : int(pos));
    return show;
}

void StartTimedProgress(TProgressData& data, const QString& caption, bool cancelVisible) {
    try {
        data.FrmCaption = caption;
        data.CancelVisible = cancelVisible;
        // Estimates use the monotonic clock, so setting the system time does not disturb them.
        // Equal start values also mean that updates in the first 300 ms draw nothing.
        data.StartMs = data.CurrMs = pf::CurrentClock().monotonicMs();
        data.StartTime = data.CurrTime = NowLocal();
        data.MesCaption = QCoreApplication::translate("Progress", "Прошло / осталось: ");
        data.ProgressMin = 0;
        data.ProgressMax = 100;
        data.PartDone = 0;
        data.Frm = ProgressFactory().CreateProgress(TProgressKind::Timed);
        data.Frm->SetCaption(data.FrmCaption);
        data.Frm->SetMessage(data.MesCaption + QStringLiteral("0:00:00 / 0:00:00"));
        data.Frm->SetRange(data.ProgressMin, data.ProgressMax);
        data.Frm->SetPosition(0);
        data.Frm->SetCancelVisible(cancelVisible);
        data.Frm->ShowAtUserPos();
    } catch (...) {
        // Progress never stops the operation it follows.
    }
}

bool UpdateTimedProgress(TProgressData& data) {
    try {
        // Tested before the time limit, so a cancel is reported on the very next call even if the
        // last redraw was a moment ago.
        if (!data.Frm || data.Frm->CancelByUser() || ProgramClosing) return true;
        const int64_t now = pf::CurrentClock().monotonicMs();
        if (now - data.CurrMs < kTimedProgressStepMs) return false;
        // Moved on before the PartDone test, so a call without measurable progress also starts a
        // new 300 ms wait.
        data.CurrMs = now;
        data.CurrTime = NowLocal();
        // Too little is done to divide by; the starting text stays up.
        if (std::fabs(data.PartDone) < 1e-7) return false;
        const TTimedProgressShow show = TimedProgressText(now - data.StartMs, data.PartDone, data.ProgressMin, data.ProgressMax);
        data.Frm->KeepReachable();
        data.Frm->SetPosition(show.Position);
        data.Frm->SetMessage(data.MesCaption + show.TimeText);
    } catch (...) {
        // Progress never stops the operation it follows.
    }
    return false;
}

// Empties data.Frm first, so a second stop does nothing and a later UpdateTimedProgress returns
// true.
void StopTimedProgress(TProgressData& data) {
    // The display is freed whatever happens while closing it.
    std::unique_ptr<TProgressView> frm = std::move(data.Frm);
    try {
        if (frm) frm->Close();
    } catch (...) {
    }
}
