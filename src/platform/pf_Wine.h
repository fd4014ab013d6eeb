#pragma once
// The other programs' settings under Wine: their registry values are read and
// written through Wine's own `reg` tool in the user's prefix (WINEPREFIX, or
// ~/.wine), started through the launcher with an argument vector; their INI
// files are plain files inside the prefix. Every call is asynchronous, so a
// slow wineserver never blocks the event loop.

#include <QString>
#include <functional>

namespace pf {

// The prefix folder in use: $WINEPREFIX, or ~/.wine.
QString WinePrefix();
// Why Wine cannot be used (no `wine` program, no prefix folder), as an
// untranslated English reason for logs; empty when it can.
QString WineProblem();
// A Windows path of the prefix ("C:\\Program Files\\x", "c:/x") as a path
// under the prefix's drive_c, or empty when it is not on drive C:.
QString WinePathToUnix(const QString& windowsPath);

// Reads one value. Keys are full registry paths such as
// "HKCU\\Software\\Omega Research\\Common"; an empty value name reads the
// default value. `done(found, data, error)` runs on the main thread.
void WineRegQuery(const QString& key, const QString& valueName,
                  std::function<void(bool found, const QString& data, const QString& error)> done);
// Writes one REG_SZ value (an empty value name writes the default value),
// creating the key when absent. `done(ok, error)` runs on the main thread.
void WineRegSet(const QString& key, const QString& valueName, const QString& data,
                std::function<void(bool ok, const QString& error)> done);

}  // namespace pf
