// The session's side of navigation: the selection's release of the item's
// secret, with the step-up.
#include "i18n/PLXLocalizer.hpp"
#include "session/SessionErrors.hpp"
#include "session/VaultSessionController.hpp"
#include "session/VaultSessionInternals.hpp"

namespace pelisk {

namespace {

// A translated text with its "%1" replaced by a vault text.
std::string filledIn(std::string pattern, const std::string& value) {
    if (const auto at = pattern.find("%1"); at != std::string::npos) pattern.replace(at, 2, value);
    return pattern;
}

}  // namespace

// ---- selection and release ----

void VaultSessionController::selectItem(const std::optional<Uuid>& idArg) {
    const std::optional<Uuid> id = idArg;  // the argument may live in a list rebuilt below
    if (id) dropDraft();
    clearReleasedSecret();
    releaseError_.reset();
    setIsCurrentSecretAuthenticated(false);
    setSelectedItemID(id);
    if (!id || !isUnlocked_) return;
    const VaultItemSummary* summary = findSummary(*id);
    if (summary == nullptr || summary->requiresStepUpAuth) return;
    // No prompt, so the secret is released before this returns, or, while a
    // write holds the store, once the reader has it; the page shows "decrypting"
    // meanwhile. The answer counts only while the page still waits for this
    // item. A record that cannot be read is not reported: the page shows the
    // store's message.
    const Uuid item = *id;
    const auto waiting = [this, item] {
        return navigation_->selectedItemID() == item && !isCurrentSecretAuthenticated_;
    };
    useSecretOnce(
        *summary, {},
        [this, item, waiting](const VaultItemSecret& secret) {
            if (waiting()) releaseSecret(item, secret);
        },
        [this, item, waiting](std::exception_ptr error) {
            if (!waiting() || isSuperseded(error)) return;
            if (error) releaseError_.emplace(item, errorText(error));
            setIsCurrentSecretAuthenticated(true);
        });
}

void VaultSessionController::unlockStepUpForSelectedItem(StepUpCompletion done) {
    const VaultItemSummary* summary =
        navigation_->selectedItemID() ? findSummary(*navigation_->selectedItemID()) : nullptr;
    if (summary == nullptr) {
        done(false);
        return;
    }
    const Uuid id = summary->id;
    const std::string reason =
        filledIn(localizer_->translate("Xác nhận danh tính để mở mục bảo mật cao \"%1\""), summary->title);
    useSecretOnce(
        *summary, reason,
        [this, id](const VaultItemSecret& secret) {
            // The answer belongs to the item it was asked for.
            if (navigation_->selectedItemID() != id) return;
            releaseSecret(id, secret);
            setIsCurrentSecretAuthenticated(true);
        },
        [this, id, done = std::move(done)](std::exception_ptr error) {
            // A refusal for an item no longer selected is not shown either.
            if (error && !isSuperseded(error) && navigation_->selectedItemID() == id)
                notices_->setErrorAlertMessage(errorText(error));
            done(!error && decryptedCurrentSecretItemID() == id);
        });
}

void VaultSessionController::handleApplicationResignedActive() {
    if (!navigation_->selectedItemID()) return;
    const VaultItemSummary* summary = findSummary(*navigation_->selectedItemID());
    if (summary == nullptr || !summary->requiresStepUpAuth) return;
    clearReleasedSecret();
    setIsCurrentSecretAuthenticated(false);
}

}  // namespace pelisk
