// The settings windows of the network client and the internet quote service:
// every setting finds its control, Apply writes them back, and the internet
// variant's rules on Apply.

#include "sources/forms/sr_NetClientForm.h"
#include "test_netclient_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace {

// Opens the settings windows on client services and checks both directions: what the service holds
// appears in the controls, and what is edited reaches the service and the INI after ApplyClick.
// Most of the flow is the same throughout: prepare the INI section, create the service, build the
// form on it, edit, apply, read back. ServiceUpdatesTheWindow goes the other way and changes the
// service while the window is open. The plain client comes from MakeClient, the internet variant
// from MakeFX.
class NetClientForms : public NetClientTest {
protected:
    TsrNetClientFX* MakeFX() {
        const int id = GetID(QStringLiteral("ServiceID"));
        // The host goes into the section named after the ID before the service is created, so that
        // it is there when the settings are loaded.
        MainIni().WriteString(QStringLiteral("Service_") + QString::number(id), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        TService::PrepareCreate(id, QStringLiteral("TfrmNetClientFX"));
        auto* s = new TsrNetClientFX;
        s->Create();
        ServiceList.Append(s);
        return s;
    }
    void TearDown() override {
        // This pointer is global, so it is cleared here to keep it from outliving the test's
        // service.
        InternetQuoteService = nullptr;
        NetClientTest::TearDown();
    }
};

TEST_F(NetClientForms, ClientWindowBindsEverySetting) {
    auto* s = MakeClient(2597, [](TKVIniFile& ini, const QString& sec) {
        ini.WriteInteger(sec, QStringLiteral("Proxy"), 2);
        ini.WriteString(sec, QStringLiteral("ProxyHost"), QStringLiteral("127.0.0.1"));
        ini.WriteString(sec, QStringLiteral("ProxyUser"), QStringLiteral("u"));
    });
    // Set on the object, unlike the user name, because the password has no INI entry. It must be
    // there before the window is built.
    s->ProxyPass = QStringLiteral("secret");
    TfrmNetClient f(s);
    EXPECT_TRUE(f.BindControls().isEmpty());
    EXPECT_EQ(f.edHost->currentText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(f.edPort->text(), QStringLiteral("2597"));
    EXPECT_EQ(f.lbProxy->currentIndex(), 2);
    EXPECT_EQ(f.edProxyUser->text(), QStringLiteral("u"));
    EXPECT_EQ(f.edProxyPass->text(), QStringLiteral("secret"));
    EXPECT_EQ(f.edProxyPass->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(f.chRealClient->isEnabled());
    EXPECT_FALSE(f.cbSource->isEnabled());

    f.edPort->setText(QStringLiteral("2600"));
    f.lbProxy->setCurrentIndex(3);
    f.edProxyPass->setText(QStringLiteral("other"));
    f.ApplyClick();
    EXPECT_EQ(s->Port, QStringLiteral("2600"));
    // The position in the list is the stored number: row 3 is npHttp and is saved as 3. Reordering
    // the rows would change the meaning of saved settings.
    EXPECT_EQ(s->Proxy, int(npHttp));
    EXPECT_EQ(s->ProxyPass, QStringLiteral("other"));
    EXPECT_EQ(MainIni().ReadString(s->Sini, QStringLiteral("Port"), QString()), QStringLiteral("2600"));
    EXPECT_EQ(MainIni().ReadInteger(s->Sini, QStringLiteral("Proxy"), 0), 3);
    // The default of -1 tells a written 0 from a missing entry.
    EXPECT_EQ(MainIni().ReadInteger(s->Sini, QStringLiteral("ClientCount"), -1), 0);
    // The password never reaches the INI file.
    EXPECT_EQ(MainIni().ReadString(s->Sini, QStringLiteral("ProxyPass"), QStringLiteral("none")), QStringLiteral("none"));
    // Searching the whole file also catches the password under some other key.
    EXPECT_FALSE(ReadFileBytes(Path(QStringLiteral("Ravovazid.ini"))).contains("other"));
}

TEST_F(NetClientForms, ServiceUpdatesTheWindow) {
    auto* s = MakeClient(2597);
    TfrmNetClient f(s);
    s->SList = {{QStringLiteral("Все источники"), 0}, {QStringLiteral("A"), 3}};
    // The source is chosen by its number, not its row: 3 selects A, which stands at row 1.
    s->ServiceW = 3;
    s->View.SourcesChanged();
    EXPECT_TRUE(f.cbSource->isEnabled());
    EXPECT_EQ(f.cbSource->count(), 2);
    EXPECT_EQ(f.cbSource->currentText(), QStringLiteral("A"));
    s->View.Disconnected();
    EXPECT_FALSE(f.cbSource->isEnabled());
    s->inQuoteRecive = 12;
    s->Timer();
    EXPECT_EQ(f.mmTraffic->toPlainText().split(QLatin1Char('\n')).value(1), QStringLiteral("Получено котировок: 12"));
    // Values the service did not take are counted where the user looks.
    s->DropValue(QStringLiteral("время котировки неправдоподобно"));
    s->Timer();
    // The panel's line order is part of the check: quotes on the second line, dropped values on
    // the eighth. A missing line reads as empty and fails the comparison.
    EXPECT_EQ(f.mmTraffic->toPlainText().split(QLatin1Char('\n')).value(7), QStringLiteral("Отброшено значений: 1"));
    s->HostList = {QStringLiteral("h1")};
    s->ChangeHost();
    EXPECT_EQ(f.edHost->currentText(), QStringLiteral("h1"));
}

TEST_F(NetClientForms, InternetWindowRulesOnApply) {
    auto* s = MakeFX();
    TfrmNetClientFX f(s);
    // Children of a hidden window always report themselves as not visible, so the cbSource check
    // below means something only once the window is shown.
    f.show();
    EXPECT_TRUE(f.BindControls().isEmpty());
    EXPECT_EQ(f.edHost->count(), s->HostList.size());
    EXPECT_FALSE(f.cbSource->isVisible());
    EXPECT_FALSE(f.lbSynonymID->isEnabled());
    f.edNewsHist->setValue(7);
    f.edcntCTime->setValue(3);
    f.edCNTDelta1->setValue(4);
    f.edHost->setCurrentText(QStringLiteral("10.0.0.9"));
    f.edPort->setText(QStringLiteral("2595"));
    f.ApplyClick();
    // The numbers entered are not kept as they are: 7 ends as 5, while 3 and 4 both end as 10.
    EXPECT_EQ(s->NewsHist, 5);
    EXPECT_EQ(s->cntCTime, 10);
    EXPECT_EQ(s->cntDelta1, 10);
    EXPECT_EQ(s->Host, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(s->Caption, QStringLiteral("KV-Server - 10.0.0.9 : 2595"));
    EXPECT_EQ(MainIni().ReadString(s->Sini, QStringLiteral("Name"), QString()), s->Caption);
    EXPECT_EQ(MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("NewsLive"), -1), s->NewsLive);
    f.hide();
}

// The hidden real-time page: ticked from the ".rt" section (a missing entry
// means yes); Apply rewrites the section with one false entry per unticked
// symbol and restarts a running client when the list was edited.
struct CountingClient : RecNetClient {
    int StartCount = 0;
    // The count goes up on each call, before the real start, so a restart made through the base
    // class is seen too.
    void Start() override {
        ++StartCount;
        RecNetClient::Start();
    }
};

TEST_F(NetClientForms, RealTimeSymbolsOnApply) {
    TSymbolBasic* eur = Sym("EUR");
    TSymbolBasic* gbp = Sym("GBP");
    ASSERT_TRUE(eur && gbp);
    auto* s = MakeClient<CountingClient>(2597, [&](TKVIniFile& ini, const QString& sec) {
        ini.WriteBool(sec + QStringLiteral(".rt"), QString::number(gbp->ID), false);
        ini.WriteBool(sec + QStringLiteral(".rt"), QStringLiteral("999"), true);  // no such symbol: dropped on Apply
    });
    TfrmNetClient f(s);
    const int page = f.Page->indexOf(f.TabRealTime);
    ASSERT_GE(page, 0);
    EXPECT_FALSE(f.Page->isTabVisible(page));
    // Finds the row by the symbol ID kept in its user data and looks again on every call, so no
    // row pointer is held across an Apply. The result is null when the symbol is not listed.
    auto item = [&](TSymbolBasic* sym) -> QListWidgetItem* {
        for (int i = 0; i < f.lbRealTime->count(); ++i)
            if (f.lbRealTime->item(i)->data(Qt::UserRole).toInt() == sym->ID) return f.lbRealTime->item(i);
        return nullptr;
    };
    ASSERT_TRUE(item(eur) && item(gbp));
    EXPECT_EQ(item(eur)->checkState(), Qt::Checked);
    EXPECT_EQ(item(gbp)->checkState(), Qt::Unchecked);

    // Unchanged list on a stopped client: the section keeps its meaning.
    f.ApplyClick();
    const QString rt = s->Sini + QStringLiteral(".rt");
    // Only GBP is left: EUR is ticked and needs no entry, and 999 is gone.
    EXPECT_EQ(MainIni().ReadSection(rt), QStringList{QString::number(gbp->ID)});

    // Edited while running: rewritten and the client restarted.
    s->Start();
    const int starts = s->StartCount;
    item(eur)->setCheckState(Qt::Unchecked);
    item(gbp)->setCheckState(Qt::Checked);
    f.ApplyClick();
    EXPECT_EQ(MainIni().ReadSection(rt), QStringList{QString::number(eur->ID)});
    // The default is true, so the false can only come from the stored entry.
    EXPECT_FALSE(MainIni().ReadBool(rt, QString::number(eur->ID), true));
    // Only growth is checked, so the restart may call Start more than once.
    EXPECT_GT(s->StartCount, starts);
    // Applied again without an edit: no restart.
    const int after = s->StartCount;
    f.ApplyClick();
    EXPECT_EQ(s->StartCount, after);
    s->Stop();
}

}  // namespace
