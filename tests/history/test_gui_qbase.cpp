// The settings window of the History Database service, offscreen: the bar
// editor's grid and its validation, range deletion with confirmation, and the
// import and export commands.

#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "history/forms/sr_QBaseForm.h"
#include "history/sr_QBaseExport.h"
#include "support/mn_Progress.h"
#include "support_history.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTreeWidget>

namespace {

// Exercises the database window through its widgets and compares the result with what the database
// holds. Two EURUSD bars, at 10:00 and 10:01 on 15.6.2020, are stored before the form is built, so
// the bar grid opens with two rows. Setting the text of a grid cell acts as a user's edit: the row
// is checked and either stored or refused with a message, which the prompter records. File choices
// go through replaceable hooks, and imports and exports started from the window need the event
// loop to finish.
class RecordingPrompter : public TPrompter {
public:
    QStringList told, asked;
    int answer = mrYes;
    int Ask(const QString& text, int, unsigned, int, const QString& = QString()) override {
        asked << text;
        return answer;
    }
    void Tell(const QString& text, int, const QString& = QString()) override { told << text; }
};

class QBaseFormTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        SetPrompter(&prompter_);
        eur_ = AddSymbol(1, QStringLiteral("EURUSD"));
        AddSymbol(2, QStringLiteral("GBPUSD"));
        TService::PrepareCreate(7, QStringLiteral("TfrmQBase"));
        svc_ = std::make_unique<TSrQBase>();
        svc_->Create();
        svc_->Start();
        // If this fails, the form is never built; TearDown copes, since deleting a null pointer
        // does nothing.
        ASSERT_TRUE(svc_->Running());
        const double d = EncodeDate(2020, 6, 15), m = 1.0 / 1440;
        // Six decimals on purpose: the grid shows five, so a price written back from its cell text
        // would differ from the stored one.
        svc_->QBase->Put(1, d + 600 * m, 1.123456f, 1.124567f, 1.122345f, 1.123987f);
        svc_->QBase->Put(1, d + 601 * m, 1.2f, 1.3f, 1.1f, 1.25f);
        // Symbol and date are set before the form exists, so that it opens on the day with the two
        // bars.
        svc_->SelSym = 1;
        svc_->HistDate = QStringLiteral("15.6.2020");
        form_ = new TfrmQBase(svc_.get());
        svc_->fm = form_;
        EXPECT_EQ(form_->BindControls(), QStringList()) << "every setting has its control";
        form_->LayoutPages();
    }
    void TearDown() override {
        // The service must drop its pointer before the form is deleted, and the form goes before
        // the service it was built on.
        if (svc_) svc_->fm = nullptr;
        delete form_;
        svc_.reset();
        SetPrompter(nullptr);
        // The hooks are static and a test's replacements refer to that test, so they must not stay
        // behind.
        TfrmQBase::ChooseImportFiles = saveChoose_;
        TfrmQBase::AskExportFile = saveAsk_;
        HistoryTest::TearDown();
    }
    // Reads a bar past the form, straight from the day's data. A day that is not found gives four
    // times -1, which differs from the zeros of a deleted bar.
    Bar4 Stored(double stamp) {
        // Rounded to whole minutes, because a stamp such as day + 601/1440 is not exact as a
        // double.
        const int64_t minute = std::llround(stamp * 1440.0);
        PldDay d = nullptr;
        // A bar is stamped with the end of its minute, hence the minus one: 00:00 of the 16th
        // belongs to day 43997, slot 1439, and 10:00 of the 15th to slot 599. The half day puts
        // the lookup at noon, clear of the day's borders.
        if (!svc_->QBase->FindDay(1, double((minute - 1) / 1440) + 0.5, false, d, true, true)) return Bar4{-1, -1, -1, -1};
        const RBar& b = d->Data->bars[(minute - 1) % 1440];
        return Bar4{b.O, b.H, b.L, b.C};
    }
    RecordingPrompter prompter_;
    std::unique_ptr<TSrQBase> svc_;
    TfrmQBase* form_ = nullptr;
    TSymbol* eur_ = nullptr;
    decltype(TfrmQBase::ChooseImportFiles) saveChoose_ = TfrmQBase::ChooseImportFiles;
    decltype(TfrmQBase::AskExportFile) saveAsk_ = TfrmQBase::AskExportFile;
};

}  // namespace

