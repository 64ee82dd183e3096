/*
 * Serves the bridge dispatcher by passing its questions to the session's unlock, navigation,
 * bridge and step-up parts. The methods take the raw pointer out of session_ once per call and
 * test it before use; without a session the queries give a locked, empty or zero answer. The calls
 * that end in a callback still run it then, before they return, so a caller must be ready for an
 * answer that arrives synchronously.
 */
#include "app/PelixSessionPortAdapter.hpp"

#include "session/BridgeService.hpp"
#include "session/SessionErrors.hpp"
#include "session/UnlockService.hpp"
#include "store/PXVaultError.hpp"

namespace pelisk {

bool PelixSessionPortAdapter::isUnlocked() const {
    const VaultSessionController* s = session_.data();
    return s != nullptr && s->unlock().isUnlocked();
}

bool PelixSessionPortAdapter::hasTouchIDEnrolled() const {
    const VaultSessionController* s = session_.data();
    return s != nullptr && s->unlock().hasTouchIDEnrolled();
}

void PelixSessionPortAdapter::unlockWithTouchID(std::function<void(bool unlocked)> done) {
    // A missing session and an attempt that is turned down at once (the call returns false) both
    // end in done(false) here. Otherwise the completion answers, with true only if it carries no
    // error.
    VaultSessionController* s = session_.data();
    if (s == nullptr || !s->unlock().unlockWithTouchID([done](std::exception_ptr error) { done(!error); }))
        done(false);
}

std::uint64_t PelixSessionPortAdapter::sessionGeneration() const {
    const VaultSessionController* s = session_.data();
    // A generation other than 0 that was read earlier no longer matches once the session is gone.
    if (s == nullptr) return 0;
    return s->bridge().sessionGeneration();
}

std::filesystem::path PelixSessionPortAdapter::currentVaultURL() const {
    const VaultSessionController* s = session_.data();
    return s != nullptr ? s->unlock().currentVaultURL() : std::filesystem::path();
}

std::vector<VaultItemSummary> PelixSessionPortAdapter::activeNonTrashedSummaries() const {
    const VaultSessionController* s = session_.data();
    return s != nullptr ? s->navigation().activeNonTrashedSummaries() : std::vector<VaultItemSummary>();
}

void PelixSessionPortAdapter::readSecrets(const std::vector<Uuid>& ids, SecretsAnswer answer) {
    VaultSessionController* s = session_.data();
    // Captures nothing, so a copy can go into the completion below and be used after this call has
    // returned.
    const auto failure = [](std::exception_ptr error) {
        // A session that moved on meanwhile answers as the locked store does.
        return errorText(isSuperseded(error) ? std::make_exception_ptr(PXVaultError::vaultLocked()) : error);
    };
    // One failed read for each id keeps the answer as long as the request, so a caller that asked
    // for one id can take the first element unchecked.
    if (s == nullptr)
        return answer(std::vector<SecretRead>(
            ids.size(), SecretRead{nullptr, failure(std::make_exception_ptr(SessionError::superseded()))}));
    s->bridge().readSecrets(
        ids, [answer = std::move(answer), failure](const std::vector<const VaultItemSecret*>& secrets,
                                                   const std::vector<std::exception_ptr>& errors) {
            std::vector<SecretRead> reads;
            // The two vectors run in parallel, with errors indexed by the position in secrets. An
            // entry without an error gets an empty failure text.
            for (std::size_t i = 0; i < secrets.size(); ++i)
                reads.push_back({secrets[i], errors[i] ? failure(errors[i]) : std::string()});
            answer(reads);
        });
}

void PelixSessionPortAdapter::requestApproval(const ApprovalPrompt& prompt, const QObject* withdrawOn,
                                              std::function<void(std::optional<std::string> failure)> done) {
    VaultSessionController* s = session_.data();
    if (s == nullptr) return done(SessionError::superseded().errorDescription());
    s->stepUpAuthenticator().requireApproval(prompt, withdrawOn, [done](std::exception_ptr error) {
        if (error)
            done(errorText(error));
        else
            done(std::nullopt);
    });
}

void PelixSessionPortAdapter::watchSession(const QObject* context, std::function<void()> changed) {
    VaultSessionController* s = session_.data();
    if (s == nullptr) return;
    // Qt drops the connection when either context or the bridge service is destroyed, so changed
    // does not run after that.
    QObject::connect(&s->bridge(), &BridgeService::sessionChanged, context, changed);
}

Date PelixSessionPortAdapter::now() const {
    const VaultSessionController* s = session_.data();
    return s != nullptr ? s->clock().now() : Date::now();
}

}  // namespace pelisk
