// The program settings window: every option written to "Main" on Apply, the
// log size box, the font preview and its confirmation, start with the desktop
// session, the main window's hooks and the single instance; the scale factors.

#include "core/forms/mn_ConfigForm.h"
#include "core/forms/mn_TopForms.h"
#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Scale.h"
#include "core/mn_Time.h"
#include "core/mn_WorkWeek.h"
#include "platform/pf_Autostart.h"
#include "rv_test.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>

namespace {

// Answers questions from a script (then with the default) and records them.
class ConfigWindowTest : public WorkDirTest {
protected:
    // Redirects the desktop configuration directory into a temporary one before anything else of
    // the program runs, so that the autostart entry written by a test lands there. The application
    // font is saved because Apply can change it for the whole process.
    void SetUp() override {
        WorkDirTest::SetUp();
        xdg_ = qgetenv("XDG_CONFIG_HOME");
        // qgetenv returns an empty array both for an unset variable and for one set to nothing.
        // This flag keeps the two apart, so TearDown either restores the old value or removes the
        // variable.
        hadXdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        appFont_ = QApplication::font();
        SetPrompter(&prompter_);
        InitConfig();
        // The flag is global and a font change in the window turns it on. Each test starts with it
        // off, otherwise a check that it became true would prove nothing.
        SuppressAppErrors = false;
    }
    // Deletes the window first, while the prompter and the hooks it may use are still installed. A
    // test that deletes w_ itself must set it to null or open another window, or it would be
    // deleted twice here.
    void TearDown() override {
        delete w_;
        SetPrompter(nullptr);
        // The hooks are static and a test's lambdas hold references to its local variables, so a
        // hook left set would reach dead variables from a later test.
        TfrmConfig::OnTrayOptionChanged = nullptr;
        TfrmConfig::OnHintsChanged = nullptr;
        SuppressAppErrors = false;
        QApplication::setFont(appFont_);
        if (hadXdg_)
            qputenv("XDG_CONFIG_HOME", xdg_);
        else
            qunsetenv("XDG_CONFIG_HOME");
        WorkDirTest::TearDown();
    }
    // Gives the window to the fixture but does not delete the one before it, so callers delete w_
    // first. Values a test wants shown must be in Config before this call.
    TfrmConfig* open() {
        w_ = new TfrmConfig;
        w_->show();
        return w_;
    }
    // The settings store that Apply writes to. Tests read it directly to tell a stored option from
    // one that only changed in Config.
    TKVIniFile& ini() { return MainIni(); }

    ScriptPrompter prompter_;
    // Made anew for each test and removed with its contents when the fixture is destroyed.
    QTemporaryDir config_;
    QByteArray xdg_;
    bool hadXdg_ = false;
    QFont appFont_;
    // Owned by the fixture; null while no window exists.
    TfrmConfig* w_ = nullptr;
};

}  // namespace

TEST_F(ConfigWindowTest, ShowsTheOptionsOnPageGeneral) {
    Config.ConfClose = false;
    Config.ConfStopService = true;
    // 2 * 1048576 = 2097152 bytes, which divided by 1024 gives the 2048 expected in the size box.
    Config.LogSize = 2 * 1048576;
    Config.LogMode = glmMaximum;
    Config.LogSave = false;
    Config.MainFontSize = 13;
    auto* w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Параметры"));
    EXPECT_EQ(w->cbFontSize->currentData().toInt(), 13) << "the size list shows the interface size";
    EXPECT_TRUE(TopFormsContain(w));
    EXPECT_EQ(w->Page->currentIndex(), TfrmConfig::pgGeneral);
    EXPECT_EQ(w->Page->tabText(2), QStringLiteral("Протокол"));
    EXPECT_FALSE(w->chConfClose->isChecked());
    EXPECT_TRUE(w->chConfStopService->isChecked());
    EXPECT_EQ(w->edLogSize->value(), 2048) << "the size box shows kilobytes";
    EXPECT_TRUE(w->rbLogMax->isChecked());
    EXPECT_FALSE(w->chLogSave->isChecked());
    EXPECT_FALSE(w->edLogSize->isEnabled()) << "the size box follows the keep-in-files option";
    EXPECT_FALSE(w->lbLogKb->isEnabled());
    // The click turns the option on and enables the size controls at once, before Apply. Config
    // and the settings file are checked only after Apply.
    w->chLogSave->click();
    EXPECT_TRUE(w->edLogSize->isEnabled());
    EXPECT_TRUE(w->lbLogSize->isEnabled());
    EXPECT_FALSE(w->grWeek->isVisible()) << "the working-week controls are always hidden";
    w->cmdApply->click();
    EXPECT_TRUE(Config.LogSave);
    // The fallback is the opposite of the expected value, so a key that was never written fails
    // the check too.
    EXPECT_TRUE(ini().ReadBool(QStringLiteral("Main"), QStringLiteral("LogSave"), false));
    w->chLogSave->click();
    w->cmdApply->click();
    EXPECT_FALSE(Config.LogSave);
    // No null is needed between the two lines because open() overwrites w_ at once.
    delete w_;
    w = open();
    EXPECT_FALSE(w->chLogSave->isChecked()) << "a new window shows the stored option";
    EXPECT_FALSE(w->edLogSize->isEnabled());
    EXPECT_FALSE(w->chConfAni->isVisible());
}

