#pragma once
// SystemIdleSource on the X server named by DISPLAY, through a connection of
// its own (so it works whatever Qt platform plugin runs): the XScreenSaver
// extension's idle counter and the DPMS power level.
#include "platform/autolock/SystemIdleSource.hpp"

namespace pelisk {

class X11SystemIdleSource final : public SystemIdleSource {
public:
    X11SystemIdleSource();
    ~X11SystemIdleSource() override;
    X11SystemIdleSource(const X11SystemIdleSource&) = delete;
    X11SystemIdleSource& operator=(const X11SystemIdleSource&) = delete;

    std::optional<double> secondsSinceLastInput() override;
    std::optional<bool> isDisplayAsleep() override;

private:
    struct State;
    State* state_;
};

}  // namespace pelisk
