#pragma once
// The program's command line.

#include <QString>
#include <QStringList>

struct TStartOptions {
    QString WorkDir;           // with a trailing "/"
    bool WorkDirGiven = false; // "/W:" was given
    bool Who = false;          // "/WHO": write the version file and exit
    int Lang = -1;             // "/ENG" 1, "/RUS" 0, none -1 (the first one counts)
    bool NoBrowser = false;    // "/NOBR" as first or second parameter
    bool NoSkin = false;       // "/NOSKIN"
    bool NoAutoStart = false;  // "/NA": load the services, start none
    bool Ext = false;          // "/EXT": end the program's other processes afterwards
    bool Headless = false;     // "--headless"
    bool Help = false, Version = false;
    QStringList Unknown;
};

// Parses the arguments (without the program name). Switches are matched
// without regard to case. The working directory is, in order: the first
// "/W:" parameter, the current directory with "/WD", else `defaultDir`.
TStartOptions ParseCommandLine(const QStringList& args, const QString& currentDir, const QString& defaultDir);

// The default working directory on Linux: $XDG_DATA_HOME/Ravovazid
// (~/.local/share/Ravovazid).
QString DefaultWorkDir();

// The arguments of a restart after a language change: the same, without the
// language switches (the new language is in the settings file).
QStringList RestartArguments(const QStringList& args);

QString CommandLineHelp();

class TKVIniFile;

// The start-up write test of the settings file: writes "inicheck" = 1 in
// section "main", then writes and removes a probe value that differs on
// every run, so that the file is really replaced twice each start (an
// unchanged value alone would write nothing). False, with the reason in
// *error, when the file cannot be written.
bool CheckSettingsWritable(TKVIniFile& ini, QString* error = nullptr);

// "/WHO": deletes "ipub.txt" and "icorp.txt" in the working directory and,
// when the version is known, writes its last four characters to "ipub.txt".
bool WriteVersionFile(const QString& workDir, const QString& version);

// "/EXT": after the program has ended, ends this user's other processes of
// this program file, by id (never through a shell or by name). Returns how
// many were ended.
int EndOtherCopies();