TEST_F(ConfigWindowTest, EveryCheckBoxShowsAndWritesItsOption) {
    // Pointers to members tie a check box to its field in Config and to its key, so one loop
    // covers the whole table and a new option needs one more row.
    struct Case {
        QCheckBox* TfrmConfig::*box;
        bool TProgramOptions::*option;
        const char* key;
    };
    const Case cases[] = {
        {&TfrmConfig::chConfClose, &TProgramOptions::ConfClose, "ConfClose"},
        {&TfrmConfig::chConfDelService, &TProgramOptions::ConfDelService, "ConfDelService"},
        {&TfrmConfig::chConfStopService, &TProgramOptions::ConfStopService, "ConfStopService"},
        {&TfrmConfig::chConfHide, &TProgramOptions::ConfHide, "ConfHide"},
        {&TfrmConfig::chConfHideWinTB, &TProgramOptions::ConfHideWinTB, "ConfHideWinTB"},
        {&TfrmConfig::chConfAutoCheckUpdates, &TProgramOptions::ConfAutoCheckUpdates, "ConfAutoCheckUpdates"},
        {&TfrmConfig::chConfViewData, &TProgramOptions::ConfViewData, "ConfViewData"},
        {&TfrmConfig::chConfHint, &TProgramOptions::ConfHint, "ConfHint"},
        {&TfrmConfig::chConfAni, &TProgramOptions::ConfAni, "ConfAni"},
        {&TfrmConfig::chConfAutoDownloadData, &TProgramOptions::ConfAutoDownloadData, "ConfAutoDownloadData"},
        {&TfrmConfig::chConfFly, &TProgramOptions::ConfFly, "ConfFly"},
        {&TfrmConfig::chLogSave, &TProgramOptions::LogSave, "LogSave"},
    };
    for (const Case& c : cases) {
        // Both directions are needed: a box that ignored its option would still match one of the
        // two values. With false, the box must start unchecked, is then checked, and Apply must
        // store true; the second round goes the other way.
        for (bool value : {false, true}) {
            Config.*c.option = value;
            auto* w = open();
            EXPECT_EQ((w->*c.box)->isChecked(), value) << c.key;
            (w->*c.box)->setChecked(!value);
            w->cmdApply->click();
            EXPECT_EQ(Config.*c.option, !value) << c.key;
            // The fallback is the old value, so a missing key reads as unchanged and fails.
            EXPECT_EQ(ini().ReadBool(QStringLiteral("Main"), QString::fromLatin1(c.key), value), !value) << c.key;
            delete w_;
            // After the last round no other window is opened, and TearDown would delete the old
            // pointer again.
            w_ = nullptr;
        }
    }
}

