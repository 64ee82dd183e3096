#pragma once
// The frontmost window and the process behind it, from the window manager's
// hints (_NET_ACTIVE_WINDOW, _NET_WM_PID, /proc/PID/exe), and bringing a
// window back to the front with a _NET_ACTIVE_WINDOW request.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelisk {

struct ForeignWindow {
    unsigned long window = 0;
    std::int64_t pid = 0;
    std::string executable;  // /proc/PID/exe; empty when unreadable
    std::string title;       // _NET_WM_NAME, else WM_NAME
};

class X11ActiveWindow {
public:
    X11ActiveWindow();
    ~X11ActiveWindow();
    X11ActiveWindow(const X11ActiveWindow&) = delete;
    X11ActiveWindow& operator=(const X11ActiveWindow&) = delete;

    bool available() const;
    std::optional<ForeignWindow> frontmost();
    // Asks the window manager to activate window (as a pager would, so focus
    // stealing prevention lets it through).
    bool activate(unsigned long window);
    // The process still runs the same executable as when it was recorded.
    static bool isStillRunning(const ForeignWindow& window);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pelisk
