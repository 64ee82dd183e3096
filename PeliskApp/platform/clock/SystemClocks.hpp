#pragma once
// The two clocks time-based guards read, injectable as plain functions:
// the wall clock (what the user can set) and a continuous clock that never
// goes back and keeps counting through suspend. Both in milliseconds.
#include <cstdint>
#include <functional>

namespace pelisk {

struct Clocks {
    std::function<std::int64_t()> wallMilliseconds;
    std::function<std::int64_t()> continuousMilliseconds;

    // CLOCK_REALTIME and CLOCK_BOOTTIME.
    static Clocks system();
};

}  // namespace pelisk