// The box counts kilobytes, while Config and the file hold bytes. 50 * 1024 = 51200 is the
// smallest stored size and 51200 * 1024 = 52428800 the largest, so 51200 is the upper limit of the
// box and also the lower limit in bytes.
TEST_F(ConfigWindowTest, LogSizeBoxStoresKilobytesTimes1024) {
    struct Case {
        int box;
        int64_t stored;
    };
    // The last two rows lie outside the range: 49 is raised to 50 and stored as 51200, 60000 is
    // lowered to 51200 and stored as 52428800.
    for (const Case& c :
         {Case{50, 51200}, Case{51200, 52428800}, Case{10240, 10485760}, Case{49, 51200}, Case{60000, 52428800}}) {
        auto* w = open();
        EXPECT_EQ(w->edLogSize->minimum(), 50);
        EXPECT_EQ(w->edLogSize->maximum(), 51200);
        w->edLogSize->setValue(c.box);  // the box keeps values in its range
        w->cmdApply->click();
        EXPECT_EQ(ini().ReadInt64(QStringLiteral("Main"), QStringLiteral("LogSize"), 0), c.stored) << c.box;
        EXPECT_EQ(Config.LogSize, c.stored) << c.box;
        delete w_;
        w_ = nullptr;
    }
}

TEST_F(ConfigWindowTest, ApplyWritesEveryOptionAndKeepsTheHiddenOnes) {
    // These values have no control that the test operates. They are set in Config before the
    // window opens and must come back from the file unchanged, which shows that Apply does not
    // replace them with other values.
    Config.ConfAni = false;
    Config.ConfAutoDownloadData = false;
    Config.ConfAutoWeek = false;
    Config.WeekStart = 2;
    Config.WeekEnd = 5;
    // Times are fractions of a day: 7.5 / 24 = 0.3125, which is 07:30.
    Config.WeekStartTime = 7.5 / 24.0;
    auto* w = open();
    w->chConfClose->setChecked(false);
    w->chConfDelService->setChecked(false);
    w->chConfStopService->setChecked(true);
    w->chConfHideWinTB->setChecked(false);
    w->chConfAutoCheckUpdates->setChecked(false);
    w->chConfViewData->setChecked(false);
    w->chConfHint->setChecked(false);
    w->rbLogMin->setChecked(true);
    // The list index is the stored scale mode itself, so the order of the entries must follow the
    // mode values.
    w->cbScale->setCurrentIndex(smScale150);
    EXPECT_FALSE(w->lbScaleNote->isHidden()) << "the window says the scale applies at the next start";
    w->cmdApply->click();

    const QString m = QStringLiteral("Main");
    // Reads with true as the fallback, so it proves only that false was written. Options expected
    // to be true are read with false instead.
    auto b = [&](const char* key) { return ini().ReadBool(m, QString::fromLatin1(key), true); };
    EXPECT_FALSE(b("ConfClose"));
    EXPECT_FALSE(b("ConfDelService"));
    EXPECT_TRUE(ini().ReadBool(m, QStringLiteral("ConfStopService"), false));
    EXPECT_FALSE(b("ConfHideWinTB"));
    EXPECT_FALSE(b("ConfAutoCheckUpdates"));
    EXPECT_FALSE(b("ConfViewData"));
    EXPECT_FALSE(b("ConfHint"));
    EXPECT_FALSE(b("ConfAni")) << "hidden options are written back unchanged";
    EXPECT_FALSE(b("ConfAutoDownloadData"));
    EXPECT_FALSE(b("ConfAutoWeek"));
    EXPECT_TRUE(ini().ReadBool(m, QStringLiteral("ConfFly"), false));
    EXPECT_EQ(ini().ReadInteger(m, QStringLiteral("WeekStart"), -1), 2);
    EXPECT_EQ(ini().ReadInteger(m, QStringLiteral("WeekEnd"), -1), 5);
    // The time is compared with a tolerance because it may lose its last digits when stored as
    // text; 1e-9 of a day is under a tenth of a millisecond.
    EXPECT_NEAR(ini().ReadTime(m, QStringLiteral("WeekStartTime"), 0), 7.5 / 24.0, 1e-9);
    EXPECT_EQ(ini().ReadInteger(m, QStringLiteral("LogMode"), -1), 0);
    EXPECT_EQ(Config.LogMode, glmMinimum);
    EXPECT_EQ(ini().ReadInteger(m, QStringLiteral("ScaleMode"), -1), smScale150);
    EXPECT_EQ(ini().ReadInteger(m, QStringLiteral("PPI"), -1), Config.PPI);
    EXPECT_EQ(ini().ReadString(m, QStringLiteral("MainFont"), ""), QStringLiteral("Segoe UI"))
        << "an uninstalled font is kept until the user picks another";
    EXPECT_EQ(ini().ReadInteger(m, QStringLiteral("MainFontSize"), 0), 9);
    EXPECT_FALSE(Config.ConfClose);
    EXPECT_FALSE(Config.ConfHint);
    EXPECT_TRUE(w->lbScaleNote->isHidden());

    // A new window shows the stored scale.
    delete w_;
    w = open();
    EXPECT_EQ(w->cbScale->currentIndex(), smScale150);
}

