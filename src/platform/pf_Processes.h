#pragma once
// The program's own processes: finding the other running copies of this
// user's program file and ending them by id (no shell, no name patterns).

#include <QList>
#include <QString>
#include <sys/types.h>

namespace pf {

// Ids of the running processes of the current user whose executable is
// `exePath` (resolved), this process excluded.
QList<pid_t> ProcessesOfExecutable(const QString& exePath);
// The resolved path of this process's executable.
QString OwnExecutable();
// Sends SIGTERM to each process, waits up to graceMs for it to end, then
// SIGKILL. Returns how many were ended.
int EndProcesses(const QList<pid_t>& pids, int graceMs = 2000);

}  // namespace pf
