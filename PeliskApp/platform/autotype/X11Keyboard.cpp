#include "platform/autotype/X11Keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <vector>

namespace pelisk {

namespace {

// Xlib's default handler ends the process; a window that vanished while we
// looked at it (BadWindow) must not. Errors inside a guard are only counted.
int gErrors = 0;
int countError(Display*, XErrorEvent*) {
    ++gErrors;
    return 0;
}

class ErrorGuard {
public:
    explicit ErrorGuard(Display* display) : display_(display), previous_(XSetErrorHandler(countError)) {
        gErrors = 0;
    }
    ~ErrorGuard() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    bool failed() {
        XSync(display_, False);
        return gErrors != 0;
    }

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

}  // namespace

struct X11Keyboard::State {
    Display* display = nullptr;
    bool hasXTest = false;
    Atom netWmPid = None;
    int spare = 0;  // 0 until one was looked for and found
    bool remapped = false;
    unsigned shiftKeycode = 0;
    unsigned capsKeycode = 0;
    bool capsUnlatched = false;

    void tapCapsLock() const {
        XTestFakeKeyEvent(display, capsKeycode, True, CurrentTime);
        XTestFakeKeyEvent(display, capsKeycode, False, CurrentTime);
        XSync(display, False);
    }

    // The core keymap: keysymsPerCode entries for every code from minCode on.
    struct Map {
        int minCode = 0, maxCode = 0, perCode = 0;
        std::vector<KeySym> syms;
        KeySym at(int code, int index) const {
            if (index >= perCode) return NoSymbol;
            return syms[static_cast<std::size_t>((code - minCode) * perCode + index)];
        }
    };
    Map readMap() const {
        Map map;
        XDisplayKeycodes(display, &map.minCode, &map.maxCode);
        KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(map.minCode),
                                           map.maxCode - map.minCode + 1, &map.perCode);
        if (syms == nullptr) return {};
        map.syms.assign(syms, syms + (map.maxCode - map.minCode + 1) * map.perCode);
        XFree(syms);
        return map;
    }
};

X11Keyboard::X11Keyboard() : state_(std::make_unique<State>()) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') return;
    state_->display = XOpenDisplay(name);
    if (state_->display == nullptr) return;
    int event = 0, error = 0, major = 0, minor = 0;
    state_->hasXTest = XTestQueryExtension(state_->display, &event, &error, &major, &minor) != 0;
    state_->netWmPid = XInternAtom(state_->display, "_NET_WM_PID", False);
    state_->shiftKeycode = XKeysymToKeycode(state_->display, XK_Shift_L);
    state_->capsKeycode = XKeysymToKeycode(state_->display, XK_Caps_Lock);
}

X11Keyboard::~X11Keyboard() {
    if (state_->display == nullptr) return;
    restoreSpare();
    sequenceEnded();
    XCloseDisplay(state_->display);
}

bool X11Keyboard::available() const {
    return state_->display != nullptr && state_->hasXTest;
}

std::int64_t X11Keyboard::focusedProcess() {
    if (!available()) return 0;
    Display* d = state_->display;
    ErrorGuard guard(d);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == None || focus == PointerRoot) return 0;
    const Window root = DefaultRootWindow(d);
    // The focus may sit on a child of the client's top-level window.
    for (Window w = focus; w != None && w != root;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, state_->netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr) {
            const std::int64_t pid = (format == 32 && count == 1) ? *reinterpret_cast<long*>(data) : 0;
            XFree(data);
            if (pid > 0) return pid;
        }
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(d, w, &rootReturn, &parent, &children, &n) == 0) return 0;
        if (children != nullptr) XFree(children);
        w = parent;
    }
    return 0;
}

