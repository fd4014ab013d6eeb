// The desktop program: from start to the end of the first tick with 20
// services, the shutdown of 20 started services (both in-process, offscreen),
// and the idle CPU use of the running program (a real process, offscreen).

#include "app/forms/mn_Main.h"
#include "core/forms/sr_RndForm.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/sr_ObjectTools.h"
#include "core/sr_Rnd.h"
#include "platform/pf_VirtualClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

// Writes services 1 to n, one section each, from Service_1 on. The class text must be one that
// main has registered, or the program could not create the service from it.
void writeServices(int n) {
    TKVIniFile::Batch batch(MainIni());
    for (int i = 1; i <= n; ++i) {
        const QString sec = QString("Service_%1").arg(i);
        MainIni().WriteString(sec, "Class", "TSrRND");
        MainIni().WriteString(sec, "Name", QString("Random %1").arg(i));
        // Both in-process benchmarks rely on this: the services must start by themselves, since
        // nothing here starts them by hand.
        MainIni().WriteBool(sec, "AutoStart", true);
    }
    // The last number given out, in step with the highest section number written above.
    MainIni().WriteInteger("Main", "ServiceID", n);
    MainIni().WriteBool("Main", "ConfClose", false);
    batch.Commit();
}

// A fresh work directory with 20 services for one iteration. It is declared before the clock and
// the window, so it is destroyed after them and the settings stay open while the window lives.
struct Fixture {
    QTemporaryDir dir;
    Fixture() {
        SetWorkDir(dir.path());
        OpenSettings();
        writeServices(20);
        // The window is to build the symbol tables itself as part of its creation, so none may be
        // left from an earlier iteration.
        ResetSymbolTables();
    }
    ~Fixture() {
        ResetSymbolTables();
        CloseSettings();
    }
};

// Creating the window (settings, symbol tables) and its first tick, which
// loads and starts the 20 services.
void BM_StartToFirstTick20(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Fixture fx;
        // With virtual time the first tick, due after a second, comes without a real wait, and
        // only the work itself is measured.
        pf::ScopedVirtualClock clock;
        // These globals outlive the window, so each iteration sets them anew; whatever an earlier
        // shutdown left in them must not reach the next window.
        ProgramClosing = false;
        OnScreenLogging = true;
        state.ResumeTiming();
        auto w = std::make_unique<TfrmMain>(ParseCommandLine({}, WorkDir(), WorkDir()));
        w->show();
        QApplication::processEvents();
        clock->advance(1000);  // the first tick is due one second after start
        QApplication::processEvents();
        // Both conditions are needed: the list must hold all 20 services and the tick that loads
        // them must have run to its end.
        if (ServiceList.Count() != 20 || !w->FirstTickDone()) state.SkipWithError("services not loaded");
        state.PauseTiming();
        // The services are shut down before the window is deleted, and both steps are kept out of
        // the measured time.
        w->Shutdown();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstTick20)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_Shutdown20Started(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Fixture fx;
        pf::ScopedVirtualClock clock;
        ProgramClosing = false;
        OnScreenLogging = true;
        auto w = std::make_unique<TfrmMain>(ParseCommandLine({}, WorkDir(), WorkDir()));
        w->show();
        // Three virtual seconds take the program past its first tick at one second and leave two
        // more for the services to come up.
        clock->advance(3000);
        int started = 0;
        // Each started service adds one, so anything but 20 means the shutdown would be timed on a
        // smaller load.
        for (TService* s : ServiceList) started += s->Started();
        if (started != 20) state.SkipWithError("services not started");
        state.ResumeTiming();
        // Closes the window as a user would, rather than calling Shutdown directly; the events
        // this leaves behind are handled within the measured time.
        w->close();
        QApplication::processEvents();
        state.PauseTiming();
        if (!w->ShutDown()) state.SkipWithError("no shutdown");
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Shutdown20Started)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// CPU time of a process in clock ticks (utime + stime).
long long cpuTicks(qint64 pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    // A negative result stands for a process that is gone or a line that is too short; the caller
    // tests for it.
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = f.readAll();
    // The second field is the program name in brackets and may hold spaces, so the split starts
    // after the last bracket and the space behind it. Index 0 is then field 3 of the line, which
    // puts utime (field 14) at index 11 and stime (field 15) at index 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// The running program on a working directory with one Random source,
// measured over 10 seconds once started.
void BM_IdleCpuOfTheRunningProgram(benchmark::State& state) {
    for (auto _ : state) {
        // The child gets its own runtime folder, apart from that of the user's session. Both
        // folders are declared before the process object and so outlive it.
        QTemporaryDir work, runtime;
        QFile ini(work.path() + "/Ravovazid.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write("[Main]\nLang=0\nConfClose=0\nServiceID=1\n"
                  "[Service_1]\nClass=TSrRND\nName=Random\nServiceType=Random\nAutoStart=1\n");
        // Closing flushes the text to disk, which must happen before the child starts and reads
        // it.
        ini.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        p.setProcessEnvironment(env);
        p.start(QString(RV_BINARY_DIR) + "/ravovazid", {"/W:" + work.path()});
        p.waitForStarted();
        // A real wait, since a virtual clock in this process would not reach the child.
        std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up done
        const long long t0 = cpuTicks(p.processId());
        // The span is measured and not taken as 10 seconds, because a sleep may last longer than
        // asked.
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const long long t1 = cpuTicks(p.processId());
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(10000);
        if (t0 < 0 || t1 < 0) state.SkipWithError("the program did not run");
        // Ticks become seconds by the system's tick rate: at 100 ticks a second, 25 ticks are 0.25
        // seconds, or 2.5 percent of a core over 10 seconds.
        const double cpu = double(t1 - t0) / double(sysconf(_SC_CLK_TCK));
        state.counters["cpu_seconds"] = cpu;
        state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
        // Reports only the measured span, without the start-up wait and the shutdown; it goes with
        // UseManualTime below.
        state.SetIterationTime(wall);
    }
}
BENCHMARK(BM_IdleCpuOfTheRunningProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is made, as its constructor chooses the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetProgramLogReady(true);
    // Done before any window exists, because the services in the settings are named by class text.
    RegisterCoreServiceClasses();
    RegisterCoreServiceForms();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
