/*
 * Keeps the autostart setting as the presence of one desktop entry, with no other state.
 * AutostartFile gives the path that writing, removing and testing share, and SetAutostart passes
 * the program and each argument through DesktopExecArg before joining them with spaces.
 */
#include "platform/pf_Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pf {

QString AutostartFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/ravovazid.desktop");
}

QString DesktopExecArg(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted too, or it would vanish in the joined line.
    bool quote = arg.isEmpty();
    for (QChar c : arg) quote = quote || reserved.contains(c);
    QString out;
    if (quote) {
        out += QLatin1Char('"');
        for (QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    } else {
        out = arg;
    }
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The value is also a string value: a backslash is written twice, and a
    // line break cannot stand in it.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Must follow the backslash doubling, which would otherwise double the backslash of this
    // escape as well.
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return out;
}

bool SetAutostart(bool on, const QString& program, const QStringList& args, const QString& name) {
    const QString file = AutostartFile();
    // Removing an entry that does not exist counts as success.
    if (!on) return !QFileInfo::exists(file) || QFile::remove(file);
    QStringList exec{DesktopExecArg(QFileInfo(program).absoluteFilePath())};
    for (const QString& a : args) exec << DesktopExecArg(a);
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // Both texts go into one arg call, so a %2 within the name is not taken for a placeholder.
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nX-GNOME-Autostart-enabled=true\nTerminal=false\n")
                             .arg(name, exec.join(QLatin1Char(' ')));
    f.write(text.toUtf8());
    // The old entry stays until commit replaces it; an earlier write error makes commit return
    // false.
    return f.commit();
}

bool AutostartEnabled() { return QFileInfo::exists(AutostartFile()); }

}  // namespace pf
