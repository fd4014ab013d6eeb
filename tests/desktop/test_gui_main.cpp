// The main window: the first tick, the service grid and its commands, the
// shutdown, and a picture of the window.

#include "app/forms/mn_Main.h"
#include "app/forms/mn_Sleep.h"
#include "core/forms/mn_ConfigForm.h"
#include "core/forms/mn_CreateMessageDialog2.h"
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

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>
#include <optional>

namespace {

// Answers every question with a scripted answer and records it.
class ScriptedPrompter : public TPrompter {
public:
    // Read anew at each question, so a test can refuse one click and accept the next by changing
    // it in between.
    int Answer = mrYes;
    // Questions and plain messages share this list in the order they came, so its size counts
    // both.
    QStringList Asked;
    // The other arguments are ignored: the scripted answer goes back whatever the caller passes in
    // them.
    int Ask(const QString& text, int, unsigned, int, const QString&) override {
        Asked << text;
        return Answer;
    }
    void Tell(const QString& text, int, const QString&) override { Asked << text; }
};

// The template argument is the type of prompter_, which is why the tests can set Answer and read
// Asked on it directly.
class MainWindowTest : public MainWindowFixture<ScriptedPrompter> {
protected:
    void TearDown() override {
        window_.reset();
        // The interface language outlives the window. One test below switches it to English, and
        // without this reset the tests after it would look for Russian texts in an English window.
        SetInterfaceLanguageEnglish(false);
        MainWindowFixture::TearDown();
    }
    // Services 1..n: Random sources named as given, all auto-started.
    void writeServices(const QStringList& names) {
        TKVIniFile::Batch batch(MainIni());
        for (int i = 0; i < names.size(); ++i) {
            // Sections count from 1 while the list counts from 0: {"Alpha", "Beta"} becomes
            // Service_1 and Service_2.
            const QString sec = QString("Service_%1").arg(i + 1);
            MainIni().WriteString(sec, "Class", "TSrRND");
            MainIni().WriteString(sec, "Name", names[i]);
            MainIni().WriteBool(sec, "AutoStart", true);
        }
        // Equals the highest section number written above, so three names store 3.
        MainIni().WriteInteger("Main", "ServiceID", int(names.size()));
        batch.Commit();
    }
    // Reads the file from disk at each call. A string taken earlier does not grow, so call it
    // after the action whose lines are wanted.
    QString programLog() const { return QString::fromUtf8(ReadFileBytes(Path("Log/Ravovazid.log"))); }
};

}  // namespace

TEST_F(MainWindowTest, FirstTickLoadsTheServicesAndAnEarlyCloseWaitsForIt) {
    writeServices({"Alpha", "Beta"});
    TfrmMain& w = open();
    EXPECT_EQ(ServiceList.Count(), 0) << "services load on the first tick, not at creation";
    EXPECT_FALSE(w.cmdSStart->isEnabled());
    w.close();  // before the first tick: deferred, not dropped
    EXPECT_FALSE(w.ShutDown());
    EXPECT_TRUE(w.isVisible());
    // Must be off before the clock moves, because the deferred close runs inside the advance
    // below. With it on, the exit question would come first.
    Config.ConfClose = false;
    (*clock_)->advance(1000);
    EXPECT_TRUE(w.FirstTickDone());
    EXPECT_TRUE(w.ShutDown()) << "the deferred close ran after the first tick";
    EXPECT_FALSE(w.isVisible());
    const QString log = programLog();
    // Positions in the log stand for order in time: loading has to be finished before the first
    // line about stopping.
    EXPECT_LT(log.indexOf("Загрузка сервисов завершена"), log.indexOf("Остановка сервисов"));
}

