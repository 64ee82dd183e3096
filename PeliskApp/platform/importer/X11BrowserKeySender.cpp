#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "platform/importer/BrowserKeySender.hpp"

namespace pelisk {

namespace {

struct DisplayRef {
    Display* display = nullptr;
    DisplayRef() {
        const char* name = std::getenv("DISPLAY");
        if (name != nullptr && *name != '\0') display = XOpenDisplay(name);
    }
    ~DisplayRef() {
        if (display != nullptr) XCloseDisplay(display);
    }
    DisplayRef(const DisplayRef&) = delete;
    DisplayRef& operator=(const DisplayRef&) = delete;
};

// A 32-bit property's first value, or nothing.
std::optional<unsigned long> cardinalProperty(Display* d, Window w, const char* name, Atom type) {
    const Atom property = XInternAtom(d, name, True);
    if (property == None) return std::nullopt;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1, False, type, &actualType, &format, &count, &after, &data) !=
            Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<unsigned long> value;
    if (format == 32 && count == 1) value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return value;
}

std::int64_t activePid(Display* d) {
    const auto window = cardinalProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!window || *window == 0) return -1;
    const auto pid = cardinalProperty(d, static_cast<Window>(*window), "_NET_WM_PID", XA_CARDINAL);
    return pid ? static_cast<std::int64_t>(*pid) : -1;
}

struct Stroke {
    KeyCode code = 0;
    bool shift = false;
    bool control = false;
    int holdMs = 2;
};

std::optional<Stroke> strokeFor(Display* d, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) return std::nullopt;
    if (XkbKeycodeToKeysym(d, code, 0, 0) == sym) return Stroke{code, false, false, 2};
    if (XkbKeycodeToKeysym(d, code, 0, 1) == sym) return Stroke{code, true, false, 2};
    return std::nullopt;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

bool X11BrowserKeySender::isAvailable() const {
    DisplayRef ref;
    if (ref.display == nullptr) return false;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(ref.display, &event, &error, &major, &minor) == True;
}

std::int64_t X11BrowserKeySender::activeWindowPid() {
    DisplayRef ref;
    return ref.display == nullptr ? -1 : activePid(ref.display);
}

bool X11BrowserKeySender::typeAddress(std::int64_t pid, const std::string& address,
                                      const std::atomic<bool>& cancelled) {
    DisplayRef ref;
    Display* d = ref.display;
    if (d == nullptr || pid <= 0) return false;

    // Every stroke is worked out first: an address the keyboard map cannot
    // type is not typed at all.
    std::vector<Stroke> strokes;
    const auto t = strokeFor(d, XK_t);
    const auto shiftKey = XKeysymToKeycode(d, XK_Shift_L);
    const auto controlKey = XKeysymToKeycode(d, XK_Control_L);
    if (!t || shiftKey == 0 || controlKey == 0) return false;
    strokes.push_back(Stroke{t->code, false, true, 12});
    for (const char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7e) return false;
        const auto s = strokeFor(d, static_cast<KeySym>(c));
        if (!s) return false;
        strokes.push_back(*s);
    }
    const auto ret = strokeFor(d, XK_Return);
    if (!ret) return false;
    strokes.push_back(Stroke{ret->code, false, false, 10});

    for (std::size_t i = 0; i < strokes.size(); ++i) {
        if (cancelled.load() || activePid(d) != pid) return false;
        const Stroke& s = strokes[i];
        if (s.control) XTestFakeKeyEvent(d, controlKey, True, CurrentTime);
        if (s.shift) XTestFakeKeyEvent(d, shiftKey, True, CurrentTime);
        XTestFakeKeyEvent(d, s.code, True, CurrentTime);
        XFlush(d);
        sleepMs(s.holdMs);
        XTestFakeKeyEvent(d, s.code, False, CurrentTime);
        if (s.shift) XTestFakeKeyEvent(d, shiftKey, False, CurrentTime);
        if (s.control) XTestFakeKeyEvent(d, controlKey, False, CurrentTime);
        XSync(d, False);
        // The new tab needs a moment before its address bar takes keys; the
        // address is typed, then a pause before Return.
        if (i == 0) sleepMs(180);
        if (i + 2 == strokes.size()) sleepMs(35);
    }
    return true;
}

}  // namespace pelisk
