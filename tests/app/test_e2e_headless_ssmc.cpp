// The headless host runs the control-file check as the desktop program does:
// it reads the local control file once the services are loaded, trusts the
// stored server time stamp of an unchanged file, and stores the stamps again
// when it stops.

#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "rv_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <csignal>

namespace {

TEST(HeadlessControlFile, ReadAtStartAndStampsStoredAtStop) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto path = [&](const QString& rel) { return dir.path() + QLatin1Char('/') + rel; };
    // A local control file of an acceptable size (its content is refused by
    // the reader, which does not matter for the stamps) and stamps that
    // match it: the stored file time is 2 seconds off, inside the tolerance.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Database"))));
    const QString bin = path(QStringLiteral("Database/hstmntbr.bin"));
    {
        QFile f(bin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(10222, '\0')), 10222);
    }
    const double mtime = UnixMsToDateTime(QFileInfo(bin).lastModified().toMSecsSinceEpoch());
    const double serverLM = 46000.25;
    {
        TKVIniFile ini(path(QStringLiteral("Ravovazid.ini")));
        TKVIniFile::Batch batch(ini);
        ini.WriteFloat(QStringLiteral("Main"), QStringLiteral("ServerLM"), serverLM);
        ini.WriteFloat(QStringLiteral("Main"), QStringLiteral("SSMCDT"), mtime + 2.0 / 86400);
        ini.WriteInt64(QStringLiteral("Main"), QStringLiteral("SSMCSize"), 10222);
        batch.Commit();
    }

    QProcess p;
    p.setProgram(QStringLiteral(RV_BINARY_DIR "/ravovazid"));
    // "/NA": nothing connects to the company's servers.
    p.setArguments({QStringLiteral("--headless"), QStringLiteral("/W:") + dir.path(), QStringLiteral("/NA")});
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    const QString ssmcLog = path(QStringLiteral("Log/SSMC.log"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && !ReadFileBytes(ssmcLog).contains("Чтение контрольного файла завершено") &&
           !ReadFileBytes(ssmcLog).contains("Ошибка чтения") && p.state() == QProcess::Running)
        QThread::msleep(50);
    const QByteArray log = ReadFileBytes(ssmcLog);
    EXPECT_TRUE(log.startsWith("Log файл контроля базы данных.")) << log.toStdString();
    EXPECT_TRUE(log.contains("Чтение контрольного файла...")) << log.toStdString();
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGTERM), 0);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);

    // At stop the stamps are written again: the file time exactly, and the
    // server stamp taken over at start (it would be 0 had start-up not
    // trusted it).
    TKVIniFile ini(path(QStringLiteral("Ravovazid.ini")));
    EXPECT_NEAR(ini.ReadFloat(QStringLiteral("Main"), QStringLiteral("SSMCDT"), 0), mtime, 0.01 / 86400);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("Main"), QStringLiteral("ServerLM"), 0), serverLM);
    EXPECT_EQ(ini.ReadInt64(QStringLiteral("Main"), QStringLiteral("SSMCSize"), 0), 10222);
    EXPECT_FALSE(ReadFileBytes(path(QStringLiteral("Log/Ravovazid.log"))).contains("ERROR:"));
}

}  // namespace
