#pragma once
// What the display server knows about the whole login session: seconds since
// the last keyboard or pointer input anywhere, and whether the displays are
// powered down. Either may be unknown (no display, no extension).
#include <optional>

namespace pelisk {

class SystemIdleSource {
public:
    virtual ~SystemIdleSource();
    virtual std::optional<double> secondsSinceLastInput() = 0;
    virtual std::optional<bool> isDisplayAsleep() = 0;
};

// Test double: answers whatever the test set.
class FakeSystemIdleSource final : public SystemIdleSource {
public:
    std::optional<double> idleSeconds;
    std::optional<bool> displayAsleep;

    std::optional<double> secondsSinceLastInput() override { return idleSeconds; }
    std::optional<bool> isDisplayAsleep() override { return displayAsleep; }
};

}  // namespace pelisk
