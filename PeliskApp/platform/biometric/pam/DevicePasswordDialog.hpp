#pragma once
// The device-password dialog of the step-up gate: the caller's reason, the
// account, a password field and two buttons. It asks for a credential on
// purpose: a bare "allow" button could be pressed by any local program. The
// typed password leaves the field at once into a SecureBytes handed to the
// submit handler (never a signal argument); the field is wiped and cleared.
#include <QDialog>

#include <functional>

#include "bridge/ApprovalPrompt.hpp"
#include "crypto/SecureBytes.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pelisk {

class DevicePasswordDialog final : public QDialog {
    Q_OBJECT

public:
    DevicePasswordDialog(const QString& reason, const QString& userName, QWidget* parent = nullptr);
    // For a command-line request: its item and requester in fields of their own.
    DevicePasswordDialog(const ApprovalPrompt& prompt, const QString& userName, QWidget* parent = nullptr);

    void setSubmitHandler(std::function<void(SecureBytesRef password)> handler) {
        submit_ = std::move(handler);
    }
    // While the system checks: inputs disabled, a waiting line shown.
    void setBusy(bool busy);
    void showError(const QString& text);

private:
    void submit();

    std::function<void(SecureBytesRef)> submit_;
    QLineEdit* field_;
    QLabel* error_;
    QPushButton* confirm_;
    QPushButton* cancel_;
};

}  // namespace pelisk