TEST_F(QBaseFormTest, EditorShowsTheDaysBarsAndTheSymbolsDays) {
    ASSERT_EQ(form_->grdBars->rowCount(), 2);
    EXPECT_EQ(form_->grdBars->item(0, 0)->text(), QStringLiteral("15.06.2020 10:00"));
    // Column 0 holds the time and columns 1 to 4 open, high, low and close; the stored 1.123987 is
    // shown rounded.
    EXPECT_EQ(form_->grdBars->item(0, 4)->text(), QStringLiteral("1.12399"));
    QTreeWidgetItem* it = form_->lstSymbols->topLevelItem(0);
    EXPECT_EQ(it->text(0), QStringLiteral("EURUSD"));
    EXPECT_EQ(it->text(1), QStringLiteral("15.06.20"));
    // The second symbol has no bars yet, and a dash stands in place of a day.
    EXPECT_EQ(form_->lstSymbols->topLevelItem(1)->text(1), QStringLiteral("-"));
    // Moving the mouse over a candle shows that bar in the chart's title.
    EXPECT_TRUE(form_->chart->Title().isEmpty());
    // No button is pressed: hovering is enough. The event goes straight to the chart, so the real
    // pointer plays no part.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 50), QPointF(10, 50), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form_->chart, &move);
    EXPECT_EQ(form_->chart->Title(), QStringLiteral("10:00 1.12346, 1.12457, 1.12234, 1.12399"));
}

// The service's timer refreshes the symbol list every 10 seconds; the bar
// editor keeps a row being added, an open cell editor and the selection.
TEST_F(QBaseFormTest, EditorSurvivesTheSymbolListRefresh) {
    // Shown, with the editor's tab in front, because a cell editor counts as visible only if its
    // parents are.
    form_->show();
    if (auto* tabs = form_->findChild<QTabWidget*>()) tabs->setCurrentWidget(form_->TabEditor);
    QCoreApplication::processEvents();
    form_->grdBars->selectRow(1);
    // The new row exists only in the grid, so a refresh that reloaded the bars would lose it.
    form_->BarNewRecord();
    ASSERT_EQ(form_->grdBars->rowCount(), 3);
    form_->grdBars->setCurrentCell(0, 4);
    form_->grdBars->editItem(form_->grdBars->item(0, 4));
    // A QPointer turns null when the editor is destroyed, so the check after the refresh cannot
    // touch a dead widget.
    QPointer<QLineEdit> editor = form_->grdBars->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor && editor->isVisible());
    // GBPUSD gets data: the refresh shows its days.
    svc_->QBase->Put(2, EncodeDate(2020, 6, 12) + 0.5, 1.3f, 1.4f, 1.2f, 1.3f);
    // Each step is a second longer than the 10-second period, so the timer falls due without real
    // waiting.
    for (int i = 0; i < 3; ++i) (*clock_)->advance(11000);
    EXPECT_EQ(form_->lstSymbols->topLevelItem(1)->text(1), QStringLiteral("12.06.20"));  // the list was refreshed
    EXPECT_EQ(form_->lstSymbols->currentItem(), form_->lstSymbols->topLevelItem(0));
    ASSERT_EQ(form_->grdBars->rowCount(), 3);
    EXPECT_EQ(form_->grdBars->item(2, 0)->text(), QStringLiteral("15.06.2020 10:02"));
    // Posted events are delivered first, so the check sees the editor as it stands after them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor && editor->isVisible());  // the cell editor is still open
    EXPECT_EQ(form_->grdBars->currentRow(), 0);
}

