// The main window and the floating quote board: the toggle of the tool bar
// and the tray, "FlyShow" at start, and the quote path notifying the board
// through QuotesOperations, in virtual time.

#include "app/forms/mn_Main.h"
#include "core/forms/sr_RndForm.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "core/sr_Rnd.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "windows/fm_FlyBoard.h"
#include "windows/forms/fm_Fly.h"
#include "windows/forms/fm_Select.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QToolButton>
#include <optional>

namespace {

class FlyMainTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        clock_.emplace(DateTimeToUnixMs(EncodeDateTime(2026, 12, 14, 10, 0, 0)));
        SetPrompter(&prompter_);
        RegisterCoreServiceClasses();
        RegisterCoreServiceForms();
        ResetRandomWalk(7);
        FlySymbols.clear();
    }
    void TearDown() override {
        window_.reset();
        FlySymbols.clear();
        ExecSelectDialog = [](QDialog* d) { return d->exec(); };
        Config = TProgramOptions();
        ServiceList.Clear();
        SetPrompter(nullptr);
        SetHost(nullptr);
        ProgramClosing = false;
        OnScreenLogging = true;
        clock_.reset();
        WorkDirTest::TearDown();
    }
    TfrmMain& open() {
        MainIni().WriteString("Service_1", "Class", "TSrRND");
        MainIni().WriteString("Service_1", "Name", "Random");
        MainIni().WriteBool("Service_1", "AutoStart", true);
        MainIni().WriteInteger("Main", "ServiceID", 1);
        window_ = std::make_unique<TfrmMain>(ParseCommandLine({}, WorkDir(), WorkDir()));
        window_->show();
        return *window_;
    }
    ScopedTZ tz_{"Europe/Moscow"};
    std::optional<pf::ScopedVirtualClock> clock_;
    ScriptPrompter prompter_;
    std::unique_ptr<TfrmMain> window_;
};

TEST_F(FlyMainTest, TheBoardOpensAtStartAndTheToolBarToggleHidesAndShowsIt) {
    TfrmMain& w = open();
    EXPECT_EQ(w.frmFly(), nullptr) << "made on its first showing";
    (*clock_)->advance(1000);
    ASSERT_NE(w.frmFly(), nullptr) << "FlyShow (default true) opens the board on the first tick";
    TfrmFly* f = w.frmFly();
    EXPECT_TRUE(w.FlyVisible());
    EXPECT_TRUE(w.cmdFly->isEnabled());
    const int left = f->x();
    w.cmdFly->click();
    EXPECT_FALSE(w.FlyVisible());
    EXPECT_FALSE(MainIni().ReadBool("Fly", "FlyShow", true));
    f->SaveSettings();
    EXPECT_EQ(MainIni().ReadInteger("Fly", "Left", 0), left) << "the parked window keeps its place in the settings";
    w.acTrayShowFly->trigger();
    EXPECT_TRUE(w.FlyVisible());
    EXPECT_EQ(w.frmFly(), f) << "one board for the whole run";
    EXPECT_EQ(f->x(), left);
    EXPECT_TRUE(MainIni().ReadBool("Fly", "FlyShow", false));
    f->mnuFClose->trigger();
    EXPECT_FALSE(w.FlyVisible());
}

TEST_F(FlyMainTest, FlyShowOffKeepsTheBoardClosedAtStart) {
    MainIni().WriteBool("Fly", "FlyShow", false);
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    EXPECT_EQ(w.frmFly(), nullptr);
}

TEST_F(FlyMainTest, QuotesOfTheRandomSourceReachTheBoardRows) {
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    TfrmFly* f = w.frmFly();
    ASSERT_NE(f, nullptr);
    ExecSelectDialog = [](QDialog* dlg) {
        auto* d = static_cast<TfrmSelect*>(dlg);
        for (int i = 0; i < d->List->count(); ++i) {
            const QString n = d->ItemSymbol(i)->FXName;
            d->SetChecked(i, n == "GBPUSD" || n == "USDJPY" || n == "XAUUSD");
        }
        return int(QDialog::Accepted);
    };
    f->mnuFSymbols->trigger();
    ASSERT_EQ(FlySymbols.size(), 3u);
    TSymbolBasic* gbp = FlySymbols[0];
    TSymbolBasic* xau = FlySymbols[2];
    ASSERT_EQ(gbp->FXName, "GBPUSD");
    const int frames = f->FramesFlushed;
    const int posted = ServiceList[0]->QuotePostCount;
    (*clock_)->advance(1000 + 50);  // a round of Random quotes and the frame after it
    const int rounds = (ServiceList[0]->QuotePostCount - posted) / kRndPairs;
    ASSERT_GE(rounds, 1);
    EXPECT_NE(gbp->DayBid, 0.0f);
    EXPECT_EQ(xau->DayDT, 0.0) << "no Random quotes for gold";
    EXPECT_FALSE(f->FlushPending());
    EXPECT_GE(f->FramesFlushed, frames + 1) << "the quotes reached the board";
    EXPECT_LE(f->FramesFlushed, frames + rounds) << "five quotes of a round make one frame";
    EXPECT_GT(gbp->Status, 0);

    // The main timer counts the freshness marks down; without quotes the
    // glyph goes after three ticks.
    w.StopSelected();
    ServiceList[0]->Stop();
    for (int i = 0; i < 3; ++i) (*clock_)->advance(1000);
    EXPECT_EQ(gbp->Status, 0);
    EXPECT_EQ(fly::GlyphFor(gbp), fly::TGlyph::None);

    // A deleted symbol leaves the board through the same dispatcher.
    Host().QuotesOperations(TQuotesOperation::otSymAfterDel_DelSym, gbp);
    EXPECT_EQ(FlySymbols.size(), 2u);
    EXPECT_EQ(f->qGrid->RowCount, 3);
}

}  // namespace
