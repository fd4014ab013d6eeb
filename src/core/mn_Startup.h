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
