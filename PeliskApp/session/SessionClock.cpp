#include "session/SessionClock.hpp"

#include <time.h>

#include <QTimer>

namespace pelisk {
namespace {

class TimerCall final : public ScheduledCall {
public:
    TimerCall(std::chrono::milliseconds delay, std::function<void()> action) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [action = std::move(action)] { action(); });
        timer_.start(delay);
    }

private:
    QTimer timer_;
};

}  // namespace

Date SystemSessionClock::now() const {
    return Date::now();
}

std::chrono::milliseconds SystemSessionClock::monotonicNow() const {
    // CLOCK_BOOTTIME keeps counting while the machine sleeps.
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::milliseconds(static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000);
}

std::unique_ptr<ScheduledCall> SystemSessionClock::callAfter(std::chrono::milliseconds delay,
                                                             std::function<void()> action) {
    return std::make_unique<TimerCall>(delay, std::move(action));
}

}  // namespace pelisk
