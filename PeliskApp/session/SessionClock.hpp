#pragma once
// Time as the session sees it: the wall clock (lockouts, expiry), a monotonic
// clock, and delayed calls on the session's thread (toast dismissal). Tests
// swap in a clock they advance by hand, so nothing ever sleeps.
#include <chrono>
#include <functional>
#include <memory>

#include "base/Date.hpp"

namespace pelisk {

// A pending delayed call; destroying it cancels the call.
class ScheduledCall {
public:
    virtual ~ScheduledCall() = default;
};

class SessionClock {
public:
    virtual ~SessionClock() = default;

    virtual Date now() const = 0;
    virtual std::chrono::milliseconds monotonicNow() const = 0;
    // Runs action once on the calling thread's event loop after delay, unless
    // the returned handle is destroyed first.
    virtual std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                                     std::function<void()> action) = 0;
};

// The system clocks and QTimer.
class SystemSessionClock final : public SessionClock {
public:
    Date now() const override;
    std::chrono::milliseconds monotonicNow() const override;
    std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                             std::function<void()> action) override;
};

}  // namespace pelisk
