// The headless host's log on the standard error output, as a systemd
// service's journal receives it: the program log's lines go there when the
// error output is the journal stream systemd names in JOURNAL_STREAM, or
// with RAVOVAZID_LOG_STDERR=1, and nowhere else.

#include "rv_test.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/stat.h>

namespace {

QByteArray DevIno(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) return {};
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

}  // namespace

TEST(HeadlessJournal, LogLinesReachTheErrorOutputOnlyWhenItIsTheJournalOrAskedFor) {
    struct Case {
        const char* name;
        const char* logStderr;  // RAVOVAZID_LOG_STDERR, nullptr: unset
        int journal;            // 0 unset, 1 the error output's own device:inode, 2 another stream's
        bool expectLines;
    } cases[] = {
        {"nothing set", nullptr, 0, false},
        {"RAVOVAZID_LOG_STDERR=1", "1", 0, true},
        {"RAVOVAZID_LOG_STDERR=0", "0", 0, false},
        {"JOURNAL_STREAM of the error output", nullptr, 1, true},
        {"JOURNAL_STREAM of another stream (inherited)", nullptr, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString errFile = dir.filePath(QStringLiteral("stderr.txt"));
        const QString otherFile = dir.filePath(QStringLiteral("other.txt"));
        WriteFileBytes(errFile, {});
        WriteFileBytes(otherFile, {});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("JOURNAL_STREAM"));
        env.remove(QStringLiteral("RAVOVAZID_LOG_STDERR"));
        if (c.logStderr) env.insert(QStringLiteral("RAVOVAZID_LOG_STDERR"), QString::fromLatin1(c.logStderr));
        if (c.journal) env.insert(QStringLiteral("JOURNAL_STREAM"), QString::fromLatin1(DevIno(c.journal == 1 ? errFile : otherFile)));
        const QString work = dir.filePath(QStringLiteral("work"));

        QProcess p;
        p.setProgram(QStringLiteral(RV_BINARY_DIR "/ravovazid"));
        p.setArguments({QStringLiteral("--headless"), QStringLiteral("/NA"), QStringLiteral("/W:") + work});
        p.setProcessEnvironment(env);
        p.setStandardErrorFile(errFile);
        p.start();
        ASSERT_TRUE(p.waitForStarted(10000));
        // Up once the services are loaded (the log file says so).
        QElapsedTimer t;
        t.start();
        const QString log = work + QStringLiteral("/Log/Ravovazid.log");
        while (!ReadFileBytes(log).contains("Загрузка сервисов завершена") && p.state() == QProcess::Running && t.elapsed() < 20000)
            QThread::msleep(50);
        ASSERT_TRUE(ReadFileBytes(log).contains("Загрузка сервисов завершена")) << ReadFileBytes(errFile).toStdString();
        ASSERT_EQ(::kill(pid_t(p.processId()), SIGTERM), 0);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0);

        const QByteArray err = ReadFileBytes(errFile);
        const QByteArray file = ReadFileBytes(log);
        for (const char* line : {"Загрузка сервисов завершена", "Получен сигнал 15, завершение работы", "Работа завершена"}) {
            ASSERT_TRUE(file.contains(line)) << line;
            EXPECT_EQ(err.contains(line), c.expectLines) << line << "\n" << err.toStdString();
        }
        if (c.expectLines) {
            // The same time-stamped lines as in the log file.
            const QByteArray last = err.trimmed().split('\n').last();
            EXPECT_TRUE(last.endsWith("Работа завершена")) << last.toStdString();
            EXPECT_TRUE(file.contains(last)) << last.toStdString();
        }
    }
}
