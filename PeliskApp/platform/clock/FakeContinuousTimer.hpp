#pragma once
// ContinuousTimer for tests: nothing happens until fire().
#include "platform/clock/ContinuousTimer.hpp"

namespace pelisk {

class FakeContinuousTimer final : public ContinuousTimer {
    Q_OBJECT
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
    void fire();

    std::chrono::milliseconds period() const { return period_; }
    int starts() const { return starts_; }

private:
    std::chrono::milliseconds period_{0};
    bool active_ = false;
    int starts_ = 0;
};

}  // namespace pelisk
