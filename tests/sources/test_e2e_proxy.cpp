// The network client through real proxy servers started on 127.0.0.1 by the
// test: Debian's dante-server for SOCKS 4 and for SOCKS 5 with a user name and
// password, tinyproxy as the HTTP proxy.

#include "test_netclient_support.h"
#include "sources/sr_Socks4.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("rvproxytest");
const QString kPass = QStringLiteral("Pr0xy-pass");

uint16_t FreePort() {
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}

// A proxy daemon in the foreground with a generated configuration; stopped
// when the object goes.
class ProxyDaemon {
public:
    ~ProxyDaemon() { Stop(); }
    // Starts `program` with `args`; true once it accepts connections on `port`.
    bool Start(const QString& program, const QStringList& args, uint16_t port, QString* why) {
        port_ = port;
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start(program, args);
        if (!proc_.waitForStarted(5000)) {
            *why = program + QStringLiteral(" did not start: ") + proc_.errorString();
            return false;
        }
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (probe.waitForConnected(200)) {
                probe.abort();
                return true;
            }
            if (proc_.state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        proc_.waitForFinished(200);
        *why = program + QStringLiteral(" is not listening: ") + QString::fromLocal8Bit(proc_.readAll()).left(800);
        return false;
    }
    void Stop() {
        if (proc_.state() == QProcess::NotRunning) return;
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) {
            proc_.kill();
            proc_.waitForFinished(3000);
        }
    }
    QString Output() { return QString::fromLocal8Bit(proc_.readAll()); }

private:
    QProcess proc_;
    uint16_t port_ = 0;
};

class ProxyTest : public NetClientTest {
protected:
    void SetUp() override {
        NetClientTest::SetUp();
        ASSERT_TRUE(tmp_.isValid());
        // The daemons drop privileges and must reach their files.
        QFile::setPermissions(tmp_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup);
    }
    QString WriteConf(const QString& name, const QString& text) {
        const QString path = tmp_.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup);
        return path;
    }
    // Starts dante on a free port with the given method ("none" or "username").
    bool StartDante(const QString& method, uint16_t& port, QString* why) {
        const QString danted = QStringLiteral("/usr/sbin/danted");
        if (!QFile::exists(danted)) {
            *why = QStringLiteral("dante-server is not installed (apt-get install dante-server)");
            return false;
        }
        port = FreePort();
        const QString conf = WriteConf(QStringLiteral("danted-%1.conf").arg(method),
                                       QStringLiteral("logoutput: stderr\n"
                                                      "internal: 127.0.0.1 port = %1\n"
                                                      "external: 127.0.0.1\n"
                                                      "clientmethod: none\n"
                                                      "socksmethod: %2\n"
                                                      "user.privileged: root\n"
                                                      "user.unprivileged: nobody\n"
                                                      "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                                      "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n")
                                           .arg(port)
                                           .arg(method));
        return dante_.Start(danted, {QStringLiteral("-f"), conf, QStringLiteral("-p"), tmp_.filePath(QStringLiteral("danted.pid")),
                                     QStringLiteral("-N"), QStringLiteral("1")},
                            port, why);
    }
    // A system user with a password for dante's user-name method (root only).
    bool EnsureUser(QString* why) {
        if (geteuid() != 0) {
            *why = QStringLiteral("SOCKS 5 password checks need a system user; not running as root");
            return false;
        }
        QProcess id;
        id.start(QStringLiteral("id"), {kUser});
        id.waitForFinished(5000);
        if (id.exitCode() != 0) {
            QProcess add;
            add.start(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), kUser});
            add.waitForFinished(10000);
            if (add.exitCode() != 0) {
                *why = QStringLiteral("useradd failed: ") + QString::fromLocal8Bit(add.readAllStandardError());
                return false;
            }
            createdUser_ = true;
        }
        QProcess pw;
        pw.start(QStringLiteral("chpasswd"), {});
        pw.waitForStarted(5000);
        pw.write((kUser + QLatin1Char(':') + kPass + QLatin1Char('\n')).toUtf8());
        pw.closeWriteChannel();
        pw.waitForFinished(10000);
        if (pw.exitCode() != 0) {
            *why = QStringLiteral("chpasswd failed: ") + QString::fromLocal8Bit(pw.readAllStandardError());
            return false;
        }
        return true;
    }
    void TearDown() override {
        dante_.Stop();
        tiny_.Stop();
        if (createdUser_) {
            QProcess del;
            del.start(QStringLiteral("userdel"), {kUser});
            del.waitForFinished(10000);
        }
        NetClientTest::TearDown();
    }
    // Connects through the proxy and checks that a quote comes back.
    // `peerCheck`: whether the client's socket reports its own local port. The
    // SOCKS 5 engine reports the port the proxy bound for the tunnel instead
    // (the reply's BND.PORT); there the refused wrong password shows that the
    // proxy is in the path.
    void ExpectQuoteThrough(RecNetClient* c, bool peerCheck = true) {
        ASSERT_TRUE(Connect(c, srv)) << c->Comment().toStdString();
        const int eur = Sym("EUR")->ID;
        srv.Send(7, [&](Tulpan& w) {
            w.PutLong(eur);
            w.PutByte(1);
            w.PutDate(Now());
            w.PutSingle(1.25f);
            w.PutSingle(1.26f);
            w.PutLong(0);
        });
        ASSERT_TRUE(PumpUntil([&] { return c->Posted.size() == 1; }));
        EXPECT_FLOAT_EQ(c->Posted[0].Value1, 1.25f);
        EXPECT_TRUE(c->Connected());
        EXPECT_EQ(srv.Connections, 1);
        // The proxy is in the path: the connection the server accepted is the
        // proxy's own, not the client's socket (a direct connection would
        // show the server the client's local port).
        ASSERT_NE(srv.sock, nullptr);
        if (peerCheck) {
            EXPECT_NE(srv.sock->peerPort(), c->Cli->localPort());
            EXPECT_NE(c->Cli->localPort(), 0);
        }
        c->Stop();
    }
    RecNetClient* ProxyClient(int kind, uint16_t proxyPort, const QString& user, const QString& pass) {
        auto* c = MakeClient(srv.Port(), [&](TKVIniFile& ini, const QString& sec) {
            ini.WriteInteger(sec, QStringLiteral("Proxy"), kind);
            ini.WriteString(sec, QStringLiteral("ProxyHost"), QStringLiteral("127.0.0.1"));
            ini.WriteString(sec, QStringLiteral("ProxyPort"), QString::number(proxyPort));
            ini.WriteString(sec, QStringLiteral("ProxyUser"), user);
        });
        c->ProxyPass = pass;
        return c;
    }

    QTemporaryDir tmp_;
    FakeQuoteServer srv;
    ProxyDaemon dante_, tiny_;
    bool createdUser_ = false;
};

