#pragma once
// What one smart import did, as the import assistant shows it.
// Invariants: totalProcessed = insertedNewCount + updatedExistingCount +
// skippedDuplicateCount; the breakdown's counts add up to insertedNewCount +
// updatedExistingCount.
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/ItemKinds.hpp"

namespace pelisk {

struct CategoryCountItem {
    VaultItemCategory category = VaultItemCategory::login;
    std::int64_t count = 0;

    // Identity in lists: the category's raw value, e.g. "server_ssh".
    std::string_view id() const { return rawValue(category); }
    friend bool operator==(const CategoryCountItem&, const CategoryCountItem&) = default;
};

struct SmartImportReport {
    std::int64_t totalProcessed = 0;  // items the file held, before de-duplication
    std::int64_t insertedNewCount = 0;
    std::int64_t updatedExistingCount = 0;             // known accounts saved with merged content
    std::int64_t skippedDuplicateCount = 0;            // same content, or a known account with nothing new
    std::int64_t autoLinkedDependenciesCount = 0;      // items (not links) that got a new link
    std::int64_t stepUpProtectedCount = 0;             // saved items whose stored summary asks for step-up
    std::vector<CategoryCountItem> categoryBreakdown;  // saved items per category, largest first
    bool sourceFileShredded = false;                   // the caller's flag, passed through

    friend bool operator==(const SmartImportReport&, const SmartImportReport&) = default;
};

}  // namespace pelisk
