/*
 * Logic behind a board of symbols: it reads and writes the symbol order and column widths in an
 * ini file, edits the list and prepares what a row displays. The list holds plain pointers;
 * removing an entry drops the pointer and does not delete the symbol. List indexes start at 0 with
 * -1 for none, while the row numbers in ClampSelectedRow and TickStatus start at 1.
 */
#include "windows/fm_FlyBoard.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"

#include <algorithm>
#include <cmath>

std::vector<TSymbolBasic*> FlySymbols;

namespace fly {

// Returns the index of the active symbol, or -1 if none is stored or it is not in the list.
int LoadBoard(TKVIniFile& ini, std::vector<TSymbolBasic*>& list) {
    list.clear();
    const int count = ini.ReadInteger(kSecBoard, QStringLiteral("Count"), 0);
    const int act = ini.ReadInteger(kSecBoard, QStringLiteral("ActSym"), 0);
    for (int i = 0; i < count; ++i) {
        TSymbolBasic* s = GetSymbolByID(ini.ReadInteger(kSecBoard, QString::number(i), 0));
        // IDs that no longer resolve and repeated ones are skipped, so the list can be shorter
        // than Count.
        if (s && IndexOf(list, s) < 0) list.push_back(s);
    }
    // The active symbol is searched for after this call, so the returned index fits the list as
    // the caller gets it.
    if (ini.ReadInteger(kSecSort, QStringLiteral("Count"), 0) > 0) IDOrder(list, kSecSort);
    if (act <= 0) return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->ID == act) return int(i);
    return -1;
}

void SaveBoard(TKVIniFile& ini, const std::vector<TSymbolBasic*>& list) {
    TKVIniFile::Batch batch(ini);
    // Read before Count is overwritten, since it tells which keys are left over: going from 5
    // symbols to 3 deletes keys 3 and 4.
    const int old = ini.ReadInteger(kSecBoard, QStringLiteral("Count"), 0);
    ini.WriteInteger(kSecBoard, QStringLiteral("Count"), int(list.size()));
    for (size_t i = 0; i < list.size(); ++i) ini.WriteInteger(kSecBoard, QString::number(i), list[i]->ID);
    for (int i = int(list.size()); i < old; ++i) ini.DeleteKey(kSecBoard, QString::number(i));
    batch.Commit();
}

// Stores the ID, not the row, so the choice survives reordering; 0 stands for no symbol.
void SaveActSym(TKVIniFile& ini, const TSymbolBasic* symbol) {
    ini.WriteInteger(kSecBoard, QStringLiteral("ActSym"), symbol ? symbol->ID : 0);
}

int IndexOf(const std::vector<TSymbolBasic*>& list, const TSymbolBasic* symbol) {
    const auto it = std::find(list.begin(), list.end(), symbol);
    return it == list.end() ? -1 : int(it - list.begin());
}

bool RemoveSymbol(std::vector<TSymbolBasic*>& list, const TSymbolBasic* symbol) {
    const int i = IndexOf(list, symbol);
    if (i < 0) return false;
    list.erase(list.begin() + i);
    return true;
}

// In A B C D, moving 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C.
bool MoveRow(std::vector<TSymbolBasic*>& list, int from, int to) {
    const int n = int(list.size());
    if (from < 0 || to < 0 || from >= n || to >= n || from == to) return false;
    TSymbolBasic* s = list[size_t(from)];
    list.erase(list.begin() + from);
    // Moving down, the target slid up by one: inserting at `to` puts the
    // symbol after it. Moving up, inserting at `to` puts it before.
    list.insert(list.begin() + to, s);
    return true;
}

// Entries already in the wanted state are left alone and keep their place; new symbols go to the
// end in the order of entries. Added and Removed list only real changes.
TChoiceResult ApplyChoice(std::vector<TSymbolBasic*>& list, const std::vector<std::pair<TSymbolBasic*, bool>>& entries) {
    TChoiceResult r;
    for (const auto& [s, ticked] : entries) {
        if (!s) continue;
        const int i = IndexOf(list, s);
        if (ticked && i < 0) {
            list.push_back(s);
            r.Added.push_back(s);
        } else if (!ticked && i >= 0) {
            list.erase(list.begin() + i);
            r.Removed.push_back(s);
        }
    }
    return r;
}