TEST_F(ConfigWindowTest, AutoWeekRecomputesTheWeekOnApply) {
    Config.ConfAutoWeek = false;
    Config.WeekStart = 2;
    auto* w = open();
    w->chConfAutoWeek->setChecked(true);
    w->cmdApply->click();
    // The expected week comes from the same function and offset rather than from a fixed day, so
    // the test does not depend on the time zone of the machine.
    const TWorkWeekDays week = DeriveWorkWeek(DeltaGmt1);
    EXPECT_EQ(Config.WeekStart, week.WeekStart);
    EXPECT_EQ(w->cbWeekStart->currentIndex(), week.WeekStart) << "the week controls show the new week";
    EXPECT_EQ(ini().ReadInteger(QStringLiteral("Main"), QStringLiteral("WeekStart"), -1), week.WeekStart);
}

TEST_F(ConfigWindowTest, LargeFontSizeOnlyAfterConfirmation) {
    auto* w = open();
    const int normal = w->font().pointSize();

    // 20 and below: no question.
    w->cbFontSize->setCurrentIndex(w->cbFontSize->findData(20));
    EXPECT_TRUE(prompter_.asked.isEmpty());
    EXPECT_EQ(w->font().pointSize(), 20);
    EXPECT_TRUE(SuppressAppErrors) << "a font change suppresses error logging";

    // 21 refused: back to the interface size.
    prompter_.answers = {mrNo};
    w->cbFontSize->setCurrentIndex(w->cbFontSize->findData(21));
    // Stops the test here if nothing was asked, since the next line reads the first question.
    ASSERT_EQ(prompter_.asked.size(), 1);
    EXPECT_EQ(prompter_.asked[0], QStringLiteral("Разрешить установку размера шрифта 21?"));
    EXPECT_EQ(w->cbFontSize->currentData().toInt(), Config.MainFontSize);
    EXPECT_EQ(w->font().pointSize(), Config.MainFontSize);
    w->cmdApply->click();
    // The file must hold the interface size 9, neither the 20 that was previewed nor the 21 that
    // was refused.
    EXPECT_EQ(ini().ReadInteger(QStringLiteral("Main"), QStringLiteral("MainFontSize"), 0), 9);

    // 24 allowed: previewed, and applied to the program on Apply.
    prompter_.answers = {mrYes};
    w->cbFontSize->setCurrentIndex(w->cbFontSize->findData(24));
    // Two questions in all, for 21 and for 24: putting the list back to 9 after the refusal did
    // not ask again.
    EXPECT_EQ(prompter_.asked.size(), 2);
    EXPECT_EQ(w->font().pointSize(), 24);
    w->cmdApply->click();
    EXPECT_EQ(ini().ReadInteger(QStringLiteral("Main"), QStringLiteral("MainFontSize"), 0), 24);
    EXPECT_EQ(Config.MainFontSize, 24);
    EXPECT_EQ(QApplication::font().pointSize(), 24);
    (void)normal;
}

TEST_F(ConfigWindowTest, StartWithTheSessionWritesAndRemovesTheAutostartEntry) {
    auto* w = open();
    w->chConfAutoStart->setChecked(true);
    w->cmdApply->click();
    EXPECT_TRUE(ini().ReadBool(QStringLiteral("Main"), QStringLiteral("ConfAutoStart"), false));
    const QString file = pf::AutostartFile();
    ASSERT_TRUE(file.startsWith(config_.path())) << "the test keeps the user's own entry untouched";
    const QString entry = QString::fromUtf8(ReadFileBytes(file));
    ASSERT_FALSE(entry.isEmpty());
    // The program path and the "/W:" argument with the working directory are quoted separately and
    // joined by one space. Quoting them together would make a single argument of both.
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=") + pf::DesktopExecArg(QCoreApplication::applicationFilePath()) +
                               QStringLiteral(" ") + pf::DesktopExecArg(QStringLiteral("/W:") + WorkDir())))
        << entry.toStdString();
    EXPECT_FALSE(QFileInfo::exists(WorkPath(QStringLiteral("Ravovazid_Start.bat")))) << "no script in the working directory";

    w->chConfAutoStart->setChecked(false);
    w->cmdApply->click();
    // The entry disappears on Apply, not when the box is cleared.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(Config.ConfAutoStart);
}

