#include "platform/autotype/X11GlobalHotKey.hpp"

#include <QGuiApplication>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace pelisk {

namespace {

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

Display* qtDisplay() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->display() : nullptr;
}

constexpr unsigned kChord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
constexpr unsigned kRelevant =
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;  // Ctrl, Shift, Alt, Super

}  // namespace

X11GlobalHotKey::X11GlobalHotKey(QObject* parent) : QObject(parent) {}

X11GlobalHotKey::~X11GlobalHotKey() {
    ungrab();
}

X11GlobalHotKey::Grab X11GlobalHotKey::grab() {
    xcb_connection_t* c = qtConnection();
    Display* display = qtDisplay();
    if (c == nullptr || display == nullptr) return Grab::unavailable;
    if (grabbed_) return Grab::granted;
    keycode_ = XKeysymToKeycode(display, XK_backslash);
    if (keycode_ == 0) return Grab::unavailable;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root_ = screen->root;

    // NumLock is whichever modifier carries Num_Lock (Mod2 almost always).
    numLockMask_ = XCB_MOD_MASK_2;
    if (XModifierKeymap* mods = XGetModifierMapping(display)) {
        const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
        for (int m = 0; m < 8 && numLock != 0; ++m)
            for (int k = 0; k < mods->max_keypermod; ++k)
                if (mods->modifiermap[m * mods->max_keypermod + k] == numLock) numLockMask_ = 1u << m;
        XFreeModifiermap(mods);
    }

    const unsigned variants[] = {0, XCB_MOD_MASK_LOCK, numLockMask_, XCB_MOD_MASK_LOCK | numLockMask_};
    bool refused = false;
    for (unsigned extra : variants) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(
            c, 1, root_, static_cast<std::uint16_t>(kChord | extra), static_cast<xcb_keycode_t>(keycode_),
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            refused = refused || error->error_code == 10;  // BadAccess: another client holds it
            std::free(error);
        }
    }
    if (refused) {
        for (unsigned extra : variants)
            xcb_ungrab_key(c, static_cast<xcb_keycode_t>(keycode_), root_,
                           static_cast<std::uint16_t>(kChord | extra));
        xcb_flush(c);
        return Grab::refused;
    }

    // Follow the active window too, keeping what Qt already selects on the root.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    if (atom != nullptr) {
        activeAtom_ = atom->atom;
        std::free(atom);
    }
    if (xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root_), nullptr)) {
        const std::uint32_t mask = attrs->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        std::free(attrs);
        xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(c);
    grabbed_ = true;
    qGuiApp->installNativeEventFilter(this);
    return Grab::granted;
}

void X11GlobalHotKey::ungrab() {
    if (!grabbed_) return;
    grabbed_ = false;
    if (qGuiApp != nullptr) qGuiApp->removeNativeEventFilter(this);
    xcb_connection_t* c = qtConnection();
    if (c == nullptr) return;
    const unsigned variants[] = {0, XCB_MOD_MASK_LOCK, numLockMask_, XCB_MOD_MASK_LOCK | numLockMask_};
    for (unsigned extra : variants)
        xcb_ungrab_key(c, static_cast<xcb_keycode_t>(keycode_), root_,
                       static_cast<std::uint16_t>(kChord | extra));
    xcb_flush(c);
}

bool X11GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (key->detail == keycode_ && (key->state & kRelevant) == kChord) {
            // Out of the filter first: the panel must not open inside xcb's dispatch.
            QMetaObject::invokeMethod(this, &X11GlobalHotKey::pressed, Qt::QueuedConnection);
            return true;
        }
    } else if (type == XCB_KEY_RELEASE) {
        auto* key = reinterpret_cast<xcb_key_release_event_t*>(event);
        return key->detail == keycode_ && (key->state & kRelevant) == kChord && key->event == root_;
    } else if (type == XCB_PROPERTY_NOTIFY) {
        auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (property->window == root_ && activeAtom_ != 0 && property->atom == activeAtom_)
            QMetaObject::invokeMethod(this, &X11GlobalHotKey::activeWindowChanged, Qt::QueuedConnection);
    }
    return false;
}

}  // namespace pelisk
