// The selection dialogs: the group commands of the symbol check list, the
// OK rule of MustChecked, the column-list menu and the single choice.

#include "core/mn_Const.h"
#include "rv_test.h"
#include "support_fly.h"
#include "windows/forms/fm_Select.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

namespace {

// The tests trigger menu entries and buttons directly and read the ticks back, so no dialog waits
// for a user. ExecSelectDialog, a global hook, is the one place where a modal loop would start.
class SelectTest : public WorkDirTest {
protected:
    void TearDown() override {
        // Puts the real modal loop back, so that a scripted answer does not reach the dialogs of
        // later tests.
        ExecSelectDialog = [](QDialog* d) { return d->exec(); };
        WorkDirTest::TearDown();
    }
    // A dialog listing the symbols with the given ticks.
    std::unique_ptr<TfrmSelect> dialog(const std::vector<std::pair<TSymbol*, bool>>& items) {
        // The false asks for a symbol list with all its group commands; the test that passes true
        // gets only two visible entries.
        auto d = std::make_unique<TfrmSelect>(nullptr, false);
        for (auto& [s, on] : items) d->AddItem(s->Name, s, on);
        return d;
    }
    // Collects the ticks in list order, which lets a whole state be compared with one row of
    // expected values.
    std::vector<bool> ticks(const TfrmSelect& d) {
        std::vector<bool> out;
        for (int i = 0; i < d.List->count(); ++i) out.push_back(d.Checked(i));
        return out;
    }
};

TEST_F(SelectTest, GroupCommandsTickByPatternAndKeepOtherTicks) {
    TSymbol* eurusd = AddTestSymbol(1, "EURUSD");
    TSymbol* usdjpy = AddTestSymbol(2, "USDJPY");
    TSymbol* eurjpy = AddTestSymbol(3, "EURJPY");
    TSymbol* gold = AddTestSymbol(4, "GOLD", 2, "XAUUSD");  // matched by its FXName
    TSymbol* nzdcad = AddTestSymbol(5, "NZDCAD");
    TSymbol* bare = AddTestSymbol(6, "BARE", 2, " ");
    bare->FXName.clear();  // no text: keeps its tick
    auto d = dialog({{eurusd, false}, {usdjpy, false}, {eurjpy, false}, {gold, false}, {nzdcad, true}, {bare, true}});
    ASSERT_EQ(d->MenuEntries.size(), 12u);
    // The steps build on each other: each starts from the ticks the one before it left, so their
    // order matters. Entry 7 adds USDJPY and EURJPY and keeps NZDCAD; entry 4 adds GOLD to the two
    // majors that entry 3 ticked.
    struct Step {
        int entry;
        std::vector<bool> want;
    } steps[] = {
        {7, {false, true, true, false, true, true}},   // JPY crosses; EURUSD as it was
        {1, {false, false, false, false, false, false}},  // untick all
        {3, {true, true, false, false, false, false}},  // majors only
        {4, {true, true, false, true, false, false}},   // metals
        {2, {true, true, false, true, false, false}},   // the separator does nothing
        {11, {true, true, false, true, true, false}},   // NZD
        {0, {true, true, true, true, true, true}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.entry);
        d->MenuEntries[size_t(s.entry)]->trigger();
        // The handler is also called directly with the separator, so the test does not depend on
        // whether triggering a separator reaches it.
        if (s.entry == 2) PopSelectSymbols(d->List, d->MenuEntries[2]);
        EXPECT_EQ(ticks(*d), s.want);
    }
    PopSelectSymbols(nullptr, 0);  // no list: nothing happens
}

TEST_F(SelectTest, MustCheckedDisablesOkWhileNothingIsTicked) {
    TSymbol* a = AddTestSymbol(1, "EURUSD");
    auto d = dialog({{a, true}});
    d->MustChecked = true;
    // Called by hand because the flag was set after the item was added. The ticks changed further
    // down update the button by themselves.
    d->CheckOk();
    EXPECT_TRUE(d->cmdOk->isEnabled());
    d->SetChecked(0, false);
    EXPECT_FALSE(d->cmdOk->isEnabled()) << "unticking the last item disables OK at once";
    d->MenuEntries[0]->trigger();
    EXPECT_TRUE(d->cmdOk->isEnabled());
    d->MenuEntries[1]->trigger();
    EXPECT_FALSE(d->cmdOk->isEnabled());
    // Still nothing is ticked here, so OK coming back shows that the flag alone imposes the rule.
    d->MustChecked = false;
    d->CheckOk();
    EXPECT_TRUE(d->cmdOk->isEnabled());
}

TEST_F(SelectTest, ListsOfOtherItemsOfferOnlyAllAndNone) {
    TfrmSelect d(nullptr, true);
    int visible = 0;
    // Entries that do not apply are hidden, not removed, so the indexes into MenuEntries mean the
    // same in both kinds of list.
    for (QAction* a : d.popSymSelect->actions()) visible += a->isVisible();
    EXPECT_EQ(visible, 2);
    EXPECT_TRUE(d.MenuEntries[0]->isVisible());
    EXPECT_TRUE(d.MenuEntries[1]->isVisible());
    d.AddItem("Bid", nullptr, false);
    // A hidden entry cannot be picked from the menu, so the handler is called directly to show
    // that it refuses one as well.
    PopSelectSymbols(d.List, d.MenuEntries[3]);  // hidden entry: nothing
    EXPECT_FALSE(d.Checked(0));
    d.MenuEntries[0]->trigger();
    EXPECT_TRUE(d.Checked(0));
}

TEST_F(SelectTest, ChooseSymbolReturnsTheConfirmedSelection) {
    AddTestSymbol(11, "EURUSD");
    AddTestSymbol(12, "GBPUSD");
    struct Case {
        int select;  // row to select, -1 none
        bool confirm;
        bool want;
        int id;
    } cases[] = {{1, true, true, 12}, {0, false, false, 0}, {-1, true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        ExecSelectDialog = [&](QDialog* dlg) {
            auto* d = static_cast<TfrmSelectSym*>(dlg);
            EXPECT_EQ(d->windowTitle(), "Выберите символ");
            EXPECT_EQ(d->List->count(), 2);
            if (c.select >= 0) d->List->setCurrentRow(c.select);
            (c.confirm ? d->cmdOk : d->cmdCancel)->click();
            return d->result();
        };
        // Starting from -1 shows that ChooseSymbol itself writes the 0 when nothing is chosen.
        int id = -1;
        EXPECT_EQ(ChooseSymbol(id), c.want);
        EXPECT_EQ(id, c.id);
    }
    TfrmSelectSym* first = SelectSymDialog();
    int id = 0;
    ChooseSymbol(id);
    EXPECT_EQ(SelectSymDialog(), first) << "one dialog for the whole run";
}

}  // namespace
