#pragma once
// The session's notices: the status banner (which also carries the toasts),
// the toast's own dismissal and the error alert with its Accessibility
// settings button. Each write notifies its own signal.
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelisk {

class ConcealedClipboardService;
class ScheduledCall;
class SessionClock;

class SessionNotices final : public QObject {
    Q_OBJECT

public:
    // clock and clipboard (which may be null) outlive the notices.
    SessionNotices(SessionClock& clock, ConcealedClipboardService* clipboard, QObject* parent = nullptr);
    ~SessionNotices() override;

    const std::optional<std::string>& statusBannerMessage() const { return statusBannerMessage_; }
    void setStatusBannerMessage(std::optional<std::string> message);
    // The banner shows message (with the clipboard's copy notice, if one is
    // waiting) until durationSeconds passed or another notice took its place.
    void showToast(const std::string& message, double durationSeconds);
    void dismissToast();
    // A toast's pending dismissal is dropped; the banner stays as it is.
    void cancelToastDismissal();

    const std::optional<std::string>& errorAlertMessage() const { return errorAlertMessage_; }
    void setErrorAlertMessage(std::optional<std::string> message);
    bool showAccessibilitySettingsButtonInAlert() const { return showAccessibilitySettingsButtonInAlert_; }
    void setShowAccessibilitySettingsButtonInAlert(bool on);
    // The alert was closed: text and Accessibility flag both cleared.
    void closeErrorAlert();
    // Runs operation; what it throws goes to the error alert. Tells whether it
    // succeeded, so a view never catches and no failure goes unsaid.
    bool attempt(const std::function<void()>& operation);

signals:
    void statusBannerMessageChanged();
    void errorAlertMessageChanged();
    void showAccessibilitySettingsButtonInAlertChanged();

private:
    SessionClock& clock_;
    ConcealedClipboardService* clipboard_;
    std::optional<std::string> statusBannerMessage_;
    std::optional<std::string> errorAlertMessage_;
    bool showAccessibilitySettingsButtonInAlert_ = false;
    std::unique_ptr<ScheduledCall> toastDismissTask_;
};

}  // namespace pelisk
