#pragma once
// The headless host: runs the services of a working directory without any
// window, logging what a window would show, until SIGTERM or SIGINT.

#include <QString>

struct THeadlessOptions {
    QString WorkDir;
    bool NoAutoStart = false;  // "/NA"
    bool Who = false;          // "/WHO": check the settings file, write "ipub.txt" and end
    int Lang = -1;             // "/ENG" 1, "/RUS" 0, none -1: overrides the stored language
    bool Ext = false;          // "/EXT": end this user's other copies of the program afterwards
};

// Returns the process exit code.
int RunHeadless(const THeadlessOptions& options);
