// The service settings window: binding settings to controls by name, Apply,
// the sources list, the watchdog page and the Random source's window.

#include "core/forms/sr_ObjectForm.h"
#include "core/forms/mn_TopForms.h"
#include "core/forms/sr_RndForm.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "core/sr_Rnd.h"
#include "platform/pf_SecretStore.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "support_service_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <optional>

namespace {

// A service with one setting of every kind.
class KindsService : public TService {
public:
    bool Flag = false;
    int32_t Count = 0;
    QString Host, DataPath, HistPath;
    float Rate = 0;
    int32_t Choice = 0, Pos = 0, Orphan = 0;
    // Ties each member to a settings key and a default, by address, so the members must live as
    // long as the service.
    void Create() override {
        TService::Create();
        NeedData = 1;
        svBool(&Flag, "Flag", false);
        svInt(&Count, "Count", 5);
        svStr(&Host, "Host", "localhost");
        svStr(&DataPath, "DataPath", "");
        svStr(&HistPath, "HistPath", "");
        svFloat(&Rate, "Rate", 1.5f);
        // The last argument selects what the number means. With 1 it is the id carried by a combo
        // item, so the default 20 selects the row whose data is 20; with 0, as for Pos below, it
        // is the row number itself.
        svIndex(&Choice, "Choice", 20, 1);
        svIndex(&Pos, "Pos", 1, 0);
        // KindsForm has no control for this key, which is what the test of unbound settings needs.
        svInt(&Orphan, "Orphan", 7);
    }
    int Applied = 0;
    // Counts the calls before passing them on, so a test can tell an Apply that ran once from one
    // that never ran or ran twice.
    void Apply() override {
        ++Applied;
        TService::Apply();
    }
};

class KindsForm : public TfrmObject {
public:
    // Nothing here connects a control to a setting. The object names are the only link: the first
    // two letters are dropped and the rest is matched to a key, so renaming a control unbinds it.
    explicit KindsForm(TService* s) : TfrmObject(s) {
        QWidget* page = AddPage("TabKinds", "Kinds");
        chFlag = new QCheckBox(page);
        chFlag->setObjectName("chFLAG");  // case does not matter
        edCount = new QSpinBox(page);
        edCount->setObjectName("edCount");
        // A spin box stops at 99 by default and would cut larger values when they are shown.
        edCount->setRange(0, 1000);
        edHost = new QLineEdit(page);
        edHost->setObjectName("xxHost");  // any two-letter prefix
        edDataPath = new TPathEdit(page);
        edDataPath->setObjectName("edDataPath");
        edHistPath = new TPathEdit(page);
        edHistPath->setObjectName("edHistPath");
        edRate = new QDoubleSpinBox(page);
        edRate->setObjectName("edRate");
        // The default of two decimals would round finer rates as soon as they are shown.
        edRate->setDecimals(4);
        lbChoice = new QComboBox(page);
        lbChoice->setObjectName("lbChoice");
        // Rows 0, 1 and 2 carry the ids 10, 20 and 30 as item data, so row number and stored id
        // differ and a mix-up of the two shows.
        for (int id : {10, 20, 30}) lbChoice->addItem(QString("item %1").arg(id), id);
        lbPos = new QComboBox(page);
        lbPos->setObjectName("lbPos");
        lbPos->addItems({"zero", "one", "two"});
        auto* dup = new QSpinBox(page);  // a second control of the same key: the first one wins
        dup->setObjectName("zzCount");
    }
    QCheckBox* chFlag;
    QSpinBox* edCount;
    QLineEdit *edHost, *edDataPath, *edHistPath;
    QDoubleSpinBox* edRate;
    QComboBox *lbChoice, *lbPos;
};

class SettingsWindowTest : public ServiceWindowTest {
protected:
    void SetUp() override {
        ServiceWindowTest::SetUp();
        // Must precede open(): the window is made through the factory registered under the form
        // class name that make() gave the service.
        RegisterServiceForm("TfrmKinds", [](TService* s) { return new KindsForm(s); });
    }
    // Builds a service as a list member would be built. The id and form class go in through
    // PrepareCreate before the object is constructed, as the constructor takes no arguments, and
    // Create() then registers and loads the settings. The list takes the service over.
    template <class T>
    T* make(const QString& formClass, const QString& caption) {
        const int id = GetID("ServiceID");
        TService::PrepareCreate(id, formClass);
        auto* s = new T;
        s->Create();
        s->Caption = caption;
        ServiceList.Append(s);
        return s;
    }
    // Lets the service make its own window and shows it. The cast result is used unchecked, so the
    // form class must be registered and derive from TfrmObject.
    static TfrmObject* open(TService* s) {
        s->MakeForm();
        auto* f = dynamic_cast<TfrmObject*>(s->fm);
        f->show();
        return f;
    }
    // Reads the log file from disk at each call, so it shows what has been written by then.
    QString serviceLog(TService* s) const { return QString::fromUtf8(ReadFileBytes(Path("Log/" + s->LogFileName))); }

