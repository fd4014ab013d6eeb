// The TradeStation settings window: its page binds every setting, Apply
// writes them back, "Start TradeStation" starts the platform, Ctrl+X turns
// the detailed library log on and off.

#include "../core/support_service_window.h"
#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "outputs/forms/sr_TSForm.h"
#include "outputs/forms/sr_TSStartForm.h"
#include "outputs/sr_TS.h"
#include "platform/pf_Launcher.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QShortcut>

namespace {

// Tests the TradeStation service with its settings and permission windows while no platform is
// really started. The launcher here notes each command line instead of running it, and the fixture
// installs it for the length of a test. Settings go into the main ini file before a service is
// created, and the tests then drive the windows and compare the noted commands, the service's
// fields and the ini values. Time in the countdown test moves by advancing the fixture's clock.
class CountingLauncher : public pf::Launcher {
public:
    QStringList Programs;
    qint64 Start(const QString& program, const QStringList& args, const QString&, const QStringList&, QString*) override {
        // The bars keep argument boundaries visible: program "wine" with the arguments cmd, /c and
        // Start_TS.bat becomes "wine cmd|/c|Start_TS.bat".
        Programs << program + QLatin1Char(' ') + args.join(QLatin1Char('|'));
        return 77;
    }
};

class TSWindowTest : public ServiceWindowTest {
protected:
    void SetUp() override {
        ServiceWindowTest::SetUp();
        RegisterTSServiceClass();
        RegisterTSServiceForm();
        pf::SetLauncher(&launcher_);
    }
    void TearDown() override {
        // A failed ASSERT can leave the permission window open, so it is removed here before the
        // next test.
        if (TfrmTS_Start* d = TfrmTS_Start::Current()) delete d;
        TsrTS::ShowStartDialog = nullptr;
        // launcher_ is a member of the fixture, so the global pointer to it must be dropped before
        // the fixture is destroyed.
        pf::SetLauncher(nullptr);
        ServiceWindowTest::TearDown();
    }
    // A portable platform (started by its batch file) asking first.
    TsrTS* MakePortable() {
        const int id = GetID("ServiceID");
        // The section must carry the same id that PrepareCreate receives, or the service would not
        // find these settings.
        const QString sec = QStringLiteral("Service_") + QString::number(id);
        MainIni().WriteBool(sec, QStringLiteral("RunTSReq"), true);
        MainIni().WriteBool(sec, QStringLiteral("Port"), true);
        TService::PrepareCreate(id, QStringLiteral("TfrmTS"));
        auto* s = new TsrTS;
        s->Create();
        ServiceList.Append(s);
        // Opening for writing creates the file; its empty content does not matter, since the
        // launcher does not run it.
        QFile bat(WorkPath(QStringLiteral("Start_TS.bat")));
        EXPECT_TRUE(bat.open(QIODevice::WriteOnly));
        return s;
    }
    CountingLauncher launcher_;
};

// The permission window counts down from 5 and starts the platform by itself;
// Esc starts nothing; its check box stops the asking.
TEST_F(TSWindowTest, PermissionWindowCountsDownAndStartsThePlatform) {
    TsrTS* s = MakePortable();
    s->StartTS();
    TfrmTS_Start* d = TfrmTS_Start::Current();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Запрос разрешения"));
    EXPECT_EQ(d->cmdYes->text(), QStringLiteral("Да (5)"));
    (*clock_)->advance(4000);
    // Four seconds take the label from 5 to 1 with nothing started; the fifth one starts the
    // platform.
    EXPECT_EQ(d->cmdYes->text(), QStringLiteral("Да (1)"));
    EXPECT_TRUE(launcher_.Programs.isEmpty());
    (*clock_)->advance(1000);
    EXPECT_EQ(launcher_.Programs.size(), 1) << "started when nobody answered";
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(MainIni().ValueExists(QStringLiteral("TsRun"), QStringLiteral("Left")));
    delete d;

    s->StartTS();
    d = TfrmTS_Start::Current();
    ASSERT_NE(d, nullptr);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the window, so the test does not depend on keyboard focus.
    QCoreApplication::sendEvent(d, &esc);
    (*clock_)->advance(10000);
    // Ten seconds outlast the 5-second countdown, so a timer still running after Esc would have
    // raised the count to 2.
    EXPECT_EQ(launcher_.Programs.size(), 1) << "Esc: not started, and the countdown is over";
    delete d;

    s->StartTS();
    d = TfrmTS_Start::Current();
    ASSERT_NE(d, nullptr);
    d->chNoAsk->setChecked(true);
    // Ticking the box takes effect at once, in the field and in the ini file, before the question
    // is answered.
    EXPECT_FALSE(s->RunTSReq);
    // The default is true, so reading false proves that a value was stored.
    EXPECT_FALSE(MainIni().ReadBool(s->Sini, QStringLiteral("RunTSReq"), true));
    d->NoClick();
    delete d;
    s->StartTS();
    EXPECT_EQ(TfrmTS_Start::Current(), nullptr) << "no longer asked";
    // One start came from the countdown and one from this last call; Esc and No added none.
    EXPECT_EQ(launcher_.Programs.size(), 2);
}

TEST_F(TSWindowTest, PageBindsTheSettingsAndStartsThePlatform) {
    const int id = GetID("ServiceID");
    const QString sec = QStringLiteral("Service_") + QString::number(id);
    // With asking off, the click on cmdStartTS below reaches the launcher without the permission
    // window.
    MainIni().WriteBool(sec, QStringLiteral("RunTSReq"), false);
    MainIni().WriteString(sec, QStringLiteral("TSParam"), QStringLiteral("desk.tsd"));
    MainIni().WriteBool(sec, QStringLiteral("Port"), true);
    TService::PrepareCreate(id, QStringLiteral("TfrmTS"));
    auto* s = new TsrTS;
    s->Create();
    s->Caption = QStringLiteral("TradeStation");
    ServiceList.Append(s);
    EXPECT_TRUE(s->OnlyOne);
    EXPECT_FALSE(s->NoSpread);
    // The test did not write this key, so its presence shows that creation saves the settings.
    EXPECT_TRUE(MainIni().ValueExists(sec, QStringLiteral("NoSpread")));  // written back at creation
    s->MakeForm();
    auto* f = dynamic_cast<TfrmTS*>(s->fm);
    ASSERT_NE(f, nullptr);
    f->show();
    EXPECT_EQ(f->BindControls(), QStringList());
    QStringList tabs;
    for (int i = 0; i < f->Page->count(); ++i) tabs << f->Page->tabText(i);
    EXPECT_TRUE(tabs.contains(QStringLiteral("TradeStation")));
    EXPECT_TRUE(f->chDataSrc->isChecked());
    EXPECT_FALSE(f->chRunTSReq->isChecked());
    EXPECT_TRUE(f->chPort->isChecked());
    EXPECT_EQ(f->edTSParam->text(), QStringLiteral("desk.tsd"));
    f->chDataSrc->setChecked(false);
    f->edTSParam->setText(QStringLiteral("other.tsw"));
    f->ApplyClick();
    EXPECT_FALSE(s->DataSrc);
    EXPECT_EQ(s->TSParam, QStringLiteral("other.tsw"));
    // Read with the default true, so a missing key would fail the check.
    EXPECT_FALSE(MainIni().ReadBool(sec, QStringLiteral("DataSrc"), true));
    // The portable platform's batch file, with the parameter as one argument.
    QFile bat(WorkPath(QStringLiteral("Start_TS.bat")));
    ASSERT_TRUE(bat.open(QIODevice::WriteOnly));
    bat.close();
    f->cmdStartTS->click();
    // The command ends with other.tsw, not the initial desk.tsd, so the start uses the applied
    // value.
    EXPECT_EQ(launcher_.Programs, QStringList{QStringLiteral("wine cmd|/c|Start_TS.bat|other.tsw")});
    // Ctrl+X: the detailed library log for this run.
    const bool before = s->DebugSDK;
    // The shortcut is looked up by its key sequence among the form's children, so the test needs
    // no member name for it.
    QShortcut* ctrlX = nullptr;
    for (QShortcut* sc : f->findChildren<QShortcut*>())
        if (sc->key() == QKeySequence(Qt::CTRL | Qt::Key_X)) ctrlX = sc;
    ASSERT_NE(ctrlX, nullptr);
    // Emitting the signal runs the handler without a key press, which would need an active window.
    emit ctrlX->activated();
    // Compared with the earlier value because the shortcut toggles the flag, whichever state it
    // started in.
    EXPECT_NE(s->DebugSDK, before);
    EXPECT_EQ(f->Page->currentWidget(), f->TabLog);
    EXPECT_FALSE(f->mmHelp->toPlainText().isEmpty());
}

}  // namespace
