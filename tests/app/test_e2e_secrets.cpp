// The secret store of a working directory, seen by both faces of the
// program: a proxy password stored the way the desktop program stores it
// (the settings opened on the working directory, the settings window's
// apply) is the one the headless host then gives to the proxy.

#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "core/sr_Object.h"
#include "rv_test.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>

namespace {

// The part of a SOCKS 5 server that matters here: it asks for a user name
// and password, records them and refuses the connection.
class PasswordRecordingSocks5 {
public:
    PasswordRecordingSocks5() {
        server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                auto buf = std::make_shared<QByteArray>();
                auto stage = std::make_shared<int>(0);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buf, stage] {
                    *buf += s->readAll();
                    if (*stage == 0 && buf->size() >= 2 && buf->size() >= 2 + uint8_t(buf->at(1))) {
                        buf->remove(0, 2 + uint8_t(buf->at(1)));
                        s->write(QByteArray("\x05\x02", 2));  // user name and password
                        *stage = 1;
                    }
                    if (*stage == 1 && buf->size() >= 2) {
                        const int ulen = uint8_t(buf->at(1));
                        if (buf->size() < 3 + ulen) return;
                        const int plen = uint8_t(buf->at(2 + ulen));
                        if (buf->size() < 3 + ulen + plen) return;
                        User = QString::fromUtf8(buf->mid(2, ulen));
                        Password = QString::fromUtf8(buf->mid(3 + ulen, plen));
                        s->write(QByteArray("\x01\x01", 2));  // refused
                        s->disconnectFromHost();
                        *stage = 2;
                    }
                });
            }
        });
    }
    uint16_t Port() const { return server_.serverPort(); }
    QString User, Password;

private:
    QTcpServer server_;
};

class SecretSetter : public TService {
public:
    QString Pass;
    void Create() override {
        TService::Create();
        svSecret(&Pass, QStringLiteral("ProxyPass"));
    }
    // Applies as the open settings window does: every setting bound to a control.
    void ApplyFromWindow() {
        for (auto& p : PropList) p->Control = this;
        SaveProps();
        for (auto& p : PropList) p->Control = nullptr;
    }
};

TEST(HeadlessSecrets, PasswordStoredByTheDesktopPathReachesTheProxy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PasswordRecordingSocks5 socks;
    const QString pw = QStringLiteral("d3sktop-set pw");

    // The desktop program on this working directory: the settings window of
    // Service_1 applies a new password.
    SetWorkDir(dir.path());
    OpenSettings();
    {
        TKVIniFile& ini = MainIni();
        TKVIniFile::Batch batch(ini);
        const QString sec = QStringLiteral("Service_1");
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 1);
        ini.WriteString(sec, QStringLiteral("Class"), QStringLiteral("TsrNetClientFX"));
        ini.WriteString(sec, QStringLiteral("Name"), QStringLiteral("VA-Roruriz"));
        ini.WriteString(sec, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        ini.WriteString(sec, QStringLiteral("Port"), QStringLiteral("9"));
        ini.WriteBool(sec, QStringLiteral("AutoScan"), false);
        ini.WriteBool(sec, QStringLiteral("AutoStart"), true);
        ini.WriteInteger(sec, QStringLiteral("Proxy"), 2);
        ini.WriteString(sec, QStringLiteral("ProxyHost"), QStringLiteral("127.0.0.1"));
        ini.WriteString(sec, QStringLiteral("ProxyPort"), QString::number(socks.Port()));
        ini.WriteString(sec, QStringLiteral("ProxyUser"), QStringLiteral("trader"));
        batch.Commit();
        TService::PrepareCreate(1, QString());
        SecretSetter s;
        s.Create();
        s.Pass = pw;
        s.ApplyFromWindow();
    }
    CloseSettings();
    EXPECT_FALSE(ReadFileBytes(dir.filePath(QStringLiteral("Ravovazid.ini"))).contains("d3sktop"));
    // The store is the working directory's own.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Ravovazid.secrets"))));

    // The headless host on the same working directory.
    QProcess p;
    p.setProgram(QStringLiteral(RV_BINARY_DIR "/ravovazid"));
    p.setArguments({QStringLiteral("--headless"), QStringLiteral("/W:") + dir.path()});
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    QDeadlineTimer deadline(20000);
    while (socks.Password.isEmpty() && !deadline.hasExpired() && p.state() == QProcess::Running)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(socks.User, QStringLiteral("trader"));
    EXPECT_EQ(socks.Password, pw);
    const QByteArray log = ReadFileBytes(dir.filePath(QStringLiteral("Log/Ravovazid.log")));
    EXPECT_FALSE(log.contains("d3sktop")) << log.toStdString();
}

}  // namespace
