// The X server's back ends of auto-type, built here so that the controller
// only drives what it is handed.
#include "coordinators/autotype/GhostAutoTypeController.hpp"
#include "platform/autotype/X11Keyboard.hpp"

namespace pelisk {

AutoTypeBackEnds makeX11AutoTypeBackEnds(std::unique_ptr<KeyboardBackend> keyboard) {
    AutoTypeBackEnds backEnds;
    backEnds.windows = std::make_unique<X11ActiveWindow>();
    backEnds.hotKey = std::make_unique<X11GlobalHotKey>();
    backEnds.keyboard = keyboard ? std::move(keyboard) : std::make_unique<X11Keyboard>();
    backEnds.inputMethod = std::make_unique<InputMethodSwitcher>();
    return backEnds;
}

}  // namespace pelisk
