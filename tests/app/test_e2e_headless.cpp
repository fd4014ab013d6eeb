// The headless host run as a process: it loads a working directory, runs its
// services, and on SIGTERM or SIGINT stops them, saves and exits 0.

#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "rv_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/resource.h>

namespace {

class HeadlessHostTest : public ::testing::Test {
protected:
    QString Path(const QString& rel) const { return dir_.path() + QLatin1Char('/') + rel; }
    QByteArray Log(const QString& name) const { return ReadFileBytes(Path(QStringLiteral("Log/") + name)); }

    // Waits until a log file holds a text `times` times while the process runs.
    bool WaitFor(QProcess& p, const QString& log, const char* text, int times = 1, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (Log(log).count(text) >= times) return true;
            if (p.state() != QProcess::Running) return false;
            QThread::msleep(50);
        }
        return false;
    }

    void Start(QProcess& p, const QStringList& extra = {}) {
        p.setProgram(QStringLiteral(RV_BINARY_DIR "/ravovazid"));
        p.setArguments(QStringList{QStringLiteral("--headless"), QStringLiteral("/W:") + dir_.path()} + extra);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
        ASSERT_TRUE(p.waitForStarted(10000));
    }

    void Signal(QProcess& p, int sig) {
        ASSERT_EQ(::kill(pid_t(p.processId()), sig), 0);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }

    // A working directory with one auto-started Random service.
    void WriteRandomSetUp() { WriteRandomSetUp(Path(QStringLiteral("Ravovazid.ini")), -1); }
    // The same in the settings file `iniPath`, with a stored language when
    // `storedLang` is 0 or more.
    static void WriteRandomSetUp(const QString& iniPath, int storedLang) {
        TKVIniFile ini(iniPath);
        TKVIniFile::Batch batch(ini);
        if (storedLang >= 0) ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Lang"), storedLang);
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 1);
        ini.WriteString(QStringLiteral("Service_1"), QStringLiteral("Class"), QStringLiteral("TSrRND"));
        ini.WriteString(QStringLiteral("Service_1"), QStringLiteral("Name"), QStringLiteral("Random"));
        ini.WriteString(QStringLiteral("Service_1"), QStringLiteral("ServiceType"), QStringLiteral("Random"));
        ini.WriteBool(QStringLiteral("Service_1"), QStringLiteral("AutoStart"), true);
        batch.Commit();
    }

    QTemporaryDir dir_;
};

TEST_F(HeadlessHostTest, RunsARandomSourceAndStopsCleanlyOnSignals) {
    ASSERT_TRUE(dir_.isValid());
    struct Run {
        int sig;
        const char* name;
    } runs[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
    int run = 0;
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        ++run;
        if (run == 1) WriteRandomSetUp();
        QProcess p;
        Start(p);
        ASSERT_TRUE(WaitFor(p, QStringLiteral("Ravovazid.log"), "Загрузка сервисов завершена", run));
        ASSERT_TRUE(WaitFor(p, QStringLiteral("Service1.log"), "Поступила первая котировка", run))
            << Log(QStringLiteral("Ravovazid.log")).toStdString();
        Signal(p, r.sig);

        const QByteArray service = Log(QStringLiteral("Service1.log"));
        EXPECT_TRUE(service.startsWith("Log файл относится к сервису: Random ID 1"));
        EXPECT_EQ(service.count("Сервис запущен"), run);
        EXPECT_EQ(service.count("Сервис остановлен"), run);
        EXPECT_TRUE(service.contains("Поступило котировок после запуска сервиса: "));

        const QByteArray program = Log(QStringLiteral("Ravovazid.log"));
        EXPECT_FALSE(program.contains("Созданы сервисы по умолчанию"));
        EXPECT_TRUE(program.contains("Запуск: Random"));
        EXPECT_TRUE(program.contains("Остановка сервиса Random"));
        EXPECT_TRUE(program.contains("Сервисы остановлены"));
        EXPECT_EQ(program.count("Работа завершена"), run);
        EXPECT_FALSE(program.contains("ERROR:")) << program.toStdString();

        // Day data and the service order were saved.
        TKVIniFile sym(Path(QStringLiteral("Ravovazid.sym")));
        for (const char* name : {"GBP", "EUR", "AUD", "CHF", "JPY"}) {
            const double bid = sym.ReadFloat(QStringLiteral("DayData"), QString::fromLatin1(name) + QStringLiteral("_Bid"), 0);
            EXPECT_GT(bid, 0) << name;
            EXPECT_GT(sym.ReadDateTime(QStringLiteral("DayData"), QString::fromLatin1(name) + QStringLiteral("_DTime"), 0), 40000)
                << name;
        }
        TKVIniFile ini(Path(QStringLiteral("Ravovazid.ini")));
        // The Random source, and the History Database service that start-up
        // creates when a working directory has none.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("SlSort"), QStringLiteral("Count"), 0), 2);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("SlSort"), QStringLiteral("0"), 0), 1);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 0), 2);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Service_2"), QStringLiteral("Class"), QString()).toLower(), QStringLiteral("tsrqbase"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Service_1"), QStringLiteral("StreamName"), QString()), QStringLiteral("RND"));
    }
}

