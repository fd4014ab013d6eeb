#pragma once
// The quote board's data: the list of board symbols (FlySymbols), its order
// and persistence, the column widths and the column choice, the
// transparency entries, and the texts and glyph of a board row. No windows
// here: the board window (forms/fm_Fly) draws what these functions compute.

#include <QString>
#include <array>
#include <utility>
#include <vector>

class TKVIniFile;
class TSymbolBasic;

// The board list: references to symbols of SymbolList (not owned), row n of
// the grid (1-based) showing element n - 1. Created with the window and kept
// while the window is hidden.
extern std::vector<TSymbolBasic*> FlySymbols;

namespace fly {

constexpr int kColumns = 8;
using TWidths = std::array<int, kColumns>;
// Widths of a new board and its default row height.
constexpr TWidths kDefaultWidths = {33, 16, 41, 44, 45, 49, 59, 111};
constexpr int kDefaultRowHeight = 17;
// Width a hidden column gets back when nothing was remembered for it.
constexpr int kRestoredWidth = 60;
// The glyph column is never narrower than its glyph.
constexpr int kGlyphWidth = 12;

// Sections and keys of the settings file.
inline const QString kSecBoard = QStringLiteral("QGridFly");
inline const QString kSecSort = QStringLiteral("QGridSortFly");
inline const QString kSecWidths = QStringLiteral("QGridFly2-grid");
inline const QString kSecHidden = QStringLiteral("qGridFlyLC");
inline const QString kSecFly = QStringLiteral("Fly");

// Grid rows for a board of `count` symbols: one more than the list, at least 2.
inline int RowCountFor(int count) { return count < 1 ? 2 : count + 1; }

// Reads the board from [QGridFly] (ids naming no symbol are dropped), then
// applies the optional order of [QGridSortFly]. Returns the 0-based position
// of the symbol whose id is [QGridFly] ActSym, -1 when it is not there.
int LoadBoard(TKVIniFile& ini, std::vector<TSymbolBasic*>& list);
// Writes Count and the ids in board order (keys left from a longer board
// are removed so that a shorter board reads back the same).
void SaveBoard(TKVIniFile& ini, const std::vector<TSymbolBasic*>& list);
void SaveActSym(TKVIniFile& ini, const TSymbolBasic* symbol);

int IndexOf(const std::vector<TSymbolBasic*>& list, const TSymbolBasic* symbol);
// Removes a symbol from the board; false when it was not there.
bool RemoveSymbol(std::vector<TSymbolBasic*>& list, const TSymbolBasic* symbol);
// Drag and drop of a row (0-based positions): moving down puts the symbol
// after the target, moving up before it. False when nothing moved.
bool MoveRow(std::vector<TSymbolBasic*>& list, int from, int to);

// The symbol choice applied to the board: every entry in order, a ticked
// symbol not on the board is appended, an unticked one on the board removed.
struct TChoiceResult {
    std::vector<TSymbolBasic*> Added, Removed;
};
TChoiceResult ApplyChoice(std::vector<TSymbolBasic*>& list, const std::vector<std::pair<TSymbolBasic*, bool>>& entries);
// The selected grid row after the board changed: at most `count`, and 1 when
// it became 0 on a non-empty board.
int ClampSelectedRow(int selectedRow, int count);

// Column widths: [QGridFly2-grid] "0".."7", default the current width.
void LoadWidths(TKVIniFile& ini, TWidths& widths);
void SaveWidths(TKVIniFile& ini, const TWidths& widths);
// The column choice: an unticked visible column remembers its width under
// [qGridFlyLC] and becomes 0 wide; a ticked hidden one gets the remembered
// width back (60 when none). True when a width changed.
bool ApplyColumnChoice(TKVIniFile& ini, TWidths& widths, const std::array<bool, kColumns>& shown);

// Transparency entries carry a percentage: 80, 70, ... 10, 0.
inline constexpr std::array<int, 9> kTransparencyTags = {80, 70, 60, 50, 40, 30, 20, 10, 0};
// An entry is checked when |tag + round(alpha / 2.55) - 100| < 2.
bool TransparencyTagMatches(int tag, int alpha);
// The checked entry for an opacity, -1 when none matches.
int TransparencyTagFor(int alpha);
// Opacity written by the entry of percentage p: 255 - round(p * 2.55).
int AlphaForPercent(int percent);

// Texts of a data row: name, "", bid, ask, open, high, low, time.
std::array<QString, kColumns> RowTexts(const TSymbolBasic* s);
// "hh:nn:ss" of a date-time; empty for 0.
QString TimeText(double dt);
enum class TGlyph { None, Up, Down, Same };
// The direction glyph: none while Status < 1; up or down against the day's
// previous bid when there is one; unchanged otherwise.
TGlyph GlyphFor(const TSymbolBasic* s);

// Countdown of the freshness marks on the main timer: for each board symbol
// whose Status is 0 its glyph cell is redrawn, otherwise Status goes down by
// one. Returns the rows (1-based) whose glyph cell needs a redraw.
std::vector<int> TickStatus(const std::vector<TSymbolBasic*>& list);

}  // namespace fly
