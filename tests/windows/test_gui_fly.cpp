// The floating quote board, offscreen: a new board, the symbol and column
// choices, every popup command, row moves, the persistence round trip and
// the coalesced repaints of quotes (in virtual time).

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "support_fly.h"
#include "windows/forms/fm_Fly.h"
#include "windows/forms/fm_Select.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <optional>

using namespace fly;

namespace {

// Runs the floating quote board window against a private work directory, a global symbol list and
// a virtual clock. Each test opens the board through open(), drives it by menu actions, direct
// calls or synthetic mouse events, then checks the window state, FlySymbols and the settings
// behind MainIni(). Modal dialogs never appear: replaceable hooks such as ExecSelectDialog answer
// for the user, so an answer must be installed before the action that asks for it. FlySymbols and
// the hooks are global, which is why setup and teardown clear or restore them.
class FlyTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        clock_.emplace();
        FlySymbols.clear();
        eur = AddTestSymbol(1, "EURUSD");
        gbp = AddTestSymbol(2, "GBPUSD");
        jpy = AddTestSymbol(3, "USDJPY", 2);
        xau = AddTestSymbol(4, "XAUUSD", 2);
        for (TSymbol* s : {eur, gbp, jpy, xau}) quote(s, 1.25f);
    }
    void TearDown() override {
        // The window goes first, while the symbol list and the virtual clock it was created under
        // still exist.
        fly_.reset();
        FlySymbols.clear();
        // The hook set by answerTicks captures this fixture, so leaving it installed would give
        // later tests a dangling pointer.
        ExecSelectDialog = [](QDialog* d) { return d->exec(); };
        clock_.reset();
        WorkDirTest::TearDown();
    }
    // Feeds one quote as a running day would: the old bid moves to DayLastBid before DayBid is
    // overwritten. Open and low treat 0 as "not set yet", because a plain minimum with 0 would
    // keep the low at 0 forever. From zeroed fields, bids 1.25 then 1.30 give open 1.25, high
    // 1.30, low 1.25 and last bid 1.25.
    static void quote(TSymbolBasic* s, float bid) {
        s->DayLastBid = s->DayBid;
        s->DayBid = bid;
        s->DayAsk = bid + 0.0002f;
        s->DayO = s->DayO == 0 ? bid : s->DayO;
        s->DayH = std::max(s->DayH, bid);
        s->DayL = s->DayL == 0 ? bid : std::min(s->DayL, bid);
        s->DayDT = 46005.5;
        s->Status = 3;
    }
    // Saved settings that a test wants the board to start from must be written before this call. A
    // restart must also reset fly_ first, since make_unique builds the new window before the
    // assignment destroys the old one.
    TfrmFly& open() {
        fly_ = std::make_unique<TfrmFly>();
        fly_->show();
        return *fly_;
    }
    // Answers the next selection dialog: ticks exactly the named items.
    void answerTicks(const QStringList& ticked, bool ok = true) {
        // The answer stays installed for later dialogs until it is replaced. Items not named are
        // actively unticked, and this happens even when the dialog is then rejected, so a
        // cancelled dialog really carries changed ticks that the board has to ignore.
        ExecSelectDialog = [ticked, ok, this](QDialog* dlg) {
            auto* d = static_cast<TfrmSelect*>(dlg);
            lastTitle = d->windowTitle();
            for (int i = 0; i < d->List->count(); ++i) d->SetChecked(i, ticked.contains(d->List->item(i)->text()));
            return ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    std::vector<int> boardIds() const {
        std::vector<int> out;
        for (auto* s : FlySymbols) out.push_back(s->ID);
        return out;
    }
    QString lastTitle;
    // Optional so that it can start after the base SetUp and end before the base TearDown.
    // Declared before fly_, it also outlives the window if members are destroyed without TearDown.
    std::optional<pf::ScopedVirtualClock> clock_;
    std::unique_ptr<TfrmFly> fly_;
    TSymbol *eur, *gbp, *jpy, *xau;
};

TEST_F(FlyTest, ANewBoardIsEmptyWithoutHeaderAndRecordsItsPlace) {
    TfrmFly& f = open();
    EXPECT_TRUE(FlySymbols.empty());
    // RowCount includes the header row even while that is hidden: three symbols give 4, and an
    // empty board gives 2 instead of 1.
    EXPECT_EQ(f.qGrid->RowCount, 2) << "an empty board shows one empty row";
    EXPECT_EQ(f.SelectedRow, 0);
    EXPECT_FALSE(f.HeaderVisible()) << "a new board starts without its header row";
    EXPECT_FALSE(f.mnuGridHeader->isChecked());
    EXPECT_EQ(f.qGrid->Widths, kDefaultWidths);
    // Reading with the opposite default proves that the key was stored; a missing key would return
    // false here.
    EXPECT_TRUE(MainIni().ReadBool("Fly", "FlyChart", false));
    EXPECT_TRUE(MainIni().ValueExists("Fly", "CHeight"));
    EXPECT_EQ(f.height(), f.QMinH + f.CHeight + 2);
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.mnuTransparency.back()->isChecked()) << "opacity 255 checks 0%";
    EXPECT_TRUE(f.mnuHotKey->isChecked());
}

