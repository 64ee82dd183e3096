#pragma once
// ContinuousTimer on a timerfd of CLOCK_BOOTTIME, watched by the event loop:
// expirations missed while suspended are folded into one timeout.
#include <QSocketNotifier>
#include <memory>

#include "platform/clock/ContinuousTimer.hpp"

namespace pelisk {

class BootTimeTimer final : public ContinuousTimer {
    Q_OBJECT
public:
    explicit BootTimeTimer(QObject* parent = nullptr);
    ~BootTimeTimer() override;

    void start(std::chrono::milliseconds period) override;
    void stop() override;
    bool isActive() const override { return active_; }

private:
    void drain();

    int fd_ = -1;
    bool active_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pelisk