TEST_F(ProxyTest, Socks4ThroughDante) {
    uint16_t port = 0;
    QString why;
    if (!StartDante(QStringLiteral("none"), port, &why)) GTEST_SKIP() << why.toStdString();
    ExpectQuoteThrough(ProxyClient(npSocks4, port, QStringLiteral("someone"), QString()));
}

TEST_F(ProxyTest, Socks5WithPasswordThroughDante) {
    QString why;
    if (!EnsureUser(&why)) GTEST_SKIP() << why.toStdString();
    uint16_t port = 0;
    if (!StartDante(QStringLiteral("username"), port, &why)) GTEST_SKIP() << why.toStdString();
    ExpectQuoteThrough(ProxyClient(npSocks5, port, kUser, kPass), false);

    // A wrong password: the proxy refuses, the server never sees a client and
    // the service stays started, waiting for its watchdog.
    auto* bad = ProxyClient(npSocks5, port, kUser, QStringLiteral("wrong"));
    bad->Start();
    ASSERT_TRUE(PumpUntil([&] { return bad->LastSocketError > 0; }));
    PumpFor(100);
    EXPECT_EQ(srv.Connections, 1);
    EXPECT_FALSE(bad->Connected());
    EXPECT_TRUE(bad->Started());
    EXPECT_FALSE(bad->Comment().isEmpty());
    bad->Stop();
}

TEST_F(ProxyTest, HttpThroughTinyproxy) {
    const QString tinyproxy = QStringLiteral("/usr/bin/tinyproxy");
    if (!QFile::exists(tinyproxy)) GTEST_SKIP() << "tinyproxy is not installed (apt-get install tinyproxy)";
    const uint16_t port = FreePort();
    // The daemon runs as nobody: its log file is made writable for it.
    WriteConf(QStringLiteral("tinyproxy.log"), QString());
    QFile::setPermissions(tmp_.filePath(QStringLiteral("tinyproxy.log")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                               QFileDevice::ReadOther | QFileDevice::WriteOther);
    const QString conf = WriteConf(QStringLiteral("tinyproxy.conf"), QStringLiteral("Port %1\n"
                                                                                      "Listen 127.0.0.1\n"
                                                                                      "Timeout 60\n"
                                                                                      "MaxClients 10\n"
                                                                                      "Allow 127.0.0.1\n"
                                                                                      "ConnectPort %2\n"
                                                                                      "User nobody\n"
                                                                                      "Group nogroup\n"
                                                                                      "LogLevel Info\n"
                                                                                      "LogFile \"%3\"\n")
                                                                         .arg(port)
                                                                         .arg(srv.Port())
                                                                         .arg(tmp_.filePath(QStringLiteral("tinyproxy.log"))));
    QString why;
    if (!tiny_.Start(tinyproxy, {QStringLiteral("-d"), QStringLiteral("-c"), conf}, port, &why)) GTEST_SKIP() << why.toStdString();
    ExpectQuoteThrough(ProxyClient(npHttp, port, QString(), QString()));
    // The proxy's own log holds the tunnel to the server.
    const QByteArray log = ReadFileBytes(tmp_.filePath(QStringLiteral("tinyproxy.log")));
    EXPECT_TRUE(log.contains("CONNECT 127.0.0.1:" + QByteArray::number(srv.Port()))) << log.toStdString();
}

// The SOCKS 4 request bytes: an address is sent as is, a name the 4a way.
TEST(Socks4Request, Layout) {
    EXPECT_EQ(TSocks4::Request(QStringLiteral("127.0.0.1"), 2597, QStringLiteral("me")),
              QByteArray("\x04\x01\x0a\x25\x7f\x00\x00\x01me\x00", 11));
    EXPECT_EQ(TSocks4::Request(QStringLiteral("quotes.example"), 80, QString()),
              QByteArray("\x04\x01\x00\x50\x00\x00\x00\x01\x00quotes.example\x00", 24));
}

}  // namespace