// The minute from 23:59 to 24:00 is stamped 00:00 of the next day: it is
// shown first in that day's view and can be edited there.
TEST_F(QBaseFormTest, MidnightMinuteIsShownAndEditable) {
    const double midnight = EncodeDate(2020, 6, 16);
    // Stored as the last minute of the 15th although its stamp, and so its place in the grid, is
    // the 16th.
    svc_->QBase->Put(1, midnight, 1.2f, 1.3f, 1.1f, 1.25f);
    form_->calHist->setDate(QDate(2020, 6, 16));
    ASSERT_GE(form_->grdBars->rowCount(), 1);
    EXPECT_EQ(form_->grdBars->item(0, 0)->text(), QStringLiteral("16.06.2020 00:00"));
    // Only the close changes, and 1.15 lies between the low 1.1 and the high 1.3, so the row
    // passes the checks.
    form_->grdBars->item(0, 4)->setText(QStringLiteral("1.15"));
    EXPECT_TRUE(prompter_.told.isEmpty()) << prompter_.told.join('\n').toStdString();
    EXPECT_EQ(Stored(midnight), (Bar4{1.2f, 1.3f, 1.1f, 1.15f}));
    // The day before does not show it: its rows end at 23:59.
    form_->calHist->setDate(QDate(2020, 6, 15));
    ASSERT_EQ(form_->grdBars->rowCount(), 2);
    EXPECT_EQ(form_->grdBars->item(1, 0)->text(), QStringLiteral("15.06.2020 10:01"));
}

// The first bar of a day without bars: the new row starts at the day's first
// minute and is stored once its prices are filled in.
TEST_F(QBaseFormTest, FirstBarOfAnEmptyDayCanBeAdded) {
    form_->calHist->setDate(QDate(2020, 6, 17));
    ASSERT_EQ(form_->grdBars->rowCount(), 0);
    form_->BarNewRecord();
    ASSERT_EQ(form_->grdBars->rowCount(), 1);
    // Not 00:00, which would be the last minute of the day before.
    EXPECT_EQ(form_->grdBars->item(0, 0)->text(), QStringLiteral("17.06.2020 00:01"));
    const char* prices[] = {"1.2", "1.3", "1.1", "1.25"};
    // The row is incomplete for the first three cells, and the empty message list below shows that
    // this brings no complaint.
    for (int c = 0; c < 4; ++c) form_->grdBars->item(0, c + 1)->setText(QString::fromLatin1(prices[c]));
    EXPECT_TRUE(prompter_.told.isEmpty()) << prompter_.told.join('\n').toStdString();
    EXPECT_EQ(Stored(EncodeDate(2020, 6, 17) + 1.0 / 1440), (Bar4{1.2f, 1.3f, 1.1f, 1.25f}));
    EXPECT_EQ(form_->grdBars->rowCount(), 1);
}

TEST_F(QBaseFormTest, EditingOneCellKeepsTheOtherStoredPricesExact) {
    const double stamp = EncodeDateTime(2020, 6, 15, 10, 0, 0);
    form_->grdBars->item(0, 4)->setText(QStringLiteral("1,1240"));  // comma accepted
    EXPECT_TRUE(prompter_.told.isEmpty()) << prompter_.told.join('\n').toStdString();
    // Compared exactly. Open is shown as 1.12346 but must stay 1.123456, so the unedited prices
    // may not be taken from the cell texts.
    EXPECT_EQ(Stored(stamp), (Bar4{1.123456f, 1.124567f, 1.122345f, 1.124f}));
}

TEST_F(QBaseFormTest, InvalidRowsAreRefusedInOrderAndNothingIsStored) {
    const double stamp = EncodeDateTime(2020, 6, 15, 10, 1, 0);
    const Bar4 before = Stored(stamp);
    // Columns 0 to 4 are spoiled one by one, then two rows have valid numbers that contradict each
    // other: high 1.05 lies below low 1.1, and open 1.35 above high 1.3.
    struct {
        int Col;
        const char* Text;
        const char* Message;
    } table[] = {
        {0, "bad", "Не правильно заполнено поле Дата/Время."},
        {1, "x", "Не правильно заполнено поле Open."},
        {2, "0", "Не правильно заполнено поле High."},
        {3, "", "Не правильно заполнено поле Low."},
        {4, "-1", "Не правильно заполнено поле Close."},
        {2, "1.05", "Не правильно заполнены поля High, Low: High < Low."},
        {1, "1.35", "Бар не сохранен: Open и Close должны лежать между Low и High."},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.Text);
        prompter_.told.clear();
        // The item is fetched anew each time, since the reload after a refusal may replace it.
        // That reload also keeps one bad value from spilling into the next case.
        form_->grdBars->item(1, t.Col)->setText(QString::fromUtf8(t.Text));
        ASSERT_EQ(prompter_.told.size(), 1);
        EXPECT_EQ(prompter_.told[0], QString::fromUtf8(t.Message));
        EXPECT_EQ(Stored(stamp), before);
        // The view is reloaded from the database.
        EXPECT_EQ(form_->grdBars->item(1, 0)->text(), QStringLiteral("15.06.2020 10:01"));
    }
}

