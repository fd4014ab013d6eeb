#pragma once
// Clock and timer seam.
//
// Engine code never asks the operating system for the time and never creates
// a raw QTimer: it goes through the current clock. The desktop program and
// the headless host run on the Qt binding (SystemClock); tests install a
// VirtualClock that fires due timers as the test advances time.

#include <cstdint>
#include <functional>
#include <memory>

namespace pf {

class Timer;

// Backend of one timer, provided by a clock.
class TimerBackend {
public:
    virtual ~TimerBackend() = default;
    virtual void start(int64_t intervalMs, bool singleShot) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Wall clock: milliseconds since 1970-01-01 00:00 GMT.
    virtual int64_t gmtMs() const = 0;
    // Monotonic clock in milliseconds; unaffected by changes of the wall clock.
    virtual int64_t monotonicMs() const = 0;
    // Creates the backend of a timer; `fire` is called on every timeout.
    virtual std::unique_ptr<TimerBackend> createTimerBackend(std::function<void()> fire) = 0;
};

// The clock every engine object uses. Never null: a SystemClock by default.
Clock& CurrentClock();
// Installs another clock (tests). Passing nullptr restores the system clock.
// Timers already created keep the clock they were created with.
void SetCurrentClock(Clock* clock);

// A timer bound to the clock current at its creation. Fires `onTimeout`
// on the main thread every interval until stopped, or once when single-shot.
// Destroying or stopping the timer inside its own handler is allowed.
class Timer {
public:
    Timer();
    explicit Timer(std::function<void()> handler);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void setInterval(int64_t ms) { interval_ = ms; }
    int64_t interval() const { return interval_; }
    void setSingleShot(bool on) { singleShot_ = on; }
    bool isSingleShot() const { return singleShot_; }
    // Starts (or restarts) with the current interval.
    void start();
    void start(int64_t ms) { interval_ = ms; start(); }
    void stop();
    bool isActive() const;

    std::function<void()> onTimeout;

private:
    void fire();
    std::unique_ptr<TimerBackend> backend_;
    int64_t interval_ = 0;
    bool singleShot_ = false;
    std::shared_ptr<bool> alive_;
};

// The Qt binding: QDateTime/clock_gettime for the time, QTimer for timers.
class SystemClock final : public Clock {
public:
    int64_t gmtMs() const override;
    int64_t monotonicMs() const override;
    std::unique_ptr<TimerBackend> createTimerBackend(std::function<void()> fire) override;
};

// Date-times of the program: days since 1899-12-30, time of day as the fraction.
constexpr double kUnixEpochDays = 25569.0;
constexpr int64_t kMsPerDay = 86400000;
inline double MsToDateTime(int64_t unixMs) { return kUnixEpochDays + double(unixMs) / double(kMsPerDay); }
// Rounded once to whole milliseconds.
int64_t DateTimeToMs(double dt);

}  // namespace pf
