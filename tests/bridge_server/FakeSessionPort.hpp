#pragma once
// A session and step-up service in memory, for the dispatcher's tests and the
// bridge benchmark: items with their secrets, an unlock state, a fingerprint
// unlock that succeeds or fails at once, and an approval that is granted,
// refused, or held until the test answers it. Records every reason shown.
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/PelixIPCSessionPort.hpp"
#include "store/PXVaultError.hpp"

namespace pelisk::testing {

struct FakeItem {
    VaultItemSummary summary;
    VaultItemSecret secret;
    bool decryptable = true;  // false: the store fails to open it
};

inline Uuid itemID(int n) {
    Uuid::Raw raw{};
    raw[0] = 0xB1;
    raw[14] = static_cast<std::uint8_t>(n >> 8);
    raw[15] = static_cast<std::uint8_t>(n);
    return Uuid(raw);
}

// Summary and secret of one item; the id is the item's number.
inline FakeItem makeItem(int n, VaultItemCategory category, std::string title,
                         VaultCategoryDetails details = {}, std::string password = {}) {
    FakeItem item;
    item.summary.id = itemID(n);
    item.summary.category = category;
    item.summary.title = std::move(title);
    item.secret.details = std::move(details);
    item.secret.password = std::move(password);
    return item;
}

class FakeSessionPort final : public PelixIPCSessionPort {
public:
    enum class Approval { grant, refuse, hold };

    std::vector<FakeItem> items;
    std::filesystem::path vaultURL = "/home/user/.local/share/Pelisk/Personal.pxvault";
    bool unlocked = true;
    bool enrolled = false;
    bool touchIDSucceeds = true;
    Approval approval = Approval::grant;
    std::string refusalMessage = "Xác thực vân tay không thành công: Đã hủy";
    Date clock = Date::fromMilliseconds(59000);

    std::vector<std::string> reasons;     // every approval prompt's question, in order
    std::vector<ApprovalPrompt> prompts;  // and the whole prompt
    int touchIDPrompts = 0;
    int decryptions = 0;
    std::uint64_t generation = 1;

    // Approvals waiting for an answer (Approval::hold), in the order asked,
    // with what withdraws each.
    std::vector<std::function<void(std::optional<std::string>)>> held;
    std::vector<QPointer<const QObject>> heldWithdrawals;

    void lock() {
        unlocked = false;
        ++generation;
        changed();
    }
    void unlock() {
        unlocked = true;
        ++generation;
        changed();
    }
    // Answers the held approval at index (granted when failure is absent),
    // unless it was withdrawn: a closed prompt answers nothing.
    void answerHeld(std::size_t index, std::optional<std::string> failure = std::nullopt) {
        auto done = std::move(held.at(index));
        held.at(index) = nullptr;
        if (withdrawn(index)) return;
        done(std::move(failure));
    }
    bool withdrawn(std::size_t index) const { return heldWithdrawals.at(index).isNull(); }
    // Prompts held and neither answered nor withdrawn: the ones on screen.
    std::size_t promptsOnScreen() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < held.size(); ++i) n += held[i] && !withdrawn(i) ? 1u : 0u;
        return n;
    }

    bool isUnlocked() const override { return unlocked; }
    bool hasTouchIDEnrolled() const override { return enrolled; }
    void unlockWithTouchID(std::function<void(bool)> done) override {
        ++touchIDPrompts;
        if (touchIDSucceeds) unlock();
        done(touchIDSucceeds);
    }
    std::uint64_t sessionGeneration() const override { return generation; }
    std::filesystem::path currentVaultURL() const override { return vaultURL; }
    std::vector<VaultItemSummary> activeNonTrashedSummaries() const override {
        std::vector<VaultItemSummary> out;
        if (!unlocked) return out;
        for (const auto& item : items) {
            if (!item.summary.isTrashed) out.push_back(item.summary);
        }
        return out;
    }
    void readSecrets(const std::vector<Uuid>& ids, SecretsAnswer answer) override {
        std::vector<SecretRead> reads;
        for (const Uuid& id : ids) {
            ++decryptions;
            SecretRead read;
            if (!unlocked) read.failure = PXVaultError::vaultLocked().errorDescription();
            for (const auto& item : items) {
                if (unlocked && item.summary.id == id && item.decryptable) read.secret = &item.secret;
            }
            if (unlocked && read.secret == nullptr)
                read.failure = PXVaultError::itemNotFound(id).errorDescription();
            reads.push_back(std::move(read));
        }
        answer(reads);
    }
    void requestApproval(const ApprovalPrompt& prompt, const QObject* withdrawOn,
                         std::function<void(std::optional<std::string>)> done) override {
        reasons.push_back(prompt.reason);
        prompts.push_back(prompt);
        switch (approval) {
            case Approval::grant:
                return done(std::nullopt);
            case Approval::refuse:
                return done(refusalMessage);
            case Approval::hold:
                held.push_back(std::move(done));
                heldWithdrawals.emplace_back(withdrawOn);
                return;
        }
    }
    void watchSession(const QObject* context, std::function<void()> onChange) override {
        watchers.push_back({QPointer<const QObject>(context), std::move(onChange)});
    }
    Date now() const override { return clock; }

private:
    void changed() {
        for (auto& [context, onChange] : watchers) {
            if (context) onChange();
        }
    }
    std::vector<std::pair<QPointer<const QObject>, std::function<void()>>> watchers;
};

}  // namespace pelisk::testing
