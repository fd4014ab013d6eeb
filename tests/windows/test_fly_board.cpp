// The quote board's list, order and persistence, the column choice, the
// transparency entries and the texts of a row.

#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "support_fly.h"
#include "rv_test.h"
#include "windows/fm_FlyBoard.h"

using namespace fly;

namespace {

// Registers four symbols with the ids 1 to 4, so that the expected lists can be written as short
// rows of numbers. The pointers are not owned here; AddTestSymbol hands the symbols to SymbolList.
class FlyBoardTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        eur = AddTestSymbol(1, "EURUSD");
        gbp = AddTestSymbol(2, "GBPUSD");
        jpy = AddTestSymbol(3, "USDJPY", 2);
        xau = AddTestSymbol(4, "XAUUSD", 2);
    }
    std::vector<int> ids(const std::vector<TSymbolBasic*>& l) {
        std::vector<int> out;
        for (auto* s : l) out.push_back(s->ID);
        return out;
    }
    TSymbol *eur, *gbp, *jpy, *xau;
};

TEST_F(FlyBoardTest, LoadDropsUnknownIdsFindsActSymAndAppliesTheSortOrder) {
    TKVIniFile& ini = MainIni();
    ini.WriteInteger(kSecBoard, "Count", 5);
    // No symbol has the id 99, so its entry is dropped and the later ones move up.
    const int stored[] = {3, 99, 1, 4, 2};
    for (int i = 0; i < 5; ++i) ini.WriteInteger(kSecBoard, QString::number(i), stored[i]);
    ini.WriteInteger(kSecBoard, "ActSym", 4);
    std::vector<TSymbolBasic*> list;
    // The result is the place of the active symbol in the loaded list, not in the stored one: id 4
    // is stored at 3 but stands at 2 once 99 is gone.
    EXPECT_EQ(LoadBoard(ini, list), 2);
    EXPECT_EQ(ids(list), (std::vector<int>{3, 1, 4, 2}));

    // The optional order moves its ids to the front, the others keep theirs.
    ini.WriteInteger(kSecSort, "Count", 2);
    ini.WriteInteger(kSecSort, "0", 2);
    ini.WriteInteger(kSecSort, "1", 4);
    // The ids 2 and 4 go first and 3 and 1 follow in their old order, so the active id 4 is now at
    // 1.
    EXPECT_EQ(LoadBoard(ini, list), 1);
    EXPECT_EQ(ids(list), (std::vector<int>{2, 4, 3, 1}));

    ini.WriteInteger(kSecBoard, "ActSym", 77);
    // The active id is not on the board, so there is no row to select.
    EXPECT_EQ(LoadBoard(ini, list), -1);
}

TEST_F(FlyBoardTest, SaveAndLoadRoundTripAlsoWhenTheBoardShrinks) {
    std::vector<TSymbolBasic*> list = {gbp, eur, xau, jpy};
    SaveBoard(MainIni(), list);
    list = {xau, eur};
    // Two rows now replace four; the entries 2 and 3 of the longer list must be removed, as
    // checked at the end.
    SaveBoard(MainIni(), list);
    SaveActSym(MainIni(), eur);
    Reopen();
    std::vector<TSymbolBasic*> back;
    EXPECT_EQ(LoadBoard(MainIni(), back), 1);
    EXPECT_EQ(ids(back), (std::vector<int>{4, 1}));
    EXPECT_FALSE(MainIni().ValueExists(kSecBoard, "2"));
    EXPECT_FALSE(MainIni().ValueExists(kSecBoard, "3"));
}

TEST_F(FlyBoardTest, DragAndDropMovesRows) {
    struct Case {
        int from, to;
        std::vector<int> want;
        bool moved;
    } cases[] = {
        {0, 2, {2, 3, 1, 4}, true},   // down: after the target
        {3, 1, {1, 4, 2, 3}, true},   // up: before the target
        {0, 1, {2, 1, 3, 4}, true},
        {2, 2, {1, 2, 3, 4}, false},  // onto itself
        {1, 4, {1, 2, 3, 4}, false},  // past the end
        {-1, 0, {1, 2, 3, 4}, false},
    };
    for (const Case& c : cases) {
        // Built anew for each case because MoveRow changes the list in place. In both directions
        // the moved row ends at index "to": for 0 to 2, id 1 is taken out and put back at index 2,
        // giving 2, 3, 1, 4.
        std::vector<TSymbolBasic*> list = {eur, gbp, jpy, xau};
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        EXPECT_EQ(MoveRow(list, c.from, c.to), c.moved);
        EXPECT_EQ(ids(list), c.want);
    }
}

TEST_F(FlyBoardTest, SymbolChoiceAppendsAndRemovesInListOrder) {
    std::vector<TSymbolBasic*> list = {jpy, eur};
    // The board holds 3 and 1. Id 1 is unticked and goes, 3 is ticked already and keeps its place
    // without being added twice, and 2 and 4 are appended in the order of the choice.
    const TChoiceResult r = ApplyChoice(list, {{eur, false}, {gbp, true}, {jpy, true}, {xau, true}});
    EXPECT_EQ(ids(list), (std::vector<int>{3, 2, 4}));
    EXPECT_EQ(ids(r.Added), (std::vector<int>{2, 4}));
    EXPECT_EQ(ids(r.Removed), (std::vector<int>{1}));
    // Rows: one more than the list, at least 2; the selection follows.
    EXPECT_EQ(RowCountFor(0), 2);
    EXPECT_EQ(RowCountFor(3), 4);
    // Symbol rows count from 1, so with three symbols the last valid row is 3, and 0 is returned
    // only when the list is empty.
    EXPECT_EQ(ClampSelectedRow(5, 3), 3);
    EXPECT_EQ(ClampSelectedRow(0, 1), 1);
    EXPECT_EQ(ClampSelectedRow(1, 0), 0);
    EXPECT_TRUE(RemoveSymbol(list, gbp));
    // The symbol is already gone, so nothing is removed and the result says so.
    EXPECT_FALSE(RemoveSymbol(list, gbp));
}

