// Ravovazid: the desktop program, or with --headless (or without a display)
// the headless host that runs the services of a working directory.

#include "app/rv_Desktop.h"
#include "app/rv_Headless.h"
#include "core/mn_Config.h"
#include "core/mn_Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>

namespace {
void print(const QString& s) { std::fputs((s + QLatin1Char('\n')).toUtf8().constData(), stdout); }

// An empty variable counts as unset. QT_QPA_PLATFORM alone is enough, so a run with
// QT_QPA_PLATFORM=offscreen and no display server still takes the desktop branch.
bool haveDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}
}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    // The program name is left out of args, and the same list goes on to RunDesktop, which builds
    // the arguments of a language restart from it.
    const TStartOptions options = ParseCommandLine(args, QDir::currentPath(), DefaultWorkDir());
    if (options.Version) {
        print(QStringLiteral("Ravovazid ") + VersionText());
        return 0;
    }
    if (options.Help) {
        print(CommandLineHelp());
        return 0;
    }
#ifdef RAVOVAZID_DESKTOP
    if (!options.Headless && haveDisplay()) return RunDesktop(argc, argv, options, args);
#endif
    // A run with Who set skips this notice.
    if (!options.Headless && !options.Who) print(QStringLiteral("No display: running headless (--headless)."));
    // The headless host gets a QCoreApplication, which needs no display; RunDesktop creates its
    // own QApplication, and a process may hold just one application object.
    QCoreApplication app(argc, argv);
    THeadlessOptions headless;
    headless.WorkDir = options.WorkDir;
    headless.NoAutoStart = options.NoAutoStart;
    headless.Who = options.Who;
    headless.Ext = options.Ext;
    headless.Lang = options.Lang;
    return RunHeadless(headless);
}
