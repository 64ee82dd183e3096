#pragma once
// Auto-type: the global hot key Ctrl+Shift+\ shows or hides the quick panel
// over whatever window is in front; a choice there, or an auto-type button in
// the main window or the tray, brings the window that was active before back
// to the front and types into it: the user name, Tab, the password and Return,
// or the password alone, or the current TOTP code.
//
// The target is the window that had the focus when the hot key was pressed,
// or, for the buttons, the last window of another program that became
// active (the program's own windows are never recorded); it is known by its
// X window and the client the X server says owns it, and every key reaches
// it only while it has the focus. Without an X server with XTest
// (a Wayland session) auto-type is off and says so; the copy path stays.
#include <QObject>
#include <memory>
#include <optional>

#include "model/VaultItem.hpp"
#include "platform/autotype/InputMethodSwitcher.hpp"
#include "platform/autotype/SafeUnicodeTyper.hpp"
#include "platform/autotype/X11ActiveWindow.hpp"
#include "platform/autotype/X11GlobalHotKey.hpp"
#include "ui/autotype/AutoTypeSequenceMode.hpp"

namespace pelisk {

class QuickKeyablePanel;
class VaultSessionController;

// What the controller drives, built by the app (makeX11AutoTypeBackEnds) and
// handed in whole; none may be missing.
struct AutoTypeBackEnds {
    std::unique_ptr<X11ActiveWindow> windows;
    std::unique_ptr<X11GlobalHotKey> hotKey;
    std::unique_ptr<KeyboardBackend> keyboard;
    std::unique_ptr<InputMethodSwitcher> inputMethod;
};

// The X server's back ends; the keyboard is XTest unless one is given.
AutoTypeBackEnds makeX11AutoTypeBackEnds(std::unique_ptr<KeyboardBackend> keyboard = nullptr);

class GhostAutoTypeController final : public QObject {
    Q_OBJECT
public:
    static constexpr double kToastSeconds = 3.2;

    // Grabs the hot key (a refusal is told through the session's toast) and
    // starts following the active window.
    GhostAutoTypeController(VaultSessionController& session, AutoTypeBackEnds backEnds,
                            QObject* parent = nullptr);
    ~GhostAutoTypeController() override;

    // Hot key, window tracking and panel go, in that order.
    void teardown();
    void showQuickSpotlightPanel();
    void toggleQuickSpotlightPanel();
    void performGhostType(const VaultItemSummary& summary, const VaultItemSecret& secret,
                          AutoTypeSequenceMode mode);
    // Takes the window holding the keyboard focus now as the target, unless it
    // is one of ours (then the last other one stays while it exists); none
    // when no window has the focus. The hot key.
    void noteFocusedWindow();
    // The same for a click on the tray icon, before its popup takes the focus.
    // The click can itself move the focus to the dock or to no window: then
    // the last other window that was active stays the target while it exists.
    void noteWindowBeforeTrayClick();

    bool isAvailable() const;
    bool isHotKeyGrabbed() const;
    QuickKeyablePanel* panel() const { return panel_.get(); }
    const std::optional<ForeignWindow>& previousTarget() const { return previousTarget_; }
    SafeUnicodeTyper& typer() const { return *typer_; }

    // The notices, as shown.
    static std::string hotKeyRefusedNotice();
    static std::string unavailableNotice();
    static std::string noTargetNotice();
    static std::string focusLostNotice();

private:
    void followActiveWindow();
    void hidePanel();
    void wipePending();

    VaultSessionController* session_;  // outlives the controller
    std::unique_ptr<X11ActiveWindow> windows_;
    std::unique_ptr<X11GlobalHotKey> hotKey_;
    std::unique_ptr<SafeUnicodeTyper> typer_;
    std::unique_ptr<InputMethodSwitcher> inputMethod_;
    // A sequence waiting for the input method to step aside; wiped if it never starts.
    std::vector<SafeUnicodeTyper::Step> pendingSteps_;
    KeyboardTarget pendingTarget_;
    std::uint64_t requests_ = 0;
    std::unique_ptr<QuickKeyablePanel> panel_;
    std::optional<ForeignWindow> previousTarget_;
};

}  // namespace pelisk
