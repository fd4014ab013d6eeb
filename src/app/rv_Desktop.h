#pragma once
// The desktop program: start-up checks, language, one copy per user, the
// main window, and what happens after it closed.

#include "core/mn_Startup.h"

// Returns the process exit code. `args` are the arguments without the program.
int RunDesktop(int& argc, char** argv, const TStartOptions& options, const QStringList& args);
