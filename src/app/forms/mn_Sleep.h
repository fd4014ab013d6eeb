#pragma once
// Sleep and wake: the desktop session tells the program (through logind on
// the system bus) before the machine sleeps and after it woke up.

#include <QObject>
#include <functional>

class TSleepWatch : public QObject {
    Q_OBJECT
public:
    explicit TSleepWatch(QObject* parent = nullptr);
    // Listens to logind; false (logged) when the system bus cannot be reached.
    bool Connect();
    // Called after a wake-up that followed a sleep (the history download
    // catches up there).
    std::function<void()> AfterSleep;
    bool Sleeping() const { return sleeping_; }

public slots:
    // logind's PrepareForSleep: true before sleeping, false after waking.
    void PrepareForSleep(bool start);

private:
    bool sleeping_ = false;
};
