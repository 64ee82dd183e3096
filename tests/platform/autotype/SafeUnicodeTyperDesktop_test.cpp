// The typer against a real X server (Xvfb with openbox): what a recording
// client or a Tk window receives is exactly what was asked for, with or
// without _NET_WM_PID, and nothing (not even a key release) reaches a window
// that took the focus mid-way, whatever process it claims to be.
#include <gtest/gtest.h>

#include <QProcess>

#include <memory>
#include <optional>
#include <string>

#include "platform/autotype/SafeUnicodeTyper.hpp"
#include "platform/autotype/X11ActiveWindow.hpp"
#include "platform/autotype/X11Keyboard.hpp"
#include "support/KeyRecorderClient.hpp"
#include "support/SpinUntil.hpp"

// Last: Xlib defines None, Status and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace pelisk {
namespace {

using Outcome = SafeUnicodeTyper::Outcome;
using Step = SafeUnicodeTyper::Step;

// One recording client: its window, its pid, and the text it received.
class Recorder : public testing::KeyRecorderClient {
public:
    explicit Recorder(const QString& name, const QString& claimedPid = {})
        : testing::KeyRecorderClient(QStringLiteral(PELISK_KEY_RECORDER), name, claimedPid) {}
};

// The Tk window: its own process under python3, no _NET_WM_PID.
class TkWindow : public testing::KeyRecorderClient {
public:
    explicit TkWindow(const QString& name)
        : testing::KeyRecorderClient(QStringLiteral(PELISK_TK_RECORDER), name) {}
};

struct TypingRun {
    std::optional<Outcome> outcome;
};

void typeAndWait(SafeUnicodeTyper& typer, TypingRun& run, const KeyboardTarget& target,
                 std::vector<Step> steps) {
    QObject::connect(&typer, &SafeUnicodeTyper::finished, [&run](Outcome o) { run.outcome = o; });
    typer.start(target, std::move(steps));
    ASSERT_TRUE(testing::spinUntil([&] { return run.outcome.has_value(); }, 60000));
}

// Keycodes whose mapping holds keysym.
int keycodesMappedTo(unsigned long keysym) {
    Display* d = XOpenDisplay(nullptr);
    int minCode = 0, maxCode = 0, per = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &per);
    int found = 0;
    for (int i = 0; i < (maxCode - minCode + 1) * per; ++i) found += syms[i] == keysym ? 1 : 0;
    XFree(syms);
    XCloseDisplay(d);
    return found;
}

// Brings r's window to the front through the window manager and waits until
// both the manager and the keyboard focus agree, so no late focus change of
// the manager's own races the test. The target is then the focused window as
// the server reports it.
KeyboardTarget bringToFront(const testing::KeyRecorderClient& r) {
    X11ActiveWindow windows;
    X11Keyboard keyboard;
    windows.activate(r.window());
    std::optional<KeyboardTarget> focused;
    EXPECT_TRUE(testing::spinUntil([&] {
        const auto front = windows.frontmost();
        focused = keyboard.focusedTarget();
        return front && front->window == r.window() && focused && focused->window == r.window();
    })) << "the window did not come to the front";
    return focused.value_or(KeyboardTarget{});
}

TEST(SafeUnicodeTyperDesktop, LoginSequenceArrivesExactly) {
    Recorder target(QStringLiteral("Đăng nhập"));
    const KeyboardTarget window = bringToFront(target);
    EXPECT_EQ(window.pid, target.pid()) << "the X server knows the client's process";
    SafeUnicodeTyper typer(std::make_unique<X11Keyboard>());
    ASSERT_TRUE(typer.isAvailable());
    const std::string user = "Nguyễn.Văn@ví-dụ.vn";
    const std::string password = "Mật khẩu ư ơ đ !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    TypingRun run;
    typeAndWait(typer, run, window,
                {Step::typeText(user), Step::wait(std::chrono::milliseconds(45)),
                 Step::pressKey(SafeUnicodeTyper::kTab), Step::wait(std::chrono::milliseconds(45)),
                 Step::typeText(password), Step::wait(std::chrono::milliseconds(35)),
                 Step::pressKey(SafeUnicodeTyper::kReturn)});
    EXPECT_EQ(*run.outcome, Outcome::completed);
    const std::string expected = user + "\t" + password + "\r";
    ASSERT_TRUE(testing::spinUntil([&] { return target.text().size() >= expected.size(); }, 5000));
    EXPECT_EQ(target.text(), expected);
    // The spare key code borrowed for ư is blank again.
    EXPECT_EQ(keycodesMappedTo(0x10001b0), 0);
}

