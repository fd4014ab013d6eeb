// The main window and the floating quote board: the toggle of the tool bar
// and the tray, "FlyShow" at start, and the quote path notifying the board
// through QuotesOperations, in virtual time.

#include "app/forms/mn_Main.h"
#include "core/forms/mn_Translate.h"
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
#include "support_main_window.h"
#include "windows/fm_FlyBoard.h"
#include "windows/forms/fm_Fly.h"
#include "windows/forms/fm_FlyChart.h"
#include "windows/forms/fm_FlyChartCalls.h"
#include "history/sr_QBase.h"
#include "windows/fl_TickSeries.h"
#include <cmath>
#include "windows/forms/fm_Select.h"

#include <QAction>
#include <QDir>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <optional>

namespace {

// FlySymbols and ExecSelectDialog are program-wide, so the fixture resets them around each test.
// Its open() hides the one of the base class and adds a service that starts by itself.
class FlyMainTest : public MainWindowFixture<> {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ResetRandomWalk(7);
        FlySymbols.clear();
    }
    void TearDown() override {
        // The window goes first, because the board works with the symbols that FlySymbols lists.
        window_.reset();
        FlySymbols.clear();
        // Puts back the real modal call. Tests install lambdas here, and one of them refers to
        // local variables of its test, so it must not be called after that test has ended.
        ExecSelectDialog = [](QDialog* d) { return d->exec(); };
        MainWindowFixture::TearDown();
    }
    // The window with one auto-started Random source.
    TfrmMain& open() {
        // These entries must be written before the base open() at the end, which builds the
        // window.
        MainIni().WriteString("Service_1", "Class", "TSrRND");
        MainIni().WriteString("Service_1", "Name", "Random");
        MainIni().WriteBool("Service_1", "AutoStart", true);
        MainIni().WriteInteger("Main", "ServiceID", 1);
        return MainWindowFixture::open();
    }
};

TEST_F(FlyMainTest, TheBoardOpensAtStartAndTheToolBarToggleHidesAndShowsIt) {
    TfrmMain& w = open();
    EXPECT_EQ(w.frmFly(), nullptr) << "made on its first showing";
    (*clock_)->advance(1000);
    ASSERT_NE(w.frmFly(), nullptr) << "FlyShow (default true) opens the board on the first tick";
    TfrmFly* f = w.frmFly();
    EXPECT_TRUE(w.FlyVisible());
    EXPECT_TRUE(w.cmdFly->isEnabled());
    // Remembered while the board is visible. Both the saved setting and the position after showing
    // it again are compared with this value.
    const int left = f->x();
    w.cmdFly->click();
    EXPECT_FALSE(w.FlyVisible());
    // The default is the opposite of what is expected, so a missing entry fails the check. The
    // later read, which expects true, passes false for the same reason.
    EXPECT_FALSE(MainIni().ReadBool("Fly", "FlyShow", true));
    // Saves while the board is hidden. The stored position must be the one it had on screen, not
    // the one where it is parked.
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
    // Must come before open(): the setting counts as true when absent, and the board would open on
    // the first tick.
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
    // Takes the place of the modal exec(), which would wait for a user. Every row is set
    // explicitly, to true or false, so earlier ticks in the list do not matter.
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
    // Confirms that the selection arrived in the expected order, since the symbols are picked by
    // index.
    ASSERT_EQ(gbp->FXName, "GBPUSD");
    // Both counters are read before the clock moves, so the differences below cover only this
    // interval and not the start-up.
    const int frames = f->FramesFlushed;
    const int posted = ServiceList[0]->QuotePostCount;
    (*clock_)->advance(1000 + 50);  // a round of Random quotes and the frame after it
    // Turns posted quotes into whole rounds. With five quotes to a round, 10 posts are 2 rounds,
    // and the board may then have drawn 1 or 2 frames but not 10.
    const int rounds = (ServiceList[0]->QuotePostCount - posted) / kRndPairs;
    ASSERT_GE(rounds, 1);
    EXPECT_NE(gbp->DayBid, 0.0f);
    // XAUUSD was selected too, so its untouched time shows that being on the board does not by
    // itself give a symbol a quote.
    EXPECT_EQ(xau->DayDT, 0.0) << "no Random quotes for gold";
    EXPECT_FALSE(f->FlushPending());
    EXPECT_GE(f->FramesFlushed, frames + 1) << "the quotes reached the board";
    EXPECT_LE(f->FramesFlushed, frames + rounds) << "five quotes of a round make one frame";
    EXPECT_GT(gbp->Status, 0);

    // The main timer counts the freshness marks down; without quotes the
    // glyph goes after three ticks.
    w.StopSelected();
    // With the source stopped no new quote can raise Status again, so the countdown can run to
    // zero.
    ServiceList[0]->Stop();
    // Advances second by second, one step for each of the three ticks the mark needs to run out.
    for (int i = 0; i < 3; ++i) (*clock_)->advance(1000);
    EXPECT_EQ(gbp->Status, 0);
    EXPECT_EQ(fly::GlyphFor(gbp), fly::TGlyph::None);

    // A deleted symbol leaves the board through the same dispatcher.
    Host().QuotesOperations(TQuotesOperation::otSymAfterDel_DelSym, gbp);
    EXPECT_EQ(FlySymbols.size(), 2u);
    // The grid has one row more than there are symbols: 2 left, so 3 rows.
    EXPECT_EQ(f->qGrid->RowCount, 3);
}

