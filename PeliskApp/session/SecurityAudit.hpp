#pragma once
// The offline security audit: weak passwords, passwords several items share,
// and important accounts without a 2FA seed, found one decrypted secret at a
// time. Shared passwords are found by an HMAC-SHA256 digest under a key made
// for that one scan, never by keeping or comparing passwords; the results
// hold summaries and assessments only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "crypto/PasswordGenerator.hpp"
#include "crypto/SecureBytes.hpp"
#include "model/VaultItem.hpp"

namespace pelisk {

struct WeakPasswordFinding {
    VaultItemSummary item;
    PasswordStrengthAssessment assessment;
};

struct SecurityAuditResult {
    std::vector<WeakPasswordFinding> weakItems;               // in item order
    std::vector<std::vector<VaultItemSummary>> reusedGroups;  // two or more each, by first member
    std::vector<VaultItemSummary> missing2FAItems;            // in item order
};

namespace SecurityAuditScan {

inline constexpr const char* stepUpReason = "Xác thực để Pelisk quét kiểm toán độ mạnh mật khẩu trong kho";

// One item's secret; an exception skips the item.
using SecretReader = std::function<VaultItemSecret(const Uuid& id)>;
// Items done so far, of total; called on the scanning thread.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// Scans items in order. Nothing once stop becomes true or the key is wiped
// (the scan was cancelled, the vault locked): the partial result is dropped.
std::optional<SecurityAuditResult> scan(const std::vector<VaultItemSummary>& items, const SecretReader& read,
                                        const SecureBytes& key, const std::atomic<bool>& stop,
                                        const Progress& progress = {});

}  // namespace SecurityAuditScan

// One running audit, as the session hands it to its caller. Used on the GUI
// thread; the scan itself runs on the session's worker.
class SecurityAuditRun {
public:
    // Drops the result and wipes the key; the completion never runs after it.
    void cancel();
    bool isFinished() const { return finished_; }
    // A scan key is alive (step-up passed and the scan not yet over).
    bool holdsScanKey() const { return key_ && !key_->isWiped(); }

private:
    friend class SecurityCenterService;
    void end();

    std::atomic<bool> stop_{false};
    bool finished_ = false;
    SecureBytesRef key_;
    std::function<void()> disconnect_;
};

}  // namespace pelisk