// A new working directory (here with "/NA", so that nothing connects to the
// company's servers) gets the internet quote service, started with the
// program, and the History Database fed by it; no invented prices.
TEST_F(HeadlessHostTest, NoAutoStartSwitchOnANewWorkingDirectory) {
    ASSERT_TRUE(dir_.isValid());
    QProcess p;
    Start(p, {QStringLiteral("/NA")});
    ASSERT_TRUE(WaitFor(p, QStringLiteral("Ravovazid.log"), "Загрузка сервисов завершена"));
    Signal(p, SIGTERM);
    const QByteArray program = Log(QStringLiteral("Ravovazid.log"));
    EXPECT_TRUE(program.contains("Пропуск запуска источников данных"));
    EXPECT_EQ(program.count("Созданы сервисы по умолчанию: VA-Roruriz и History Database"), 1);
    EXPECT_FALSE(program.contains("Запуск: "));
    EXPECT_FALSE(Log(QStringLiteral("Service1.log")).contains("Сервис запущен"));
    EXPECT_FALSE(program.contains("ERROR:")) << program.toStdString();
    TKVIniFile ini(Path(QStringLiteral("Ravovazid.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Service_1"), QStringLiteral("Class"), QString()), QStringLiteral("TsrNetClientFX"));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Service_1"), QStringLiteral("AutoStart"), false));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Service_2"), QStringLiteral("Class"), QString()), QStringLiteral("TsrQBase"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Service_2"), QStringLiteral("ClientCount"), 0), 1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Service_2"), QStringLiteral("Client1"), 0), 1);
    for (const QString& sec : ini.ReadSections())
        EXPECT_NE(ini.ReadString(sec, QStringLiteral("Class"), QString()).toLower(), QStringLiteral("tsrrnd")) << sec.toStdString();
}

TEST_F(HeadlessHostTest, RefusesASettingsFileItCannotWrite) {
    ASSERT_TRUE(dir_.isValid());
    // A folder where the settings file should be: no user can write it.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Ravovazid.ini")));
    QProcess p;
    p.setProgram(QStringLiteral(RV_BINARY_DIR "/ravovazid"));
    p.setArguments({QStringLiteral("--headless"), QStringLiteral("/W:") + dir_.path()});
    p.start();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("Ravovazid.ini"));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Log/Service1.log"))));
}


