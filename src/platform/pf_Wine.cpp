/*
 * Finds Wine and its prefix, converts paths between Windows and Unix form, and reads and writes
 * the registry by running "wine reg". Registry calls go through runReg(), which hands program,
 * arguments and environment to the current launcher; the result comes back through a callback.
 * Queries are turned into values by ParseRegQueryOutput(), and failures into one line of text by
 * runError(). Program and prefix are looked up afresh on each use, so a changed override or
 * environment takes effect at the next call.
 */
#include "platform/pf_Wine.h"

#include "platform/pf_Launcher.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

namespace pf {

namespace {
QString g_wineOverride;

// The environment of every run: the prefix, and Wine's debug output off so
// that stderr carries only the tool's own messages.
QStringList wineEnv() {
    return {QStringLiteral("WINEPREFIX=") + WinePrefix(), QStringLiteral("WINEDEBUG=-all")};
}

QString decode(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // Latin-1 gives a character to any byte, so the fallback cannot fail; it is applied to the
    // whole text, not just the bad part.
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    return text;
}

// The first non-empty line of the tool's error output, or a description of
// how the run ended.
QString runError(const LaunchResult& r) {
    // The order matters: output and exit code say something only about a run that started and
    // ended by itself.
    if (!r.Started) return r.Error.isEmpty() ? QStringLiteral("wine could not be started") : r.Error;
    if (r.TimedOut) return QStringLiteral("wine reg did not finish in time");
    const QStringList lines = decode(r.Err).split(QLatin1Char('\n'));
    for (const QString& l : lines) {
        const QString t = l.trimmed();
        if (!t.isEmpty()) return t.left(300);
    }
    return QStringLiteral("wine reg ended with code %1").arg(r.ExitCode);
}

// Arguments naming a value: "/v name", or "/ve" for the default value.
QStringList valueArgs(const QString& valueName) {
    if (valueName.isEmpty()) return {QStringLiteral("/ve")};
    return {QStringLiteral("/v"), valueName};
}

// Without Wine, `done` runs before this function returns, so callers must be ready for the
// callback during their own call.
void runReg(const QStringList& args, std::function<void(const LaunchResult&)> done) {
    const QString wine = WineProgram();
    if (wine.isEmpty()) {
        LaunchResult r;
        r.Error = QStringLiteral("wine is not installed");
        done(r);
        return;
    }
    QStringList all{QStringLiteral("reg")};
    all += args;
    CurrentLauncher().Run(wine, all, wineEnv(), kWineRegTimeoutMs, std::move(done));
}
}  // namespace

QString WinePrefix() {
    const QString env = qEnvironmentVariable("WINEPREFIX");
    // cleanPath() drops a trailing slash, so "/home/u/pfx/" becomes "/home/u/pfx" and the
    // "/drive_c" added elsewhere joins properly.
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.wine") : QDir::cleanPath(env);
}

void SetWineProgram(const QString& program) { g_wineOverride = program; }

// The override comes first, then RV_WINE, then "wine" from PATH. A choice that cannot be found
// gives an empty string and does not fall back to the next one. A name with a slash is taken as a
// path and must be an executable file.
QString WineProgram() {
    QString p = g_wineOverride;
    if (p.isEmpty()) p = qEnvironmentVariable("RV_WINE");
    if (p.isEmpty()) return QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (!p.contains(QLatin1Char('/'))) return QStandardPaths::findExecutable(p);
    const QFileInfo fi(p);
    return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
}

WineState CurrentWineState() {
    // The program is tested first, so NoWine is the answer when the prefix is missing too.
    if (WineProgram().isEmpty()) return WineState::NoWine;
    if (!QFileInfo(WinePrefix() + QStringLiteral("/drive_c")).isDir()) return WineState::NoPrefix;
    return WineState::Ready;
}

QString WineProblem() {
    switch (CurrentWineState()) {
    case WineState::NoWine: return QStringLiteral("wine is not installed");
    case WineState::NoPrefix: return QStringLiteral("the Wine prefix %1 does not exist").arg(WinePrefix());
    case WineState::Ready: break;
    }
    return QString();
}

// Maps C: to drive_c of the prefix and Z: to the Unix root: "C:\Games\a.exe" becomes
// "<prefix>/drive_c/Games/a.exe", and "Z:\tmp\x" becomes "/tmp/x". Other drives, and paths without
// a drive, give an empty string. Whether the result exists is not checked.
QString WinePathToUnix(const QString& windowsPath) {
    QString p = windowsPath.trimmed();
    if (p.size() >= 2 && p.startsWith(QLatin1Char('"')) && p.endsWith(QLatin1Char('"'))) p = p.mid(1, p.size() - 2);
    if (p.size() < 2 || p[1] != QLatin1Char(':')) return QString();
    const QChar drive = p[0].toLower();
    if (drive != QLatin1Char('c') && drive != QLatin1Char('z')) return QString();
    QString rest = p.mid(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A ".." could climb out of drive_c, so the whole path is refused.
    for (const QString& s : parts)
        if (s == QLatin1String("..")) return QString();
    const QString tail = parts.join(QLatin1Char('/'));
    if (drive == QLatin1Char('z')) return QLatin1Char('/') + tail;
    const QString root = WinePrefix() + QStringLiteral("/drive_c");
    return tail.isEmpty() ? root : root + QLatin1Char('/') + tail;
}

QString UnixPathToWine(const QString& unixPath) {
    QString p = QDir::cleanPath(QFileInfo(unixPath).absoluteFilePath());
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("Z:") + p;
}

QString WineWindowsDir() { return WinePrefix() + QStringLiteral("/drive_c/windows"); }

std::vector<WineRegValue> ParseRegQueryOutput(const QByteArray& output) {
    std::vector<WineRegValue> values;
    const QString text = decode(output);
    QString key;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Just the carriage return is cut. Trimming the line would lose blanks at the end of the
        // data and the four-blank indent that marks a value.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        if (line.startsWith(QLatin1String("HKEY_"), Qt::CaseInsensitive)) {
            key = line.trimmed();
            continue;
        }
        if (!line.startsWith(QLatin1String("    ")) || key.isEmpty()) continue;
        // "    name    REG_TYPE    data": the name may hold blanks, so the
        // type is the first "    REG_..." field that is followed by four
        // blanks or the end of the line.
        const QString body = line.mid(4);
        // For "Path    REG_SZ    C:\x" the type field is found at 4 and `end` stops at 14, which
        // gives the name "Path", the type "REG_SZ" and the data from 18 on.
        qsizetype from = 0;
        while (true) {
            const qsizetype at = body.indexOf(QLatin1String("    REG_"), from);
            if (at < 0) break;
            qsizetype end = at + 4;
            while (end < body.size() && (body[end].isUpper() || body[end].isDigit() || body[end] == QLatin1Char('_'))) ++end;
            const bool endOfLine = end == body.size();
            if (endOfLine || body.mid(end, 4) == QLatin1String("    ")) {
                WineRegValue v;
                v.Key = key;
                v.Name = body.left(at);
                v.Type = body.mid(at + 4, end - at - 4);
                v.Data = endOfLine ? QString() : body.mid(end + 4);
                values.push_back(std::move(v));
                break;
            }
            // What looked like a type was part of the name, so the search goes on. In "a    REG_x
            // REG_SZ    1" the lower-case x ends the first candidate without four blanks after it,
            // and the second one is taken.
            from = at + 1;
        }
    }
    return values;
}