TEST_F(ConfigWindowTest, MainWindowHooks) {
    std::vector<bool> tray;
    int hints = 0;
    // Both hooks only record. The tray list keeps the order and the values of the calls, the
    // counter just how often the hints hook ran.
    TfrmConfig::OnTrayOptionChanged = [&](bool on) { tray.push_back(on); };
    TfrmConfig::OnHintsChanged = [&] { ++hints; };
    auto* w = open();
    w->cmdApply->click();
    EXPECT_TRUE(tray.empty()) << "the tray follows only a change of the option";
    EXPECT_EQ(hints, 1);
    w->chConfHide->setChecked(false);
    w->cmdApply->click();
    EXPECT_EQ(tray, std::vector<bool>{false});
    w->chConfHide->setChecked(true);
    // OK applies the options as Apply does and then closes the window. The hints hook has run for
    // two Applies and one OK, giving 3, while the tray hook ran only for the two changes, off and
    // then on.
    w->cmdOk->click();
    EXPECT_EQ(tray, (std::vector<bool>{false, true}));
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_EQ(hints, 3);
}

TEST_F(ConfigWindowTest, OneWindowAtATimeAndClosingEndsTheSuppression) {
    // The starting values differ from the expected ones, so the checks fail if the timer's code
    // never runs.
    int page = -1, second = 0;
    bool sameWindow = false;
    // OpenProgramSettings blocks until its window closes, so the checks are queued beforehand and
    // run inside its event loop.
    QTimer::singleShot(0, [&] {
        TfrmConfig* w = ProgramSettingsWindow();
        ASSERT_NE(w, nullptr);
        page = w->Page->currentIndex();
        // Set by hand in place of a font change, so that the last check can show that closing the
        // window clears it.
        SuppressAppErrors = true;
        // Must return at once with -1, although it asks for page 0 while another page is open.
        // Cancel below then ends the outer call with Rejected.
        second = OpenProgramSettings(nullptr, 0);
        sameWindow = ProgramSettingsWindow() == w;
        w->cmdCancel->click();
    });
    EXPECT_EQ(OpenProgramSettings(nullptr, TfrmConfig::pgLog), QDialog::Rejected);
    EXPECT_EQ(page, TfrmConfig::pgLog);
    EXPECT_EQ(second, -1) << "a second request raises the open window";
    EXPECT_TRUE(sameWindow);
    EXPECT_EQ(ProgramSettingsWindow(), nullptr);
    EXPECT_FALSE(SuppressAppErrors);
}

// Modes 0 to 3 give fixed factors. Mode 7 divides the resolution by 96, so 144 gives 1.5 and 120
// gives 1.25, but 0 and 100000 fall back to 1.0. Modes 5 and 6 give 1.0 even at 144, and mode 4
// gives 0.0 like the unknown modes 8 and -1.
TEST(ScaleFactor, ForEveryStoredMode) {
    struct Case {
        int mode, ppi;
        double factor;
    };
    for (const Case& c : {Case{0, 96, 1.0}, Case{1, 96, 1.25}, Case{2, 96, 1.5}, Case{3, 96, 2.0}, Case{4, 144, 0.0},
                          Case{5, 144, 1.0}, Case{6, 144, 1.0}, Case{7, 144, 1.5}, Case{7, 120, 1.25}, Case{7, 0, 1.0},
                          Case{7, 100000, 1.0}, Case{8, 96, 0.0}, Case{-1, 96, 0.0}})
        EXPECT_DOUBLE_EQ(ScaleFactorFor(c.mode, c.ppi), c.factor) << c.mode << " " << c.ppi;
}
