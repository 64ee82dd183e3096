#include "coordinators/autotype/GhostAutoTypeController.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <unistd.h>

#include <cstring>

#include "base/Bytes.hpp"
#include "base/Date.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "platform/autotype/X11GlobalHotKey.hpp"
#include "session/SecretTools.hpp"
#include "session/VaultSessionController.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/autotype/QuickKeyablePanel.hpp"
#include "ui/autotype/QuickSpotlightOverlayView.hpp"

namespace pelisk {

namespace {

using namespace std::chrono_literals;
using Step = SafeUnicodeTyper::Step;

constexpr auto kAfterActivation = 160ms;
constexpr auto kAfterUsername = 45ms;
constexpr auto kAfterTab = 45ms;
constexpr auto kBeforeReturn = 35ms;

bool isOwnProcess(const ForeignWindow& window) {
    return window.pid == static_cast<std::int64_t>(::getpid());
}

}  // namespace

std::string GhostAutoTypeController::hotKeyRefusedNotice() {
    return PLXLocalizer::tr(
        "Phím tắt Ctrl+Shift+\\ đang do một ứng dụng khác giữ: hãy mở bảng Ghost Auto-Type từ menu Tệp.");
}

std::string GhostAutoTypeController::unavailableNotice() {
    return PLXLocalizer::tr(
        "Tự gõ cần một phiên X11 có XTest; trên phiên này hãy dùng nút Chép để chép ẩn mật khẩu.");
}

std::string GhostAutoTypeController::noTargetNotice() {
    return PLXLocalizer::tr(
        "Hãy bấm vào ô nhập trên trình duyệt/ứng dụng đích trước khi bấm Auto-Type (hoặc bấm "
        "nút '1-Click Đăng nhập' để tự mở web)!");
}

std::string GhostAutoTypeController::focusLostNotice() {
    return PLXLocalizer::tr("Tự gõ đã dừng vì con trỏ đã rời cửa sổ đích; phần còn lại chưa được gõ.");
}

GhostAutoTypeController::GhostAutoTypeController(VaultSessionController& session, AutoTypeBackEnds backEnds,
                                                 QObject* parent)
    : QObject(parent),
      session_(&session),
      windows_(std::move(backEnds.windows)),
      hotKey_(std::move(backEnds.hotKey)),
      typer_(std::make_unique<SafeUnicodeTyper>(std::move(backEnds.keyboard))),
      inputMethod_(std::move(backEnds.inputMethod)) {
    // Whatever ended the sequence, the input method comes back.
    connect(typer_.get(), &SafeUnicodeTyper::finished, this, [this](SafeUnicodeTyper::Outcome outcome) {
        if (!typer_->isTyping() && pendingSteps_.empty()) inputMethod_->restore();
        // The user would otherwise not know that part of the login is missing.
        if (outcome == SafeUnicodeTyper::Outcome::focusLost && session_)
            session_->notices().showToast(focusLostNotice(), kToastSeconds);
    });
    connect(hotKey_.get(), &X11GlobalHotKey::pressed, this,
            &GhostAutoTypeController::toggleQuickSpotlightPanel);
    connect(hotKey_.get(), &X11GlobalHotKey::activeWindowChanged, this,
            &GhostAutoTypeController::followActiveWindow);
    // Without X (Wayland, offscreen) there is nothing to grab; the menu still opens the panel.
    if (hotKey_->grab() == X11GlobalHotKey::Grab::refused)
        session.notices().showToast(hotKeyRefusedNotice(), kToastSeconds);
}

GhostAutoTypeController::~GhostAutoTypeController() {
    teardown();
}

void GhostAutoTypeController::teardown() {
    if (hotKey_) {
        hotKey_->ungrab();
        hotKey_->disconnect(this);
    }
    if (typer_) typer_->cancel();
    wipePending();
    if (inputMethod_) inputMethod_->restore();
    if (QuickKeyablePanel* panel = panel_.get()) panel->close();
    panel_.reset();
}

bool GhostAutoTypeController::isAvailable() const {
    return typer_->isAvailable() && windows_->available();
}

bool GhostAutoTypeController::isHotKeyGrabbed() const {
    return hotKey_ && hotKey_->isGrabbed();
}

void GhostAutoTypeController::followActiveWindow() {
    const std::optional<ForeignWindow> front = windows_->frontmost();
    if (front && !isOwnProcess(*front)) previousTarget_ = front;
}

void GhostAutoTypeController::noteFocusedWindow() {
    const std::optional<ForeignWindow> focused = windows_->focused();
    if (focused && !isOwnProcess(*focused)) {
        previousTarget_ = focused;
        return;
    }
    // One of our own windows: the last other one stays, if it is still there.
    // No window at all: no target rather than a stale one.
    if (!focused || (previousTarget_ && !windows_->isStillThere(*previousTarget_))) previousTarget_.reset();
}

void GhostAutoTypeController::noteWindowBeforeTrayClick() {
    const std::optional<ForeignWindow> focused = windows_->focused();
    if (focused && !isOwnProcess(*focused)) {
        previousTarget_ = focused;
        return;
    }
    if (previousTarget_ && !windows_->isStillThere(*previousTarget_)) previousTarget_.reset();
}

void GhostAutoTypeController::hidePanel() {
    if (QuickKeyablePanel* panel = panel_.get()) panel->hide();
}

void GhostAutoTypeController::toggleQuickSpotlightPanel() {
    if (QuickKeyablePanel* panel = panel_.get(); panel != nullptr && panel->isVisible()) {
        panel->hide();
        return;
    }
    noteFocusedWindow();
    showQuickSpotlightPanel();
}

void GhostAutoTypeController::showQuickSpotlightPanel() {
    if (!session_) return;
    if (!panel_) panel_ = std::make_unique<QuickKeyablePanel>();
    QuickKeyablePanel* content = panel_.get();
    if (previousTarget_ && !windows_->isStillThere(*previousTarget_)) previousTarget_.reset();
    const QString target = !previousTarget_ ? PeliskViewText::lookup(QStringLiteral("chưa rõ cửa sổ đích"))
                           : previousTarget_->title.empty()
                               ? PeliskViewText::lookup(QStringLiteral("Cửa sổ trước đó"))
                               : QString::fromStdString(previousTarget_->title);
    const QPointer<GhostAutoTypeController> self(this);
    content->setContent(new QuickSpotlightOverlayView(
        QuickSpotlightOverlayView::Parts::of(*session_), target,
        [self] {
            if (GhostAutoTypeController* c = self.data()) c->hidePanel();
        },
        [self](const VaultItemSummary& summary, const VaultItemSecret& secret, AutoTypeSequenceMode mode) {
            GhostAutoTypeController* c = self.data();
            if (c == nullptr) return;
            c->hidePanel();
            c->performGhostType(summary, secret, mode);
        }));
    QuickKeyablePanel& panel = *content;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        panel.move(area.center() - QPoint(panel.width() / 2, panel.height() / 2));
    }
    panel.show();
    panel.raise();
    panel.activateWindow();
}