TEST_F(MainWindowTest, GridCommandsActOnTheSelectedService) {
    writeServices({"Alpha", "Beta", "Gamma"});
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    // Stops the test here on a wrong count, since the lines below index the list up to its third
    // entry.
    ASSERT_EQ(ServiceList.Count(), 3);
    EXPECT_EQ(w.gridModel->rowCount(), 3);
    EXPECT_EQ(w.gridModel->data(w.gridModel->index(1, 0), Qt::DisplayRole).toString(), "Beta");
    EXPECT_TRUE(ServiceList[0]->Started());

    w.SelectService(1);
    EXPECT_FALSE(w.cmdSStart->isEnabled());
    EXPECT_TRUE(w.cmdSStop->isEnabled());
    EXPECT_TRUE(w.cmdAutoStart->isChecked());
    // With this option on the stop command asks first, which is what lets the mrNo below keep the
    // service running.
    Config.ConfStopService = true;
    prompter_.Answer = mrNo;
    w.cmdSStop->click();
    EXPECT_TRUE(ServiceList[1]->Started()) << "No keeps it running";
    prompter_.Answer = mrYes;
    w.cmdSStop->click();
    EXPECT_FALSE(ServiceList[1]->Started());
    EXPECT_TRUE(w.cmdSStart->isEnabled());
    w.cmdSStart->click();
    // It has to run again at this point, or switching auto start off below would have nothing to
    // stop. Answer is still mrYes, so that stop is confirmed.
    EXPECT_TRUE(ServiceList[1]->Started());

    // Auto start off: stopped after "Остановить сервис?" and stored.
    w.cmdAutoStart->click();
    EXPECT_FALSE(ServiceList[1]->AutoStart);
    EXPECT_FALSE(ServiceList[1]->Started());
    // The default passed is true, so a false can only come from a stored value.
    EXPECT_FALSE(MainIni().ReadBool(ServiceList[1]->Sini, "AutoStart", true));
    EXPECT_TRUE(prompter_.Asked.last().contains("Остановить сервис?"));

    // Dragging Gamma onto the first row moves it there and saves the order.
    w.MoveService(2, 0);
    EXPECT_EQ(ServiceList[0]->Caption, "Gamma");
    // SGR counts from 1, so the service at index 0 holds 1.
    EXPECT_EQ(ServiceList[0]->SGR, 1);
    // Beta was the selected service until now, so the move also selects the service it moved.
    EXPECT_EQ(w.SelectedService()->Caption, "Gamma");
    // The key is the row counted from 0 and the value is the service's number: Gamma came from
    // Service_3, so row 0 stores 3.
    EXPECT_EQ(MainIni().ReadInteger("SlSort", "0", 0), 3);

    // A quote marks the service for three further ticks.
    for (TService* s : ServiceList) s->Stop();
    // The sources are stopped first so that no quote of their own can disturb the count of ticks.
    ServiceList[0]->SetFQuote(true);
    (*clock_)->advance(3000);
    // Ticks come once a second: after 3000 ms three have passed and the mark still stands, and the
    // fourth clears it.
    EXPECT_TRUE(ServiceList[0]->FQuote());
    EXPECT_EQ(w.gridModel->data(w.gridModel->index(0, 2), Qt::DisplayRole).toString(), "Q");
    (*clock_)->advance(1000);
    EXPECT_FALSE(ServiceList[0]->FQuote());
}

TEST_F(MainWindowTest, ShutdownStopsServicesInListOrderAndSavesState) {
    writeServices({"First", "Second", "Third"});
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    ASSERT_EQ(ServiceList.Count(), 3);
    Config.ConfClose = true;
    prompter_.Answer = mrNo;
    w.close();
    // A refused close must leave the window in a state where the second close below asks again and
    // can go through.
    EXPECT_FALSE(w.ShutDown()) << "the exit question answered No keeps the program";
    prompter_.Answer = mrYes;
    // Changed in memory only, so finding 1.2345 in the symbol settings afterwards shows that the
    // shutdown itself wrote it.
    SymbolList.FindUpper("EUR")->DayBid = 1.2345f;
    w.close();
    EXPECT_TRUE(w.ShutDown());
    EXPECT_EQ(ServiceList.Count(), 0);
    EXPECT_TRUE(ProgramClosing);
    const QString log = programLog();
    const qsizetype a = log.indexOf("Остановка сервиса First"), b = log.indexOf("Остановка сервиса Second"),
                    c = log.indexOf("Остановка сервиса Third"), done = log.indexOf("Сервисы остановлены"),
                    del = log.indexOf("Удаление сервисов");
    // Testing a alone against 0 covers all five lines: indexOf gives -1 for a missing one, and a
    // later -1 would break the strictly rising chain.
    EXPECT_TRUE(a >= 0 && a < b && b < c && c < done && done < del) << log.toStdString();
    EXPECT_EQ(SymIni().ReadString("DayData", "EUR_Bid", ""), "1.2345");
    EXPECT_EQ(MainIni().ReadInteger("SlSort", "Count", 0), 3);
}