TEST_F(FlyBoardTest, HiddenColumnsComeBackWithTheirWidth) {
    TWidths w = kDefaultWidths;
    std::array<bool, kColumns> shown;
    shown.fill(true);
    shown[1] = false;
    EXPECT_TRUE(ApplyColumnChoice(MainIni(), w, shown));
    EXPECT_EQ(w[1], 0);
    // Hiding sets the width to 0, so the old width is stored separately; the next call takes it
    // from there.
    EXPECT_EQ(MainIni().ReadInteger(kSecHidden, "1", 0), 16);
    shown[1] = true;
    EXPECT_TRUE(ApplyColumnChoice(MainIni(), w, shown));
    EXPECT_EQ(w[1], 16);
    // The choice matches the widths already in force, so no change is reported.
    EXPECT_FALSE(ApplyColumnChoice(MainIni(), w, shown));
    // A column hidden in the stored widths of a fresh installation comes
    // back 60 pixels wide.
    MainIni().WriteInteger(kSecWidths, "5", 0);
    TWidths stored = kDefaultWidths;
    LoadWidths(MainIni(), stored);
    EXPECT_EQ(stored[5], 0);
    EXPECT_TRUE(ApplyColumnChoice(MainIni(), stored, shown));
    EXPECT_EQ(stored[5], kRestoredWidth);
    SaveWidths(MainIni(), stored);
    // Starts from zeros, so that equality proves the widths were really read.
    TWidths back{};
    LoadWidths(MainIni(), back);
    EXPECT_EQ(back, stored);
}

TEST_F(FlyBoardTest, TransparencyEntriesMatchTheirOpacity) {
    EXPECT_EQ(TransparencyTagFor(255), 0);
    // Opacity 200 of 255 is 1 - 200 / 255, or 21.6 % transparent.
    EXPECT_EQ(TransparencyTagFor(200), -1);  // about 22 %: no entry
    for (int tag : kTransparencyTags) {
        SCOPED_TRACE(tag);
        // The opacity is a whole number, so the way back must absorb the rounding for each entry.
        EXPECT_EQ(TransparencyTagFor(AlphaForPercent(tag)), tag);
    }
    // 80 % transparent leaves 20 % of 255, which is 51.
    EXPECT_EQ(AlphaForPercent(80), 51);
    EXPECT_EQ(AlphaForPercent(0), 255);
}

TEST_F(FlyBoardTest, RowTextsAndGlyphs) {
    eur->DayBid = 1.1234f;
    eur->DayAsk = 1.1236f;
    eur->DayO = 1.12f;
    eur->DayH = 1.13f;
    eur->DayL = 1.11f;
    eur->DayDT = 0;
    auto t = RowTexts(eur);
    EXPECT_EQ(t[0], "EURUSD");
    EXPECT_EQ(t[2], "1.1234");
    EXPECT_EQ(t[4], "1.1200");
    EXPECT_EQ(t[7], "");  // no quote yet: no time
    // A day number plus the fraction of the day: 13:05:09 is 47109 of 86400 seconds.
    eur->DayDT = 46000 + (13 * 3600 + 5 * 60 + 9) / 86400.0;
    EXPECT_EQ(RowTexts(eur)[7], "13:05:09");

    // Status 0 shows no glyph whatever the prices are. Otherwise the bid is compared with the last
    // one, and a last bid of 0 means there is nothing to compare with, so 0 to 1.1 is not a rise.
    struct Case {
        int status;
        float last, bid;
        TGlyph want;
    } cases[] = {
        {0, 1.0f, 1.1f, TGlyph::None}, {3, 1.0f, 1.1f, TGlyph::Up},  {3, 1.2f, 1.1f, TGlyph::Down},
        {3, 1.1f, 1.1f, TGlyph::Same}, {3, 0.0f, 1.1f, TGlyph::Same}, {1, 0.0f, 0.0f, TGlyph::Same},
    };
    for (const Case& c : cases) {
        eur->Status = c.status;
        eur->DayLastBid = c.last;
        eur->DayBid = c.bid;
        EXPECT_EQ(GlyphFor(eur), c.want) << c.status << " " << c.last << " " << c.bid;
    }
}

TEST_F(FlyBoardTest, FreshnessMarksCountDownOnTheMainTimer) {
    eur->Status = 2;
    gbp->Status = 0;
    std::vector<TSymbolBasic*> list = {eur, gbp};
    // The result lists, counted from 1, the rows whose status is 0 after the tick. The first tick
    // takes eur from 2 to 1, so only gbp in row 2 is listed; the second takes it to 0 and row 1
    // joins.
    EXPECT_EQ(TickStatus(list), (std::vector<int>{2}));
    EXPECT_EQ(eur->Status, 1);
    EXPECT_EQ(TickStatus(list), (std::vector<int>{1, 2}));  // the mark ran out: its glyph goes at once
    EXPECT_EQ(eur->Status, 0);
}

}  // namespace
