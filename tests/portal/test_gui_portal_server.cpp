// The Portal Server's settings window: its settings bound by name, the
// network switch showing the local and restore switches, the read-only port,
// the GlobalServer button, the client list and the refused count.

#include "portal/forms/sr_PortalServerForm.h"
#include "test_portal_server_support.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Checks the settings window against a live server object: settings travel from the server into
// the controls when the form is built and back only through ApplyClick, while the client list and
// the refused count follow the server's connections. SetUp links the two through srv_->fm after
// the form is complete, and TearDown cuts that link before deleting the form, so the server is not
// left with a dangling pointer.
class PortalServerWindowTest : public PortalServerTest {
protected:
    void SetUp() override {
        PortalServerTest::SetUp();
        MakeServer(true, false);
        srv_->fm = nullptr;
        form_ = new TfrmPortalServer(srv_);
        srv_->fm = form_;
        // BindControls() returns a list that must be empty; ASSERT_EQ prints its contents when a
        // setting has no control.
        ASSERT_EQ(form_->BindControls(), QStringList()) << "every setting has its control";
        form_->show();
        form_->Page->setCurrentWidget(form_->TabPortal);
        form_->LayoutPages();
    }
    void TearDown() override {
        if (srv_) srv_->fm = nullptr;
        delete form_;
        PortalServerTest::TearDown();
    }
    TfrmPortalServer* form_ = nullptr;
};

TEST_F(PortalServerWindowTest, NetworkSwitchShowsTheLocalAndRestoreSwitches) {
    EXPECT_FALSE(form_->Page->isTabVisible(form_->Page->indexOf(form_->TabMainSource)));
    EXPECT_EQ(form_->Page->tabText(form_->Page->indexOf(form_->TabPortal)), QStringLiteral("Portal"));
    EXPECT_FALSE(form_->chNetServer->isChecked());
    EXPECT_FALSE(form_->chLocal->isVisible());
    EXPECT_FALSE(form_->chRestoreDef->isVisible());
    EXPECT_EQ(form_->pnNet->height(), 94);
    // Checking the box by code fires the same toggle signal as a click. The panel grows from 94 to
    // 140, 46 pixels for the two switches that appear.
    form_->chNetServer->setChecked(true);
    EXPECT_TRUE(form_->chLocal->isVisible());
    EXPECT_TRUE(form_->chRestoreDef->isVisible());
    EXPECT_EQ(form_->pnNet->height(), 140);
    EXPECT_EQ(form_->chNetServer->text(), QStringLiteral("Выступать в качестве сервера данных:"));

    EXPECT_TRUE(form_->edPort->isReadOnly());
    EXPECT_EQ(form_->edPort->text(), QString::number(port_));
    EXPECT_EQ(form_->edHost->text(), QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(form_->cmdGlobalServer->isEnabled());

    form_->edHost->setText(QStringLiteral("127.0.0.3"));
    form_->chLocal->setChecked(false);
    // Until this call the edits exist only in the controls. The port comes out unchanged because
    // its box is read-only.
    form_->ApplyClick();
    EXPECT_TRUE(srv_->NetServer);
    EXPECT_FALSE(srv_->Local);
    EXPECT_EQ(srv_->Host, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(srv_->Port, port_);
    // Reads the ini file as well, since the server's fields alone would not show that the setting
    // was saved.
    EXPECT_TRUE(MainIni().ReadBool(srv_->Sini, QStringLiteral("NetServer"), false));
}

TEST_F(PortalServerWindowTest, ClientListAndRefusedCountFollowTheService) {
    StartAndSettle();
    QTcpSocket a;
    a.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port_));
    ASSERT_TRUE(WaitUntil([&] { return form_->lbxClients->count() == 1; }));
    EXPECT_EQ(form_->lbxClients->item(0)->text(), QStringLiteral("1 127.0.0.1"));
    EXPECT_EQ(form_->lbRefused->text(), QStringLiteral("Отклонено подключений: 0"));
    // An empty list of allowed addresses refuses the next connection, although it comes from the
    // address just accepted.
    srv_->Allowed.clear();
    QTcpSocket b;
    b.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port_));
    ASSERT_TRUE(WaitUntil([&] { return srv_->RefusedCount == 1; }));
    EXPECT_EQ(form_->lbRefused->text(), QStringLiteral("Отклонено подключений: 1"));
    // Socket a is still open here, so the list is emptied by stopping the service.
    StopAndSettle();
    EXPECT_EQ(form_->lbxClients->count(), 0);
}

}  // namespace
