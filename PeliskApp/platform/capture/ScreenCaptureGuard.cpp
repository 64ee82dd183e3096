#include "platform/capture/ScreenCaptureGuard.hpp"

namespace pelisk {

ScreenCaptureGuard::~ScreenCaptureGuard() = default;

void DesktopScreenCaptureGuard::setExcludedFromCapture(QWindow* window, bool excluded) {
    if (window == nullptr) return;
    if (!wishes_.contains(window)) {
        QObject::connect(window, &QObject::destroyed, [this, window] { wishes_.remove(window); });
    }
    wishes_.insert(window, excluded);
}

bool DesktopScreenCaptureGuard::isExcludedFromCapture(const QWindow* window) const {
    return wishes_.value(window, false);
}

bool FakeScreenCaptureGuard::isExcludedFromCapture(const QWindow* window) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->window == window) return it->excluded;
    }
    return false;
}

}  // namespace pelisk