// The headless host takes the language of the desktop program: the stored
// choice of the working directory, overridden for one run by "/ENG" or
// "/RUS". In English no Russian text reaches the program log or any service
// log; "/RUS" over a stored English choice gives the Russian logs back.
TEST_F(HeadlessHostTest, WritesItsLogsInTheChosenLanguage) {
    struct Case {
        const char* name;
        int storedLang;  // -1: no language chosen yet
        const char* langSwitch;
        bool english;
    } cases[] = {
        {"stored English", 1, nullptr, true},
        {"/ENG over stored Russian", 0, "/ENG", true},
        {"/ENG without a stored choice", -1, "/ENG", true},
        {"/RUS over stored English", 1, "/RUS", false},
    };
    const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString iniPath = dir.path() + QStringLiteral("/Ravovazid.ini");
        WriteRandomSetUp(iniPath, c.storedLang);
        const QString logDir = dir.path() + QStringLiteral("/Log/");
        auto log = [&](const char* name) { return QString::fromUtf8(ReadFileBytes(logDir + QLatin1String(name))); };
        QProcess p;
        p.setProgram(QStringLiteral(RV_BINARY_DIR "/ravovazid"));
        QStringList args{QStringLiteral("--headless"), QStringLiteral("/W:") + dir.path()};
        if (c.langSwitch) args << QString::fromLatin1(c.langSwitch);
        p.setArguments(args);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
        ASSERT_TRUE(p.waitForStarted(10000));
        const QString firstQuote = c.english ? QStringLiteral("The first quote arrived") : QStringLiteral("Поступила первая котировка");
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && p.state() == QProcess::Running && !log("Service1.log").contains(firstQuote)) QThread::msleep(50);
        ASSERT_TRUE(log("Service1.log").contains(firstQuote)) << log("Ravovazid.log").toStdString();
        Signal(p, SIGTERM);

        const QString program = log("Ravovazid.log");
        const QStringList files = QDir(logDir).entryList({QStringLiteral("*.log")}, QDir::Files);
        EXPECT_TRUE(files.contains(QStringLiteral("Service1.log")));
        EXPECT_TRUE(files.contains(QStringLiteral("Service2.log"))) << "the History Database service logs too";
        EXPECT_TRUE(files.contains(QStringLiteral("DatabaseCheck.log")));
        if (c.english) {
            EXPECT_TRUE(program.contains(QStringLiteral("Loading of services finished"))) << program.toStdString();
            EXPECT_TRUE(program.contains(QStringLiteral("Signal 15 received, shutting down")));
            EXPECT_TRUE(log("Service1.log").startsWith(QStringLiteral("The log file belongs to the service: Random ID 1")));
            for (const QString& f : files) {
                const QString text = log(f.toUtf8().constData());
                const QRegularExpressionMatch m = cyrillic.match(text);
                EXPECT_FALSE(m.hasMatch()) << f.toStdString() << ": "
                                           << text.mid(std::max<qsizetype>(0, m.capturedStart() - 60), 160).toStdString();
            }
        } else {
            EXPECT_TRUE(program.contains(QStringLiteral("Загрузка сервисов завершена")));
            EXPECT_TRUE(program.contains(QStringLiteral("Получен сигнал 15, завершение работы")));
        }
        // The host stores no language: the choice stays with the desktop program.
        TKVIniFile ini(iniPath);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Lang"), -1), c.storedLang);
    }
}


namespace {
// A process environment without any display: what a server or a cron job has.
QProcessEnvironment noDisplay() {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) e.remove(QString::fromLatin1(v));
    return e;
}

// Runs the child with a file-size limit of 0 bytes: no file can be written,
// whatever the user's rights (root included). The folder is as good as
// read-only for the program, reading works.
void noFileWrites(QProcess& p) {
    p.setChildProcessModifier([] {
        struct rlimit none {0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        ::signal(SIGXFSZ, SIG_IGN);
    });
}
}  // namespace

TEST_F(HeadlessHostTest, WhoWithoutADisplayWritesTheVersionFileAndEnds) {
    ASSERT_TRUE(dir_.isValid());
    WriteFileBytes(Path("icorp.txt"), "old");
    QProcess p;
    p.setProcessEnvironment(noDisplay());
    p.setProgram(QStringLiteral(RV_BINARY_DIR "/ravovazid"));
    p.setArguments({QStringLiteral("/W:") + dir_.path(), QStringLiteral("/WHO")});
    p.start();
    ASSERT_TRUE(p.waitForFinished(20000)) << "/WHO ends at once";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(Path(QStringLiteral("ipub.txt")))), ProgramVersion().right(4));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("icorp.txt"))));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Log/Service1.log")))) << "no service was started";
}

