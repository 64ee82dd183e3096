// A test-only X client standing in for the application auto-type types into:
// one window (named by its first argument) that takes the focus and prints
// every key press and release it receives, one line each:
//   key <keysym hex> <state hex> <server time> <text as UTF-8 hex>
//   release <keycode>
// A second argument sets the window's _NET_WM_PID: "none" leaves it unset
// (as many toolkits do), a number claims that process (as any client may).
// The text comes from Xlib's own input method, independent of the typer's
// symbol table. "ready <window id>" is printed once the window has the focus.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A focus asked for while the window manager still reparents the window fails
// with BadMatch; it is asked again until the focus arrives.
int ignoreFocusRefusal(Display*, XErrorEvent* e) {
    if (e->request_code == X_SetInputFocus && e->error_code == BadMatch) return 0;
    std::fprintf(stderr, "X error %d on request %d\n", e->error_code, e->request_code);
    std::exit(3);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    XSetLocaleModifiers("@im=none");
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 2;
    const char* name = argc > 1 ? argv[1] : "recorder";
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 320, 200, 0, 0, 0xffffff);
    XStoreName(d, w, name);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), static_cast<int>(std::strlen(name)));
    const char* claim = argc > 2 ? argv[2] : nullptr;
    long pid = claim != nullptr ? std::atol(claim) : getpid();
    if (claim == nullptr || std::strcmp(claim, "none") != 0)
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
    XSelectInput(d, w, KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(d, w);
    XIM im = XOpenIM(d, nullptr, nullptr, nullptr);
    XIC ic = im != nullptr ? XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                       w, XNFocusWindow, w, nullptr)
                           : nullptr;
    XSetErrorHandler(ignoreFocusRefusal);
    bool mapped = false;
    bool ready = false;
    for (;;) {
        // Until the focus is ours, the request is repeated every 100 ms: the
        // window manager may pass the first one over while it takes the window on.
        if (mapped && !ready && XPending(d) == 0) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            if (::poll(&fd, 1, 100) == 0) {
                XSetInputFocus(d, w, RevertToParent, CurrentTime);
                XFlush(d);
                continue;
            }
        }
        XEvent e;
        XNextEvent(d, &e);
        if (XFilterEvent(&e, None)) continue;
        switch (e.type) {
            case MapNotify:
                mapped = true;
                XSetInputFocus(d, w, RevertToParent, CurrentTime);
                break;
            case FocusIn:
                if (!ready) {
                    ready = true;
                    std::printf("ready 0x%lx\n", w);
                    std::fflush(stdout);
                }
                break;
            case MappingNotify:
                XRefreshKeyboardMapping(&e.xmapping);
                break;
            case KeyPress: {
                char text[64] = {};
                KeySym sym = NoSymbol;
                Status status = 0;
                int n = ic != nullptr ? Xutf8LookupString(ic, &e.xkey, text, sizeof text - 1, &sym, &status)
                                      : XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
                if (n < 0) n = 0;
                // Standard output is the pipe of the test that started us; what
                // arrives is only the tests' own sample text, never a vault's.
                std::printf("key %lx %x %lu ", sym, e.xkey.state, e.xkey.time);
                for (int i = 0; i < n; ++i) std::printf("%02x", static_cast<unsigned char>(text[i]));
                std::printf("\n");
                std::fflush(stdout);
                break;
            }
            case KeyRelease:
                std::printf("release %u\n", e.xkey.keycode);
                std::fflush(stdout);
                break;
            default:
                break;
        }
    }
}
