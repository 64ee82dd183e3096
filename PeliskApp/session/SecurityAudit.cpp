/*
 * Goes through the items once, holding one decrypted secret at a time, and sorts what it finds
 * into weak, reused and missing-2FA results. Passwords are grouped by keyed digest, so equal ones
 * meet without being kept. The run object is the scan's off switch: ending it raises the stop flag
 * and wipes the key, and the scan gives up on either.
 */
#include "session/SecurityAudit.hpp"

#include <array>
#include <cstring>
#include <unordered_map>

#include "crypto/HkdfSha256.hpp"
#include "store/SecretWipe.hpp"

namespace pelisk {
namespace {

using Digest = std::array<std::uint8_t, 32>;

// The leading bytes choose the bucket; the map still compares all 32 bytes, so a shared prefix
// does not merge two passwords.
struct DigestHash {
    std::size_t operator()(const Digest& d) const noexcept {
        std::size_t h;
        std::memcpy(&h, d.data(), sizeof h);  // already uniform: it is an HMAC output
        return h;
    }
};

bool needsTwoFactor(VaultItemCategory category) {
    return category == VaultItemCategory::login || category == VaultItemCategory::socialMedia ||
           category == VaultItemCategory::hosting;
}

// Wipes the working copy of one secret on every path.
struct SecretScope {
    VaultItemSecret secret;
    ~SecretScope() { storewipe::wipe(secret); }
};

}  // namespace

namespace SecurityAuditScan {

std::optional<SecurityAuditResult> scan(const std::vector<VaultItemSummary>& items, const SecretReader& read,
                                        const SecureBytes& key, const std::atomic<bool>& stop,
                                        const Progress& progress) {
    SecurityAuditResult result;
    std::unordered_map<Digest, std::size_t, DigestHash> groupOf;
    std::vector<std::vector<VaultItemSummary>> groups;
    const auto total = static_cast<std::int64_t>(items.size());
    std::int64_t done = 0;
    for (const VaultItemSummary& summary : items) {
        // Looked at once per item, so a stop takes effect before the next secret is decrypted.
        // Relaxed order is enough because the flag publishes no other data.
        if (stop.load(std::memory_order_relaxed)) return std::nullopt;
        SecretScope scope;
        try {
            scope.secret = read(summary.id);
        } catch (...) {
            // A skipped item still counts as done, so the progress reaches the total.
            if (progress) progress(++done, total);
            continue;  // a secret that cannot be read counts nowhere
        }
        const std::string& password = scope.secret.password;
        if (!password.empty()) {
            auto assessment = PasswordGenerator::assessStrength(password);
            if (assessment.tier == PasswordStrengthTier::weak)
                result.weakItems.push_back({summary, std::move(assessment)});
            Digest digest;
            try {
                key.withUnsafeBytes([&](ByteView k) {
                    std::uint8_t out[32];
                    hmacSha256(k, {asBytes(password)}, out);
                    std::memcpy(digest.data(), out, sizeof out);
                });
            } catch (const PLXCryptoError&) {
                return std::nullopt;  // the key was wiped under us: the scan is over
            }
            // The map holds an index into groups. For passwords A, B, A the first two get slots 0
            // and 1, and the third finds slot 0 again, giving {1st, 3rd} and {2nd}.
            const auto [slot, isNew] = groupOf.try_emplace(digest, groups.size());
            if (isNew) groups.emplace_back();
            groups[slot->second].push_back(summary);
        }
        // Stands outside the password check, so an account without a password is still reported.
        if (needsTwoFactor(summary.category) &&
            (!scope.secret.totpSecret || scope.secret.totpSecret->empty()))
            result.missing2FAItems.push_back(summary);
        if (progress) progress(++done, total);
    }
    for (auto& group : groups) {
        if (group.size() >= 2) result.reusedGroups.push_back(std::move(group));
    }
    return result;
}

}  // namespace SecurityAuditScan

// The completion stays silent because the callbacks still to come see finished_ and return.
void SecurityAuditRun::cancel() {
    end();
}

// Runs on each way a run can finish, and again without harm. key_ is null when the step-up failed
// or is still open.
void SecurityAuditRun::end() {
    stop_.store(true);
    finished_ = true;
    if (key_) key_->wipe();
    if (disconnect_) {
        // Taken out of the member before the call, so a nested end() finds nothing left to
        // disconnect.
        auto disconnect = std::move(disconnect_);
        disconnect_ = nullptr;
        disconnect();
    }
}

}  // namespace pelisk