TEST_F(QBaseFormTest, NewRowStartsOneMinuteLaterAndDeleteStoresAZeroBar) {
    form_->grdBars->selectRow(1);
    form_->BarNewRecord();
    ASSERT_EQ(form_->grdBars->rowCount(), 3);
    EXPECT_EQ(form_->grdBars->item(2, 0)->text(), QStringLiteral("15.06.2020 10:02"));
    // The close alone is enough to store this row, while the first row of an empty day waits for
    // its prices.
    form_->grdBars->item(2, 4)->setText(QStringLiteral("1.2"));
    EXPECT_FLOAT_EQ(Stored(EncodeDateTime(2020, 6, 15, 10, 2, 0))[3], 1.2f);
    form_->grdBars->selectRow(0);
    form_->BarDelete();
    // The day itself stays, so the slot is found and reads as zeros; the grid leaves such a bar
    // out and falls from three rows to two.
    EXPECT_EQ(Stored(EncodeDateTime(2020, 6, 15, 10, 0, 0)), (Bar4{0, 0, 0, 0}));
    EXPECT_EQ(form_->grdBars->rowCount(), 2);
}

TEST_F(QBaseFormTest, RangeDeletionAsksAndRefuses) {
    form_->dtDeleteStart->setDateTime(QDateTime(QDate(2020, 6, 15), QTime(9, 0)));
    form_->dtDeleteFinish->setDateTime(QDateTime(QDate(2020, 6, 15), QTime(10, 0)));
    form_->cmdDeleteDataClick();
    // The dates are valid here, so the missing symbol is the only reason to refuse. value(0) gives
    // an empty string when nothing was told, and the comparison then fails without a crash.
    EXPECT_EQ(prompter_.told.value(0), QStringLiteral("Нельзя удалить данные: ни один символ не выбран."));
    form_->lstDelete->item(0)->setCheckState(Qt::Checked);
    prompter_.told.clear();
    // 11:00 lies after the end at 10:00, and the symbol is now ticked, so this reaches the check
    // of the dates.
    form_->dtDeleteStart->setDateTime(QDateTime(QDate(2020, 6, 15), QTime(11, 0)));
    form_->cmdDeleteDataClick();
    EXPECT_EQ(prompter_.told.value(0), QStringLiteral("Нельзя удалить данные: начальная дата больше или равна конечной."));
    form_->dtDeleteStart->setDateTime(QDateTime(QDate(2020, 6, 15), QTime(9, 0)));
    prompter_.answer = mrNo;
    form_->cmdDeleteDataClick();
    // Still one question in total: the two refusals came before anything was asked.
    EXPECT_EQ(prompter_.asked.size(), 1);
    EXPECT_FLOAT_EQ(Stored(EncodeDateTime(2020, 6, 15, 10, 0, 0))[3], 1.123987f);
    prompter_.answer = mrYes;
    prompter_.told.clear();
    form_->cmdDeleteDataClick();
    EXPECT_EQ(Stored(EncodeDateTime(2020, 6, 15, 10, 0, 0)), (Bar4{0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(Stored(EncodeDateTime(2020, 6, 15, 10, 1, 0))[3], 1.25f);
    // Both ends are included: 9:00 to 10:00 is minutes 540 to 600, which makes 61. Minutes are
    // counted whether or not they held a bar, as only 10:00 did.
    EXPECT_EQ(prompter_.told.value(0), QStringLiteral("Удаление данных завершено. Всего удалено баров: 61"));
}

TEST_F(QBaseFormTest, ImportAndExportCommands) {
    WriteFileBytes(Path("in.txt"), "L,EURUSD\r\nS,EURUSD\r\nD,43997\r\n700,1.1,1.2,1.0,1.15\r\n");
    form_->cbImportIndex->setCurrentIndex(3);
    TfrmQBase::ChooseImportFiles = [&](QWidget*, const QString&, const QString&) { return QStringList{Path("in.txt")}; };
    // Accepts the names found in the file as they are, in place of a dialog.
    HistoryHooks().ChooseSymbols = [](const QStringList& n, QStringList& t) {
        t = n;
        return true;
    };
    form_->chShowProgressWin->setChecked(false);
    form_->cmdImportClick();
    QElapsedTimer timer;
    timer.start();
    // The import goes on after the click, so events are handled until it ends; the time limit
    // keeps a stuck import from hanging the test.
    while (svc_->ImportRunning() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // Once more after the end, for events still waiting, before the report label is read.
    QCoreApplication::processEvents();
    // Minute 700 of day 43997 is 11:40.
    EXPECT_FLOAT_EQ(Stored(EncodeDateTime(2020, 6, 15, 11, 40, 0))[3], 1.15f);
    EXPECT_TRUE(form_->lbImportReport->text().contains(QStringLiteral("stored 1"))) << form_->lbImportReport->text().toStdString();
    EXPECT_EQ(svc_->ImportIndex, 3);

    form_->edDtext1->setText(QStringLiteral("15.6.2020"));
    form_->edDtext2->setText(QStringLiteral("16.6.2020"));
    TfrmQBase::AskExportFile = [&](QWidget*, const QString&, bool& ok) {
        ok = true;
        return Path("History/x.txt");
    };
    form_->cmdExportClick();
    // Checked before events are handled again, while the export cannot have finished.
    EXPECT_FALSE(form_->cmdExport->isEnabled());  // the export runs from the event loop
    timer.restart();
    while (ExportRunning() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(form_->cmdExport->isEnabled());
    // TearDown of this class restores the form's two hooks but not this one.
    HistoryHooks() = THistoryHooks{};
    const QByteArray out = ReadFileBytes(Path("History/x.txt"));
    // GBPUSD is named in the first line although it has no bars. The first data row is the 10:00
    // bar from SetUp, the imported one follows later.
    EXPECT_TRUE(out.startsWith("L,EURUSD,GBPUSD\r\nS,EURUSD\r\nD,43997\r\n600,")) << out.constData();
    EXPECT_TRUE(out.contains("700,1.10000,1.20000,1.00000,1.15000")) << out.constData();
}

// The import progress window opens where it was last left, and the service
// keeps that place in its settings.
TEST_F(QBaseFormTest, ProgressWindowPlaceIsKept) {
    WriteFileBytes(Path("in.txt"), "L,EURUSD\r\nS,EURUSD\r\nD,43997\r\n700,1.1,1.2,1.0,1.15\r\n");
    // Set before the import, standing in for the place where a user left the window.
    ProgressWinTop = 70;
    ProgressWinLeft = 90;
    // Called directly, this import is finished when it returns, so no events have to be handled
    // before the checks.
    const TImportReport r = svc_->ImportKVZ(Path("in.txt"), true, false, false);
    EXPECT_EQ(r.Stored, 1);
    EXPECT_EQ(ProgressWinTop, 70);
    EXPECT_EQ(ProgressWinLeft, 90);
    EXPECT_EQ(MainIni().ReadInteger(svc_->Sini, QStringLiteral("ProgressWinTop"), -1), 70);
    EXPECT_EQ(MainIni().ReadInteger(svc_->Sini, QStringLiteral("ProgressWinLeft"), -1), 90);
    // These are globals that outlive the test, so the odd places are not left for the next one.
    ProgressWinTop = ProgressWinLeft = 10;
}
