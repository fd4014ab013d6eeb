// The settings window of the ASCII Maker, offscreen: the task list and its
// status toggle, the task dialog's checks and what it stores, deletion with a
// question, and the lock of the task commands while an export pass runs.

#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Text.h"
#include "history/forms/sr_BaseExportForm.h"
#include "history/forms/sr_QBaseAsciiForm.h"
#include "history/sr_QBase.h"
#include "support_history.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Runs the task window without a user: questions and messages go to a recording prompter, and the
// task dialog's Exec hook is replaced by a function that fills in the fields and calls Ok. A test
// then acts through the form's commands or sent key events and compares the form, the service's
// HTaskList and the settings. The form holds a pointer to the service and the service one to the
// form, so the fixture must undo both links in order. The prompter and the hook are shared beyond
// one test and are put back at the end.
class RecordingPrompter : public TPrompter {
public:
    QStringList told, asked;
    // Yes by default, so a test has to set mrNo to see a question refused.
    int answer = mrYes;
    int Ask(const QString& text, int, unsigned, int, const QString& = QString()) override {
        asked << text;
        return answer;
    }
    void Tell(const QString& text, int, const QString& = QString()) override { told << text; }
};

class AsciiFormTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        SetPrompter(&prompter_);
        AddSymbol(2, QStringLiteral("EURUSD"))->SetRound(4);
        AddSymbol(9, QStringLiteral("GBPUSD"))->SetRound(4);
        // Ids 2, 9 and 15 matter: the default selection of a new task names them, and also 20,
        // which gets no symbol here.
        AddSymbol(15, QStringLiteral("USDJPY"))->SetRound(2);
        TService::PrepareCreate(7, QStringLiteral("TfrmQBase"));
        hd_ = std::make_unique<TSrQBase>();
        hd_->Create();
        hd_->Start();
        TService::PrepareCreate(8, QStringLiteral("TfrmQBaseAscii"));
        svc_ = std::make_unique<TSrQBaseAscii>();
        svc_->Create();
        form_ = new TfrmQBaseAscii(svc_.get());
        // The link back to the form is what lets a change in the service, such as the end of a
        // pass, reach the buttons and the list.
        svc_->fm = form_;
        EXPECT_EQ(form_->BindControls(), QStringList()) << "every setting has its control";
        form_->LayoutPages();
        form_->RefreshHTask();
    }
    void TearDown() override {
        TfrmBaseExport::Exec = saveExec_;
        // Cleared before the form is deleted, so that the service keeps no pointer to a dead
        // window while it is destroyed. The form goes before the service it was built on.
        if (svc_) svc_->fm = nullptr;
        delete form_;
        svc_.reset();
        hd_.reset();
        // The prompter is a member of this fixture and dies with it, so the global pointer must
        // not outlive the test.
        SetPrompter(nullptr);
        HistoryTest::TearDown();
    }
    // Answers the task dialog with `fill`, then presses OK; the dialog stays
    // open (rejected) when OK refused.
    void Answer(std::function<void(TfrmBaseExport&)> fill) {
        // The function is copied into the hook, but what it captured by reference is not: those
        // variables must live until the dialog has been answered. No event loop runs, so the
        // command returns as soon as Ok has decided.
        TfrmBaseExport::Exec = [fill](TfrmBaseExport* d) {
            fill(*d);
            return d->Ok() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    RecordingPrompter prompter_;
    std::unique_ptr<TSrQBase> hd_;
    std::unique_ptr<TSrQBaseAscii> svc_;
    TfrmQBaseAscii* form_ = nullptr;
    // Initialised when the fixture is constructed, before a test can replace the hook, so it holds
    // the value to go back to.
    decltype(TfrmBaseExport::Exec) saveExec_ = TfrmBaseExport::Exec;
};

}  // namespace