// The callback tells three cases apart: true with the data, false with an empty reason when the
// value is absent, and false with a reason when the run failed.
void WineRegQuery(const QString& key, const QString& valueName,
                  std::function<void(bool, const QString&, const QString&)> done) {
    runReg(QStringList{QStringLiteral("query"), key} + valueArgs(valueName), [valueName, done](const LaunchResult& r) {
        if (!done) return;
        // Exit code 1 is sorted out before the general failure test, so that absence reaches the
        // caller without a reason.
        if (r.Started && !r.TimedOut && r.ExitCode == 1) {
            done(false, QString(), QString());  // no such key or value
            return;
        }
        if (!r.Ok()) {
            done(false, QString(), runError(r));
            return;
        }
        const std::vector<WineRegValue> values = ParseRegQueryOutput(r.Out);
        for (const WineRegValue& v : values) {
            // The default value is recognised by the parentheses around its name, not by the word
            // inside them.
            const bool isDefault = v.Name.startsWith(QLatin1Char('(')) && v.Name.endsWith(QLatin1Char(')'));
            if (valueName.isEmpty() ? isDefault : v.Name.compare(valueName, Qt::CaseInsensitive) == 0) {
                // This text stands for a default value that was never set, so it is reported as
                // absent and not as data.
                if (valueName.isEmpty() && v.Data == QLatin1String("(value not set)")) break;
                done(true, v.Data, QString());
                return;
            }
        }
        done(false, QString(), QString());
    });
}

// Queries the key without naming a value, and reads exit code 1 as "no such key", as
// WineRegQuery() does.
void WineRegKeyExists(const QString& key, std::function<void(bool, const QString&)> done) {
    runReg(QStringList{QStringLiteral("query"), key}, [done](const LaunchResult& r) {
        if (!done) return;
        if (r.Ok()) done(true, QString());
        else if (r.Started && !r.TimedOut && r.ExitCode == 1) done(false, QString());
        else done(false, runError(r));
    });
}

void WineRegSet(const QString& key, const QString& valueName, const QString& data,
                std::function<void(bool, const QString&)> done) {
    QStringList args{QStringLiteral("add"), key};
    args += valueArgs(valueName);
    // The value is written as a string, and "/f" overwrites an existing one without the tool
    // asking for confirmation, which nobody would be there to give.
    args += {QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"), data, QStringLiteral("/f")};
    runReg(args, [done](const LaunchResult& r) {
        if (!done) return;
        if (r.Ok()) done(true, QString());
        else done(false, runError(r));
    });
}

}  // namespace pf
