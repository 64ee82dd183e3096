#include "platform/clock/BootTimeTimer.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace pelisk {

namespace {

timespec toTimespec(std::chrono::milliseconds ms) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ms.count() / 1000);
    t.tv_nsec = static_cast<long>((ms.count() % 1000) * 1000000);
    return t;
}

}  // namespace

BootTimeTimer::BootTimeTimer(QObject* parent) : ContinuousTimer(parent) {
    fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("timerfd_create");
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &BootTimeTimer::drain);
}

BootTimeTimer::~BootTimeTimer() {
    notifier_.reset();
    ::close(fd_);
}

void BootTimeTimer::start(std::chrono::milliseconds period) {
    if (period.count() < 1) period = std::chrono::milliseconds(1);
    itimerspec timerSetting{};
    timerSetting.it_interval = toTimespec(period);
    timerSetting.it_value = toTimespec(period);
    ::timerfd_settime(fd_, 0, &timerSetting, nullptr);
    active_ = true;
}

void BootTimeTimer::stop() {
    itimerspec timerSetting{};
    ::timerfd_settime(fd_, 0, &timerSetting, nullptr);
    std::uint64_t expirations = 0;
    while (::read(fd_, &expirations, sizeof expirations) > 0) {
    }
    active_ = false;
}

void BootTimeTimer::drain() {
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations)) return;
    if (active_) emit timeout();
}

}  // namespace pelisk