TEST_F(AsciiFormTest, ListShowsTheDefaultTasksAndSpaceTogglesTheStatus) {
    ASSERT_EQ(form_->hList->topLevelItemCount(), 9);
    QTreeWidgetItem* row = form_->hList->topLevelItem(6);
    EXPECT_EQ(row->text(1), QStringLiteral("TradeStation"));
    EXPECT_EQ(row->text(2), IntervalNameRu(-1));
    EXPECT_EQ(row->text(3), QStringLiteral("2000"));
    EXPECT_EQ(row->text(4), QStringLiteral("60"));
    EXPECT_TRUE(form_->hList->isColumnHidden(5));
    form_->SelectTask(6);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // sendEvent delivers at once, so the new status can be read on the next line without running
    // an event loop.
    QApplication::sendEvent(form_->hList, &space);
    EXPECT_TRUE(svc_->HTaskList[6]->Enable);
    EXPECT_EQ(form_->SelectedTask(), 6);  // the selection survives the refresh
    // The task is enabled at this point and the call disables it: the command switches the status
    // over, and its argument is not the new state.
    form_->TaskOn(true);
    EXPECT_FALSE(svc_->HTaskList[6]->Enable);
    // A changed status leaves a save pending instead of being lost with the window.
    EXPECT_GT(svc_->NeedSaveDT, 0);
}

TEST_F(AsciiFormTest, DialogRefusesBadFieldsInOrder) {
    struct Case {
        const char* interval;
        const char* len;
        const char* refresh;
        bool symbols;
        const char* message;  // empty: accepted
    } cases[] = {
        {"abc", "2", "20", true, "Период данных"},
        {"0", "2", "20", true, "Период данных"},
        {"60", "05", "20", true, "Длина истории"},
        {"60", "0", "20", true, "Длина истории"},
        {"60", "2", "x", true, "Частота экспорта"},
        {"60", "2", "-5", true, "Частота экспорта"},
        {"60", "2", "20", false, "Не выбран ни один символ."},
        {"480", "2", "20", true, ""},
        {"День", "2", "20", true, ""},
    };
    for (const Case& c : cases) {
        prompter_.told.clear();
        // Taken anew in each round, because the accepted rows at the end add tasks: the list grows
        // from 9 to 10 and then to 11.
        const size_t before = svc_->HTaskList.size();
        Answer([&](TfrmBaseExport& d) {
            d.Interval->setCurrentText(QString::fromUtf8(c.interval));
            d.HistoryLen->setText(QString::fromLatin1(c.len));
            d.Refresh->setText(QString::fromLatin1(c.refresh));
            // Set both ways for each symbol, since a new dialog already comes with some of them
            // ticked.
            for (int i = 0; i < d.List->count(); ++i) d.List->item(i)->setCheckState(c.symbols ? Qt::Checked : Qt::Unchecked);
        });
        form_->TaskAdd();
        if (*c.message) {
            // Fatal, because the next line reads the first message. Exactly one is expected: the
            // checks stop at the first bad field.
            ASSERT_EQ(prompter_.told.size(), 1) << c.interval << " " << c.len << " " << c.refresh;
            EXPECT_TRUE(prompter_.told[0].contains(QString::fromUtf8(c.message))) << prompter_.told[0].toStdString();
            EXPECT_EQ(svc_->HTaskList.size(), before);
        } else {
            EXPECT_TRUE(prompter_.told.isEmpty()) << prompter_.told.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(svc_->HTaskList.size(), before + 1);
        }
    }
}