    // A fixture member, so the zone is in force before SetUp runs. The clock times expected by the
    // watchdog test hold for Moscow.
    ScopedTZ tz_{"Europe/Moscow"};
};

}  // namespace

TEST_F(SettingsWindowTest, EveryControlKindRoundTripsThroughTheSettingsFile) {
    auto* s = make<KindsService>("TfrmKinds", "Kinds");
    auto* f = static_cast<KindsForm*>(open(s));
    // Before any edit the controls must show the defaults given in KindsService::Create.
    EXPECT_EQ(f->edCount->value(), 5);
    EXPECT_EQ(f->edHost->text(), "localhost");
    EXPECT_DOUBLE_EQ(f->edRate->value(), 1.5);
    EXPECT_EQ(f->lbChoice->currentData().toInt(), 20);
    EXPECT_EQ(f->lbPos->currentIndex(), 1);

    f->chFlag->setChecked(true);
    f->edCount->setValue(42);
    // The blanks at both ends are dropped on the way to the file, while the quotes inside the text
    // stay.
    f->edHost->setText(" quotes.example:2597 \"x\" ");
    f->edDataPath->setText(WorkDir() + "/Database/base.q1");
    f->edHistPath->setText("C:\\hist?*");
    f->edRate->setValue(0.25);
    // Row 2 carries the id 30, and 30 is what the file must hold; for lbPos the row number 0 is
    // stored.
    f->lbChoice->setCurrentIndex(2);
    f->lbPos->setCurrentIndex(0);
    f->edName->setText("My \"*service");
    f->cmdApply->click();
    EXPECT_EQ(s->Applied, 1);

    TKVIniFile& ini = MainIni();
    EXPECT_TRUE(ini.ReadBool(s->Sini, "Flag", false));
    EXPECT_EQ(ini.ReadInteger(s->Sini, "Count", 0), 42);
    EXPECT_EQ(ini.ReadString(s->Sini, "Host", ""), "quotes.example:2597 \"x\"") << "non-path text is stored as typed";
    EXPECT_EQ(ini.ReadString(s->Sini, "Name", ""), "My \"*service");
    EXPECT_EQ(ini.ReadString(s->Sini, "DataPath", ""), "Database/base.q1") << "a path inside the program folder is relative";
    EXPECT_EQ(s->DataPath, WorkDir() + "/Database/base.q1") << "the running service keeps the text as typed";
    EXPECT_EQ(ini.ReadString(s->Sini, "HistPath", ""), "C:\\hist?*") << "histpath is stored as typed";
    EXPECT_DOUBLE_EQ(ini.ReadFloat(s->Sini, "Rate", 0), 0.25);
    EXPECT_EQ(ini.ReadInteger(s->Sini, "Choice", 0), 30);
    EXPECT_EQ(ini.ReadInteger(s->Sini, "Pos", -1), 0);

    // A new service object and window show what was stored.
    delete f;
    // The window is deleted before the service it was built on.
    ServiceList.Clear();
    // The id is given as 1 instead of drawn from the counter, so the new object reads the section
    // Service_1 that the first one wrote.
    TService::PrepareCreate(1, "TfrmKinds");
    auto* again = new KindsService;
    again->Create();
    ServiceList.Append(again);
    auto* g = static_cast<KindsForm*>(open(again));
    EXPECT_TRUE(g->chFlag->isChecked());
    EXPECT_EQ(g->edCount->value(), 42);
    EXPECT_DOUBLE_EQ(g->edRate->value(), 0.25);
    EXPECT_EQ(g->lbChoice->currentData().toInt(), 30);
    EXPECT_EQ(g->lbPos->currentIndex(), 0);
    EXPECT_EQ(g->edName->text(), "My \"*service");
    // The first service kept the full path in memory; this one knows only the file, so its window
    // shows the relative form.
    EXPECT_EQ(g->edDataPath->text(), "Database/base.q1");
}

