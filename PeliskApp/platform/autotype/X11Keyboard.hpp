#pragma once
// KeyboardBackend on XTest over a connection of its own to $DISPLAY.
#include <memory>

#include "platform/autotype/KeyboardBackend.hpp"

namespace pelisk {

class X11Keyboard final : public KeyboardBackend {
public:
    X11Keyboard();
    ~X11Keyboard() override;
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    bool available() const override;
    std::int64_t focusedProcess() override;
    bool releaseHeldModifiers() override;
    void sequenceEnded() override;
    std::optional<Key> keyFor(std::uint32_t keysym) override;
    std::optional<Key> remapSpare(std::uint32_t keysym) override;
    void restoreSpare() override;
    void press(const Key& key, bool down) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pelisk