TEST_F(FlyTest, SymbolChoiceFillsTheBoardAndSurvivesARestart) {
    TfrmFly& f = open();
    answerTicks({"USDJPY", "EURUSD", "XAUUSD"});
    f.mnuFSymbols->trigger();
    EXPECT_EQ(lastTitle, "Выбор символов");
    // The ticks were named with USDJPY first, yet the ids follow the dialog's list, not the order
    // of the answer.
    EXPECT_EQ(boardIds(), (std::vector<int>{1, 3, 4})) << "appended in the order of the symbol list";
    EXPECT_EQ(f.qGrid->RowCount, 4);
    EXPECT_EQ(f.SelectedRow, 1) << "a symbol added to an empty board is selected";
    f.SelectRow(3);
    EXPECT_EQ(MainIni().ReadInteger("QGridFly", "ActSym", 0), 4);
    // Row 3 holds id 4 in 1, 3, 4. Dropped on row 1 it lands in front, giving 4, 1, 3, and the
    // selection follows the symbol to row 1.
    f.DropRow(3, 1);  // up: before the target
    EXPECT_EQ(boardIds(), (std::vector<int>{4, 1, 3}));
    EXPECT_EQ(f.SelectedRow, 1);

    // Unticking removes; cancel changes nothing.
    answerTicks({"EURUSD", "XAUUSD"});
    f.mnuFSymbols->trigger();
    // Removing id 3 must keep the hand-made order 4, 1 and not fall back to the symbol list's
    // order.
    EXPECT_EQ(boardIds(), (std::vector<int>{4, 1}));
    answerTicks({}, false);
    f.mnuFSymbols->trigger();
    EXPECT_EQ(boardIds(), (std::vector<int>{4, 1}));

    // A restart of the program reads the same board, the header state and
    // the selected symbol back.
    f.ToggleHeader();
    f.SelectRow(2);
    const int width = f.width();
    f.SaveSettings();
    fly_.reset();
    // The list is global and outlives the window, so without this the next board could show
    // leftovers instead of what it read from the settings. From here on f is dangling and only g
    // may be used.
    FlySymbols.clear();
    Reopen();
    TfrmFly& g = open();
    EXPECT_EQ(boardIds(), (std::vector<int>{4, 1}));
    EXPECT_TRUE(g.HeaderVisible());
    EXPECT_EQ(g.SelectedRow, 2);
    EXPECT_EQ(g.width(), width);
}

TEST_F(FlyTest, ColumnsHideAndComeBackWithTheirWidth) {
    TfrmFly& f = open();
    answerTicks({"EURUSD"});
    f.mnuFSymbols->trigger();
    const int glyph = f.qGrid->Widths[1];
    const int before = f.qGrid->TotalWidth();
    answerTicks({"Символ", "Bid", "Ask", "Open", "High", "Low", "Время"});
    f.mnuColumns->trigger();
    EXPECT_EQ(lastTitle, "Выбор столбцов");
    // A hidden column is one of width 0. The default of -1 below tells a stored 0 from a missing
    // key.
    EXPECT_EQ(f.qGrid->Widths[1], 0);
    EXPECT_EQ(f.qGrid->TotalWidth(), before - glyph);
    EXPECT_EQ(MainIni().ReadInteger("QGridFly2-grid", "1", -1), 0);
    answerTicks({"Символ", "Статус", "Bid", "Ask", "Open", "High", "Low", "Время"});
    f.mnuColumns->trigger();
    // The grid's own width was 0 by now, so the former width has to be remembered apart from it.
    EXPECT_EQ(f.qGrid->Widths[1], glyph);
}

