#pragma once
// The bridge dispatcher's view of the session. It holds the session weakly:
// once the session is gone, the vault reads as locked and nothing unlocks.
#include <QPointer>

#include "bridge/PelixIPCSessionPort.hpp"
#include "session/VaultSessionController.hpp"

namespace pelisk {

class PelixSessionPortAdapter final : public PelixIPCSessionPort {
public:
    explicit PelixSessionPortAdapter(VaultSessionController& session) : session_(&session) {}

    bool isUnlocked() const override;
    bool hasTouchIDEnrolled() const override;
    void unlockWithTouchID(std::function<void(bool unlocked)> done) override;
    std::uint64_t sessionGeneration() const override;

    std::filesystem::path currentVaultURL() const override;
    std::vector<VaultItemSummary> activeNonTrashedSummaries() const override;
    void readSecrets(const std::vector<Uuid>& ids, SecretsAnswer answer) override;

    void requestApproval(const ApprovalPrompt& prompt, const QObject* withdrawOn,
                         std::function<void(std::optional<std::string> failure)> done) override;
    void watchSession(const QObject* context, std::function<void()> changed) override;
    Date now() const override;

private:
    QPointer<VaultSessionController> session_;
};

}  // namespace pelisk