TEST_F(SettingsWindowTest, SettingsWithoutAControlAreReportedAndLeftAlone) {
    auto* s = make<KindsService>("TfrmKinds", "Kinds");
    MainIni().WriteInteger(s->Sini, "Orphan", 99);
    s->Orphan = 99;
    auto* f = open(s);
    // Binding returns the keys for which no control was found, in lower case, and also writes them
    // to the service's log.
    EXPECT_EQ(f->BindControls(), QStringList{"orphan"});
    EXPECT_TRUE(serviceLog(s).contains(QStringLiteral("Kinds. Не найден элемент: orphan")));
    s->Orphan = 1;  // changed in memory, not shown anywhere
    f->ApplyClick();
    EXPECT_EQ(MainIni().ReadInteger(s->Sini, "Orphan", 0), 99) << "a setting without a control keeps its stored value";
    EXPECT_EQ(s->Applied, 1);

    // An id that no item carries leaves the combo as it was; an empty list writes nothing.
    auto* k = static_cast<KindsForm*>(f);
    // The items carry 10, 20 and 30, so 77 matches none and binding must not move the selection
    // from row 0.
    s->Choice = 77;
    k->lbChoice->setCurrentIndex(0);
    f->BindControls();
    EXPECT_EQ(k->lbChoice->currentIndex(), 0);
    // A cleared combo has the current index -1. Writing that out would destroy the stored 2, so
    // both the member and the file must keep their value.
    k->lbPos->clear();
    s->Pos = 2;
    MainIni().WriteInteger(s->Sini, "Pos", 2);
    f->WriteBoundControls();
    EXPECT_EQ(s->Pos, 2);
    EXPECT_EQ(MainIni().ReadInteger(s->Sini, "Pos", -1), 2);
}

TEST_F(SettingsWindowTest, ApplyRelinksSources) {
    auto* a = make<TSrRND>("TfrmRND", "Random A");
    auto* b = make<TSrRND>("TfrmRND", "Random B");
    auto* client = make<KindsService>("TfrmKinds", "Client");
    auto* f = open(client);
    // The client itself is not offered as a source; the list holds the two Random services in
    // their list order.
    ASSERT_EQ(f->SBox->count(), 2);
    EXPECT_EQ(f->SBox->item(0)->text(), "Random A");
    f->SBox->item(1)->setCheckState(Qt::Checked);
    f->ApplyClick();
    // A link is kept in two places: in memory in the source's list of clients, and on disk in the
    // client's own section as a count and numbered ids. Here b is the second service made, so
    // Client1 becomes 2.
    EXPECT_EQ(b->qClientList, std::vector<TService*>{client});
    EXPECT_TRUE(a->qClientList.empty());
    EXPECT_EQ(MainIni().ReadInteger(client->Sini, "ClientCount", -1), 1);
    EXPECT_EQ(MainIni().ReadInteger(client->Sini, "Client1", -1), b->ID);

    f->SBox->item(0)->setCheckState(Qt::Checked);
    f->SBox->item(1)->setCheckState(Qt::Unchecked);
    // Swapping the sources must remove one link and add the other in a single Apply. The numbering
    // starts again at Client1, which now holds the id of a.
    f->ApplyClick();
    EXPECT_TRUE(b->qClientList.empty()) << "unchecking removes the link at once";
    EXPECT_EQ(a->qClientList, std::vector<TService*>{client});
    EXPECT_EQ(MainIni().ReadInteger(client->Sini, "ClientCount", -1), 1);
    EXPECT_EQ(MainIni().ReadInteger(client->Sini, "Client1", -1), a->ID);

    // The synonym table chosen in the window becomes the service's table.
    f->lbSynonymID->setCurrentIndex(f->lbSynonymID->findData(2));
    f->ApplyClick();
    ASSERT_NE(client->NeedSyn, nullptr);
    EXPECT_EQ(client->NeedSyn->Name, "SIGNAL");
    EXPECT_EQ(MainIni().ReadInteger(client->Sini, "SynonymID", -1), 2);
}

