// The whole chain as a user runs it: the simulator program on loopback, the
// headless host with an internet quote service and the History Database
// service, stopped with SIGTERM; the database files then hold the minutes.

#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "history/sr_QBaseHistory.h"
#include "support_history.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <csignal>
#include <thread>

namespace {
class HeadlessChainTest : public HistoryTest {
protected:
    bool waitForFile(const QString& rel, const QString& text, int ms = 20000) const {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (QString::fromUtf8(ReadFileBytes(Path(rel))).contains(text)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};
}  // namespace

TEST_F(HeadlessChainTest, SimulatorQuotesEndInTheDatabaseFilesAfterSigterm) {
    // Three minutes of EURUSD on the last working day before today, one
    // quote every 10 seconds.
    const double day = TradeDays(1, std::floor(NowGmt()) - 1);
    QStringList csv{"time,symbol,bid,ask"};
    for (int s = 5; s < 180; s += 10) {
        const double t = day + EncodeTime(10, s / 60, s % 60);
        const double bid = 1.1 + s / 10000.0;
        csv << FormatDateTime("yyyy-mm-dd hh:nn:ss", t) + ",EURUSD," + f2s(4, bid) + "," + f2s(4, bid + 0.0002);
    }
    WriteFileBytes(Path("quotes.csv"), csv.join("\n").toLatin1());
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();

    QProcess sim;
    sim.start(RV_QUOTESIM, {"--listen", "127.0.0.1", "--port", QString::number(port), "--csv", Path("quotes.csv"), "--csv-times",
                            "--rate", "200", "--quiet"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    const QString sec = "Service_1";
    {
        TKVIniFile::Batch batch(MainIni());
        MainIni().WriteInteger("Main", "ServiceID", 1);
        MainIni().WriteString(sec, "Class", "TsrNetClientFX");
        MainIni().WriteString(sec, "Name", "VA-Roruriz");
        MainIni().WriteString(sec, "Host", "127.0.0.1");
        MainIni().WriteString(sec, "Port", QString::number(port));
        MainIni().WriteBool(sec, "AutoScan", false);
        MainIni().WriteBool(sec, "AutoStart", true);
        batch.Commit();
    }
    CloseSettings();
    QProcess program;
    program.start(QString(RV_BINARY_DIR) + "/ravovazid", {"--headless", "/W:" + WorkDir()});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitForFile("Log/Service1.log", "Поступила первая котировка")) << ReadFileBytes(Path("Log/Ravovazid.log")).toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the replay runs many times over
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    sim.kill();
    sim.waitForFinished();
    OpenSettings();
    InitSynonym();
    InitSymbol();

    // The files were closed cleanly and hold the three minutes, stamped with
    // the end of each minute in the reference zone.
    TQBase& base = Open();
    THistList* list = nullptr;
    double last = 0;
    ASSERT_TRUE(GetHistory(base, list, 1, 1, last, day, day + 1, false))
        << "EUR has id 1 in a new working directory";
    ASSERT_EQ(list->size(), 3u);
    for (int m = 0; m < 3; ++m) {
        const RHistBar& bar = (*list)[size_t(m)];
        EXPECT_NEAR(bar.DT, GmtToGmt1(day + EncodeTime(10, m + 1, 0)), 1e-7) << m;
        EXPECT_FLOAT_EQ(bar.O, float(1.1 + (m * 60 + 5) / 10000.0)) << m;
        EXPECT_FLOAT_EQ(bar.C, float(1.1 + (m * 60 + 55) / 10000.0)) << m;
    }
    FreeHistory(list);
}
