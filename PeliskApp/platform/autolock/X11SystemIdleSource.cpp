#include "platform/autolock/X11SystemIdleSource.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>

namespace pelisk {

struct X11SystemIdleSource::State {
    Display* display = nullptr;
    XScreenSaverInfo* info = nullptr;
    bool hasScreenSaver = false;
    bool hasDpms = false;
};

X11SystemIdleSource::X11SystemIdleSource() : state_(new State) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') return;
    state_->display = XOpenDisplay(name);
    if (state_->display == nullptr) return;
    int event = 0, error = 0;
    state_->hasScreenSaver = XScreenSaverQueryExtension(state_->display, &event, &error) != 0;
    if (state_->hasScreenSaver) state_->info = XScreenSaverAllocInfo();
    state_->hasDpms =
        DPMSQueryExtension(state_->display, &event, &error) != 0 && DPMSCapable(state_->display) != 0;
}

X11SystemIdleSource::~X11SystemIdleSource() {
    if (state_->info != nullptr) XFree(state_->info);
    if (state_->display != nullptr) XCloseDisplay(state_->display);
    delete state_;
}

std::optional<double> X11SystemIdleSource::secondsSinceLastInput() {
    if (state_->display == nullptr || state_->info == nullptr) return std::nullopt;
    if (XScreenSaverQueryInfo(state_->display, DefaultRootWindow(state_->display), state_->info) == 0) {
        return std::nullopt;
    }
    return static_cast<double>(state_->info->idle) / 1000.0;
}

std::optional<bool> X11SystemIdleSource::isDisplayAsleep() {
    if (state_->display == nullptr || !state_->hasDpms) return std::nullopt;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (DPMSInfo(state_->display, &level, &enabled) == 0) return std::nullopt;
    return enabled != 0 && level != DPMSModeOn;
}

}  // namespace pelisk
