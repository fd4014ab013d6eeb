// The board's calls into the tick chart. The chart fills them; until then
// they do nothing, so the board works without a chart.

#include "windows/forms/fm_Fly.h"

void TfrmFly::ChartShow() {}

void TfrmFly::ChartValue(TSymbolBasic* /*s*/) {}

void TfrmFly::SetTitle() {}

void TfrmFly::LoadHistoryToLineSeries(double /*fCurrDT*/, TSymbolBasic* /*s*/, bool /*fLoadAll*/) {}

bool TfrmFly::ClearRTTicks(int /*listMode*/, double /*fileDate*/, bool /*fCache*/) { return false; }

void TfrmFly::LoadDBTicks(int /*kind*/) {}

void TfrmFly::ChartCreate() {}

void TfrmFly::ChartPopupMenu(QMenu* /*popup*/) {}

void TfrmFly::ChartSaveSettings() {}

bool TfrmFly::ChartKey(int /*key*/, Qt::KeyboardModifiers /*modifiers*/) { return false; }

void TfrmFly::ChartRemoveSymbol(TSymbolBasic* /*s*/) {}