TEST_F(SettingsWindowTest, WatchdogPageDefaultsAndDayWindowRule) {
    auto* s = make<TSrRND>("TfrmRND", "Random");
    s->MustData = true;
    auto* f = open(s);
    // Noted before the defaults are loaded, to prove that ControlDefaults changes the controls and
    // not the file.
    const QString storedT1 = MainIni().ReadString(s->Sini, "cntTime1", "");
    f->ControlDefaults();
    EXPECT_EQ(f->edcntCTime->value(), 20);
    EXPECT_EQ(f->edcntCTimeAlt->value(), 60);
    EXPECT_EQ(f->edCNTDelta1->value(), 30);
    EXPECT_EQ(f->edCNTDelta1alt->value(), 180);
    EXPECT_EQ(f->edCNTDelta2->value(), 60);
    EXPECT_EQ(f->edCNTDelta2alt->value(), 360);
    // 06:00 and 19:00 of the reference zone (GMT+1 in December) in Moscow (GMT+3).
    EXPECT_EQ(f->edCNTTime1->time(), QTime(8, 0));
    EXPECT_EQ(f->edCNTTime2->time(), QTime(21, 0));
    EXPECT_EQ(f->edCNTTime1n->time(), QTime(21, 0));
    EXPECT_EQ(f->edCNTTime2n->time(), QTime(8, 0));
    EXPECT_EQ(MainIni().ReadString(s->Sini, "cntTime1", ""), storedT1) << "nothing is stored before Apply";

    // The day now starts at 20:00 and ends at 08:00, the wrong way round. The rule answers by
    // putting all four times back to their defaults, not by swapping the two.
    f->edCNTTime1->setTime(QTime(20, 0));
    f->edCNTTime2->setTime(QTime(8, 0));
    f->DayWindowRule();
    EXPECT_EQ(f->edCNTTime1->time(), QTime(8, 0));
    EXPECT_EQ(f->edCNTTime2->time(), QTime(21, 0));
    EXPECT_EQ(f->edCNTTime1n->time(), QTime(21, 0));
    EXPECT_EQ(f->edCNTTime2n->time(), QTime(8, 0));

    // 07:30 lies before the 21:00 end, so the rule leaves it alone. In memory it is a fraction of
    // a local day, 7.5 / 24 = 0.3125.
    f->edCNTTime1->setTime(QTime(7, 30));
    f->DayWindowRule();
    f->ApplyClick();
    EXPECT_NEAR(s->cntTime1, 7.5 / 24, 1e-9);
    // Stored in GMT: 07:30 Moscow is 04:30 GMT.
    const int64_t stored = DateTimeToUnixMs(MainIni().ReadDateTime(s->Sini, "cntTime1", -1));
    // Only the time of day is compared. The remainder of a negative number is negative in C++, so
    // a date part before 1970 needs the added day and the second remainder. 04:30 is 270 minutes,
    // or 16,200,000 ms.
    EXPECT_EQ((stored % 86400000 + 86400000) % 86400000, (4 * 60 + 30) * 60000);
}

TEST_F(SettingsWindowTest, FirstOpeningCentresTheWindowAndRandomWindowSetsThePeriod) {
    auto* s = make<TSrRND>("TfrmRND", "Random");
    auto* f = dynamic_cast<TfrmRND*>(open(s));
    ASSERT_NE(f, nullptr) << "the window class comes from the service type";
    EXPECT_EQ(f->size(), QSize(550, 600));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The position is computed from the available screen width: with 800 pixels, (800 - 550) / 2
    // gives 125. It is already stored on opening, before the window is closed.
    EXPECT_EQ(MainIni().ReadInteger(s->Sini, "SW_Left", -1), (screen.width() - 550) / 2);
    EXPECT_TRUE(MainIni().ReadBool(s->Sini, "ResetFormSize", false));
    EXPECT_FALSE(f->Page->isTabVisible(f->Page->indexOf(f->TabMainSource))) << "the Random source takes no data";
    EXPECT_DOUBLE_EQ(f->edTimerTick->value(), 1.0);
    // Started before the period is changed, so Apply has to retime a running timer: 0.25 s becomes
    // an interval of 250 ms.
    s->Start();
    f->edTimerTick->setValue(0.25);
    f->ApplyClick();
    EXPECT_FLOAT_EQ(s->TimerTick, 0.25f);
    EXPECT_EQ(s->gTimer->interval(), 250);
    // The caption names what the next click will do, so it reads stop while the service runs and
    // start once it has stopped.
    EXPECT_EQ(f->cmdStartStop->text(), QStringLiteral("Стоп"));
    f->cmdStartStop->click();
    EXPECT_FALSE(s->Started());
    EXPECT_EQ(f->cmdStartStop->text(), QStringLiteral("Старт"));
}

