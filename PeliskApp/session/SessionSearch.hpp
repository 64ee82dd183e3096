#pragma once
// The session's one door to the item search. The last result is kept, keyed by
// everything it depends on, so the several reads of one event-loop turn run
// the search once; clear() drops it (and every decrypted title it holds) on
// lock, vault switch and decoy unlock, together with the folded texts of the
// session's fold cache.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/VaultItem.hpp"
#include "search/SmartVaultSearch.hpp"
#include "search/VaultSortOrder.hpp"

namespace pelisk {

class SessionSearch {
public:
    // items is called only when the kept result does not answer.
    // listGeneration names the content of items: the same number must mean the
    // same list. Without one the result is not kept (and valid until the next call).
    const std::vector<VaultItemSummary>& filterAndSort(
        const std::function<std::vector<VaultItemSummary>()>& items,
        std::optional<std::uint64_t> listGeneration, const std::string& query, VaultSortOrder order,
        const std::string& collationLocale);
    // A search that is not kept (the count of matches outside the filter), still
    // through the session's fold cache.
    std::vector<VaultItemSummary> searchOnce(const std::vector<VaultItemSummary>& items,
                                             const std::string& query, VaultSortOrder order);
    void clear();
    const SmartVaultSearch::SearchCache& folds() const { return folds_; }

private:
    struct Key {
        std::uint64_t generation = 0;
        std::string query;
        VaultSortOrder order = VaultSortOrder::recentlyUpdated;
        std::string locale;
        friend bool operator==(const Key&, const Key&) = default;
    };
    SmartVaultSearch::SearchCache folds_;
    std::optional<Key> key_;
    std::vector<VaultItemSummary> result_;
    std::vector<VaultItemSummary> scratch_;
};

}  // namespace pelisk
