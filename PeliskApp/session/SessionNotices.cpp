#include "session/SessionNotices.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "session/SessionClock.hpp"
#include "session/SessionCollaborators.hpp"
#include "session/SessionErrors.hpp"

namespace pelisk {

SessionNotices::SessionNotices(SessionClock& clock, ConcealedClipboardService* clipboard, QObject* parent)
    : QObject(parent), clock_(clock), clipboard_(clipboard) {}

SessionNotices::~SessionNotices() = default;

void SessionNotices::setStatusBannerMessage(std::optional<std::string> message) {
    statusBannerMessage_ = std::move(message);
    emit statusBannerMessageChanged();
}

void SessionNotices::showToast(const std::string& message, double durationSeconds) {
    toastDismissTask_.reset();
    const std::string notice = clipboard_ != nullptr ? clipboard_->takeCopyNotice() : std::string();
    setStatusBannerMessage(notice.empty() ? message : message + "\n" + notice);
    const auto delay = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::llround(std::max(0.0, durationSeconds) * 1000.0)));
    // The call dies with the notices (they own the handle), so it never runs
    // on a released object.
    toastDismissTask_ = clock_.callAfter(delay, [this] { setStatusBannerMessage(std::nullopt); });
}

void SessionNotices::dismissToast() {
    toastDismissTask_.reset();
    setStatusBannerMessage(std::nullopt);
}

void SessionNotices::cancelToastDismissal() {
    toastDismissTask_.reset();
}

void SessionNotices::setErrorAlertMessage(std::optional<std::string> message) {
    errorAlertMessage_ = std::move(message);
    emit errorAlertMessageChanged();
}

void SessionNotices::setShowAccessibilitySettingsButtonInAlert(bool on) {
    showAccessibilitySettingsButtonInAlert_ = on;
    emit showAccessibilitySettingsButtonInAlertChanged();
}

void SessionNotices::closeErrorAlert() {
    setErrorAlertMessage(std::nullopt);
    setShowAccessibilitySettingsButtonInAlert(false);
}

bool SessionNotices::attempt(const std::function<void()>& operation) {
    try {
        operation();
    } catch (...) {
        setErrorAlertMessage(errorText(std::current_exception()));
        return false;
    }
    return true;
}

}  // namespace pelisk