namespace {
class SecretService : public TService {
public:
    QString Password;
    void Create() override {
        TService::Create();
        // Registered as a secret instead of a string, which sends the value to the secret store
        // and keeps it out of the settings file.
        svSecret(&Password, "ProxyPassword");
    }
};
class SecretForm : public TfrmObject {
public:
    explicit SecretForm(TService* s) : TfrmObject(s) {
        edProxyPassword = new TSecretEdit(AddPage("TabProxy", "Proxy"));
        edProxyPassword->setObjectName("edProxyPassword");
    }
    TSecretEdit* edProxyPassword;
};
}  // namespace

TEST_F(SettingsWindowTest, SecretSettingsLiveInTheSecretStoreOnly) {
    // The store has to be open before the service is created, since Create() already loads the
    // password and moves an old clear one.
    pf::OpenSecretStore(WorkDir());
    RegisterServiceForm("TfrmSecret", [](TService* s) { return new SecretForm(s); });
    // An old installation kept the password in clear: it moves to the store.
    MainIni().WriteString("Service_1", "ProxyPassword", "old-clear-pw");
    auto* s = make<SecretService>("TfrmSecret", "Proxy user");
    EXPECT_EQ(s->Password, "old-clear-pw");
    EXPECT_FALSE(MainIni().ValueExists(s->Sini, "ProxyPassword"));
    // Searches the raw bytes of the file, which also catches a copy left under another key or
    // section.
    EXPECT_FALSE(ReadFileBytes(Path("Ravovazid.ini")).contains("old-clear-pw"));

    auto* f = static_cast<SecretForm*>(open(s));
    EXPECT_EQ(f->edProxyPassword->text(), "old-clear-pw");
    EXPECT_EQ(f->edProxyPassword->echoMode(), QLineEdit::Password);
    f->edProxyPassword->setText("n3w s3cret");
    f->ApplyClick();
    EXPECT_FALSE(MainIni().ValueExists(s->Sini, "ProxyPassword"));
    EXPECT_FALSE(ReadFileBytes(Path("Ravovazid.ini")).contains("s3cret"));
    EXPECT_FALSE(ReadFileBytes(Path("Log/" + s->LogFileName)).contains("s3cret"));

    // A restart of the program: a new store object and a new service read it back.
    delete f;
    ServiceList.Clear();
    // Opening the store again on the same folder drops what the first object held in memory, so
    // the password must come back from disk.
    pf::OpenSecretStore(WorkDir());
    TService::PrepareCreate(1, "TfrmSecret");
    auto* again = new SecretService;
    again->Create();
    ServiceList.Append(again);
    EXPECT_EQ(again->Password, "n3w s3cret");
    // The store is global and the fixture does not reset it, so the test does so itself.
    pf::SetSecretStore(nullptr);
}

namespace {
enum class CloseWay { Ok, Cancel, CloseButton, Escape };
// Triggers one way of closing. Escape is sent straight to the window, which needs no keyboard
// focus and is handled before sendEvent returns.
void closeBy(TfrmObject* f, CloseWay way) {
    switch (way) {
        case CloseWay::Ok: f->cmdOk->click(); break;
        case CloseWay::Cancel: f->cmdCancel->click(); break;
        case CloseWay::CloseButton: f->close(); break;
        case CloseWay::Escape: {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(f, &press);
            break;
        }
    }
}
}  // namespace

