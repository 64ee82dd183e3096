#pragma once
// Makes a top-level widget the active window on the rig's window manager,
// asking again until it holds: one request can be lost while the window is
// still being managed or when another window maps at the same moment.
// Each round asks through Qt and, on X11, as a pager does (_NET_ACTIVE_WINDOW
// with source 2), which the window manager honours without its focus-stealing
// check. Targets using it link xcb.
#include <xcb/xcb.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include "support/SpinUntil.hpp"

namespace pelisk::testing {

inline void askWindowManagerToActivate(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || window.windowHandle() == nullptr) return;
    xcb_connection_t* c = x11->connection();
    static const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (atom == nullptr) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window.windowHandle()->winId());
    event.type = atom->atom;
    event.data.data32[0] = 2;  // from a pager
    event.data.data32[1] = XCB_CURRENT_TIME;
    std::free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// Shows the window if needed and asks for it to be activated until active()
// holds or the time is up. Returns active() at the end.
template <typename Active>
bool activateUntil(QWidget& window, Active active, int milliseconds = 30000) {
    if (!window.isVisible()) window.show();
    QDeadlineTimer deadline(milliseconds);
    EventLoopTurner loop;
    while (!active() && !deadline.hasExpired()) {
        window.activateWindow();
        askWindowManagerToActivate(window);
        // Long enough for the window manager to answer under load; then ask again.
        QDeadlineTimer round(300);
        while (!active() && !round.hasExpired() && !deadline.hasExpired()) loop.turn();
    }
    return active();
}

inline bool activateUntilActive(QWidget& window, int milliseconds = 30000) {
    return activateUntil(
        window, [&] { return window.isActiveWindow(); }, milliseconds);
}

}  // namespace pelisk::testing
