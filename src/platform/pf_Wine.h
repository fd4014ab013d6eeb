#pragma once
// The other programs' settings under Wine: their registry values are read and
// written through Wine's own `reg` tool in the user's prefix (WINEPREFIX, or
// ~/.wine), started through the launcher with an argument vector; their INI
// files are plain files inside the prefix. Every call is asynchronous, so a
// slow wineserver never blocks the event loop.

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace pf {

// The prefix folder in use: $WINEPREFIX, or ~/.wine.
QString WinePrefix();

// The `wine` program to start: the override (SetWineProgram), else the
// environment variable RV_WINE, else `wine` found on the PATH; empty when
// none is found.
QString WineProgram();
// Overrides the `wine` program (a setting, or a test's recording tool);
// an empty text removes the override.
void SetWineProgram(const QString& program);

// Why Wine cannot be used.
enum class WineState {
    Ready,     // wine found and the prefix holds drive_c
    NoWine,    // no `wine` program
    NoPrefix,  // the prefix folder (or its drive_c) does not exist
};
WineState CurrentWineState();
// Why Wine cannot be used (no `wine` program, no prefix folder), as an
// untranslated English reason for logs; empty when it can.
QString WineProblem();

// A Windows path of the prefix ("C:\\Program Files\\x", "c:/x") as a path
// under the prefix's drive_c, or empty when it is not on drive C:. Paths on
// Z: (Wine's view of the whole file system) map to the same Unix path.
// Parent references ("..") are refused (empty), so a value read from the
// registry cannot lead outside the drive.
QString WinePathToUnix(const QString& windowsPath);
// A Unix path as Wine's programs see it: "Z:" + the path with backslashes.
QString UnixPathToWine(const QString& unixPath);
// The Windows folder of the prefix (drive_c/windows).
QString WineWindowsDir();

// One value line of `reg query` output.
struct WineRegValue {
    QString Key;   // the key line above it ("HKEY_CURRENT_USER\\Software\\x")
    QString Name;  // value name; "(Default)" for the default value
    QString Type;  // "REG_SZ", "REG_DWORD", ...
    QString Data;  // as printed
};
// Parses the text `reg query` prints (CRLF or LF line ends; UTF-8, or
// Latin-1 when the bytes are not UTF-8). Lines that are neither a key nor a
// value line are skipped.
std::vector<WineRegValue> ParseRegQueryOutput(const QByteArray& output);

// Reads one value. Keys are full registry paths such as
// "HKCU\\Software\\Omega Research\\Common"; an empty value name reads the
// default value. `done(found, data, error)` runs on the main thread; a
// missing key or value is `found` false with an empty error.
void WineRegQuery(const QString& key, const QString& valueName,
                  std::function<void(bool found, const QString& data, const QString& error)> done);
// Whether a key exists. `done(exists, error)` runs on the main thread.
void WineRegKeyExists(const QString& key, std::function<void(bool exists, const QString& error)> done);
// Writes one REG_SZ value (an empty value name writes the default value),
// creating the key when absent. `done(ok, error)` runs on the main thread.
void WineRegSet(const QString& key, const QString& valueName, const QString& data,
                std::function<void(bool ok, const QString& error)> done);

// The time limit of one `reg` run (the first run may start the wineserver).
constexpr int kWineRegTimeoutMs = 60000;

}  // namespace pf
