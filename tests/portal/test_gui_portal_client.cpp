// The Portal Client's settings window: the groups shown for each kind of
// program, and the rules applied when its settings are saved.

#include "../core/support_service_window.h"
#include "portal/forms/sr_PortalClientForm.h"
#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "portal/sr_PortalClient.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QSpinBox>

namespace {

class PortalClientWindowTest : public ServiceWindowTest {
protected:
    void SetUp() override {
        ServiceWindowTest::SetUp();
        RegisterPortalClientClass();
        RegisterPortalClientForm();
    }
    TsrPortalClient* make(const QString& caption, bool metaStock) {
        const int id = GetID("ServiceID");
        // The flag is written before the service object exists, into the section named after the
        // ID that PrepareCreate() is then given.
        MainIni().WriteBool(QStringLiteral("Service_") + QString::number(id), QStringLiteral("MetaStock"), metaStock);
        TService::PrepareCreate(id, QStringLiteral("TfrmPortalClient"));
        auto* s = new TsrPortalClient;
        s->Create();
        s->Caption = caption;
        ServiceList.Append(s);
        return s;
    }
    // MakeForm() leaves the window in s->fm. The result of the cast is used at once, so the
    // service must be a Portal Client.
    static TfrmPortalClient* open(TService* s) {
        s->MakeForm();
        auto* f = dynamic_cast<TfrmPortalClient*>(s->fm);
        f->show();
        return f;
    }
};

}  // namespace

TEST_F(PortalClientWindowTest, GroupsFollowTheKindOfProgram) {
    // The caption decides, not the MetaStock flag: "equis reader" shows the group with the flag
    // off, "Omega Server" hides it with the flag on. Upper and lower case count the same.
    struct Case {
        const char* caption;
        bool metaStock;
        bool showsMetaStock;
    } cases[] = {
        {"Portal Client [Signal 4.1]", false, false},
        {"Portal Client [Equis Data Server 7]", true, true},
        {"Portal Client [equis reader]", false, true},
        {"Portal Client [Omega Server]", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TsrPortalClient* s = make(QString::fromLatin1(c.caption), c.metaStock);
        EXPECT_EQ(TfrmPortalClient::ShowsMetaStock(s), c.showsMetaStock);
        TfrmPortalClient* f = open(s);
        // isHidden() asks for the group's own state; isVisible() would also be false for a group
        // on a tab page that is not in front.
        EXPECT_EQ(!f->gbMetaStock->isHidden(), c.showsMetaStock);
        EXPECT_EQ(!f->gbRecords->isHidden(), !c.showsMetaStock);
        EXPECT_TRUE(f->gbGlobal->isHidden());  // no GlobalServer installation here
        f->close();
    }
}

TEST_F(PortalClientWindowTest, UncheckingBothRecordFormatsKeepsBidRecord) {
    TsrPortalClient* s = make(QStringLiteral("Portal Client [Signal 4.1]"), false);
    TfrmPortalClient* f = open(s);
    f->chBidRecord->setChecked(false);
    f->chTradeRecord->setChecked(false);
    // Apply has to put the window, the service and the ini right together. The ini is read with
    // false as the fallback, so a missing key fails the check.
    f->ApplyClick();
    EXPECT_TRUE(f->chBidRecord->isChecked());
    EXPECT_TRUE(s->BidRecord);
    EXPECT_TRUE(MainIni().ReadBool(s->Sini, QStringLiteral("BidRecord"), false));
    // Bid may be switched off as long as Trade is on.
    f->chTradeRecord->setChecked(true);
    f->chBidRecord->setChecked(false);
    f->ApplyClick();
    EXPECT_FALSE(s->BidRecord);
    EXPECT_TRUE(s->TradeRecord);
}
