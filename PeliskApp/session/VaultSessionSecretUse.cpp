// A secret handed to a view or a coordinator for one use.
#include <QPointer>

#include "model/VaultItemWipe.hpp"
#include "session/SessionErrors.hpp"
#include "session/VaultSessionController.hpp"

namespace pelisk {

void VaultSessionController::useSecretOnce(const VaultItemSummary& summary, const std::string& reason,
                                           std::function<void(const VaultItemSecret&)> use, Completion done) {
    // Failures go to done when there is one, else to the alert; a session
    // destroyed meanwhile reports nothing.
    auto report = std::make_shared<Completion>(std::move(done));
    auto fail = [report](VaultSessionController& session, std::exception_ptr error) {
        if (*report) return (*report)(error);
        if (!isSuperseded(error)) session.notices().setErrorAlertMessage(errorText(error));
    };
    if (!isUnlocked_) return fail(*this, std::make_exception_ptr(SessionError::superseded()));
    const std::uint64_t epoch = epoch_;
    const QPointer<VaultSessionController> self(this);
    auto proceed = [self, epoch, id = summary.id, use = std::move(use), report, fail] {
        VaultSessionController* session = self.data();
        if (session == nullptr) return;
        if (!session->isUnlocked_ || session->epoch_ != epoch)
            return fail(*session, std::make_exception_ptr(SessionError::superseded()));
        bool opened = false;
        try {
            VaultItemSecret secret = session->decryptSecret(id);  // made in place: no moved-from copy
            storewipe::WipedSecret wipe{secret};
            opened = true;
            use(secret);
        } catch (...) {
            if (opened) throw;  // the use's own failure is not a decryption's
            return fail(*session, std::current_exception());
        }
        if (*report) (*report)(nullptr);
    };
    const bool released = navigation_->selectedItemID() == summary.id && isCurrentSecretAuthenticated_;
    if (!summary.requiresStepUpAuth || released) return proceed();
    stepUpAuthenticator().requireStepUpAuthentication(
        reason, [self, epoch, fail, proceed = std::move(proceed)](std::exception_ptr error) {
            VaultSessionController* session = self.data();
            if (session == nullptr) return;
            if (session->epoch_ != epoch) error = std::make_exception_ptr(SessionError::superseded());
            if (error) return fail(*session, error);
            proceed();
        });
}

}  // namespace pelisk
