#pragma once
// The host seam: what engine code tells the surrounding program. The main
// window implements it; the headless host writes it to the program log; the
// default does nothing.

#include <QString>

class TSymbolBasic;

enum class TQuotesOperation { otOnTimer_InvalidateCell, otOnDayQuote_InvalidateRow, otOnNetClient_Repaint, otSymAfterDel_DelSym };

enum class TMsgKind { Warning, Error, Information, Confirmation };

class THost {
public:
    virtual ~THost() = default;
    // A line of the program log for the log panel (already time-stamped).
    virtual void LogLine(const QString& /*line*/, bool /*showPanel*/) {}
    // Sounds: 1 error, 2 service alert, 3 alert added.
    virtual void PlaySound(int /*n*/) {}
    virtual void ShowStatus(const QString& /*text*/) {}
    virtual void HideStatus() {}
    virtual void EnablePortfolio() {}
    // Notification of the floating quote window.
    virtual void QuotesOperations(TQuotesOperation /*op*/, TSymbolBasic* /*symbol*/) {}
    virtual void RedrawFloatingGrid() {}
    // A non-modal message for the user.
    virtual void ShowMessage(const QString& /*text*/, TMsgKind /*kind*/) {}
    // The same, titled with a caption (a service's name), with a Help button
    // leading to `helpContext` when it is not 0. A host without such windows
    // shows "caption: text".
    virtual void ShowMessage(const QString& text, TMsgKind kind, const QString& caption, int /*helpContext*/) {
        ShowMessage(caption.isEmpty() ? text : caption + QStringLiteral(": ") + text, kind);
    }

    // ---- Services ----
    // A cell of the service grid to redraw (row = the service's SGR; column
    // -1 is the whole row).
    virtual void RedrawServiceRow(int /*row*/, int /*column*/) {}
    // The service buttons follow the selected service's state.
    virtual void RefreshButtons() {}
    // A quote went through: the tray icon shows activity.
    virtual void AnimateTray() {}
    // A service alert (caption of the service, or empty), possibly bringing
    // the main window up.
    virtual void AlertAdd(const QString& /*caption*/, const QString& /*text*/, bool /*bringUp*/) {}
    // Whether alert sounds are switched on (the main window's sound button).
    virtual bool AlertSoundOn() { return false; }

    // ---- Floating chart (history download) ----
    // Before a downloaded text file is imported: the chart may drop its live
    // ticks for that time (list mode of the request, the file's day, whether
    // the file came from the cache). True when it dropped some.
    virtual bool FlyClearRTTicks(int /*listMode*/, double /*fileDate*/, bool /*fCache*/) { return false; }
    // After an import: the chart reloads its tick series.
    virtual void FlyLoadHistoryToLineSeries(double /*fCurrDT*/, bool /*fLoadAll*/) {}
    virtual void FlyChartShow() {}
};

// Never null: a host that does nothing until the program installs its own.
THost& Host();
void SetHost(THost* host);