TEST_F(MainWindowTest, LogPanelKeepsTheLast200LinesOfFourHundred) {
    TfrmMain& w = open();
    for (int i = 0; i < 401; ++i) LogMain(QString("line %1").arg(i), false);
    EXPECT_LE(w.MainLog->blockCount(), 400);
    EXPECT_GE(w.MainLog->blockCount(), 200);
    EXPECT_TRUE(w.MainLog->toPlainText().endsWith("line 400"));
    EXPECT_FALSE(w.MainLog->toPlainText().contains("line 0\n"));
}

TEST_F(MainWindowTest, OffScreenPositionIsReset) {
    // Both values are stored before open() because the window takes its position from the settings
    // when it is created.
    MainIni().WriteInteger("MainForm", "nLeft", 100000);
    MainIni().WriteInteger("MainForm", "nWidth", 800);
    TfrmMain& w = open();
    // Left 0 and width 500 (give or take the frame the platform adds).
    EXPECT_LE(std::abs(w.normalGeometry().left()), 8);
    // The stored width of 800 would fit many screens; getting 500 instead shows that the size is
    // reset together with the position.
    EXPECT_LE(std::abs(w.normalGeometry().width() - 500), 8);
}

TEST_F(MainWindowTest, PictureOfTheWindowWithThreeServices) {
    writeServices({"Random A", "Random B", "Random C"});
    MainIni().WriteInteger("MainForm", "nWidth", 900);
    MainIni().WriteInteger("MainForm", "nHeight", 560);
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    w.SelectService(0);
    // Leaves a stopped service beside two running ones in the picture; the tick that follows gives
    // the window time to take in the change.
    ServiceList[2]->Stop();
    (*clock_)->advance(1000);
    // grab() renders the widget itself, so windows lying over it do not get into the picture.
    const QImage shot = w.grab().toImage();
    const QString file = QString(RV_BINARY_DIR) + "/main_window.png";
    ASSERT_TRUE(shot.save(file));
    // grab() gives device pixels, so the two sizes are equal at a device pixel ratio of 1.
    EXPECT_EQ(shot.size(), w.size());
    // The grid shows the three captions.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(w.gridModel->data(w.gridModel->index(r, 0), Qt::DisplayRole).toString(), ServiceList[r]->Caption);
    EXPECT_FALSE(w.gridModel->data(w.gridModel->index(0, 1), Qt::DecorationRole).isNull()) << "a running service shows its icon";
}

TEST_F(MainWindowTest, LanguageSwitchWritesTheLanguageAndClosesForTheRestart) {
    MainIni().WriteInteger("Main", "Lang", 0);
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    prompter_.Answer = mrYes;
    w.cmdLanguage->click();
    // The default of -1 keeps a missing key apart from the 0 stored at the start and the expected
    // 1.
    EXPECT_EQ(MainIni().ReadInteger("Main", "Lang", -1), 1);
    EXPECT_TRUE(w.LanguageRestart);
    EXPECT_TRUE(w.ShutDown()) << "closed without the exit question";
    // Asked holds messages as well as questions; the exact count leaves no room for an exit
    // question.
    EXPECT_EQ(prompter_.Asked.size(), 2);
}

TEST_F(MainWindowTest, WakingUpAfterSleepCallsAfterSleepOnce) {
    TfrmMain& w = open();
    int calls = 0;
    w.SleepWatch->AfterSleep = [&] { ++calls; };
    // The argument is true before going to sleep and false on waking up. Without an earlier true
    // there is no sleep flag to clear, so the callback must stay silent.
    w.SleepWatch->PrepareForSleep(false);  // a wake-up without a sleep
    EXPECT_EQ(calls, 0);
    w.SleepWatch->PrepareForSleep(true);
    EXPECT_TRUE(w.SleepWatch->Sleeping());
    w.SleepWatch->PrepareForSleep(false);
    w.SleepWatch->PrepareForSleep(false);
    EXPECT_EQ(calls, 1);
    const QString log = programLog();
    EXPECT_TRUE(log.contains("Флаг Sleep снят. Вызов AfterSleep."));
    // One line comes from the wake-up before any sleep and one from the second wake-up in a row;
    // both found the flag not set.
    EXPECT_EQ(log.count("Повторный вызов AfterSleep не производится."), 2);
}

