#pragma once
// Whether a window's content may be read by other programs' screen captures.
// On X11 any client can read any window, and Wayland compositors offer no
// per-window exclusion to Qt either: the desktop guard says so, and keeps
// the wish per window so the setting stays meaningful where it does apply.
#include <QHash>
#include <QPointer>
#include <QWindow>
#include <vector>

namespace pelisk {

class ScreenCaptureGuard {
public:
    virtual ~ScreenCaptureGuard();
    // Whether setExcludedFromCapture has any effect on this display server.
    virtual bool canExcludeWindows() const = 0;
    virtual void setExcludedFromCapture(QWindow* window, bool excluded) = 0;
    // The last wish set for the window (false when none was set).
    virtual bool isExcludedFromCapture(const QWindow* window) const = 0;
};

// The Linux guard: the wish is recorded, nothing can enforce it.
class DesktopScreenCaptureGuard final : public ScreenCaptureGuard {
public:
    bool canExcludeWindows() const override { return false; }
    void setExcludedFromCapture(QWindow* window, bool excluded) override;
    bool isExcludedFromCapture(const QWindow* window) const override;

private:
    QHash<const QWindow*, bool> wishes_;
};

// Test double: every call in order.
class FakeScreenCaptureGuard final : public ScreenCaptureGuard {
public:
    struct Call {
        QPointer<QWindow> window;
        bool excluded;
    };
    bool canExcludeWindows() const override { return true; }
    void setExcludedFromCapture(QWindow* window, bool excluded) override {
        calls.push_back({window, excluded});
    }
    bool isExcludedFromCapture(const QWindow* window) const override;

    std::vector<Call> calls;
};

}  // namespace pelisk
