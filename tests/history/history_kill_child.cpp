// Child of the kill -9 tests, run until it is killed.
//
//   history_kill_child <workdir> <first bar index> <bars per pass>
//     stores minute bars of three symbols into the database of a working
//     directory in save passes and writes the number of bars stored after
//     every completed pass to stdout;
//   history_kill_child <workdir> import <folder>
//     runs the History Database service with its automatic import from the
//     folder and writes the first stamp of every imported file to stdout
//     once the service has finished with it.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Time.h"
#include "core/sr_Object.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseObject.h"
#include "kill_child_bars.h"

#include <QCoreApplication>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

int RunAutoImport(QCoreApplication& app, const QString& folder) {
    RegisterHistoryServiceClasses();
    HistoryHooks().AfterImport = [](double smallest) {
        const std::string line = std::to_string(std::llround(smallest * 1440.0)) + "\n";
        if (::write(1, line.data(), line.size()) < 0) std::_Exit(4);
    };
    TService::PrepareCreate(7, QStringLiteral("TfrmQBase"));
    TSrQBase service;
    service.Create();
    service.AutoImportDir = folder;
    service.AutoImportInterval = 1;
    service.AutoImport = true;
    service.Start();
    if (!service.QBase || !service.QBase->Started()) return 3;
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    QCoreApplication app(argc, argv);
    SetWorkDir(QString::fromLocal8Bit(argv[1]));
    OpenSettings();
    SetProgramLogReady(true);
    AddKillChildSymbols();
    if (std::string(argv[2]) == "import") return RunAutoImport(app, QString::fromLocal8Bit(argv[3]));
    const long long first = std::atoll(argv[2]);
    const long long perPass = std::atoll(argv[3]);
    TQBase base(QBaseDefaultFile());
    if (!base.Started()) return 3;
    for (long long start = first;; start += perPass) {
        for (long long i = start; i < start + perPass; ++i)
            for (int s = 1; s <= kKillChildSymbols; ++s) {
                const KillBar b = KillChildBar(s, i);
                base.Put(s, KillChildTime(i), b.O, b.H, b.L, b.C);
            }
        base.SaveData(false);
        ++AccessTick;
        base.Unload();
        const std::string line = std::to_string(start + perPass) + "\n";
        if (::write(1, line.data(), line.size()) < 0) return 4;
    }
}
