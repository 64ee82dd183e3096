/*
 * Forwards the session's service calls to the biometric, clipboard, auto-lock, SSH and
 * socket-server objects, converting strings and callbacks on the way. The biometric, clipboard and
 * SSH adapters hold plain references, so those services must outlive them; the auto-lock and
 * bridge adapters own what they drive. Two adapters keep state: the fingerprint service remembers
 * the last availability answer, and the auto-lock adapter remembers the timeout until a monitor
 * exists.
 */
#include "app/SessionServiceAdapters.hpp"

#include <QPointer>

#include "bridge/PelixIPCServer.hpp"
#include "crypto/SecureBytes.hpp"
#include "model/VaultItem.hpp"
#include "native/plx_native.h"
#include "platform/biometric/BiometricHardwareVault.hpp"
#include "platform/clipboard/ConcealedClipboard.hpp"
#include "platform/terminal/OneClickSSHLauncher.hpp"
#include "ui/SecretFieldGuard.hpp"

namespace pelisk {

void routeSecretFieldCopiesThrough(ConcealedClipboard& clipboard) {
    // The stored function keeps a reference to clipboard after this call returns, so the clipboard
    // has to live as long as secret fields can copy.
    SecretFieldGuard::setConcealedCopy([&clipboard](const QString& text) {
        QByteArray utf8 = text.toUtf8();
        clipboard.copyConcealed(
            SecureBytes::fromBytes(ByteView(reinterpret_cast<const std::uint8_t*>(utf8.constData()),
                                            static_cast<std::size_t>(utf8.size()))),
            15);
        // The plain UTF-8 bytes would otherwise stay in freed memory. The array is not shared, so
        // data() gives the same buffer that was just read, not a fresh copy.
        plx_secure_zero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    });
}

// ---- fingerprint ----

BiometricTouchIDService::BiometricTouchIDService(BiometricHardwareVault& vault, QObject* parent)
    : QObject(parent), vault_(vault) {
    // Until the first answer comes, isBiometricsAvailable() says false; hasAnsweredAvailability()
    // tells that apart from a real no.
    refreshAvailability();
}

bool BiometricTouchIDService::hasEnrolledTouchID(const std::filesystem::path& vaultFile) const {
    return vault_.hasEnrolledTouchID(vaultFile);
}

void BiometricTouchIDService::unlockWithTouchID(const std::filesystem::path& vaultFile,
                                                const std::string& reason, KeyCompletion done) {
    vault_.unlockWithTouchID(vaultFile, reason, this,
                             [done = std::move(done)](SecureBytesRef key, std::exception_ptr error) {
                                 done(std::move(key), error);
                             });
}

void BiometricTouchIDService::enrollTouchID(const SecureBytesRef& vaultKey,
                                            const std::filesystem::path& vaultFile, const std::string& reason,
                                            SessionCompletion done) {
    vault_.enrollTouchID(vaultKey, vaultFile, reason, this, std::move(done));
}

void BiometricTouchIDService::purgeTouchID(const std::filesystem::path& vaultFile) {
    vault_.purgeTouchID(vaultFile);
}

void BiometricTouchIDService::refreshAvailability() {
    vault_.isBiometricsAvailable(this, [this](bool available) {
        // Both fields are set before the signal, so a slot that queries the service sees the new
        // answer. The signal follows each answer, even one that changes nothing.
        available_ = available;
        answered_ = true;
        emit availabilityKnown(available);
    });
}

// This adapter is no QObject, so it owns a bare one to pass as the context of its requests.
BiometricStepUpAuthenticator::BiometricStepUpAuthenticator(BiometricHardwareVault& vault)
    : vault_(vault), context_(std::make_unique<QObject>()) {}

BiometricStepUpAuthenticator::~BiometricStepUpAuthenticator() = default;

void BiometricStepUpAuthenticator::requireStepUpAuthentication(const std::string& reason,
                                                               SessionCompletion done) {
    vault_.requireStepUpAuthentication(reason, context_.get(), std::move(done));
}

void BiometricStepUpAuthenticator::requireApproval(const ApprovalPrompt& prompt, const QObject* withdrawOn,
                                                   SessionCompletion done) {
    vault_.requireApproval(prompt, withdrawOn, context_.get(), std::move(done));
}

// ---- clipboard ----

std::string ConcealedClipboardAdapter::takeCopyNotice() {
    return clipboard_.takeCopyNotice();
}

void ConcealedClipboardAdapter::copyConcealed(const std::string& text, int ttlSeconds) {
    clipboard_.copyConcealed(std::string_view(text), ttlSeconds);
}

void ConcealedClipboardAdapter::clearImmediately() {
    clipboard_.clearImmediately();
}

// ---- auto-lock ----

AutoLockMonitorAdapter::AutoLockMonitorAdapter(ServicesFactory makeServices)
    : makeServices_(std::move(makeServices)) {}

AutoLockMonitorAdapter::~AutoLockMonitorAdapter() = default;

void AutoLockMonitorAdapter::start(LockHandler onLock) {
    // On a repeated start the new monitor is built before the assignment destroys the old one, so
    // both exist for a moment.
    monitor_ = std::make_unique<AutoLockMonitor>(
        [onLock = std::move(onLock)](AutoLockCause, const QString& reason) { onLock(reason.toStdString()); },
        makeServices_());
    // Brings in a timeout that was set while there was no monitor: after setIdleTimeoutSeconds(60)
    // and then start(), the new monitor runs with 60.
    monitor_->setIdleTimeoutSeconds(idleTimeoutSeconds_);
}

void AutoLockMonitorAdapter::stop() {
    // The monitor is stopped but kept, so monitor() still returns it and a later timeout still
    // reaches it.
    if (monitor_) monitor_->stop();
}

void AutoLockMonitorAdapter::setIdleTimeoutSeconds(int seconds) {
    idleTimeoutSeconds_ = seconds;
    if (monitor_) monitor_->setIdleTimeoutSeconds(seconds);
}

void AutoLockMonitorAdapter::resetActivityTimer() {
    if (monitor_) monitor_->resetActivityTimer();
}

// ---- one-click SSH ----

bool OneClickSSHAdapter::launch(const VaultItemSecret& secret, Done done) {
    // The returned bool is the launcher's own immediate answer; the outcome arrives separately
    // through done, with its message turned into UTF-8.
    return launcher_.launch(secret, [done = std::move(done)](const OneClickSSHOutcome& outcome) {
        done(outcome.succeeded, outcome.message.toStdString());
    });
}

void OneClickSSHAdapter::cancelPending() {
    launcher_.cancelPending();
}

// ---- bridge ----

PelixBridgeServer::PelixBridgeServer(std::unique_ptr<PelixIPCServer> server) : server_(std::move(server)) {}

// Defined here because the header only declares PelixIPCServer, and unique_ptr needs the complete
// type to delete it.
PelixBridgeServer::~PelixBridgeServer() = default;

void PelixBridgeServer::start() {
    server_->start();
}

void PelixBridgeServer::stop() {
    server_->stop();
}

}  // namespace pelisk
