#pragma once
// A point in time with millisecond resolution, the finest any stored form
// keeps, so a date written and read back compares equal.
#include <compare>
#include <cstdint>

namespace pelisk {

struct Date {
    std::int64_t millisecondsSince1970 = 0;

    static Date now();
    static constexpr Date fromMilliseconds(std::int64_t ms) { return Date{ms}; }
    static constexpr Date fromSeconds(std::int64_t s) { return Date{s * 1000}; }

    constexpr double secondsSince1970() const { return static_cast<double>(millisecondsSince1970) / 1000.0; }
    constexpr Date addingSeconds(std::int64_t s) const { return Date{millisecondsSince1970 + s * 1000}; }
    // Seconds from this date to other (positive when other is later).
    constexpr double secondsUntil(Date other) const {
        return static_cast<double>(other.millisecondsSince1970 - millisecondsSince1970) / 1000.0;
    }

    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace pelisk