// Runs the event loop until the program ends it (the code it ends with) or,
// failing that, until a bound of a few seconds (-1).
int runUntilTheProgramEnds() {
    // A QTimer follows real time and not the tests' virtual clock, so the bound works without
    // anyone advancing that clock.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    bound.start(5000);
    // Blocks until exit() is called and returns its code. Callers must queue their action
    // beforehand, as nothing after this call runs while the loop does.
    return QCoreApplication::exec();
}

TEST_F(MainWindowTest, TheEndOfShutdownEndsTheProgramWithAnotherWindowOpen) {
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    Config.ConfClose = false;
    // A non-modal warning stays open while the user closes the main window.
    MessageDlg2("A warning left open", mtWarning, mbOK);
    ASSERT_NE(CurrentMessageWindow(), nullptr);
    // Turns null by itself if the shutdown deletes the dialog, so the cleanup at the end of the
    // test cannot delete it twice.
    QPointer<QDialog> warning(CurrentMessageWindow());
    // Queued so that it runs inside the event loop: an exit() called before exec() has no loop to
    // end, and the test would run into the bound.
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    // The open warning keeps Qt from quitting on the last closed window, so a 0 has to come from
    // the shutdown, while the bound would give -1.
    EXPECT_EQ(runUntilTheProgramEnds(), 0) << "the program ended at the end of its shutdown";
    EXPECT_TRUE(w.ShutDown());
    if (warning) delete warning.data();
}

