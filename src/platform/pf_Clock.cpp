/*
 * Supplies the time and the timers through a replaceable global clock, with a Qt and POSIX binding
 * as the fallback. A Timer asks the clock that is current at its construction for a backend and
 * hands it a callback; a timeout runs from the backend through that callback to fire() and on to
 * onTimeout. The callback holds a weak reference to the timer's alive flag, so a timeout arriving
 * after destruction does nothing.
 */
#include "platform/pf_Clock.h"

#include <QDateTime>
#include <QTimer>
#include <cmath>
#include <ctime>

namespace pf {

namespace {
SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}
Clock* g_clock = nullptr;

class QtTimerBackend final : public TimerBackend {
public:
    explicit QtTimerBackend(std::function<void()> fire) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
    }
    void start(int64_t intervalMs, bool singleShot) override {
        timer_.setSingleShot(singleShot);
        // QTimer takes an int, so the interval is clamped: -5 becomes 0 and 3000000000 becomes
        // 2147483647.
        timer_.start(int(std::max<int64_t>(0, std::min<int64_t>(intervalMs, INT32_MAX))));
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};
}  // namespace

Clock& CurrentClock() { return g_clock ? *g_clock : systemClock(); }
void SetCurrentClock(Clock* clock) { g_clock = clock; }

// 25569.5 gives 0.5 * 86400000 = 43200000 ms, twelve hours after the epoch.
int64_t DateTimeToMs(double dt) { return std::llround((dt - kUnixEpochDays) * double(kMsPerDay)); }

int64_t SystemClock::gmtMs() const { return QDateTime::currentMSecsSinceEpoch(); }

int64_t SystemClock::monotonicMs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::unique_ptr<TimerBackend> SystemClock::createTimerBackend(std::function<void()> fire) {
    return std::make_unique<QtTimerBackend>(std::move(fire));
}

Timer::Timer() : alive_(std::make_shared<bool>(true)) {
    std::weak_ptr<bool> alive = alive_;
    backend_ = CurrentClock().createTimerBackend([this, alive] {
        if (!alive.expired()) fire();
    });
}

Timer::Timer(std::function<void()> handler) : Timer() { onTimeout = std::move(handler); }

Timer::~Timer() {
    *alive_ = false;
    alive_.reset();
    if (backend_) backend_->stop();
}

// Interval and mode reach the backend only here, so changing them on a running timer waits for the
// next start.
void Timer::start() { backend_->start(interval_, singleShot_); }
void Timer::stop() { backend_->stop(); }
bool Timer::isActive() const { return backend_->isActive(); }

void Timer::fire() {
    // Copy the handler: it may destroy this timer.
    auto handler = onTimeout;
    if (handler) handler();
}

}  // namespace pf
