#include "platform/pf_Launcher.h"

#include "platform/pf_Clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace pf {
namespace {

constexpr qint64 kOutputCap = 1 << 20;

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks
// since boot. Together with the id it names one process, even after the id
// has been given to another one.
qulonglong ProcessStartTicks(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.read(4096);
    // The command name (field 2) is in parentheses and may hold blanks.
    const int close = stat.lastIndexOf(')');
    if (close < 0) return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Fields after the name start at field 3, so field 22 is index 19.
    if (fields.size() < 20) return 0;
    bool ok = false;
    const qulonglong ticks = fields[19].toULongLong(&ok);
    return ok ? ticks : 0;
}

bool ProcessAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

QHash<qint64, qulonglong>& Started() {
    static QHash<qint64, qulonglong> started;
    return started;
}

QProcessEnvironment WithExtra(const QStringList& env) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : env) {
        const int eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0) e.insert(entry.left(eq), entry.mid(eq + 1));
    }
    return e;
}

Launcher* g_current = nullptr;

}  // namespace

qint64 Launcher::Start(const QString& program, const QStringList& args, const QString& workDir, const QStringList& env,
                       QString* error) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    if (!env.isEmpty()) p.setProcessEnvironment(WithExtra(env));
    p.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!p.startDetached(&pid) || pid <= 0) {
        if (error) *error = p.errorString();
        return 0;
    }
    Started().insert(pid, ProcessStartTicks(pid));
    return pid;
}

void Launcher::Run(const QString& program, const QStringList& args, const QStringList& env, int timeoutMs,
                   std::function<void(const LaunchResult&)> done) {
    // A run still going when the program ends goes with the application
    // object (its process is ended then), not leaked.
    auto* p = new QProcess(QCoreApplication::instance());
    p->setProgram(program);
    p->setArguments(args);
    if (!env.isEmpty()) p->setProcessEnvironment(WithExtra(env));
    p->setStandardInputFile(QProcess::nullDevice());
    auto result = std::make_shared<LaunchResult>();
    auto finished = std::make_shared<bool>(false);
    // The time limit lives as long as the process object's connections: the
    // handlers below hold it only weakly, so nothing holds itself alive.
    auto timer = std::make_shared<Timer>();
    std::weak_ptr<Timer> weakTimer = timer;
    QObject::connect(p, &QObject::destroyed, [timer]() {});
    auto finish = [p, result, finished, weakTimer, done]() {
        if (*finished) return;
        *finished = true;
        if (auto t = weakTimer.lock()) t->stop();
        p->disconnect();  // drops the time limit (a running handler keeps its own copy)
        p->deleteLater();
        if (done) done(*result);
    };
    auto drain = [p, result]() {
        const QByteArray out = p->readAllStandardOutput();
        const QByteArray err = p->readAllStandardError();
        if (result->Out.size() < kOutputCap) result->Out.append(out.left(kOutputCap - result->Out.size()));
        if (result->Err.size() < kOutputCap) result->Err.append(err.left(kOutputCap - result->Err.size()));
    };
    QObject::connect(p, &QProcess::readyReadStandardOutput, p, drain);
    QObject::connect(p, &QProcess::readyReadStandardError, p, drain);
    QObject::connect(p, &QProcess::finished, p, [p, result, drain, finish](int code, QProcess::ExitStatus status) {
        drain();
        result->Started = true;
        result->ExitCode = status == QProcess::NormalExit ? code : -1;
        if (status != QProcess::NormalExit && result->Error.isEmpty()) result->Error = p->errorString();
        finish();
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [p, result, finish](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;  // the others end in finished()
        result->Started = false;
        result->Error = p->errorString();
        finish();
    });
    timer->setSingleShot(true);
    timer->onTimeout = [p, result, finish]() {
        result->Started = true;
        result->TimedOut = true;
        result->Error = QStringLiteral("timed out");
        p->kill();
        p->waitForFinished(1000);
        finish();
    };
    p->start();
    if (timeoutMs > 0) timer->start(timeoutMs);
}

bool Launcher::End(qint64 pid, int graceMs) {
    auto it = Started().find(pid);
    if (it == Started().end()) return false;
    const qulonglong ticks = it.value();
    Started().erase(it);
    if (!ProcessAlive(pid) || ProcessStartTicks(pid) != ticks) return false;
    ::kill(pid_t(pid), SIGTERM);
    for (int waited = 0; waited < graceMs; waited += 20) {
        if (!ProcessAlive(pid) || ProcessStartTicks(pid) != ticks) return true;
        QThread::msleep(20);
    }
    if (ProcessStartTicks(pid) == ticks) ::kill(pid_t(pid), SIGKILL);
    return true;
}

bool Launcher::IsRunning(qint64 pid) const {
    auto it = Started().constFind(pid);
    if (it == Started().constEnd()) return false;
    return ProcessAlive(pid) && ProcessStartTicks(pid) == it.value();
}

Launcher& CurrentLauncher() {
    static Launcher system;
    return g_current ? *g_current : system;
}

void SetLauncher(Launcher* launcher) { g_current = launcher; }

}  // namespace pf
