#pragma once
// What the keystroke typer needs of the display server: who has the keyboard
// focus, which modifiers are held, and how to press the key for a symbol. The
// X11 back end is X11Keyboard; tests may give a fake.
#include <cstdint>
#include <optional>

namespace pelisk {

// The X keysym of a Unicode code point: Latin-1 as itself, everything else in
// the Unicode keysym range. Tab and line ends become their keys.
std::uint32_t keysymForCodepoint(char32_t codepoint);

class KeyboardBackend {
public:
    struct Key {
        unsigned keycode = 0;
        bool shift = false;
        friend bool operator==(const Key&, const Key&) = default;
    };

    virtual ~KeyboardBackend() = default;
    // False when there is no X server or it has no XTest.
    virtual bool available() const = 0;
    // The process owning the window that has the keyboard focus; 0 unknown.
    virtual std::int64_t focusedProcess() = 0;
    // Releases every modifier key held down now; true when one was. A latched
    // Caps Lock is unlatched too, until sequenceEnded().
    virtual bool releaseHeldModifiers() = 0;
    // Latches again what releaseHeldModifiers() unlatched.
    virtual void sequenceEnded() {}
    // The key producing keysym in the current keymap and group, if any.
    virtual std::optional<Key> keyFor(std::uint32_t keysym) = 0;
    // Maps keysym onto a spare key code; nothing when none is free.
    virtual std::optional<Key> remapSpare(std::uint32_t keysym) = 0;
    // Gives the spare key code back its empty mapping.
    virtual void restoreSpare() = 0;
    // Presses or releases key (and Shift around it when it needs it).
    virtual void press(const Key& key, bool down) = 0;
};

}  // namespace pelisk