TEST_F(FlyTest, TransparencyEntriesWriteTheOpacityAndReapplyIt) {
    MainIni().WriteInteger("Fly", "Transparent", 200);  // matches no entry
    TfrmFly& f = open();
    // Opening replaces the unmatched 200 with 255, so one menu entry can always be checked.
    EXPECT_EQ(MainIni().ReadInteger("Fly", "Transparent", 0), 255);
    EXPECT_DOUBLE_EQ(f.windowOpacity(), 1.0);
    for (QAction* a : f.mnuTransparency) {
        const int tag = a->data().toInt();
        SCOPED_TRACE(tag);
        a->trigger();
        EXPECT_EQ(MainIni().ReadInteger("Fly", "Transparent", 0), AlphaForPercent(tag));
        EXPECT_NEAR(f.windowOpacity(), AlphaForPercent(tag) / 255.0, 0.01);
        int checked = 0;
        for (QAction* b : f.mnuTransparency) checked += b->isChecked();
        EXPECT_EQ(checked, 1);
        EXPECT_TRUE(a->isChecked());
    }
    // "Без фона": stored and checked; without a compositor the background stays opaque.
    f.mnuTransparentBC->trigger();
    EXPECT_TRUE(MainIni().ReadBool("Fly", "TransparentBC", false));
    EXPECT_TRUE(f.mnuTransparentBC->isChecked());
    EXPECT_FALSE(f.BackgroundSeeThrough());
    // Off and on again: the second switch-on must not add another log line, so the count stays 1.
    // The fourth trigger leaves the option off.
    f.mnuTransparentBC->trigger();
    f.mnuTransparentBC->trigger();
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(Path("Log/Ravovazid.log"))).count("фон рисуется непрозрачным"), 1) << "said once";
    f.mnuTransparentBC->trigger();
    EXPECT_FALSE(MainIni().ReadBool("Fly", "TransparentBC", true));
}

TEST_F(FlyTest, HeaderHotKeyCloseAndShowMainCommands) {
    TfrmFly& f = open();
    int toggles = 0, shows = 0;
    std::vector<bool> hotKey;
    bool minimized = false;
    f.OnToggle = [&] { ++toggles; };
    f.OnShowMain = [&] { ++shows; };
    f.OnHotKey = [&](bool on) { hotKey.push_back(on); };
    f.MainMinimized = [&] { return minimized; };

    const int hidden = f.QMinH;
    f.mnuGridHeader->trigger();
    EXPECT_TRUE(f.HeaderVisible());
    EXPECT_TRUE(f.mnuGridHeader->isChecked());
    EXPECT_EQ(f.QMinH, hidden + f.qGrid->HeaderHeight);
    EXPECT_EQ(f.height(), f.QMinH + f.CHeight + 2);

    f.mnuHotKey->trigger();
    EXPECT_EQ(hotKey, std::vector<bool>{false});
    EXPECT_FALSE(MainIni().ReadBool("Fly", "HotKey", true));

    f.mnuFClose->trigger();
    EXPECT_EQ(toggles, 1);
    // The window is used again below, so a close request must leave the object alive.
    f.close();  // the window's own close request is the toggle too
    EXPECT_EQ(toggles, 2);

    // "Показать главное окно" shows only while the main window is minimised.
    emit f.popFly->aboutToShow();
    EXPECT_FALSE(f.mnuFShowMain->isVisible());
    minimized = true;
    emit f.popFly->aboutToShow();
    EXPECT_TRUE(f.mnuFShowMain->isVisible());
    f.mnuFShowMain->trigger();
    EXPECT_EQ(shows, 1);

    // Plain keys without modifiers.
    EXPECT_EQ(f.mnuFShowMain->shortcut(), QKeySequence("Q"));
    EXPECT_EQ(f.mnuFClose->shortcut(), QKeySequence("Esc"));
    EXPECT_EQ(f.mnuFSymbols->shortcut(), QKeySequence("S"));
}

TEST_F(FlyTest, FontChoiceGoesToTheSharedFontStore) {
    TfrmFly& f = open();
    answerTicks({"EURUSD", "GBPUSD"});
    f.mnuFSymbols->trigger();
    const int row = f.qGrid->DefaultRowHeight;
    const int width = f.qGrid->Widths[2];
    TfrmFly::ChooseFont = [](QWidget*, QFont& font) {
        font.setPointSize(font.pointSize() * 2);
        return true;
    };
    f.mnuGridFont->trigger();
    // Puts back an answer that means "cancelled" at once, since TearDown does not reset this hook.
    TfrmFly::ChooseFont = [](QWidget*, QFont&) { return false; };
    EXPECT_GT(f.qGrid->DefaultRowHeight, row);
    EXPECT_GT(f.qGrid->Widths[2], width) << "columns follow the larger font";
    EXPECT_FALSE(f.HeaderVisible()) << "a hidden header stays hidden";
    TFontSettings fs;
    LoadFontFromIni("frmMain", "fdlg2", fs);
    // The hook doubles the size it is given, so 18 means the board offered 9.
    EXPECT_EQ(fs.Size, 18);
}