TEST_F(MainWindowTest, ClosingAMessageWindowWhileTheMainWindowIsInTheTrayKeepsTheProgram) {
    MainIni().WriteBool("Main", "ConfHide", true);
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    w.hide();  // in the tray
    MessageDlg2("Service message", mtInformation, mbOK);
    QPointer<QDialog> message(CurrentMessageWindow());
    ASSERT_FALSE(message.isNull());
    QTimer::singleShot(0, message.data(), [message] { message->close(); });
    // The code 7 tells the endings apart: 0 would mean that the program quit and -1 that the bound
    // ran out. The 200 ms leave time for the queued close to take effect first.
    QTimer::singleShot(200, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(runUntilTheProgramEnds(), 7) << "closing the last visible window did not end the program";
    EXPECT_FALSE(w.ShutDown());
}

TEST_F(MainWindowTest, HideButtonsHideTheServicePanelAndItComesBack) {
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    EXPECT_TRUE(w.pnServiceLog->isVisible());
    EXPECT_FALSE(w.pnBrowser->isVisible());

    w.cmdHideService->click();
    EXPECT_FALSE(w.pnServiceLog->isVisible());
    EXPECT_TRUE(w.pnBrowser->isVisible()) << "the window is not left blank";
    // The default is the opposite of the expected value here and in the check after the button
    // click, so a missing key fails both.
    EXPECT_FALSE(MainIni().ReadBool("frmMain", "pts", true));
    // The panel's own button and the tool bar bring it back.
    auto* back = w.findChild<QToolButton*>("cmdShowPanel");
    ASSERT_NE(back, nullptr);
    back->click();
    EXPECT_TRUE(w.pnServiceLog->isVisible());
    EXPECT_TRUE(MainIni().ReadBool("frmMain", "pts", false));
    w.cmdLogHide->click();
    EXPECT_FALSE(w.pnServiceLog->isVisible());
    w.cmdShowServices->click();
    EXPECT_TRUE(w.pnServiceLog->isVisible());
    // An error line shows the panel too.
    w.cmdLogHide->click();
    LogError("something failed");
    EXPECT_TRUE(w.pnServiceLog->isVisible());

    // The state and the height of the log part are kept over a restart.
    w.cmdHideService->click();
    Config.ConfClose = false;
    w.close();
    ASSERT_TRUE(w.ShutDown());
    EXPECT_FALSE(MainIni().ReadBool("frmMain", "pts", true));
    ServiceList.Clear();
    // The shutdown left this flag set. A second window in the same process needs the start values
    // back, or it would open as if the program were still ending.
    ProgramClosing = false;
    OnScreenLogging = true;
    MainIni().WriteInteger("frmMain", "pts_height", 150);
    TfrmMain& again = open();
    // isVisibleTo asks whether the panel itself is hidden, whatever the state of the window around
    // it.
    EXPECT_FALSE(again.pnServiceLog->isVisibleTo(&again));
    again.cmdShowServices->click();
    EXPECT_TRUE(again.pnServiceLog->isVisible());
    // The second part of the splitter is the log; the two pixels allow for rounding when the
    // splitter shares out its height.
    EXPECT_NEAR(again.pnServiceLog->sizes().at(1), 150, 2);
}

TEST_F(MainWindowTest, WindowCreationSettings) {
    MainIni().WriteBool("Main", "ShowButtons", false);
    MainIni().WriteInteger("QGrid", "Width", 5);
    TfrmMain& w = open();
    EXPECT_FALSE(w.ToolBar->isVisible()) << "ShowButtons off hides the tool bar";
    EXPECT_EQ(w.QGridWidth(), 20) << "at least 20";
}

TEST_F(MainWindowTest, TrayMenuIconAndRestoreOfAMaximisedWindow) {
    MainIni().WriteBool("Main", "ConfHide", false);
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    ASSERT_NE(w.Tray, nullptr);
    ASSERT_NE(w.TrayMenu, nullptr);
    QStringList items;
    // Separators have no text worth comparing, so they are skipped and only the commands and their
    // order are checked.
    for (QAction* a : w.TrayMenu->actions())
        if (!a->isSeparator()) items << a->text();
    EXPECT_EQ(items, QStringList({"Показать главное окно", "Показать плавающее окно", "&Выход"}));
    EXPECT_FALSE(w.Tray->isVisible()) << "no icon while hiding to the tray is off";
    w.showMinimized();
    EXPECT_FALSE(w.Tray->isVisible()) << "minimising alone shows no icon";
    w.showNormal();

    Config.ConfHide = true;
    // The test sets the flag directly, so it also has to make the call that passes the change on
    // to the window.
    TfrmConfig::OnTrayOptionChanged(true);
    EXPECT_TRUE(w.Tray->isVisible());

    w.showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.isMaximized());
    // Adding the flag keeps the maximised one, so the window is both at once and the restore must
    // clear only the minimised state.
    w.setWindowState(w.windowState() | Qt::WindowMinimized);
    QCoreApplication::processEvents();
    w.acTrayShowMain->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isMaximized()) << "a maximised window comes back maximised";
}

TEST_F(MainWindowTest, LanguageQuestionFollowsTheRunningLanguage) {
    MainIni().WriteInteger("Main", "Lang", 0);  // stored Russian, running English ("/ENG")
    // Set before open() so that the window is built in English while the stored value still says
    // Russian; the question must offer the language that is not running.
    SetInterfaceLanguageEnglish(true);
    TfrmMain& w = open();
    (*clock_)->advance(1000);
    prompter_.Answer = mrNo;
    w.cmdLanguage->click();
    ASSERT_EQ(prompter_.Asked.size(), 1);
    EXPECT_EQ(prompter_.Asked[0], "Do you want to change the language to Russian?");
}

namespace {
// Counts the hint requests that reach a widget.
class HintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ToolTip) ++count;
        // False lets the event go on to the button, so counting does not change what the hint
        // does.
        return false;
    }
};
}  // namespace

TEST_F(MainWindowTest, HintsOfTheMainWindowFollowConfHint) {
    TfrmMain& w = open();
    HintCounter counter;
    w.cmdLanguage->installEventFilter(&counter);
    auto ask = [&] {
        QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), w.cmdLanguage->mapToGlobal(QPoint(2, 2)));
        // sendEvent delivers at once, so the count can be checked right after the call. A request
        // stopped before it gets to the button leaves the count as it was.
        QCoreApplication::sendEvent(w.cmdLanguage, &e);
    };
    Config.ConfHint = true;
    ask();
    EXPECT_EQ(counter.count, 1);
    Config.ConfHint = false;
    ask();
    EXPECT_EQ(counter.count, 1) << "no hints in the main window";
    QToolTip::hideText();
}
