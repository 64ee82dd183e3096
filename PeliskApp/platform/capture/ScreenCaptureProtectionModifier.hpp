#pragma once
// Attached to a widget of the main window: the window that holds the widget
// is excluded from screen captures while isProtected is true. The window is
// told when the widget enters it (first show, or a move into another window;
// the previous window keeps what it had) and on every setProtected while in
// one. Nothing is restored when the modifier goes.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/capture/ScreenCaptureGuard.hpp"

namespace pelisk {

class ScreenCaptureProtectionModifier final : public QObject {
    Q_OBJECT
public:
    // A child of the anchor, so it goes with it. The guard must outlive it. isProtected is in force before
    // the anchor first reaches a window, so a guard that starts off never excludes the window, not even for a
    // moment.
    ScreenCaptureProtectionModifier(QWidget* anchor, bool isProtected, ScreenCaptureGuard& guard);

    bool isProtected() const { return isProtected_; }
    void setProtected(bool isProtected);
    // Whether the protection keeps content out of captures on this display.
    bool isEffective() const { return isProtected_ && guard_.canExcludeWindows(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followWindow();

    QPointer<QWidget> anchor_;
    bool isProtected_;
    ScreenCaptureGuard& guard_;
    QPointer<QWindow> window_;
};

}  // namespace pelisk