// The history download service and the History Database service reach the
// chart through the main window: a fresh download of today's chart file drops
// the live ticks (and the chart is shown again), a cached or old file does
// not; the start of the History Database service reloads the chart's history;
// the hooks die with the window.
TEST_F(FlyMainTest, HistoryServicesReachTheChartThroughTheMainWindow) {
    // Set before open(), because the test goes on to look for a message written to the log during
    // the start.
    MainIni().WriteInteger("Main", "LogMode", int(glmMaximum));
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    TfrmFly* f = w.frmFly();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(QString::fromUtf8(ReadFileBytes(Path("Log/Ravovazid.log")))
                    .contains("Создание плавающего окна при запуске программы, загрузка истории не производится"));
    ExecSelectDialog = [](QDialog* dlg) {
        auto* d = static_cast<TfrmSelect*>(dlg);
        for (int i = 0; i < d->List->count(); ++i) d->SetChecked(i, d->ItemSymbol(i)->FXName == "GBPUSD");
        return int(QDialog::Accepted);
    };
    f->mnuFSymbols->trigger();
    ASSERT_EQ(FlySymbols.size(), 1u);
    // FlySymbols holds pointers to the base type. The static cast checks nothing at run time and
    // is valid only if the object really is a TSymbol.
    auto* s = static_cast<TSymbol*>(FlySymbols[0]);
    // The quote is filled in by hand and passed straight to the chart. The virtual clock stands
    // still from here on, so no Random quote slips in and the series holds exactly one tick.
    s->DayDT = NowLocal();
    s->DayBid = 1.25f;
    s->DayAsk = 1.2502f;
    f->ChartValue(s);
    TTickLineSeries* series = f->ChartPart->Chart->Series(s->ID);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->RTTicks.Count(), 1);

    // A date value counts days, with the time of day as its fraction, so floor() leaves midnight
    // of the current day.
    const double today = std::floor(NowLocal());
    // Each of the three refused calls differs from the accepted one, (3, today, false), in a
    // single argument. Every condition is therefore tested on its own, and the tick must survive
    // all three.
    EXPECT_FALSE(Host().FlyClearRTTicks(3, today, true)) << "a file from the cache";
    EXPECT_FALSE(Host().FlyClearRTTicks(1, today, false)) << "not a chart request";
    EXPECT_FALSE(Host().FlyClearRTTicks(3, today - 15, false)) << "older than 14 days";
    EXPECT_EQ(series->RTTicks.Count(), 1);
    EXPECT_TRUE(Host().FlyClearRTTicks(3, today, false));
    EXPECT_EQ(series->RTTicks.Count(), 0);

    // Asserted because the next line calls the hook.
    ASSERT_TRUE(HistoryHooks().AfterStart);
    HistoryHooks().AfterStart();
    EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(Path("Log/Ravovazid.log")))
                    .contains("Загрузка истории в графики плавающего окна при старте сервиса History Database"));
    Host().FlyLoadHistoryToLineSeries(NowGmt1(), false);  // no History Database service: nothing, quietly
    Host().FlyChartShow();

    // Destroyed here and not in TearDown, so the test can see that the hook is gone. A hook left
    // behind would call into a dead window.
    window_.reset();
    EXPECT_FALSE(HistoryHooks().AfterStart);
    EXPECT_FALSE(TFlyChartPart::StartupInProgress);
}

// In English mode the board, its menus and the selection dialogs show no
// Russian text.
TEST_F(FlyMainTest, TheEnglishBoardAndDialogsShowNoRussianText) {
    ASSERT_TRUE(InstallTranslator(1));
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    QStringList found;
    auto check = [&](const QString& where, const QString& text) {
        if (text.contains(cyrillic)) found << where + ": " + text;
    };
    // A std::function, because the lambda calls itself for submenus and a lambda held by auto
    // cannot name itself in its own body.
    std::function<void(const QString&, QMenu*)> menu = [&](const QString& where, QMenu* m) {
        check(where, m->title());
        for (QAction* a : m->actions()) {
            check(where, a->text());
            if (a->menu()) menu(where + "/" + a->text(), a->menu());
        }
    };
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    TfrmFly* f = w.frmFly();
    ASSERT_NE(f, nullptr);
    check("board", f->windowTitle());
    for (const QString& h : TFlyGrid::HeaderTexts()) check("header", h);
    EXPECT_EQ(TFlyGrid::HeaderTexts()[0], "Symbol");
    EXPECT_EQ(TFlyGrid::HeaderTexts()[7], "Time");
    menu("popup", f->popFly);
    // Stands in for every selection dialog opened below. The texts are checked inside the hook,
    // while the dialog still exists.
    ExecSelectDialog = [&](QDialog* dlg) {
        check("dialog title", dlg->windowTitle());
        for (QPushButton* b : dlg->findChildren<QPushButton*>()) check("dialog button", b->text());
        // A checked cast, unlike in the tests above, since not every dialog that comes through
        // here has to be a TfrmSelect. For any other, only the title and the buttons are checked.
        if (auto* d = qobject_cast<TfrmSelect*>(dlg)) {
            menu("dialog menu", d->popSymSelect);
            for (int i = 0; i < d->List->count(); ++i) check("dialog item", d->List->item(i)->text());
        }
        // Rejected, as if the user had cancelled: only the texts matter here, not a selection.
        return int(QDialog::Rejected);
    };
    f->mnuFSymbols->trigger();
    f->mnuColumns->trigger();
    int id = 0;
    ChooseSymbol(id);
    f->mnuTransparentBC->trigger();  // the notice of an opaque background
    QString logs;
    for (const QString& file : QDir(Path("Log")).entryList(QDir::Files)) logs += ReadFileBytes(Path("Log/" + file));
    for (const QString& line : logs.split('\n')) check("log", line);
    // The translator is program-wide and the TearDown of this fixture does not switch it, so the
    // test returns to the default language itself.
    InstallTranslator(0);
    EXPECT_TRUE(found.isEmpty()) << found.join("\n").toStdString();
}

}  // namespace