TEST_F(AsciiFormTest, NewTaskDefaultsAndWhatOkStores) {
    // These expectations run inside TaskAdd, when the hook is called; the count of 10 after it
    // shows that the dialog was accepted.
    Answer([](TfrmBaseExport& d) {
        // Defaults of a new task.
        EXPECT_EQ(d.FormatList->currentIndex(), 1);
        EXPECT_EQ(d.Interval->currentText(), QStringLiteral("60"));
        EXPECT_EQ(d.HistoryLen->text(), QStringLiteral("2"));
        EXPECT_EQ(d.Refresh->text(), QStringLiteral("20"));
        EXPECT_EQ(d.filename->text(), QStringLiteral("%Symbol%-60.txt"));
        // Symbols 2 and 9 of the default ",2,9,15,20," exist and are ticked.
        int ticked = 0;
        for (int i = 0; i < d.List->count(); ++i) ticked += d.List->item(i)->checkState() == Qt::Checked;
        // Ids 2, 9 and 15 have symbols in this fixture and 20 has none, so three of the four are
        // ticked.
        EXPECT_EQ(ticked, 3);
        d.List->item(d.List->count() - 1)->setCheckState(Qt::Unchecked);
        d.FormatList->setCurrentIndex(0);
        d.Interval->setCurrentText(IntervalNameRu(-1));
        // The proposed file name follows the format and the interval: it was %Symbol%-60.txt
        // before these two changes.
        EXPECT_EQ(d.filename->text(), QStringLiteral("Daily.txt"));
        EXPECT_FALSE(d.TimeType->isEnabled());  // day bars are written in database time
        EXPECT_EQ(d.TimeType->currentIndex(), 1);
        d.TextPathDir->setText(WorkPath(QStringLiteral("Out")));
    });
    form_->TaskAdd();
    ASSERT_EQ(svc_->HTaskList.size(), 10u);
    const THTask& t = *svc_->HTaskList.back();
    EXPECT_FALSE(t.Enable);
    EXPECT_EQ(t.HistoryType, 0);
    EXPECT_EQ(t.Interval, -1);
    EXPECT_EQ(t.TimeType, 1);
    // The list has a comma at both ends, as in ",2,9,", so n symbols give n + 1 commas.
    EXPECT_EQ(t.SymbolList.count(QLatin1Char(',')), 3);  // two symbols
    EXPECT_TRUE(t.TextPath.endsWith(QStringLiteral("Out/")));
    EXPECT_EQ(form_->SelectedTask(), 9);
    EXPECT_EQ(MainIni().ReadString(QStringLiteral("AsciiMaker"), QStringLiteral("LastSymbol"), QString()), t.SymbolList);
    // The folder was entered as a full path; it is remembered relative to the working directory
    // and with a closing slash.
    EXPECT_EQ(MainIni().ReadString(QStringLiteral("AsciiMaker"), QStringLiteral("LastUserPath"), QString()), QStringLiteral("Out/"));
}

TEST_F(AsciiFormTest, DeleteAsksAndTaskCommandsAreLockedDuringAPass) {
    form_->SelectTask(0);
    prompter_.answer = mrNo;
    form_->TaskDelete();
    EXPECT_EQ(svc_->HTaskList.size(), 9u);
    prompter_.answer = mrYes;
    form_->TaskDelete();
    EXPECT_EQ(svc_->HTaskList.size(), 8u);
    // The new count is in the settings right after the deletion.
    EXPECT_EQ(MainIni().ReadInteger(svc_->Sini, QStringLiteral("HTaskCount"), 0), 8);
    // A pass in progress locks the commands.
    svc_->HTaskList[0]->Enable = true;
    // The pass stays open after this call, until FinishPass below, which gives the test time to
    // try the commands.
    svc_->Export2text(true, 0, 0);
    ASSERT_TRUE(svc_->TasksLocked());
    EXPECT_FALSE(form_->cmdAdd->isEnabled());
    EXPECT_FALSE(form_->cmdDelete->isEnabled());
    // The prompter would still answer yes, so only the lock keeps the task. The same goes for the
    // status, which the next call would otherwise switch off.
    form_->TaskDelete();
    form_->TaskOn(true);
    EXPECT_EQ(svc_->HTaskList.size(), 8u);
    EXPECT_TRUE(svc_->HTaskList[0]->Enable);
    svc_->FinishPass();
    EXPECT_TRUE(form_->cmdAdd->isEnabled());
    EXPECT_FALSE(form_->hList->topLevelItem(0)->text(6).isEmpty());  // next start shown
}

TEST_F(AsciiFormTest, CtrlOShowsTheOldSwitch) {
    // isHidden is asked because the form is never shown: isVisible would be false before and after
    // the key.
    EXPECT_TRUE(form_->chOld->isHidden());
    QKeyEvent k(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier);
    QApplication::sendEvent(form_, &k);
    EXPECT_FALSE(form_->chOld->isHidden());
}
