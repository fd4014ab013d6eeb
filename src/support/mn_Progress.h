#pragma once
// Progress of long operations: the step display driven line by line, the
// timed display that shows elapsed and remaining time, and the program-wide
// "progress cancelled" flag that long loops poll. The displays themselves
// come from the progress seam (windows on the desktop, log lines headless).

#include "core/mn_Prompter.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

// Set by the cancel button of a step progress window; long loops poll it
// (also from a worker thread).
extern std::atomic<bool> ProgressCancelled;
// The remembered position of the progress windows (the History Database
// service loads them from "ProgressWinTop"/"ProgressWinLeft").
extern int ProgressWinTop;
extern int ProgressWinLeft;

// The engine's face of a step progress window.
class TStepProgress {
public:
    TStepProgress();
    void SetCaption(const QString& caption);
    void ShowAtScreenCenter();
    void ShowAtUserPos();
    // Shows the text and advances the bar by one.
    void Lg(const QString& text);
    void Close();
    TProgressView& View() { return *view_; }

private:
    std::unique_ptr<TProgressView> view_;
};

// State of a timed progress display, owned by the caller.
struct TProgressData {
    std::unique_ptr<TProgressView> Frm;  // the display while shown
    QString FrmCaption;
    QString MesCaption;  // "Прошло / осталось: "
    int ProgressMin = 0;
    int ProgressMax = 100;
    bool CancelVisible = false;
    double StartTime = 0;  // local date-times
    double CurrTime = 0;
    int64_t StartMs = 0;  // monotonic milliseconds behind the two above
    int64_t CurrMs = 0;
    double PartDone = 0;  // 0 to 1, set by the caller before each update
};

// Updates closer together than this change nothing.
constexpr int64_t kTimedProgressStepMs = 300;

void StartTimedProgress(TProgressData& data, const QString& caption, bool cancelVisible);
// True when the operation must stop: no display, cancelled by the user, or
// the program is closing.
bool UpdateTimedProgress(TProgressData& data);
void StopTimedProgress(TProgressData& data);

// "h:nn:ss" of a duration (whole seconds; hours are not wrapped at 24).
QString FormatElapsed(int64_t ms);

// What a timed display shows for an elapsed time and a fraction done:
// "elapsed / remaining" and the bar position. A fraction that cannot be used
// gives "0:00:00 / 0:00:00" and the middle of the range.
struct TTimedProgressShow {
    QString TimeText;
    int Position = 0;
};
TTimedProgressShow TimedProgressText(int64_t elapsedMs, double partDone, int progressMin, int progressMax);
