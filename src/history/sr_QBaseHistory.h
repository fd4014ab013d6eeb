#pragma once
// History requests: bars of any whole number of minutes, days, weeks or
// months built from the stored bars, with the running minute of the bar
// builder merged into the last bar. Every reader of the history (charts, the
// trading-platform output, the text export) asks through GetHistory; the
// History Database service exposes it over its engine.

#include "history/sr_QBaseObject.h"

#include <vector>

class TSymbolBasic;

// One bar of a history answer, stamped with the end of its interval.
struct RHistBar {
    TSymbolBasic* Symbol = nullptr;
    double DT = 0;
    float O = 0, H = 0, L = 0, C = 0;
};
// A history answer in ascending DT; freed with FreeHistory.
using THistList = std::vector<RHistBar>;

// Interval codes: n >= 1 minutes, -1 day, -2 week, -3 month.
constexpr int kIntervalDay = -1;
constexpr int kIntervalWeek = -2;
constexpr int kIntervalMonth = -3;

// The stored bar type a request of that interval reads (1 minute, 2 five-
// minute, 3 hour, 4 daily bars); 0 for an invalid interval.
int HistoryBarType(int Interval);

// Builds the answer for a symbol and a range (DT2 = 0: up to now in the
// database's zone). hList is set to null first and receives a new list only
// when bars were found. LastBarDT receives the stamp of the last interval.
bool GetHistory(TQBase& base, THistList*& hList, int Interval, int SymbolID, double& LastBarDT, double DT1, double DT2, bool AddNull);

// Frees an answer and sets the reference to null.
void FreeHistory(THistList*& hList);
