#include "platform/capture/ScreenCaptureProtectionModifier.hpp"

#include <QEvent>

namespace pelisk {

ScreenCaptureProtectionModifier::ScreenCaptureProtectionModifier(QWidget* anchor, bool isProtected,
                                                                 ScreenCaptureGuard& guard)
    : QObject(anchor), anchor_(anchor), isProtected_(isProtected), guard_(guard) {
    anchor->installEventFilter(this);
    followWindow();
}

void ScreenCaptureProtectionModifier::setProtected(bool isProtected) {
    isProtected_ = isProtected;
    QWindow* before = window_;
    followWindow();  // tells a window it has just entered
    if (window_ != nullptr && window_ == before) guard_.setExcludedFromCapture(window_, isProtected_);
}

bool ScreenCaptureProtectionModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == anchor_) {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::ParentChange:
            case QEvent::WinIdChange:
                followWindow();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The top-level window's platform window, once it exists; told once per window.
void ScreenCaptureProtectionModifier::followWindow() {
    if (anchor_ == nullptr) return;
    QWindow* window = anchor_->window()->windowHandle();
    if (window == nullptr || window == window_) return;
    window_ = window;
    guard_.setExcludedFromCapture(window, isProtected_);
}

}  // namespace pelisk