TEST_F(FlyTest, CtrlDragMovesARowAndDeletedSymbolsLeave) {
    TfrmFly& f = open();
    answerTicks({"EURUSD", "GBPUSD", "USDJPY"});
    f.mnuFSymbols->trigger();
    QWidget* g = f.qGrid;
    auto y = [&](int row) { return f.qGrid->RowTop(row) + f.qGrid->DefaultRowHeight / 2; };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, y(1)), g->mapToGlobal(QPointF(5, y(1))), Qt::LeftButton, Qt::LeftButton,
                      Qt::ControlModifier);
    QApplication::sendEvent(g, &press);
    EXPECT_EQ(f.dr, 1);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, y(3)), g->mapToGlobal(QPointF(5, y(3))), Qt::LeftButton, Qt::NoButton,
                        Qt::ControlModifier);
    // No move event is sent, so the target comes from the release position alone: 1, 2, 3 becomes
    // 2, 3, 1.
    QApplication::sendEvent(g, &release);
    EXPECT_EQ(boardIds(), (std::vector<int>{2, 3, 1})) << "moving down puts the row after the target";
    EXPECT_EQ(f.SelectedRow, 3);
    // Key "0" holds the id of the first row, written by the move itself without SaveSettings.
    EXPECT_EQ(MainIni().ReadInteger("QGridFly", "0", 0), 2);

    f.SymbolDeleted(gbp);
    f.SymbolDeleted(jpy);
    f.SymbolDeleted(eur);
    EXPECT_EQ(f.qGrid->RowCount, 2);
    EXPECT_EQ(f.SelectedRow, 0) << "nothing selected on an empty board";
}

TEST_F(FlyTest, APlaceOffEveryScreenComesBackOntoTheNearestScreen) {
    MainIni().WriteBool("Fly", "FlyChart", true);
    MainIni().WriteInteger("Fly", "Left", 30000);  // a monitor that is gone
    MainIni().WriteInteger("Fly", "Top", 20000);
    TfrmFly& f = open();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(f.geometry())) << f.x() << "," << f.y();
    // QRect::right() is left + width - 1 on both sides, so equality means the last pixel columns
    // coincide.
    EXPECT_EQ(f.geometry().right(), screen.right()) << "nearest edge of the screen";
    EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(Path("Log/Ravovazid.log"))).contains("перенесено на ближайший экран"));
}

TEST_F(FlyTest, QuotesRepaintTheirRowOnceAFrame) {
    TfrmFly& f = open();
    answerTicks({"EURUSD", "GBPUSD", "USDJPY"});
    f.mnuFSymbols->trigger();
    // Drains the paints caused by opening and filling the board, so that the counts below come
    // from the quotes alone.
    QApplication::processEvents();
    const int frames = f.FramesFlushed;
    for (int i = 0; i < 100; ++i) {
        quote(gbp, 1.3f + i * 0.0001f);
        f.QuoteArrived(gbp);
        f.QuoteArrived(xau);  // not on the board: nothing
    }
    EXPECT_TRUE(f.FlushPending());
    EXPECT_EQ(f.FramesFlushed, frames) << "nothing is drawn before the frame is due";
    (*clock_)->advance(f.FrameIntervalMs());
    EXPECT_EQ(f.FramesFlushed, frames + 1) << "a hundred quotes make one frame";
    EXPECT_FALSE(f.FlushPending());
    // Zeroed after the flush and before events run: the flush only requests the repaint, and the
    // painting itself happens in processEvents.
    f.qGrid->RowsPainted = 0;
    QApplication::processEvents();
    EXPECT_EQ(f.qGrid->RowsPainted, 1) << "only the row of the quoted symbol is painted";

    // A price wider than its column widens the column and the window.
    const int w = f.width();
    quote(gbp, 123456.75f);
    f.QuoteArrived(gbp);
    (*clock_)->advance(f.FrameIntervalMs());
    EXPECT_GT(f.width(), w);
    EXPECT_GE(f.width(), f.qGrid->TotalWidth());
}

}  // namespace
