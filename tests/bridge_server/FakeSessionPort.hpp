#pragma once
// A session and step-up service in memory, for the dispatcher's tests and the
// bridge benchmark: items with their secrets, an unlock state, a fingerprint
// unlock that succeeds or fails at once, and an approval that is granted,
// refused, or held until the test answers it. Records every reason shown.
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
    std::string refusalMessage = "Xác thực Touch ID không thành công: Đã hủy";
    Date clock = Date::fromMilliseconds(59000);

    std::vector<std::string> reasons;  // every approval prompt, in order
    int touchIDPrompts = 0;
    int decryptions = 0;
    std::uint64_t generation = 1;

    // Approvals waiting for an answer (Approval::hold), in the order asked.
    std::vector<std::function<void(std::optional<std::string>)>> held;

    void lock() {
        unlocked = false;
        ++generation;
    }
    void unlock() {
        unlocked = true;
        ++generation;
    }
    // Answers the held approval at index (granted when failure is absent).
    void answerHeld(std::size_t index, std::optional<std::string> failure = std::nullopt) {
        auto done = std::move(held.at(index));
        held.at(index) = nullptr;
        done(std::move(failure));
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
    VaultItemSecret decryptSecret(const Uuid& id) override {
        ++decryptions;
        if (!unlocked) throw PXVaultError::vaultLocked();
        for (const auto& item : items) {
            if (item.summary.id == id && item.decryptable) return item.secret;
        }
        throw PXVaultError::itemNotFound(id);
    }
    void requireStepUpAuthentication(const std::string& reason,
                                     std::function<void(std::optional<std::string>)> done) override {
        reasons.push_back(reason);
        switch (approval) {
            case Approval::grant:
                return done(std::nullopt);
            case Approval::refuse:
                return done(refusalMessage);
            case Approval::hold:
                held.push_back(std::move(done));
                return;
        }
    }
    Date now() const override { return clock; }
};

}  // namespace pelisk::testing
