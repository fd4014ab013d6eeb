/*
 * Turns the command line into a TStartOptions and provides the small start-up and exit jobs around
 * it: the default folder, the settings write test, the version file, the restart arguments and the
 * ending of other copies. The parser only records what was asked and touches no files. Its caller
 * passes in both candidate folders and acts on the result.
 */
#include "core/mn_Startup.h"

#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "platform/pf_Processes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <unistd.h>

namespace {
bool is(const QString& arg, const char* sw) { return arg.compare(QLatin1String(sw), Qt::CaseInsensitive) == 0; }
QString withSlash(QString dir) {
    // cleanPath drops a trailing slash except from the root, so the slash is added only where it
    // is absent and "/" stays "/".
    dir = QDir::cleanPath(dir);
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}
}  // namespace

TStartOptions ParseCommandLine(const QStringList& args, const QString& currentDir, const QString& defaultDir) {
    TStartOptions o;
    // Only remembered here, because a "/W:" may still follow; the folder is settled after the
    // loop.
    bool wd = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith(QLatin1String("/W:"), Qt::CaseInsensitive)) {
            // An empty or repeated "/W:" is swallowed: it changes nothing and does not land in
            // Unknown.
            if (!o.WorkDirGiven && a.size() > 3) {
                // A relative folder is taken from currentDir; an absolute one stays as given.
                o.WorkDir = withSlash(QDir(currentDir).absoluteFilePath(a.mid(3)));
                o.WorkDirGiven = true;
            }
        } else if (is(a, "/WD")) {
            wd = true;
        } else if (is(a, "/WHO")) {
            o.Who = true;
        } else if (is(a, "/ENG") || is(a, "/RUS")) {
            if (o.Lang < 0) o.Lang = is(a, "/ENG") ? 1 : 0;
        } else if (is(a, "/NOBR")) {
            // i counts from 0 without the program name, so this means the first two arguments.
            // Further back the switch is recognised but has no effect.
            if (i < 2) o.NoBrowser = true;
        } else if (is(a, "/NOSKIN")) {
            o.NoSkin = true;
        } else if (is(a, "/NA")) {
            o.NoAutoStart = true;
        } else if (is(a, "/EXT")) {
            // Unlike the slash switches, the dash switches below are compared exactly, so "--HELP"
            // ends in Unknown.
            o.Ext = true;
        } else if (a == QLatin1String("--headless")) {
            o.Headless = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.Help = true;
        } else if (a == QLatin1String("--version")) {
            o.Version = true;
        } else {
            o.Unknown << a;
        }
    }
    if (!o.WorkDirGiven) o.WorkDir = withSlash(wd ? currentDir : defaultDir);
    return o;
}

QString DefaultWorkDir() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value would make the folder depend on the current directory, so it is treated
    // like an unset one.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Ravovazid");
}

QStringList RestartArguments(const QStringList& args) {
    QStringList out;
    for (const QString& a : args) {
        // Everything else is kept in its order, which matters for "/NOBR".
        if (is(a, "/ENG") || is(a, "/RUS")) continue;
        out << a;
    }
    return out;
}

QString CommandLineHelp() {
    return QStringLiteral(
        "Usage: ravovazid [switches]\n"
        "  /W:<folder>  working directory (default: %1)\n"
        "  /WD          the current directory is the working directory\n"
        "  /WHO         write the version file ipub.txt and exit\n"
        "  /ENG, /RUS   interface language for this run\n"
        "  /NOBR        start without the embedded browser (first or second switch)\n"
        "  /NOSKIN      start with the plain style\n"
        "  /NA          load the services but start none\n"
        "  /EXT         after the end, stop this user's other processes of this program\n"
        "  --headless   run the services without windows\n"
        "  --version    print the version\n"
        "  --help       print this text\n")
        .arg(DefaultWorkDir());
}

bool CheckSettingsWritable(TKVIniFile& ini, QString* error) {
    const QString main = QStringLiteral("main");
    const QString probe = QStringLiteral("inicheckrun");
    // An exception from any of the three steps counts as "not writable".
    try {
        ini.WriteInteger(main, QStringLiteral("inicheck"), 1);
        ini.WriteString(main, probe,
                        QString::number(::getpid()) + QLatin1Char('.') + QString::number(QDateTime::currentMSecsSinceEpoch()));
        ini.DeleteKey(main, probe);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = ExceptionText(e);
        return false;
    }
}

bool WriteVersionFile(const QString& workDir, const QString& version) {
    const QDir dir(workDir);
    // Both files go before the version is looked at, so an empty version leaves no old file
    // behind. A file that was not there is no error.
    QFile::remove(dir.filePath(QStringLiteral("ipub.txt")));
    QFile::remove(dir.filePath(QStringLiteral("icorp.txt")));
    if (version.isEmpty()) return true;
    QFile f(dir.filePath(QStringLiteral("ipub.txt")));
    // "7.1234" writes "1234"; a version shorter than four characters is written whole.
    return f.open(QIODevice::WriteOnly) && f.write(version.right(4).toUtf8()) >= 0;
}

int EndOtherCopies() { return pf::EndProcesses(pf::ProcessesOfExecutable(pf::OwnExecutable())); }
