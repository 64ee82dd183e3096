#pragma once
// Typing a browser's password-page address into a browser the import
// assistant launched: a new tab (Ctrl+T), the address, Return. Keys go only
// to a window of that process: before every key the active window's
// _NET_WM_PID must still be the launched process, otherwise typing stops.
// Nothing is typed outside X11 (Wayland has no way to check the target).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace pelisk {

class BrowserKeySender {
public:
    virtual ~BrowserKeySender() = default;
    // Whether keys can be sent at all on this desktop.
    virtual bool isAvailable() const = 0;
    // True when every key went to a window of pid. May be called off the GUI
    // thread; cancelled is checked before every key. Blocks for about
    // 12 + 180 + 4 per character + 35 + 10 ms.
    virtual bool typeAddress(std::int64_t pid, const std::string& address,
                             const std::atomic<bool>& cancelled) = 0;
};

// XTest on its own connection to $DISPLAY.
class X11BrowserKeySender final : public BrowserKeySender {
public:
    bool isAvailable() const override;
    bool typeAddress(std::int64_t pid, const std::string& address,
                     const std::atomic<bool>& cancelled) override;
    // The process of the window the window manager calls active, or -1.
    static std::int64_t activeWindowPid();
};

}  // namespace pelisk