bool X11Keyboard::releaseHeldModifiers() {
    if (!available()) return false;
    Display* d = state_->display;
    char keys[32] = {};
    XQueryKeymap(d, keys);
    XModifierKeymap* mods = XGetModifierMapping(d);
    if (mods == nullptr) return false;
    bool released = false;
    for (int i = 0; i < 8 * mods->max_keypermod; ++i) {
        const KeyCode code = mods->modifiermap[i];
        if (code == 0) continue;
        if ((keys[code / 8] & (1 << (code % 8))) == 0) continue;
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        keys[code / 8] = static_cast<char>(keys[code / 8] & ~(1 << (code % 8)));
        released = true;
    }
    XFreeModifiermap(mods);
    if (released) XSync(d, False);
    // Caps Lock would turn every letter's case around.
    XkbStateRec xkb{};
    if (state_->capsKeycode != 0 && XkbGetState(d, XkbUseCoreKbd, &xkb) == Success &&
        (xkb.locked_mods & LockMask) != 0) {
        state_->tapCapsLock();
        state_->capsUnlatched = true;
        released = true;
    }
    return released;
}

void X11Keyboard::sequenceEnded() {
    if (!state_->capsUnlatched || !available()) return;
    state_->capsUnlatched = false;
    state_->tapCapsLock();
}

std::optional<KeyboardBackend::Key> X11Keyboard::keyFor(std::uint32_t keysym) {
    if (!available() || keysym == 0) return std::nullopt;
    Display* d = state_->display;
    XkbStateRec xkb{};
    int group = 0;
    if (XkbGetState(d, XkbUseCoreKbd, &xkb) == Success) group = xkb.group;
    const State::Map map = state_->readMap();
    std::optional<Key> shifted;
    for (int code = map.minCode; code <= map.maxCode && map.perCode > 0; ++code) {
        // Core map order: group 1 levels 1-2, group 2 levels 1-2, ...
        const KeySym lower = map.at(code, 2 * group);
        KeySym upper = map.at(code, 2 * group + 1);
        if (lower == keysym) return Key{static_cast<unsigned>(code), false};
        if (upper == NoSymbol && lower != NoSymbol) {
            KeySym lo = NoSymbol, up = NoSymbol;
            XConvertCase(lower, &lo, &up);
            if (up != lo) upper = up;
        }
        if (upper == keysym && !shifted) shifted = Key{static_cast<unsigned>(code), true};
    }
    return shifted;
}

std::optional<KeyboardBackend::Key> X11Keyboard::remapSpare(std::uint32_t keysym) {
    if (!available() || keysym == 0) return std::nullopt;
    Display* d = state_->display;
    if (state_->spare == 0) {
        const State::Map map = state_->readMap();
        for (int code = map.maxCode; code >= map.minCode && map.perCode > 0; --code) {
            bool empty = true;
            for (int i = 0; i < map.perCode && empty; ++i) empty = map.at(code, i) == NoSymbol;
            if (empty) {
                state_->spare = code;
                break;
            }
        }
        if (state_->spare == 0) return std::nullopt;
    }
    KeySym syms[2] = {keysym, keysym};
    ErrorGuard guard(d);
    XChangeKeyboardMapping(d, state_->spare, 2, syms, 1);
    if (guard.failed()) return std::nullopt;
    state_->remapped = true;
    return Key{static_cast<unsigned>(state_->spare), false};
}

void X11Keyboard::restoreSpare() {
    if (!state_->remapped || state_->display == nullptr) return;
    KeySym syms[2] = {NoSymbol, NoSymbol};
    ErrorGuard guard(state_->display);
    XChangeKeyboardMapping(state_->display, state_->spare, 2, syms, 1);
    state_->remapped = false;
}

void X11Keyboard::press(const Key& key, bool down) {
    if (!available()) return;
    Display* d = state_->display;
    const bool shift = key.shift && state_->shiftKeycode != 0;
    if (down && shift) XTestFakeKeyEvent(d, state_->shiftKeycode, True, CurrentTime);
    XTestFakeKeyEvent(d, key.keycode, down ? True : False, CurrentTime);
    if (!down && shift) XTestFakeKeyEvent(d, state_->shiftKeycode, False, CurrentTime);
    // Processed by the server before we go on: a key only flushed could still
    // be delivered after another program moved the focus.
    XSync(d, False);
}

}  // namespace pelisk
