#pragma once
// One running copy per user: a lock file in the user's runtime folder, and a
// local socket on which the running copy accepts "raise your window"
// requests from later copies of the same user.

#include <QObject>
#include <QString>

class QLocalServer;

namespace pf {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` distinguishes independent programs (tests use their own).
    explicit SingleInstance(QString name = QStringLiteral("ravovazid"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock. True: this is the first copy; it now listens for raise
    // requests. False: another copy of this user runs (or the folder is unsafe).
    bool tryLock();
    // Whether this object holds the lock.
    bool locked() const { return lockFd_ >= 0; }
    // Asks the running copy to raise its window; true when it confirmed.
    // Blocks for at most timeoutMs (used at start-up, before any window).
    bool requestRaise(int timeoutMs = 2000);
    // Gives the lock up (before a restart of the program).
    void release();

    // The user's private runtime folder: $XDG_RUNTIME_DIR, or /tmp/<name>-<uid>
    // created with mode 0700; empty when no safe folder can be had.
    static QString runtimeFolder(const QString& name);
    QString lockPath() const;
    QString socketPath() const;

signals:
    void raiseRequested();

private:
    void onConnection();
    QString name_;
    QString folder_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace pf
