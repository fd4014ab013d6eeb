#pragma once
// The process launcher: every program the hub starts (the other programs'
// tools under Wine, a trading platform, an activator) goes through here, with
// a program and an argument vector, never through a shell. The hub ends only
// processes it started itself, by their id.
//
// Tests install a fake launcher (SetLauncher) or point the program path at a
// recording script.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace pf {

// What a finished run reports.
struct LaunchResult {
    bool Started = false;   // the program could be started at all
    bool TimedOut = false;  // killed after the time limit
    int ExitCode = -1;      // valid when Started and not TimedOut
    QByteArray Out;         // standard output, capped
    QByteArray Err;         // standard error, capped
    QString Error;          // why it could not be started, or empty
    bool Ok() const { return Started && !TimedOut && ExitCode == 0; }
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts a program that outlives this call (detached). Returns its process
    // id, or 0 with `error` set. An empty workDir keeps the current folder.
    // `env` holds extra "NAME=value" entries for the child's environment.
    virtual qint64 Start(const QString& program, const QStringList& args, const QString& workDir,
                         const QStringList& env, QString* error);
    // Runs a program to its end without blocking the event loop: `done` is
    // called on the main thread once it has ended, failed to start or passed
    // timeoutMs (then it is killed). Output is capped at 1 MB per stream.
    virtual void Run(const QString& program, const QStringList& args, const QStringList& env, int timeoutMs,
                     std::function<void(const LaunchResult&)> done);
    // Ends a process this launcher started (SIGTERM, then SIGKILL after
    // graceMs). Refuses any other id, and an id whose process has since been
    // replaced by another one. Returns whether a process was ended.
    virtual bool End(qint64 pid, int graceMs = 2000);
    // Whether a process started by this launcher is still running.
    virtual bool IsRunning(qint64 pid) const;
};

// Never null: the QProcess launcher until another is installed.
Launcher& CurrentLauncher();
// Installs a launcher (not owned); nullptr restores the default.
void SetLauncher(Launcher* launcher);

}  // namespace pf
