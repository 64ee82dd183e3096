#include "session/SessionSearch.hpp"

#include "search/SmartVaultSearch.hpp"

namespace pelisk {

const std::vector<VaultItemSummary>& SessionSearch::filterAndSort(
    const std::function<std::vector<VaultItemSummary>()>& items, std::optional<std::uint64_t> listGeneration,
    const std::string& query, VaultSortOrder order, const std::string& collationLocale) {
    if (listGeneration) {
        Key key{*listGeneration, query, order, collationLocale};
        if (key_ && *key_ == key) return result_;
        result_ = SmartVaultSearch::filterAndSort(folds_, items(), query, order);
        key_ = std::move(key);
        return result_;
    }
    scratch_ = SmartVaultSearch::filterAndSort(folds_, items(), query, order);
    return scratch_;
}

std::vector<VaultItemSummary> SessionSearch::searchOnce(const std::vector<VaultItemSummary>& items,
                                                        const std::string& query, VaultSortOrder order) {
    return SmartVaultSearch::filterAndSort(folds_, items, query, order);
}

void SessionSearch::clear() {
    folds_.clear();
    key_.reset();
    result_ = {};
    scratch_ = {};
}

}  // namespace pelisk
