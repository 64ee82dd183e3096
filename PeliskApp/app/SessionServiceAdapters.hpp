#pragma once
// The desktop services seen through the session's interfaces. Each adapter
// only translates: ownership, threads and error texts stay the service's.
#include <QObject>
#include <functional>
#include <memory>

#include "platform/autolock/AutoLockMonitor.hpp"
#include "session/SessionCollaborators.hpp"

namespace pelisk {

class BiometricHardwareVault;
class ConcealedClipboard;
class OneClickSSHLauncher;
class PelixIPCServer;

// Fingerprint unlock and enrolment. The session asks whether biometrics are
// there without waiting; the answer is kept here and refreshed in the
// background (at creation and on refreshAvailability()).
class BiometricTouchIDService final : public QObject, public TouchIDService {
    Q_OBJECT
public:
    explicit BiometricTouchIDService(BiometricHardwareVault& vault, QObject* parent = nullptr);

    bool hasEnrolledTouchID(const std::filesystem::path& vaultFile) const override;
    bool isBiometricsAvailable() const override { return available_; }
    void unlockWithTouchID(const std::filesystem::path& vaultFile, const std::string& reason,
                           KeyCompletion done) override;
    void enrollTouchID(const SecureBytesRef& vaultKey, const std::filesystem::path& vaultFile,
                       const std::string& reason, SessionCompletion done) override;
    void purgeTouchID(const std::filesystem::path& vaultFile) override;

    // Asks the reader and the TPM again; availabilityKnown follows.
    void refreshAvailability();
    bool hasAnsweredAvailability() const { return answered_; }

signals:
    void availabilityKnown(bool available);

private:
    BiometricHardwareVault& vault_;
    bool available_ = false;
    bool answered_ = false;
};

// The step-up gate: a finger, else the device password.
class BiometricStepUpAuthenticator final : public StepUpAuthenticator {
public:
    explicit BiometricStepUpAuthenticator(BiometricHardwareVault& vault);
    ~BiometricStepUpAuthenticator() override;
    void requireStepUpAuthentication(const std::string& reason, SessionCompletion done) override;
    void requireApproval(const ApprovalPrompt& prompt, const QObject* withdrawOn,
                         SessionCompletion done) override;

private:
    BiometricHardwareVault& vault_;
    // Completions are dropped once the adapter is gone.
    std::unique_ptr<QObject> context_;
};

class ConcealedClipboardAdapter final : public ConcealedClipboardService {
public:
    explicit ConcealedClipboardAdapter(ConcealedClipboard& clipboard) : clipboard_(clipboard) {}
    void copyConcealed(const std::string& text, int ttlSeconds) override;
    void clearImmediately() override;
    std::string takeCopyNotice() override;

private:
    ConcealedClipboard& clipboard_;
};

// Copy and cut in a revealed secret field go through the concealed copy (15 s).
void routeSecretFieldCopiesThrough(ConcealedClipboard& clipboard);

// The auto-lock monitor, made when the session starts it. Its lock requests
// reach the session synchronously: a sleep is held back until the vault is
// locked.
class AutoLockMonitorAdapter final : public AutoLockService {
public:
    using ServicesFactory = std::function<AutoLockMonitor::Services()>;

    explicit AutoLockMonitorAdapter(ServicesFactory makeServices = &AutoLockMonitor::desktopServices);
    ~AutoLockMonitorAdapter() override;

    void start(LockHandler onLock) override;
    void stop() override;
    void setIdleTimeoutSeconds(int seconds) override;
    void resetActivityTimer() override;

    AutoLockMonitor* monitor() const { return monitor_.get(); }

private:
    ServicesFactory makeServices_;
    std::unique_ptr<AutoLockMonitor> monitor_;
    int idleTimeoutSeconds_ = static_cast<int>(AutoLockMonitor::kDefaultIdleTimeoutSeconds);
};

class OneClickSSHAdapter final : public OneClickSSHService {
public:
    explicit OneClickSSHAdapter(OneClickSSHLauncher& launcher) : launcher_(launcher) {}
    bool launch(const VaultItemSecret& secret, Done done) override;
    void cancelPending() override;

private:
    OneClickSSHLauncher& launcher_;
};

// The bridge's socket server as the session's switch drives it.
class PelixBridgeServer final : public BridgeServerService {
public:
    explicit PelixBridgeServer(std::unique_ptr<PelixIPCServer> server);
    ~PelixBridgeServer() override;
    void start() override;
    void stop() override;
    PelixIPCServer& server() const { return *server_; }

private:
    std::unique_ptr<PelixIPCServer> server_;
};

}  // namespace pelisk
