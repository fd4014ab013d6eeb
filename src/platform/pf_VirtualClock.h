#pragma once
// A clock for tests and benchmarks: time stands still until advanced, and
// advancing fires every due timer in time order, each at its own due time.

#include "platform/pf_Clock.h"

#include <map>
#include <set>

namespace pf {

class VirtualClock final : public Clock {
public:
    // Starts at the given wall-clock time (ms since 1970 GMT); the monotonic
    // clock starts at an arbitrary base independent of the wall clock.
    explicit VirtualClock(int64_t gmtMs = 1767225600000 /* 2026-01-01 00:00 GMT */);
    ~VirtualClock() override;

    int64_t gmtMs() const override { return gmtMs_; }
    int64_t monotonicMs() const override { return monoMs_; }
    std::unique_ptr<TimerBackend> createTimerBackend(std::function<void()> fire) override;

    // Moves both clocks forward, firing due timers on the way.
    void advance(int64_t ms);
    // Fires the timers that are due now (an interval of 0 runs once per call).
    void runDue() { advance(0); }
    // Sets the wall clock alone (a user changing the system time, a summer
    // time switch); the monotonic clock and the timers do not move.
    void setGmtMs(int64_t ms) { gmtMs_ = ms; }
    void setDateTime(double gmtDateTime) { gmtMs_ = DateTimeToMs(gmtDateTime); }

    // Number of timers currently running.
    size_t activeTimers() const { return active_.size(); }
    // Monotonic time of the next due timer, or -1 when none runs.
    int64_t nextDue() const;

private:
    struct Backend;
    friend struct Backend;
    void schedule(Backend* b, int64_t due);
    void unschedule(Backend* b);

    int64_t gmtMs_;
    int64_t monoMs_ = 1000000;
    uint64_t seq_ = 0;
    // (due, sequence) -> timer; the sequence keeps creation/start order stable.
    std::map<std::pair<int64_t, uint64_t>, Backend*> queue_;
    std::set<Backend*> active_;
    std::set<Backend*> all_;
};

// Installs a virtual clock for the lifetime of the guard.
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(int64_t gmtMs = 1767225600000) : clock_(gmtMs) { SetCurrentClock(&clock_); }
    ~ScopedVirtualClock() { SetCurrentClock(nullptr); }
    VirtualClock& operator*() { return clock_; }
    VirtualClock* operator->() { return &clock_; }

private:
    VirtualClock clock_;
};

}  // namespace pf
