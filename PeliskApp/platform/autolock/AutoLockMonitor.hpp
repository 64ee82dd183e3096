#pragma once
// Decides when the open vault must lock by itself and says why; it locks
// nothing and knows no session: its owner gets every request and ignores
// those that come while the vault is already locked.
//
// Causes, each with its own text:
//   the displays power down (DPMS, seen at a watchdog tick)
//   the machine is about to sleep (logind; the lock runs before the sleep
//     delay is released, so no secret is on screen at resume)
//   the session left the seat (screen lock or user switch)
//   the screen locker came up
//   the wall clock read more than 60 s earlier than at the previous tick
//   no input for idleTimeoutSeconds, both to this program and to the whole
//     session (the X server's idle counter), so working in another program
//     keeps the vault open
// The watchdog ticks every 5 s on a clock that counts through suspend, and
// keeps asking while a condition holds; the owner's resetActivityTimer()
// after an unlock clears the idle condition.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/autolock/SessionEventSource.hpp"
#include "platform/autolock/SystemIdleSource.hpp"
#include "platform/clock/ContinuousTimer.hpp"
#include "platform/clock/SystemClocks.hpp"

namespace pelisk {

enum class AutoLockCause {
    displaySleep,
    systemSleep,
    sessionResignedActive,
    screenLocked,
    clockRolledBack,
    idle
};

class AutoLockMonitor final : public QObject {
    Q_OBJECT
public:
    using LockCallback = std::function<void(AutoLockCause cause, const QString& reason)>;

    struct Services {
        std::unique_ptr<SystemIdleSource> idle;
        std::unique_ptr<SessionEventSource> session;
        std::unique_ptr<ContinuousTimer> watchdog;
        Clocks clocks;
    };
    // The Linux back ends: X11 idle counter and DPMS, logind and screensaver
    // on the system and session buses, a boot-time timer, the system clocks.
    static Services desktopServices();

    static constexpr std::chrono::milliseconds kWatchdogPeriod{5000};
    static constexpr double kDefaultIdleTimeoutSeconds = 180;

    // Starts at once: input filter on the application, session events, watchdog.
    AutoLockMonitor(LockCallback onLock, Services services, QObject* parent = nullptr);
    ~AutoLockMonitor() override;

    // 0 or less switches the idle rule off; read at the next tick.
    double idleTimeoutSeconds() const { return idleTimeoutSeconds_; }
    void setIdleTimeoutSeconds(double seconds) { idleTimeoutSeconds_ = seconds; }

    // After an unlock or a vault creation: the program counts as just used.
    void resetActivityTimer();
    // The smaller of this program's and the whole session's idle time.
    double currentIdleSeconds() const;
    // Stops listening; nothing in the program needs it while it runs.
    void stop();

    // The reason texts.
    static QString reasonText(AutoLockCause cause, double idleTimeoutSeconds = kDefaultIdleTimeoutSeconds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();
    void request(AutoLockCause cause);

    LockCallback onLock_;
    Services services_;
    std::int64_t lastWallClock_ = 0;
    std::int64_t lastActivityAt_ = 0;  // continuous clock
    double idleTimeoutSeconds_ = kDefaultIdleTimeoutSeconds;
    bool displayWasAsleep_ = false;
    bool running_ = false;
};

}  // namespace pelisk
