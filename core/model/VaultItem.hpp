#pragma once
// A vault item in its two separately sealed halves: the summary (list data,
// opened for every item at unlock) and the secret (opened one item at a time),
// and the pair of both. Equality compares every field in declaration order;
// JSON members are the field names, optional only where the type says so.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/Date.hpp"
#include "base/Uuid.hpp"
#include "model/ItemKinds.hpp"
#include "model/ModelEquality.hpp"
#include "model/SmallItemRecords.hpp"
#include "model/VaultCategoryDetails.hpp"

namespace pelisk {

struct VaultItemSummary {
    Uuid id;
    VaultItemCategory category = VaultItemCategory::login;
    std::string title;
    std::string subtitle;
    std::optional<std::string> primaryURL;
    std::optional<std::string> projectSlug;
    std::optional<std::string> folder;
    std::vector<std::string> tags;
    bool isFavorite = false;
    bool isTrashed = false;
    bool requiresStepUpAuth = false;
    std::optional<Date> expiresAt;
    std::int64_t renewalReminderDays = 0;
    std::vector<AccountDependencyLink> links;
    std::vector<VaultAttachmentMeta> attachments;
    std::int64_t revision = 0;
    Date createdAt;
    Date updatedAt;

    // Whole days from referenceDate to expiresAt, rounded up (ceil of the exact
    // difference / 86400 s): 1 for one second ahead, 0 at the moment and for
    // up to a day past, -1 from a full day past. Absent without expiresAt.
    std::optional<std::int64_t> daysUntilExpiry(Date referenceDate) const;
    // renewalReminderDays >= daysUntilExpiry; false without expiresAt.
    // No default reference date: callers pass their clock's now, so tests can fix it.
    bool isExpiringSoon(Date referenceDate) const;

    static constexpr auto jsonFields() {
        using R = VaultItemSummary;
        return std::tuple{jsonField("id", &R::id),
                          jsonField("category", &R::category),
                          jsonField("title", &R::title),
                          jsonField("subtitle", &R::subtitle),
                          jsonField("primaryURL", &R::primaryURL),
                          jsonField("projectSlug", &R::projectSlug),
                          jsonField("folder", &R::folder),
                          jsonField("tags", &R::tags),
                          jsonField("isFavorite", &R::isFavorite),
                          jsonField("isTrashed", &R::isTrashed),
                          jsonField("requiresStepUpAuth", &R::requiresStepUpAuth),
                          jsonField("expiresAt", &R::expiresAt),
                          jsonField("renewalReminderDays", &R::renewalReminderDays),
                          jsonField("links", &R::links),
                          jsonField("attachments", &R::attachments),
                          jsonField("revision", &R::revision),
                          jsonField("createdAt", &R::createdAt),
                          jsonField("updatedAt", &R::updatedAt)};
    }
    friend bool operator==(const VaultItemSummary& a, const VaultItemSummary& b) { return sameRecord(a, b); }
};

struct VaultItemSecret {
    std::string password;  // for database and Wi-Fi items, the connection password
    std::optional<std::string> totpSecret;
    std::string notes;
    VaultCategoryDetails details;
    std::vector<CustomSecretField> customFields;
    std::vector<PasswordHistoryEntry> passwordHistory;  // newest first

    // The user name auto-type and the other consumers take from the details,
    // exactly as stored; empty for a secure note.
    std::string primaryUsernameForAutoType() const;

    static constexpr auto jsonFields() {
        using R = VaultItemSecret;
        return std::tuple{jsonField("password", &R::password),
                          jsonField("totpSecret", &R::totpSecret),
                          jsonField("notes", &R::notes),
                          jsonField("details", &R::details),
                          jsonField("customFields", &R::customFields),
                          jsonField("passwordHistory", &R::passwordHistory)};
    }
    friend bool operator==(const VaultItemSecret& a, const VaultItemSecret& b) { return sameRecord(a, b); }
};

struct FullVaultItem {
    VaultItemSummary summary;
    VaultItemSecret secret;

    const Uuid& id() const { return summary.id; }

    static constexpr auto jsonFields() {
        using R = FullVaultItem;
        return std::tuple{jsonField("summary", &R::summary), jsonField("secret", &R::secret)};
    }
    friend bool operator==(const FullVaultItem& a, const FullVaultItem& b) { return sameRecord(a, b); }
};

}  // namespace pelisk
