#include "platform/pf_VirtualClock.h"

namespace pf {

struct VirtualClock::Backend final : TimerBackend {
    Backend(VirtualClock* c, std::function<void()> f) : clock(c), fire(std::move(f)) { clock->all_.insert(this); }
    ~Backend() override {
        if (clock) {
            clock->unschedule(this);
            clock->all_.erase(this);
        }
    }
    void start(int64_t intervalMs, bool single) override {
        if (!clock) return;
        interval = intervalMs < 0 ? 0 : intervalMs;
        singleShot = single;
        clock->unschedule(this);
        clock->schedule(this, clock->monoMs_ + interval);
    }
    void stop() override {
        if (clock) clock->unschedule(this);
    }
    bool isActive() const override { return clock && clock->active_.count(const_cast<Backend*>(this)) > 0; }

    VirtualClock* clock;
    std::function<void()> fire;
    int64_t interval = 0;
    bool singleShot = false;
    std::pair<int64_t, uint64_t> key{};
};

VirtualClock::VirtualClock(int64_t gmtMs) : gmtMs_(gmtMs) {}

VirtualClock::~VirtualClock() {
    for (Backend* b : all_) b->clock = nullptr;
}

std::unique_ptr<TimerBackend> VirtualClock::createTimerBackend(std::function<void()> fire) {
    return std::make_unique<Backend>(this, std::move(fire));
}

void VirtualClock::schedule(Backend* b, int64_t due) {
    b->key = {due, seq_++};
    queue_.emplace(b->key, b);
    active_.insert(b);
}

void VirtualClock::unschedule(Backend* b) {
    if (active_.erase(b)) queue_.erase(b->key);
}

int64_t VirtualClock::nextDue() const { return queue_.empty() ? -1 : queue_.begin()->first.first; }

void VirtualClock::advance(int64_t ms) {
    const int64_t target = monoMs_ + (ms < 0 ? 0 : ms);
    // A zero-interval timer is due again at once; fire each timer at most
    // once per distinct moment so that advance() always terminates.
    for (;;) {
        if (queue_.empty()) break;
        auto it = queue_.begin();
        const int64_t due = it->first.first;
        if (due > target) break;
        Backend* b = it->second;
        if (due > monoMs_) {
            gmtMs_ += due - monoMs_;
            monoMs_ = due;
        }
        queue_.erase(it);
        active_.erase(b);
        if (!b->singleShot) {
            // Periodic: next due one interval later; a zero interval waits for
            // the next millisecond so that a busy timer cannot stall advance().
            schedule(b, monoMs_ + (b->interval > 0 ? b->interval : 1));
        }
        auto fire = b->fire;  // the handler may destroy the timer
        fire();
    }
    if (target > monoMs_) {
        gmtMs_ += target - monoMs_;
        monoMs_ = target;
    }
}

}  // namespace pf
