#pragma once
// Types a sequence of texts, keys and pauses into one process's window through
// the keyboard back end (XTest). X11 carries no text with a key event, so every
// character goes as the key of its symbol in the current keymap, or, when the
// keymap has none, as a spare key code remapped to it and given time to
// settle. Every key is pressed and released only while the focus is inside
// the target window and owned by its X client; once it is not, typing stops
// and nothing more is sent. Modifiers the user holds are released first, so a
// held Shift changes nothing. The keys of a checked text, and the key after
// it, wait for the caller's gate: one key is sent only once the gate let it.
//
// All waits are timers on the event loop: start() returns at once and
// finished() reports the end. The sequence's texts are wiped when it ends.
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/autotype/KeyboardBackend.hpp"

namespace pelisk {

class SafeUnicodeTyper final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        completed,
        focusLost,      // the focus left the target; the rest was not sent
        noTarget,       // no window, or one of this program's own
        targetChanged,  // the caller's check before a key failed; the rest was not sent
        unavailable,    // no X server with XTest
        cancelled,
    };

    // One step of a sequence: a text typed character by character, a single
    // key (Tab, Return: held 9 ms), or a pause. A checked step's keys each
    // pass the gate first.
    struct Step {
        enum class Kind { text, key, pause } kind = Kind::pause;
        std::vector<char32_t> text;
        std::uint32_t keysym = 0;
        std::chrono::microseconds pause{0};
        bool checked = false;

        static Step typeText(std::string_view utf8);
        static Step typeCheckedText(std::string_view utf8);
        static Step pressKey(std::uint32_t keysym);
        static Step pressCheckedKey(std::uint32_t keysym);
        static Step wait(std::chrono::microseconds duration);
    };

    // Asked before every key of a checked step, with the number of checked
    // keys sent so far; `go(true)` sends the key, `go(false)` stops the
    // sequence (targetChanged). It may answer at once or later.
    using Gate = std::function<void(int sent, std::function<void(bool)> go)>;
    // Asked when `stillOn` said no: a second look, later, that may find the
    // target as it was after all; `go(true)` then sends the key (`stillOn`
    // must hold again by then), `go(false)` stops the sequence (targetChanged).
    using Recheck = std::function<void(std::function<void(bool)> go)>;
    // A sequence asks again at most this often; the next change stops it.
    static constexpr int kMaxRechecks = 16;

    static constexpr std::uint32_t kTab = 0xff09;
    static constexpr std::uint32_t kReturn = 0xff0d;

    explicit SafeUnicodeTyper(std::unique_ptr<KeyboardBackend> backend, QObject* parent = nullptr);
    ~SafeUnicodeTyper() override;

    bool isAvailable() const { return backend_->available(); }
    bool isTyping() const { return running_; }

    // Replaces (cancels) a sequence still running. `stillOn`, when given, is
    // asked before every key; false stops the sequence (targetChanged), or,
    // with `recheck`, holds the key until its answer.
    void start(const KeyboardTarget& target, std::vector<Step> steps, std::function<bool()> stillOn = {},
               Gate gate = {}, Recheck recheck = {});
    void cancel();

signals:
    // After every key, with the number of keys typed so far.
    void keyTyped(int count);
    void finished(pelisk::SafeUnicodeTyper::Outcome outcome);

private:
    struct Op {
        std::uint32_t keysym = 0;  // 0: a pause
        bool isCharacter = false;
        bool checked = false;
        std::chrono::microseconds pause{0};
    };
    void advance();
    void after(std::chrono::microseconds delay);
    void finish(Outcome outcome);
    void wipeOps();

    std::unique_ptr<KeyboardBackend> backend_;
    QTimer timer_;
    std::vector<Op> ops_;
    std::size_t index_ = 0;
    KeyboardTarget target_;
    std::function<bool()> stillOn_;
    Gate gate_;
    Recheck recheck_;
    int rechecks_ = 0;
    bool gateOpen_ = false;  // the gate let the next checked key go
    int checkedSent_ = 0;
    std::uint64_t sequence_ = 0;  // answers of a gate asked in an earlier sequence are dropped
    bool remapped_ = false;
    bool restoring_ = false;
    std::uint32_t remappedFor_ = 0;
    int typed_ = 0;
    bool running_ = false;
};

}  // namespace pelisk