// The settings file was written by an earlier run ("inicheck" = 1 already
// there); now nothing can be written. The check must still notice.
TEST_F(HeadlessHostTest, WriteCheckFailsOnTheSecondRunWhenNothingCanBeWritten) {
    ASSERT_TRUE(dir_.isValid());
    WriteFileBytes(Path(QStringLiteral("Ravovazid.ini")), "[main]\ninicheck=1\n");
    const QByteArray before = ReadFileBytes(Path(QStringLiteral("Ravovazid.ini")));
    QProcess p;
    noFileWrites(p);
    p.setProgram(QStringLiteral(RV_BINARY_DIR "/ravovazid"));
    p.setArguments({QStringLiteral("--headless"), QStringLiteral("/W:") + dir_.path()});
    p.start();
    const bool ended = p.waitForFinished(20000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the host refused to start";
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("Ravovazid.ini"));
    EXPECT_EQ(ReadFileBytes(Path(QStringLiteral("Ravovazid.ini"))), before);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Log/Service1.log"))));

    // Where the file can be written the check leaves only "inicheck" behind.
    QProcess ok;
    ok.setProcessEnvironment(noDisplay());
    ok.setProgram(QStringLiteral(RV_BINARY_DIR "/ravovazid"));
    ok.setArguments({QStringLiteral("/W:") + dir_.path(), QStringLiteral("/WHO")});
    ok.start();
    ASSERT_TRUE(ok.waitForFinished(20000));
    EXPECT_EQ(ok.exitCode(), 0);
    TKVIniFile ini(Path(QStringLiteral("Ravovazid.ini")));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("main")), QStringList{QStringLiteral("inicheck")});
}

// With English chosen, the refusal on the error output is English alone;
// with Russian it is bilingual.
TEST_F(HeadlessHostTest, RefusalMessageFollowsTheStoredLanguage) {
    ASSERT_TRUE(dir_.isValid());
    const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    for (int lang : {1, 0}) {
        SCOPED_TRACE(lang);
        WriteFileBytes(Path(QStringLiteral("Ravovazid.ini")), "[Main]\nLang=" + QByteArray::number(lang) + "\ninicheck=1\n");
        QProcess p;
        noFileWrites(p);
        p.setProgram(QStringLiteral(RV_BINARY_DIR "/ravovazid"));
        p.setArguments({QStringLiteral("--headless"), QStringLiteral("/W:") + dir_.path()});
        p.start();
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("The application can not be started because there is no access or rights to write "
                                                "to the file \"") + Path(QStringLiteral("Ravovazid.ini")) + QStringLiteral("\".")))
            << err.toStdString();
        EXPECT_EQ(err.contains(cyrillic), lang == 0) << err.toStdString();
    }
}

// "/EXT": after its end the program ends this user's other copies of the same
// program file, and nothing else.
TEST_F(HeadlessHostTest, ExtEndsTheOtherCopiesOfTheProgramAfterTheEnd) {
    ASSERT_TRUE(dir_.isValid());
    // A private copy of the program file, so that copies run by other tests
    // at the same time are not touched.
    const QString exe = Path(QStringLiteral("ravovazid-copy"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RV_BINARY_DIR "/ravovazid"), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTemporaryDir otherDir;
    QProcess other, bystander, host;
    other.setProgram(exe);
    other.setArguments({QStringLiteral("--headless"), QStringLiteral("/NA"), QStringLiteral("/W:") + otherDir.path()});
    other.start();
    ASSERT_TRUE(other.waitForStarted(10000));
    bystander.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(bystander.waitForStarted(10000));
    host.setProgram(exe);
    host.setArguments({QStringLiteral("--headless"), QStringLiteral("/NA"), QStringLiteral("/EXT"), QStringLiteral("/W:") + dir_.path()});
    host.start();
    ASSERT_TRUE(host.waitForStarted(10000));
    ASSERT_TRUE(WaitFor(host, QStringLiteral("Ravovazid.log"), "Загрузка сервисов завершена"));
    EXPECT_EQ(other.state(), QProcess::Running) << "nothing is ended before the program ends";
    Signal(host, SIGTERM);
    EXPECT_TRUE(other.waitForFinished(10000)) << "the other copy was ended";
    EXPECT_EQ(bystander.state(), QProcess::Running) << "another program is left alone";
    bystander.kill();
    bystander.waitForFinished(5000);
    if (other.state() != QProcess::NotRunning) {
        other.kill();
        other.waitForFinished(5000);
    }
}

}  // namespace