// Windows without _NET_WM_PID are typed into like any other.
TEST(SafeUnicodeTyperDesktop, WindowsWithoutAProcessHintGetTheLoginExactly) {
    const std::string user = "an.nguyen";
    const std::string password = "Mk#1 ư!";
    const std::string expected = user + "\t" + password + "\r";
    const auto login = [&] {
        return std::vector<Step>{Step::typeText(user), Step::pressKey(SafeUnicodeTyper::kTab),
                                 Step::typeText(password), Step::pressKey(SafeUnicodeTyper::kReturn)};
    };
    {
        Recorder bare(QStringLiteral("Không PID"), QStringLiteral("none"));
        const KeyboardTarget window = bringToFront(bare);
        EXPECT_EQ(window.pid, bare.pid());
        SafeUnicodeTyper typer(std::make_unique<X11Keyboard>());
        TypingRun run;
        typeAndWait(typer, run, window, login());
        EXPECT_EQ(*run.outcome, Outcome::completed);
        testing::spinUntil([&] { return bare.text().size() >= expected.size(); }, 5000);
        EXPECT_EQ(bare.text(), expected);
    }
    TkWindow tk(QStringLiteral("Tk"));
    const KeyboardTarget window = bringToFront(tk);
    EXPECT_NE(window.window, 0u);
    SafeUnicodeTyper typer(std::make_unique<X11Keyboard>());
    TypingRun run;
    typeAndWait(typer, run, window, login());
    EXPECT_EQ(*run.outcome, Outcome::completed);
    testing::spinUntil([&] { return tk.text().size() >= expected.size(); }, 5000);
    EXPECT_EQ(tk.text(), expected);
    EXPECT_EQ(tk.keys(), tk.releases()) << "every press has its release";
}

// A plain bystander, and one whose _NET_WM_PID claims the target's process:
// once either takes the focus, nothing more is sent, not even a key release.
TEST(SafeUnicodeTyperDesktop, FocusMovingToAnotherWindowStopsTyping) {
    for (const bool impostor : {false, true}) {
        SCOPED_TRACE(impostor ? "impostor" : "bystander");
        // The window manager may still hand the focus on once after the
        // windows came up: a run that lost it before the test moved it is run again.
        for (int attempt = 1;; ++attempt) {
            Recorder target(QStringLiteral("Target"));
            Recorder other(QStringLiteral("Other"), impostor ? QString::number(target.pid()) : QString());
            const KeyboardTarget window = bringToFront(target);
            SafeUnicodeTyper typer(std::make_unique<X11Keyboard>());
            Display* d = XOpenDisplay(nullptr);
            int typed = 0;
            QObject::connect(&typer, &SafeUnicodeTyper::keyTyped, [&](int count) {
                typed = count;
                if (count != 3) return;
                XSetInputFocus(d, other.window(), RevertToParent, CurrentTime);
                XSync(d, False);
            });
            TypingRun run;
            typeAndWait(
                typer, run, window,
                {Step::typeText("abcdefghijklmnopqrstuvwxyz"), Step::pressKey(SafeUnicodeTyper::kReturn)});
            XCloseDisplay(d);
            if (typed < 3 && attempt < 3) continue;
            ASSERT_EQ(typed, 3) << "the focus left before the test moved it, " << attempt << " times";
            EXPECT_EQ(*run.outcome, Outcome::focusLost);
            ASSERT_TRUE(testing::spinUntil([&] { return target.text().size() >= 3; }, 5000));
            EXPECT_EQ(target.text(), "abc");
            EXPECT_TRUE(testing::spinUntil([&] { return target.releases() >= 3; }, 5000));
            // The server hands keys on in order: once a key sent now has reached the
            // window with the focus, a stray key or release of the typer would have too.
            ASSERT_EQ(
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("z")}),
                0);
            ASSERT_TRUE(testing::spinUntil([&] { return other.releases() > 0; }, 10000));
            EXPECT_EQ(other.text(), "z");
            EXPECT_EQ(other.keys(), 1);
            EXPECT_EQ(other.releases(), 1);
            break;
        }
    }
}

TEST(SafeUnicodeTyperDesktop, HeldShiftChangesNothing) {
    Recorder target(QStringLiteral("Shift"));
    const KeyboardTarget window = bringToFront(target);
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("shift")}),
        0);
    SafeUnicodeTyper typer(std::make_unique<X11Keyboard>());
    TypingRun run;
    typeAndWait(typer, run, window, {Step::typeText("ab1;A")});
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("shift")});
    EXPECT_EQ(*run.outcome, Outcome::completed);
    ASSERT_TRUE(testing::spinUntil([&] { return target.text().size() >= 5; }, 5000));
    EXPECT_EQ(target.text(), "ab1;A");
}

TEST(SafeUnicodeTyperDesktop, CapsLockChangesNothingAndStaysOn) {
    Recorder target(QStringLiteral("Caps"));
    const KeyboardTarget window = bringToFront(target);
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Caps_Lock")}),
        0);
    auto capsOn = [] {
        Display* d = XOpenDisplay(nullptr);
        XkbStateRec state{};
        XkbGetState(d, XkbUseCoreKbd, &state);
        XCloseDisplay(d);
        return (state.locked_mods & LockMask) != 0;
    };
    ASSERT_TRUE(capsOn());
    SafeUnicodeTyper typer(std::make_unique<X11Keyboard>());
    TypingRun run;
    typeAndWait(typer, run, window, {Step::typeText("aBc")});
    EXPECT_EQ(*run.outcome, Outcome::completed);
    ASSERT_TRUE(testing::spinUntil([&] { return target.text().size() >= 3; }, 5000));
    EXPECT_EQ(target.text(), "aBc");
    EXPECT_TRUE(capsOn()) << "Caps Lock is latched again afterwards";
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Caps_Lock")});
}

}  // namespace
}  // namespace pelisk
