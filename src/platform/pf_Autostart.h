#pragma once
// Start with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/ravovazid.desktop) that runs the program by its
// absolute path with its arguments, quoted by the desktop-entry rules.

#include <QString>
#include <QStringList>

namespace pf {

QString AutostartFile();
// Writes (atomically) or removes the entry. False when it could not.
bool SetAutostart(bool on, const QString& program, const QStringList& args, const QString& name = QStringLiteral("Ravovazid"));
bool AutostartEnabled();
// One argument of an Exec line, quoted and escaped for a desktop entry.
QString DesktopExecArg(const QString& arg);

}  // namespace pf
