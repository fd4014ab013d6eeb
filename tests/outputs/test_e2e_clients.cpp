// Real clients of the item server while the DDE Server and the Excel RTD
// service run: curl reads item texts and topic tables over HTTP, a Python
// Server-Sent Events client receives the changes pushed as quotes arrive.
// Everything listens on 127.0.0.1 with ports the system chooses.

#include "support_outputs.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

struct ProgramRun {
    int Exit = -1;
    QByteArray Out, Err;
};

// Starts a program; `whileRunning` is called on every turn of the event loop
// until the program ends.
ProgramRun RunProgram(const QString& program, const QStringList& args, const std::function<void(QProcess&)>& whileRunning = {}) {
    QProcess p;
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForStarted(10000)) return r;
    WaitFor(
        [&] {
            if (whileRunning) whileRunning(p);
            return p.state() == QProcess::NotRunning;
        },
        30000);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

class ClientsTest : public OutputsTest {
protected:
    void SetUp() override {
        OutputsTest::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            GTEST_SKIP() << "curl and python3 are installed by scripts/deps.sh";
        StartDDE();
        ASSERT_TRUE(SharedItemServer()->listenHttp(QHostAddress::LocalHost, 0));
        base_ = QStringLiteral("http://127.0.0.1:%1").arg(SharedItemServer()->httpPort());
    }
    ProgramRun Curl(const QString& path, const QStringList& extra = {}) {
        return RunProgram(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("\n%{http_code}")} + extra +
                                                      QStringList{base_ + path});
    }
    QString base_;
};

TEST_F(ClientsTest, CurlReadsItemsAndTopicTables) {
    Post("EURUSD", 1.1234f, 1.1236f);
    struct Case {
        const char* path;
        QByteArray body;  // the whole answer, then the status
    };
    const Case cases[] = {
        {"/TBID/EURUSD", "1.1234\n200"},
        {"/tprice/eurusd", "1.1234/1.1236\n200"},
        {"/TBID,EURUSD", "1.1234\n200"},
        {"/TPRICE/ALL", "EURUSD 1.1234/1.1236\n200"},
        {"/TBID/USDJPY", "\n200"},  // exists, no quote yet
        {"/TBID/NOSUCH", "no such item\n\n404"},
        {"/NOSUCH", "no such topic\n\n404"},
        {"/TBID/%zz", "malformed path\n\n400"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = Curl(QString::fromLatin1(c.path));
        EXPECT_EQ(r.Exit, 0) << c.path << r.Err.toStdString();
        EXPECT_EQ(r.Out, c.body) << c.path;
    }
    const ProgramRun table = Curl(QStringLiteral("/TBID"));
    EXPECT_TRUE(table.Out.contains("<tr><td>EURUSD</td><td>1.1234</td></tr>")) << table.Out.toStdString();
    EXPECT_TRUE(table.Out.contains("<tr><td>ALL</td><td>EURUSD 1.1234</td></tr>"));
    EXPECT_TRUE(table.Out.endsWith("200"));
    const ProgramRun post = Curl(QStringLiteral("/TBID/EURUSD"), {QStringLiteral("-X"), QStringLiteral("POST")});
    EXPECT_TRUE(post.Out.endsWith("405"));
    // The RTD form of a request, served by the Excel RTD service.
    auto* rtd = Make<TSrRTDServer>(QStringLiteral("RTD"), [this](TKVIniFile& ini, const QString& sec) {
        ini.WriteInteger(sec, QStringLiteral("HttpPort"), 0);
        ini.WriteString(sec, QStringLiteral("RegistryFile"), Path(QStringLiteral("reg.reg")));
    });
    TService::LinkQuoteClient(src, rtd);
    rtd->Start();
    Post("USDJPY", 151.5f, 151.52f);
    EXPECT_EQ(Curl(QStringLiteral("/ASK,USDJPY")).Out, "151.52\n200");
    EXPECT_EQ(Curl(QStringLiteral("/BID/USDJPY")).Out, "151.50\n200");
    EXPECT_EQ(SharedItemServer()->stats().Dropped, 0u);
}

TEST_F(ClientsTest, PythonEventStreamGetsPushedChanges) {
    // Reads the stream until it has three item events and prints their data.
    const QString script = QStringLiteral(
        "import sys, urllib.request\n"
        "got = []\n"
        "with urllib.request.urlopen(sys.argv[1], timeout=20) as r:\n"
        "    assert r.headers['Content-Type'].startswith('text/event-stream')\n"
        "    print('open', flush=True)\n"
        "    for raw in r:\n"
        "        line = raw.decode('utf-8').rstrip('\\n')\n"
        "        if line.startswith('data: '):\n"
        "            got.append(line[6:])\n"
        "            if len(got) == 3: break\n"
        "print('\\n'.join(got))\n");
    bool posted = false;
    const ProgramRun r = RunProgram(QStringLiteral("python3"), {QStringLiteral("-c"), script, base_ + QStringLiteral("/events/TBID")}, [&](QProcess& p) {
        // Quotes go out once the client says its stream is open (the server
        // subscribes it before it answers).
        if (!posted && p.peek(5) == "open\n") {
            posted = true;
            Post("EURUSD", 1.1f, 1.2f);
            Post("USDJPY", 150.0f, 150.1f);
        }
    });
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "open\n"
                     "{\"topic\":\"TBID\",\"item\":\"EURUSD\",\"text\":\"1.1000\"}\n"
                     "{\"topic\":\"TBID\",\"item\":\"ALL\",\"text\":\"EURUSD 1.1000\"}\n"
                     "{\"topic\":\"TBID\",\"item\":\"USDJPY\",\"text\":\"150.00\"}\n");
}

}  // namespace
