/*
 * Turns session signals, input events and a periodic tick into lock requests for the owner's
 * callback. Session signals ask at once, while the tick compares the wall clock, the idle time and
 * the display state with what earlier ticks or events left behind. The event filter only moves the
 * time of last activity forward. Requests from these sources pass through request(), which drops
 * them once the monitor is stopped.
 */
#include "platform/autolock/AutoLockMonitor.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>

#include "platform/autolock/DBusSessionEventSource.hpp"
#include "platform/autolock/X11SystemIdleSource.hpp"
#include "platform/clock/BootTimeTimer.hpp"

namespace pelisk {

namespace {

// Smaller steps back are tolerated as ordinary clock corrections: a delta of -60000 ms passes,
// -60001 ms asks for a lock.
constexpr std::int64_t kClockRollBackMilliseconds = 60000;

}  // namespace

AutoLockMonitor::Services AutoLockMonitor::desktopServices() {
    Services s;
    s.idle = std::make_unique<X11SystemIdleSource>();
    s.session = std::make_unique<DBusSessionEventSource>();
    s.watchdog = std::make_unique<BootTimeTimer>();
    s.clocks = Clocks::system();
    return s;
}

QString AutoLockMonitor::reasonText(AutoLockCause cause, double idleTimeoutSeconds) {
    switch (cause) {
        case AutoLockCause::displaySleep:
            return QStringLiteral("Đã tự động khóa khi màn hình tắt.");
        case AutoLockCause::systemSleep:
            return QStringLiteral("Đã tự động khóa khi máy tính chuyển sang chế độ ngủ.");
        case AutoLockCause::sessionResignedActive:
            return QStringLiteral("Đã tự động khóa khi khóa màn hình hoặc chuyển tài khoản.");
        case AutoLockCause::screenLocked:
            return QStringLiteral("Đã tự động khóa khi màn hình máy tính khóa.");
        case AutoLockCause::clockRolledBack:
            return QStringLiteral("Phát hiện đồng hồ hệ thống bị điều chỉnh ngược — tự động khóa an toàn.");
        case AutoLockCause::idle: {
            // Whole minutes, rounded down: 180 s gives 3, 90 s gives 1. An infinite or NaN timeout
            // becomes 0, since converting it to an integer would be undefined.
            double minutes = std::trunc(idleTimeoutSeconds / 60.0);
            if (!std::isfinite(minutes)) minutes = 0;
            return QStringLiteral("Đã tự động khóa sau %1 phút không thao tác.")
                .arg(static_cast<qlonglong>(minutes));
        }
    }
    return {};
}

// The idle and session services may be null, but the watchdog is used unchecked and must be set.
// running_ turns true last, so a request made during construction is dropped.
AutoLockMonitor::AutoLockMonitor(LockCallback onLock, Services services, QObject* parent)
    : QObject(parent), onLock_(std::move(onLock)), services_(std::move(services)) {
    lastActivityAt_ = services_.clocks.continuousMilliseconds();
    if (auto* source = services_.session.get()) {
        // Direct connections: the lock is done before the source lets the
        // system go on (the sleep delay).
        connect(source, &SessionEventSource::systemWillSleep, this,
                [this] { request(AutoLockCause::systemSleep); });
        connect(source, &SessionEventSource::screenLocked, this,
                [this] { request(AutoLockCause::screenLocked); });
        connect(source, &SessionEventSource::sessionResignedActive, this,
                [this] { request(AutoLockCause::sessionResignedActive); });
    }
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    // Starting value for the comparison in tick(): displays already asleep now do not count as
    // having just gone to sleep.
    if (services_.idle) displayWasAsleep_ = services_.idle->isDisplayAsleep().value_or(false);
    lastWallClock_ = services_.clocks.wallMilliseconds();
    connect(services_.watchdog.get(), &ContinuousTimer::timeout, this, &AutoLockMonitor::tick);
    services_.watchdog->start(kWatchdogPeriod);
    running_ = true;
}

AutoLockMonitor::~AutoLockMonitor() {
    stop();
}

// Clearing running_ first makes tick() and request() do nothing from here on. A second call
// returns early, so the destructor may follow an explicit stop; nothing sets the flag again.
void AutoLockMonitor::stop() {
    if (!running_) return;
    running_ = false;
    services_.watchdog->stop();
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    if (services_.session) services_.session->disconnect(this);
}

void AutoLockMonitor::resetActivityTimer() {
    lastActivityAt_ = services_.clocks.continuousMilliseconds();
    // Taken anew so that a clock change made before the unlock is not reported at the next tick
    // and does not lock the vault again.
    lastWallClock_ = services_.clocks.wallMilliseconds();
}

double AutoLockMonitor::currentIdleSeconds() const {
    double own = static_cast<double>(services_.clocks.continuousMilliseconds() - lastActivityAt_) / 1000.0;
    if (own < 0) own = 0;
    if (services_.idle) {
        // A missing, non-finite or negative reading is ignored and the program's own time stands.
        // Otherwise the smaller wins: 300 s without input here but 2 s in the session gives 2.
        if (auto system = services_.idle->secondsSinceLastInput();
            system && std::isfinite(*system) && *system >= 0) {
            return std::min(own, *system);
        }
    }
    return own;
}

void AutoLockMonitor::tick() {
    if (!running_) return;
    std::int64_t now = services_.clocks.wallMilliseconds();
    std::int64_t delta = now - lastWallClock_;
    // Stored before the test, so one jump back is reported once and the next tick measures from
    // the new time.
    lastWallClock_ = now;
    // A rollback takes the place of the idle request in the same tick. The idle request repeats at
    // each tick while the limit is exceeded, until activity or resetActivityTimer() ends it.
    if (delta < -kClockRollBackMilliseconds) {
        request(AutoLockCause::clockRolledBack);
    } else if (idleTimeoutSeconds_ > 0 && currentIdleSeconds() >= idleTimeoutSeconds_) {
        request(AutoLockCause::idle);
    }
    // Display power is polled: the X server announces no change of it.
    if (services_.idle) {
        bool asleep = services_.idle->isDisplayAsleep().value_or(false);
        // Asks only on the change from awake to asleep, not at each tick while the displays stay
        // off. An unknown state counts as awake. This test stands apart from the one above, so one
        // tick can make two requests.
        if (asleep && !displayWasAsleep_) request(AutoLockCause::displaySleep);
        displayWasAsleep_ = asleep;
    }
}

void AutoLockMonitor::request(AutoLockCause cause) {
    if (running_ && onLock_) onLock_(cause, reasonText(cause, idleTimeoutSeconds_));
}

// Installed on the application object, so it sees events bound for the program's other objects
// too. It only notes the time and leaves the result to the base class, so input still reaches its
// target.
bool AutoLockMonitor::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::Wheel:
            lastActivityAt_ = services_.clocks.continuousMilliseconds();
            break;
        case QEvent::MouseButtonPress: {
            auto button = static_cast<QMouseEvent*>(event)->button();
            // Other buttons, such as the middle one, do not count as activity.
            if (button == Qt::LeftButton || button == Qt::RightButton) {
                lastActivityAt_ = services_.clocks.continuousMilliseconds();
            }
            break;
        }
        case QEvent::MouseMove:
            // A move with a button held is a drag, which does not count.
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
                lastActivityAt_ = services_.clocks.continuousMilliseconds();
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pelisk
