#pragma once
// What the request dispatcher needs of the vault session and of the
// fingerprint/step-up service, and nothing more. The program adapts its
// session controller to it; the tests use a fake.
//
// Every call is made on the GUI thread, and every completion must be called
// there too, exactly once, now or later. A completion that is dropped
// uncalled abandons its request: the tool's connection closes unanswered.
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Date.hpp"
#include "base/Uuid.hpp"
#include "bridge/ApprovalPrompt.hpp"
#include "model/VaultItem.hpp"

namespace pelisk {

class PelixIPCSessionPort {
public:
    virtual ~PelixIPCSessionPort() = default;

    // ---- unlock state ----
    virtual bool isUnlocked() const = 0;
    // A readable fingerprint envelope exists for the current vault file.
    virtual bool hasTouchIDEnrolled() const = 0;
    // Unlocks the current vault by fingerprint behind its own prompt, as the
    // user's own fingerprint unlock does (never by password). done(true) when
    // it unlocked, done(false) when it failed or was refused.
    virtual void unlockWithTouchID(std::function<void(bool unlocked)> done) = 0;
    // Changes whenever the vault is locked, unlocked or replaced by another
    // vault file, so an answer prepared for one session is never completed
    // in another.
    virtual std::uint64_t sessionGeneration() const = 0;

    // ---- items ----
    virtual std::filesystem::path currentVaultURL() const = 0;
    // The session's summaries outside the trash, in the list's order.
    virtual std::vector<VaultItemSummary> activeNonTrashedSummaries() const = 0;
    // The secrets of ids, in their order, through the current store: each
    // with the store's message when it cannot be read (locked vault, missing
    // item ...). answer runs once, now or after a write holding the store let
    // go; the secrets are wiped when it returns.
    struct SecretRead {
        const VaultItemSecret* secret = nullptr;
        std::string failure;
    };
    using SecretsAnswer = std::function<void(const std::vector<SecretRead>& reads)>;
    virtual void readSecrets(const std::vector<Uuid>& ids, SecretsAnswer answer) = 0;

    // ---- approval ----
    // Asks the user to approve with a fresh fingerprint or device-password
    // check, in a prompt showing the question, the item and the requester in
    // fields of their own. done(std::nullopt) when passed, otherwise
    // done(message) with the failure's message, e.g. "Xác thực Touch ID
    // không thành công: Đã hủy". When withdrawOn is destroyed first, the
    // prompt closes and done is dropped uncalled.
    virtual void requestApproval(const ApprovalPrompt& prompt, const QObject* withdrawOn,
                                 std::function<void(std::optional<std::string> failure)> done) = 0;
    // changed() runs on the GUI thread, while context lives, whenever the
    // vault locks, unlocks or is replaced.
    virtual void watchSession(const QObject* context, std::function<void()> changed) = 0;

    // The clock the TOTP codes are made for.
    virtual Date now() const { return Date::now(); }
};

}  // namespace pelisk
