#include "platform/biometric/pam/PamDevicePasswordAuthenticator.hpp"

#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include "platform/biometric/BiometricAuthError.hpp"
#include "platform/biometric/pam/DevicePasswordDialog.hpp"
#include "platform/biometric/pam/PamPasswordCheck.hpp"

namespace pelisk {

PamDevicePasswordAuthenticator::PamDevicePasswordAuthenticator(std::string service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {}

PamDevicePasswordAuthenticator::~PamDevicePasswordAuthenticator() {
    pool_.waitForDone();
}

void PamDevicePasswordAuthenticator::authenticate(const std::string& reason,
                                                  std::function<void(DevicePasswordOutcome)> done) {
    authenticateApproval(ApprovalPrompt{reason, {}, {}}, nullptr, std::move(done));
}

void PamDevicePasswordAuthenticator::authenticateApproval(const ApprovalPrompt& prompt,
                                                          const QObject* withdrawOn,
                                                          std::function<void(DevicePasswordOutcome)> done) {
    const std::string user = PamPasswordCheck::currentUserName();
    auto* dialog = new DevicePasswordDialog(prompt, QString::fromStdString(user));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by the handlers below; the first to finish takes it.
    auto completion = std::make_shared<std::function<void(DevicePasswordOutcome)>>(std::move(done));
    auto tries = std::make_shared<int>(0);
    auto finish = [completion, dialog](DevicePasswordOutcome outcome) {
        if (!*completion) return;
        auto call = std::move(*completion);
        *completion = nullptr;
        QObject::disconnect(dialog, &QDialog::rejected, nullptr, nullptr);
        dialog->close();
        call(std::move(outcome));
    };
    connect(dialog, &QDialog::rejected, dialog, [finish] {
        finish({false, BiometricAuthError::cancelledText});
    });
    if (withdrawOn != nullptr) {
        connect(withdrawOn, &QObject::destroyed, dialog, [finish] {
            finish({false, BiometricAuthError::cancelledText});
        });
    }
    dialog->setSubmitHandler([this, dialog, user, tries, finish](SecureBytesRef password) {
        dialog->setBusy(true);
        QtConcurrent::run(&pool_, [service = service_, user, password] {
            auto result = PamPasswordCheck::check(service, user, *password);
            password->wipe();
            return result;
        }).then(dialog, [dialog, tries, finish](const PamPasswordCheck::Result& result) {
            if (result.kind == PamPasswordCheck::Result::Kind::passed) return finish({true, {}});
            if (result.kind == PamPasswordCheck::Result::Kind::wrongPassword && ++*tries < maxTries) {
                dialog->setBusy(false);
                dialog->showError(QString::fromStdString(result.text));
                return;
            }
            finish({false, result.text});
        });
    });
    dialog->show();
}

}  // namespace pelisk