// Row 5 of 3 becomes 3, row 0 of 3 becomes 1, and an empty list gives 0.
int ClampSelectedRow(int selectedRow, int count) {
    int r = std::min(selectedRow, count);
    if (r < 1 && count > 0) r = 1;
    return std::max(r, 0);
}

void LoadWidths(TKVIniFile& ini, TWidths& widths) {
    // A missing key keeps the width passed in; negative values become 0, which means hidden.
    for (int c = 0; c < kColumns; ++c) widths[size_t(c)] = std::max(0, ini.ReadInteger(kSecWidths, QString::number(c), widths[size_t(c)]));
}

void SaveWidths(TKVIniFile& ini, const TWidths& widths) {
    TKVIniFile::Batch batch(ini);
    for (int c = 0; c < kColumns; ++c) ini.WriteInteger(kSecWidths, QString::number(c), widths[size_t(c)]);
    batch.Commit();
}

// Changes widths in memory and stores only the widths of columns being hidden; the new widths
// themselves are written by SaveWidths.
bool ApplyColumnChoice(TKVIniFile& ini, TWidths& widths, const std::array<bool, kColumns>& shown) {
    bool changed = false;
    TKVIniFile::Batch batch(ini);
    for (int c = 0; c < kColumns; ++c) {
        int& w = widths[size_t(c)];
        if (!shown[size_t(c)] && w != 0) {
            // The width has to be saved before it is zeroed, or showing the column again could not
            // restore it.
            ini.WriteInteger(kSecHidden, QString::number(c), w);
            w = 0;
            changed = true;
        } else if (shown[size_t(c)] && w == 0) {
            // At least 1, because 0 would leave the column hidden.
            w = std::max(1, ini.ReadInteger(kSecHidden, QString::number(c), kRestoredWidth));
            changed = true;
        }
    }
    batch.Commit();
    return changed;
}

// Tag is a transparency percentage, alpha an opacity up to 255. Alpha 204 is 80 percent opaque, so
// tag 20 gives 20 + 80 - 100 = 0 and matches; a difference of 1 is allowed for rounding.
bool TransparencyTagMatches(int tag, int alpha) { return std::abs(tag + int(std::lround(alpha / 2.55)) - 100) < 2; }

int TransparencyTagFor(int alpha) {
    for (int tag : kTransparencyTags)
        if (TransparencyTagMatches(tag, alpha)) return tag;
    return -1;
}

// 20 percent transparency gives 255 - 51 = 204.
int AlphaForPercent(int percent) { return 255 - int(std::lround(percent * 2.55)); }

QString TimeText(double dt) {
    if (dt == 0) return QString();
    return FormatDateTime(QStringLiteral("hh:nn:ss"), dt);
}

std::array<QString, kColumns> RowTexts(const TSymbolBasic* s) {
    // Column 1 gets no text, and a null symbol leaves every cell blank.
    std::array<QString, kColumns> t;
    if (!s) return t;
    const int r = s->Round();
    t[0] = s->Name;
    t[2] = f2s(r, s->DayBid);
    t[3] = f2s(r, s->DayAsk);
    t[4] = f2s(r, s->DayO);
    t[5] = f2s(r, s->DayH);
    t[6] = f2s(r, s->DayL);
    t[7] = TimeText(s->DayDT);
    return t;
}

TGlyph GlyphFor(const TSymbolBasic* s) {
    if (!s || s->Status < 1) return TGlyph::None;
    // A previous bid of 0 means there is nothing to compare with, so the result is Same.
    if (s->DayLastBid != 0 && s->DayLastBid < s->DayBid) return TGlyph::Up;
    if (s->DayLastBid != 0 && s->DayLastBid > s->DayBid) return TGlyph::Down;
    return TGlyph::Same;
}

// Each call counts positive marks down by one, so how often it is called sets how long they last.
// A status of 2 returns no row on the first call and its row on the second; at 0 the row is
// returned on every call. Negative values are left alone.
std::vector<int> TickStatus(const std::vector<TSymbolBasic*>& list) {
    std::vector<int> rows;
    for (size_t i = 0; i < list.size(); ++i) {
        TSymbolBasic* s = list[i];
        if (!s) continue;
        if (s->Status == 0) rows.push_back(int(i) + 1);
        else if (s->Status > 0) {
            // The mark that just ran out is redrawn at once, not a second later.
            if (--s->Status == 0) rows.push_back(int(i) + 1);
        }
    }
    return rows;
}

}  // namespace fly
