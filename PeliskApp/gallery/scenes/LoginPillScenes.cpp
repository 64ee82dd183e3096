// The login assist pill at the top of a dark desktop, in each phase of a
// one-click web sign-in: watching for the user-name field (with and without
// assistive technologies), waiting for the password field, typing, a blocked
// page, the 2FA step with its code, and done.
#include <QFrame>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "support/OneClickCoordinatorTestAccess.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/oneclick/FloatingLoginAssistPillView.hpp"
#include "ui/oneclick/NonActivatingLoginPillPanel.hpp"

namespace {

using namespace pelisk;
using Access = OneClickCoordinatorTestAccess;

// A desktop that owns the session, its coordinator and the pill; the pill and
// the coordinator go before the session.
class PillDesktop final : public QFrame {
public:
    // Sets up the background, then the session, then the coordinator that refers to it. The pill
    // is not made here, because the scene first puts the coordinator into the state to show.
    explicit PillDesktop(const PeliskGallery::Fixture& f) {
        setObjectName(QStringLiteral("loginPillDesktop"));
        QPalette pal = palette();
        pal.setColor(QPalette::Window, PeliskTheme::rgb(0.20, 0.24, 0.31));
        setPalette(pal);
        setAutoFillBackground(true);
        // Static, so the desktops made in one run share a single folder, which is removed when the
        // program ends. The language in the file name gives each language its own vault.
        static QTemporaryDir folder;
        const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) /
                                           ("LoginPill-" + f.language.toStdString() + ".pxvault");
        session_ = PeliskGallery::openFixtureSession(file, f.language.toStdString(), {}, this);
        coordinator_ =
            std::make_unique<OneClickLoginCoordinator>(*session_, OneClickLoginCoordinator::Services{});
    }
    // The order matters. Left to Qt, the pill would be deleted as a child in the base destructor,
    // after the coordinator member it refers to was already gone. Deleting a null view_ does
    // nothing, so a desktop without a pill can be destroyed too.
    ~PillDesktop() override {
        delete view_;
        coordinator_.reset();
    }

    OneClickLoginCoordinator& coordinator() { return *coordinator_; }

    // Call it once, after the coordinator's state is set. It does not place the pill; the next
    // resizeEvent does.
    void showPill(const PeliskGallery::Fixture& f) {
        view_ = new FloatingLoginAssistPillView(*coordinator_, f.locale, this);
    }

protected:
    // Where the pill's window puts it: centred, 12 px below the top, as tall
    // as its content at its width.
    void resizeEvent(QResizeEvent*) override {
        // A resize can arrive before showPill has run.
        if (view_ == nullptr) return;
        // The panel's minimum height, less its bottom room, is the floor. It also covers a
        // heightForWidth of -1, Qt's answer for a widget whose height does not depend on its
        // width.
        const int height =
            std::max(view_->heightForWidth(view_->width()),
                     NonActivatingLoginPillPanel::kMinimumHeight - NonActivatingLoginPillPanel::kBottomRoom);
        // The pill keeps its own width: at 400 px on a 1200 px desktop its left edge is at 400.
        view_->setGeometry((width() - view_->width()) / 2, NonActivatingLoginPillPanel::kTopGap,
                           view_->width(), height);
    }

private:
    // Not deleted by this class's own code; the desktop is passed as owner when the session is
    // opened.
    VaultSessionController* session_ = nullptr;
    std::unique_ptr<OneClickLoginCoordinator> coordinator_;
    FloatingLoginAssistPillView* view_ = nullptr;
};

// What the sample sign-in holds. Scenes fill it by position, user name first, so the order of the
// fields counts.
struct Item {
    bool withUser = true;
    bool withTOTP = false;
};

// Writes the state straight into the coordinator through the test access, so no real sign-in has
// to run to reach a phase. The pill is created last, over a coordinator that already holds its
// secret, item and phase.
QWidget* pillScene(const PeliskGallery::Fixture& f, PillPhase phase, Item item = {}, bool watching = true) {
    auto* desktop = new PillDesktop(f);
    OneClickLoginCoordinator& c = desktop->coordinator();
    VaultItemSecret secret;
    secret.password = "gallery-password";
    // Without a user the name is an empty string; without TOTP the seed below is simply left
    // unset.
    secret.details = LoginDetails{item.withUser ? "an.nguyen@example.com" : "", {}};
    if (item.withTOTP) secret.totpSecret = "JBFHX9CSUMMI2IFV";
    Access::setActiveSecret(c, secret);
    Access::setItem(c, f.text("Gmail cá nhân", "Personal Gmail").toStdString(), "google.com");
    Access::setAutoWatchEnabled(c, watching);
    Access::setPhase(c, std::move(phase));
    desktop->showPill(f);
    return desktop;
}

}  // namespace

PELISK_GALLERY_SCENE(loginPillWatching, "login-pill-watching") {
    return pillScene(fixture, PillPhase::waitingForUsernameField(), {true, true});
}

// The same phase as the watching scene, but with auto-watch off and no 2FA seed.
PELISK_GALLERY_SCENE(loginPillNoAccessibility, "login-pill-no-accessibility") {
    return pillScene(fixture, PillPhase::waitingForUsernameField(), {true, false}, false);
}

// The secret has no user name here, so the password field is the one to wait for.
PELISK_GALLERY_SCENE(loginPillPassword, "login-pill-password") {
    return pillScene(fixture, PillPhase::waitingForPasswordField(), {false, false});
}

PELISK_GALLERY_SCENE(loginPillTyping, "login-pill-typing") {
    return pillScene(
        fixture,
        PillPhase::typingNow(
            fixture.text("Đang gõ tài khoản và mật khẩu...", "Typing the user name and password...")
                .toStdString()),
        {true, true});
}

// Takes the default item, a user name without a 2FA seed, with auto-watch on.
PELISK_GALLERY_SCENE(loginPillBlocked, "login-pill-blocked") {
    return pillScene(
        fixture,
        PillPhase::blockedWarning(
            fixture
                .text("Trang đang mở là evil-login.test, không khớp với google.com của mục này. "
                      "Pelisk không gõ gì vào trang này; nếu bạn chắc chắn, hãy dùng các nút bên dưới.",
                      "The open page is evil-login.test, which does not match this item's google.com. "
                      "Pelisk types nothing into it; if you are sure, use the buttons below.")
                .toStdString()));
}

PELISK_GALLERY_SCENE(loginPillTwoFactor, "login-pill-two-factor") {
    return pillScene(fixture, PillPhase::awaitingTwoFactor(), {true, true});
}

PELISK_GALLERY_SCENE(loginPillCompleted, "login-pill-completed") {
    return pillScene(
        fixture,
        PillPhase::completed(
            fixture.text("Đã đăng nhập xong. Thanh này sẽ tự đóng.", "Signed in. This bar closes by itself.")
                .toStdString()),
        {true, true});
}
