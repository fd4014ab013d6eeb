#pragma once
// The Portal Server fixture: a service on a free loopback port with the
// recording Wine stand-in, a host that records messages and a view that
// records the service log.

#include "../core/test_sr_support.h"
#include "portal/sr_PortalServer.h"
#include "portal/sr_PortalSetup.h"
#include "test_portal_setup_fakewine.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

class MessageHost : public RecordingHost {
public:
    struct Msg {
        QString Text, Caption;
        int Help;
    };
    std::vector<Msg> Messages;
    void ShowMessage(const QString& text, TMsgKind) override { Messages.push_back({text, QString(), 0}); }
    void ShowMessage(const QString& text, TMsgKind, const QString& caption, int help) override {
        Messages.push_back({text, caption, help});
    }
};

class LogView : public TServiceView {
public:
    QStringList Lines;
    void AppendLog(const QString& text, bool) override { Lines << text; }
    void SetStatusButton(bool) override {}
    void CloseView() override {}
    int Count(const QString& part) const {
        int n = 0;
        for (const QString& l : Lines) n += l.contains(part) ? 1 : 0;
        return n;
    }
};

// A port free on 127.0.0.1 and 127.0.0.2 at the time of the call.
inline int FreePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer a;
        if (!a.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)) continue;
        const quint16 port = a.serverPort();
        QTcpServer b;
        // The first listener is still open here, so the number is proved on both addresses at
        // once. Both close on return, which leaves the port free but not reserved.
        if (b.listen(QHostAddress(QStringLiteral("127.0.0.2")), port)) return port;
    }
    return 0;
}

class PortalServerTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        SetHost(&msgHost_);
        RegisterPortalServerClass();
        fake_.emplace();
        TPortalSetup::SetProgramFolder(QStringLiteral("Z:\\opt\\ravovazid dir\\"));
        port_ = FreePort();
        ASSERT_NE(port_, 0);
        GlobalWatch() = TGlobalWatch{};
    }
    void TearDown() override {
        // The service ends in the next line and must no longer reach the view, a member of this
        // fixture.
        if (srv_) srv_->fm = nullptr;
        ServiceList.Clear();
        srv_ = nullptr;
        GlobalWatch() = TGlobalWatch{};
        TPortalSetup::SetProgramFolder(QString());
        fake_.reset();
        ServiceTest::TearDown();
    }
    // A Portal Server with the given switches on the test's port.
    TsrPortalServer* MakeServer(bool local, bool net, const QString& host = QStringLiteral("127.0.0.2"),
                                bool restoreDef = true) {
        srv_ = Make<TsrPortalServer>(QStringLiteral("Portal"), [&](TKVIniFile& ini, const QString& sec) {
            ini.WriteBool(sec, QStringLiteral("Local"), local);
            ini.WriteBool(sec, QStringLiteral("NetServer"), net);
            ini.WriteString(sec, QStringLiteral("Host"), host);
            ini.WriteBool(sec, QStringLiteral("RestoreDef"), restoreDef);
            ini.WriteInteger(sec, QStringLiteral("Port"), port_);
        });
        srv_->fm = &view_;
        return srv_;
    }
    // Starts and waits for the environment setup to finish.
    void StartAndSettle() {
        srv_->Start();
        // The setup goes on after Start has returned, and its result can still change the
        // service's state, so checks made before this wait would be too early.
        ASSERT_TRUE(WaitUntil([&] { return !srv_->Setup().Busy(); }));
    }
    void StopAndSettle() {
        srv_->Stop();
        ASSERT_TRUE(WaitUntil([&] { return !srv_->Setup().Busy(); }));
    }
    QString Comment() const { return srv_->Comment(); }

    MessageHost msgHost_;
    LogView view_;
    std::optional<FakeWine> fake_;
    int port_ = 0;
    TsrPortalServer* srv_ = nullptr;
};
