#include "platform/clock/SystemClocks.hpp"

#include <time.h>

namespace pelisk {

namespace {

std::int64_t readMilliseconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

Clocks Clocks::system() {
    return {[] { return readMilliseconds(CLOCK_REALTIME); }, [] { return readMilliseconds(CLOCK_BOOTTIME); }};
}

}  // namespace pelisk