// OK, Cancel, the close button and Escape all run the one close path: the
// window stores its geometry and pages, leaves the top-window list and is
// destroyed; a window the service keeps is hidden with the same storing.
TEST_F(SettingsWindowTest, EveryWayOfClosingStoresGeometryAndPagesAndDestroysTheWindow) {
    const struct {
        CloseWay way;
        const char* name;
        bool keepWindow;
    } cases[] = {
        {CloseWay::Ok, "OK", false},
        {CloseWay::Cancel, "Cancel", false},
        {CloseWay::CloseButton, "close button", false},
        {CloseWay::Escape, "Escape", false},
        {CloseWay::Cancel, "Cancel, window kept", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service in each round has its own section, so values stored by an earlier round
        // cannot satisfy the checks.
        auto* s = make<KindsService>("TfrmKinds", QString("Kinds %1").arg(++n));
        // Decides the outcome of closing: with MustClose the window is destroyed, without it the
        // window is hidden and stays attached to the service.
        s->MustClose = !c.keepWindow;
        s->MustData = true;
        s->NewsClient = true;
        TfrmObject* f = open(s);
        EXPECT_TRUE(TopFormsContain(f)) << "an open settings window is in the top-window list";
        f->Page->setCurrentWidget(f->TabLog);
        f->PageMainData->setCurrentWidget(f->pmdNews);
        f->setGeometry(f->x() + 17, f->y() + 9, 640, 660);
        // Read back from the window and kept, together with the page index, because the window may
        // no longer exist when the file is checked.
        const QRect g = f->geometry();
        const int logPage = f->Page->indexOf(f->TabLog);
        // Becomes null by itself when the window is destroyed, which a plain pointer would not
        // show.
        QPointer<TfrmObject> alive(f);
        closeBy(f, c.way);
        // Qt carries out a deferred deletion when its event is delivered. No event loop runs in
        // this test, so these events are delivered by hand before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        TKVIniFile& ini = MainIni();
        EXPECT_EQ(ini.ReadInteger(s->Sini, "SW_Left", -1), g.left());
        EXPECT_EQ(ini.ReadInteger(s->Sini, "SW_Top", -1), g.top());
        EXPECT_EQ(ini.ReadInteger(s->Sini, "SW_Width", -1), 640);
        EXPECT_EQ(ini.ReadInteger(s->Sini, "SW_Height", -1), 660);
        EXPECT_EQ(ini.ReadInteger(s->Sini, "Page", -1), logPage);
        EXPECT_EQ(ini.ReadInteger(s->Sini, "PageMainData", -1), 1);
        EXPECT_FALSE(TopFormsContain(alive.data()));
        if (c.keepWindow) {
            ASSERT_FALSE(alive.isNull()) << "the service keeps its window";
            EXPECT_FALSE(alive->isVisible());
            // The cast turns the window into the view type held by the service, so that both sides
            // compare the same base address.
            EXPECT_EQ(s->fm, static_cast<TServiceView*>(alive.data()));
        } else {
            EXPECT_TRUE(alive.isNull()) << "the window is destroyed";
            EXPECT_EQ(s->fm, nullptr);
        }
        // Of the four ways only OK applies the settings; the others store the geometry and pages
        // but leave the service's settings unapplied.
        EXPECT_EQ(s->Applied, c.way == CloseWay::Ok ? 1 : 0);
    }
}

TEST_F(SettingsWindowTest, LogMemoKeepsTheLast1000LinesWhenOver1500) {
    auto* s = make<KindsService>("TfrmKinds", "Kinds");
    TfrmObject* f = open(s);
    // Opening the window may already have put lines into the memo, and they would spoil the exact
    // counts below.
    f->Log->clear();
    for (int i = 1; i <= 1500; ++i) f->AppendLog(QString("line %1").arg(i), false);
    EXPECT_EQ(f->Log->blockCount(), 1500) << "up to 1,500 lines stay";
    f->AppendLog("line 1501", true);
    EXPECT_EQ(f->Log->blockCount(), 1000);
    EXPECT_TRUE(f->Log->toPlainText().startsWith("line 502\n"));
    EXPECT_TRUE(f->Log->toPlainText().endsWith("line 1501"));
}
