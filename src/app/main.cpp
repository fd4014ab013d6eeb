// Ravovazid: with --headless runs the services of the working directory
// without windows; otherwise loads the working directory and reports what it
// found.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "app/rv_Headless.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {
void print(const QString& s) { std::fputs((s + QLatin1Char('\n')).toUtf8().constData(), stdout); }

// A host that prints what a window would show.
class ConsoleHost : public THost {
public:
    void LogLine(const QString& line, bool) override { print(line); }
};
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString workDir = QDir::currentPath();
    bool headless = false, workDirGiven = false, noAutoStart = false;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("/W:"), Qt::CaseInsensitive)) {
            if (!workDirGiven) workDir = arg.mid(3);  // the first one counts
            workDirGiven = true;
        } else if (arg == QLatin1String("--headless")) headless = true;
        else if (arg.compare(QLatin1String("/NA"), Qt::CaseInsensitive) == 0) noAutoStart = true;
        else if (arg == QLatin1String("--version")) {
            print(QStringLiteral("Ravovazid ") + ProgramVersion() + QStringLiteral(" ") + BuildText());
            return 0;
        } else if (arg == QLatin1String("--help")) {
            print(QStringLiteral("Usage: ravovazid [--headless] [/W:<working directory>] [/NA] [--version] [--help]"));
            return 0;
        }
    }
    if (headless) return RunHeadless(THeadlessOptions{workDir, noAutoStart});
    if (!QDir().mkpath(workDir)) {
        print(QStringLiteral("Cannot create the working directory ") + workDir);
        return 1;
    }
    ConsoleHost host;
    SetHost(&host);
    SetWorkDir(workDir);
    OpenSettings();
    InitConfig();
    SetProgramLogReady(true);
    InitTime(0, false);
    LogMain(QStringLiteral("Ravovazid ") + ProgramVersion() + QStringLiteral(", working directory ") + WorkDir());
    InitSynonym();
    InitSymbol();
    LoadDayData();
    LogMain(QStringLiteral("Alias tables: ") + QString::number(SynonymList.Count()) + QStringLiteral(", symbols: ") +
            QString::number(SymbolList.Count()));
    for (TSymbol* s : SymbolList) {
        print(QStringLiteral("  %1  %2  %3  bid %4 ask %5")
                  .arg(s->ID, 3)
                  .arg(s->Name, -8)
                  .arg(s->FXName, -8)
                  .arg(f2s(s->Round(), s->DayBid))
                  .arg(f2s(s->Round(), s->DayAsk)));
    }
    SaveDayData();
    SetHost(nullptr);
    return 0;
}
