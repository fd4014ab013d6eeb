// The Portal Redirector's settings window: its settings bound by name, the
// fixed local address and port, the defaults button, the connection list and
// refused count; the traffic monitor and the cap on what it keeps.

#include "portal/forms/sr_RedirectorForm.h"
#include "portal/sr_Redirector.h"
#include "test_portal_server_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace {

// The redirector stands between real sockets: a test's socket connects to port_, the redirector
// connects on to remote_, and accepted_ keeps those far ends alive.
class RedirectorWindowTest : public PortalServerTest {
protected:
    void SetUp() override {
        PortalServerTest::SetUp();
        RegisterRedirectorClass();
        // Port 0 lets the system pick a free port. Listening starts before the service is made
        // because the number picked goes into its PortS setting.
        remote_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&remote_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = remote_.nextPendingConnection()) {
                // The server is the parent of the sockets it hands out. Taking the parent away
                // leaves the unique_ptr as the only owner, so the socket is not deleted twice.
                s->setParent(nullptr);
                accepted_.emplace_back(s);
            }
        });
        red_ = Make<TSrRedirectorMS>(QStringLiteral("Redirector"), [&](TKVIniFile& ini, const QString& sec) {
            ini.WriteString(sec, QStringLiteral("Port"), QString::number(port_));
            ini.WriteString(sec, QStringLiteral("HostS"), QStringLiteral("localhost"));
            ini.WriteString(sec, QStringLiteral("PortS"), QString::number(remote_.serverPort()));
        });
        red_->fm = nullptr;
        form_ = new TfrmRedirectorMS(red_);
        red_->fm = form_;
        ASSERT_EQ(form_->BindControls(), QStringList()) << "every setting has its control";
        form_->show();
        form_->Page->setCurrentWidget(form_->TabRedirector);
        form_->LayoutPages();
    }
    void TearDown() override {
        // The order matters: the service lets go of the form, the form is deleted, the far ends
        // are closed, and the base class tidies up last.
        if (red_) red_->fm = nullptr;
        delete form_;
        accepted_.clear();
        PortalServerTest::TearDown();
    }
    QTcpServer remote_;
    std::vector<std::unique_ptr<QTcpSocket>> accepted_;
    TSrRedirectorMS* red_ = nullptr;
    TfrmRedirectorMS* form_ = nullptr;
};

TEST_F(RedirectorWindowTest, LocalAddressIsFixedAndDefaultsFillTheFourFields) {
    EXPECT_FALSE(form_->Page->isTabVisible(form_->Page->indexOf(form_->TabMainSource)));
    EXPECT_EQ(form_->Page->tabText(form_->Page->indexOf(form_->TabRedirector)), QStringLiteral("Редиректор"));
    EXPECT_FALSE(form_->edHost->isEnabled());
    EXPECT_FALSE(form_->edPort->isEnabled());
    EXPECT_FALSE(form_->edClientName->isVisible());
    EXPECT_FALSE(form_->edSubServerName->isVisible());
    EXPECT_FALSE(form_->chRDebug->isVisible());
    EXPECT_EQ(form_->edHost->text(), QStringLiteral("localhost"));
    EXPECT_EQ(form_->edHostS->text(), QStringLiteral("localhost"));

    form_->edHostS->setText(QStringLiteral("10.0.0.7"));
    form_->edPortS->setText(QStringLiteral("2190"));
    // setText() works on a disabled field too, so the window now holds an address that Apply must
    // not pass on: Host stays localhost.
    form_->edHost->setText(QStringLiteral("0.0.0.0"));
    form_->ApplyClick();
    EXPECT_EQ(red_->HostS, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(red_->PortS, QStringLiteral("2190"));
    EXPECT_EQ(red_->Host, QStringLiteral("localhost"));
    EXPECT_EQ(red_->Port, QStringLiteral("2189"));
    EXPECT_EQ(MainIni().ReadString(red_->Sini, QStringLiteral("HostS"), QString()), QStringLiteral("10.0.0.7"));

    // The remote host is compared with DefaultRemoteHost() and not with a literal, so the test
    // follows a change of that default.
    form_->DefaultClick();
    EXPECT_EQ(form_->edHost->text(), QStringLiteral("localhost"));
    EXPECT_EQ(form_->edPort->text(), QStringLiteral("2189"));
    EXPECT_EQ(form_->edHostS->text(), TsrRedirector::DefaultRemoteHost());
    EXPECT_EQ(form_->edPortS->text(), QStringLiteral("2189"));
}

TEST_F(RedirectorWindowTest, ConnectionListRefusedCountAndTrafficMonitor) {
    red_->Start();
    ASSERT_TRUE(red_->Started()) << red_->Comment().toStdString();
    // Opened before the client connects, so that its count starts with the first byte.
    TfrmPortalSpy* spy = form_->OpenSpy();
    ASSERT_NE(spy, nullptr);
    QTcpSocket a;
    a.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port_));
    // Waits for both halves, the client in the window's list and the onward connection at the far
    // end.
    ASSERT_TRUE(WaitUntil([&] { return form_->lbxClients->count() == 1 && accepted_.size() == 1; }));
    EXPECT_EQ(form_->lbxClients->item(0)->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(form_->lbRefused->text(), QStringLiteral("Отклонено подключений: 0"));

    // Two control bytes and five letters make 7. The \x02 escape ends before the h, which is not a
    // hex digit.
    a.write(QByteArray("\x01\x02hello", 7));
    ASSERT_TRUE(WaitUntil([&] { return spy->FromClientBytes == 7; }));
    EXPECT_TRUE(spy->Memo->toPlainText().contains(QStringLiteral("01 02 68 65 6c 6c 6f"))) << spy->Memo->toPlainText().toStdString();
    // What the monitor keeps is capped: lines, and bytes shown per block.
    const QByteArray big(100000, 'x');
    // Traffic() is called directly, without sockets. Fifty blocks beyond the limit must still
    // leave exactly kMaxLines lines, so old lines give way to new ones.
    for (int i = 0; i < TfrmPortalSpy::kMaxLines + 50; ++i) spy->Traffic(false, nullptr, big.constData(), big.size());
    EXPECT_EQ(spy->Memo->document()->blockCount(), TfrmPortalSpy::kMaxLines);
    // A shown byte takes three characters, two digits and a space, and 80 more are allowed for the
    // rest of the line. Uncut, one block would take about 300000.
    EXPECT_LT(spy->Memo->toPlainText().size(), TfrmPortalSpy::kMaxLines * (TfrmPortalSpy::kShownBytes * 3 + 80));

    red_->Allowed.clear();
    QTcpSocket b;
    b.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port_));
    ASSERT_TRUE(WaitUntil([&] { return red_->RefusedCount == 1; }));
    EXPECT_EQ(form_->lbRefused->text(), QStringLiteral("Отклонено подключений: 1"));
    red_->Stop();
    EXPECT_EQ(form_->lbxClients->count(), 0);
    // The list is empty as soon as Stop() returns, but the setup may still be busy; the test waits
    // for it before TearDown.
    ASSERT_TRUE(WaitUntil([&] { return !red_->Setup().Busy(); }));
}

}  // namespace
