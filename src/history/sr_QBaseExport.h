#pragma once
// Export of minute history in the program's own text format:
//   L,NAME1,NAME2,...      the symbols of the file
//   S,NAME                 the symbol of the following lines
//   D,N                    day number N (days since 1899-12-30)
//   M,O,H,L,C              a bar stamped N + M minutes
// The file is written under a temporary name and renamed when complete, so
// a failed or cancelled export never leaves a half-written file behind.
//
// The export runs in short steps (one symbol over a few months at a time):
// from the event loop, so that the progress window repaints and its cancel
// button works, or all at once for callers without windows.

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class TSrQBase;
class TSymbolBasic;

struct TExportReport {
    int Symbols = 0;    // symbols with bars in the period
    int64_t Bars = 0;   // bar lines written
    bool Cancelled = false;
    QString Error;
};

// Exports the minute bars of `symbols` stamped in [dt1, dt2] (database's zone)
// now, on the calling thread. With `progress`, a progress display follows the
// symbols. Returns true when the file was written.
bool ExportHistoryText(TSrQBase& service, const QString& fileName, const std::vector<TSymbolBasic*>& symbols, double dt1, double dt2,
                       bool progress, TExportReport& report);

// The same in steps run from the event loop; `done` runs on the main thread
// when the file is written, the user cancelled or the export failed (true:
// written). Returns false (and runs nothing) when an export is running.
bool ExportHistoryAsync(TSrQBase& service, const QString& fileName, const std::vector<TSymbolBasic*>& symbols, double dt1, double dt2,
                        bool progress, std::function<void(bool written, const TExportReport& report)> done);
// Whether an export started by ExportHistoryAsync is running.
bool ExportRunning();

// The default export file: "History/" + first + "-" + last + ".txt" below the
// working folder.
QString DefaultExportFile(const QString& dtext1, const QString& dtext2);