void GhostAutoTypeController::performGhostType(const VaultItemSummary&, const VaultItemSecret& secret,
                                               AutoTypeSequenceMode mode) {
    if (!session_) return;
    if (!isAvailable()) {
        session_->notices().showToast(unavailableNotice(), kToastSeconds);
        return;
    }
    if (!previousTarget_ || isOwnProcess(*previousTarget_) || !windows_->isStillThere(*previousTarget_)) {
        session_->notices().showToast(noTargetNotice(), kToastSeconds);
        return;
    }
    const ForeignWindow target = *previousTarget_;
    windows_->activate(target.window);

    // The values of this moment: the code typed is the one valid when asked.
    std::string user = secret.primaryUsernameForAutoType();
    std::string password = secret.password;
    std::string code;
    if (secret.totpSecret) {
        try {
            code = SecretTools::oneTimeCode(*secret.totpSecret, Date::now()).code;
        } catch (...) {
            code.clear();
        }
    }
    std::vector<Step> steps;
    steps.push_back(Step::wait(kAfterActivation));
    switch (mode) {
        case AutoTypeSequenceMode::usernameTabPasswordEnter:
            if (!user.empty()) {
                steps.push_back(Step::typeText(user));
                steps.push_back(Step::wait(kAfterUsername));
                steps.push_back(Step::pressKey(SafeUnicodeTyper::kTab));
                steps.push_back(Step::wait(kAfterTab));
            }
            if (!password.empty()) {
                steps.push_back(Step::typeText(password));
                steps.push_back(Step::wait(kBeforeReturn));
                steps.push_back(Step::pressKey(SafeUnicodeTyper::kReturn));
            }
            break;
        case AutoTypeSequenceMode::passwordOnly:
            if (!password.empty()) steps.push_back(Step::typeText(password));
            break;
        case AutoTypeSequenceMode::totpOnly:
            if (!code.empty()) steps.push_back(Step::typeText(code));
            break;
    }
    secureWipe(user);
    secureWipe(password);
    secureWipe(code);
    // A new request replaces one still typing or waiting, so two sequences never mix.
    typer_->cancel();
    wipePending();
    pendingSteps_ = std::move(steps);
    pendingTarget_ = target.target();
    const std::uint64_t request = ++requests_;
    const QPointer<GhostAutoTypeController> self(this);
    inputMethod_->switchToPlain([self, request] {
        GhostAutoTypeController* c = self.data();
        if (c == nullptr || c->requests_ != request || c->pendingSteps_.empty()) return;
        std::vector<Step> ready = std::move(c->pendingSteps_);
        c->pendingSteps_.clear();
        c->typer_->start(c->pendingTarget_, std::move(ready));
    });
}

void GhostAutoTypeController::wipePending() {
    for (Step& step : pendingSteps_)
        if (!step.text.empty()) explicit_bzero(step.text.data(), step.text.size() * sizeof(char32_t));
    pendingSteps_.clear();
}

}  // namespace pelisk
