#pragma once
// ContinuousTimer for tests: nothing happens until fire().
#include "platform/clock/ContinuousTimer.hpp"

namespace pelisk {

// No Q_OBJECT of its own: it adds no signal, and tests build it from a header.
class FakeContinuousTimer final : public ContinuousTimer {
public:
    using ContinuousTimer::ContinuousTimer;

    void start(std::chrono::milliseconds period) override {
        period_ = period;
        active_ = true;
        ++starts_;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

    // One timeout, as if a period had passed; ignored while stopped.
    void fire() {
        if (active_) emit timeout();
    }

    std::chrono::milliseconds period() const { return period_; }
    int starts() const { return starts_; }

private:
    std::chrono::milliseconds period_{0};
    bool active_ = false;
    int starts_ = 0;
};

}  // namespace pelisk
