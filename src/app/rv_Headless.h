#pragma once
// The headless host: runs the services of a working directory without any
// window, logging what a window would show, until SIGTERM or SIGINT.

#include <QString>

struct THeadlessOptions {
    QString WorkDir;
    bool NoAutoStart = false;  // "/NA"
};

// Returns the process exit code.
int RunHeadless(const THeadlessOptions& options);
