#pragma once
// The session's one door to the item search. It keeps the search index of
// the current list version (made on first need, sharing the folds of items
// unchanged since the version before), the filter's positions per list
// generation, and the last result, keyed by everything it depends on, so the
// several reads of one event-loop turn search once and a keystroke copies no
// summary. clear() drops all of it (and every decrypted title it holds) on
// lock, vault switch, decoy unlock and language change.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/VaultItem.hpp"
#include "search/ListIndex.hpp"
#include "search/SummaryList.hpp"
#include "search/VaultSortOrder.hpp"

namespace pelisk {

class SessionSearch {
public:
    // The index over list for the collation locale.
    const SmartVaultSearch::ListIndex& index(const std::shared_ptr<const SummaryList>& list,
                                             const std::string& locale);
    // The positions the filter keeps: made by make, kept while generation is
    // the same (the same number must mean the same list and filter); without
    // one, made afresh and valid until the next call.
    const ItemPositions& base(std::optional<std::uint64_t> generation,
                              const std::function<ItemPositions()>& make);
    // The matches of query among the base positions, in the search's order;
    // kept under the same generation rule.
    const FilteredSummaries& filter(const std::shared_ptr<const SummaryList>& list,
                                    const std::function<ItemPositions()>& makeBase,
                                    std::optional<std::uint64_t> generation, const std::string& query,
                                    VaultSortOrder order, const std::string& locale);
    // Copies of the summaries of the last result filter() returned, made once per result.
    const std::vector<VaultItemSummary>& copiesOfLastResult();
    // How many of candidates match query (kept under generation as well).
    std::size_t countMatches(const std::shared_ptr<const SummaryList>& list, const ItemPositions& candidates,
                             std::optional<std::uint64_t> generation, const std::string& query,
                             const std::string& locale);
    void clear();
    // The index of the current list version, if made; made elsewhere from it,
    // a newer one lends its folds (the index is never changed once made).
    std::shared_ptr<const SmartVaultSearch::ListIndex> currentIndex() const { return index_; }
    // Takes an index made elsewhere for the list the session now holds.
    void adoptIndex(std::shared_ptr<const SmartVaultSearch::ListIndex> made);
    // Items whose folded texts the session holds.
    std::size_t foldedItemCount() const;

private:
    struct Key {
        std::uint64_t generation = 0;
        std::string query;
        VaultSortOrder order = VaultSortOrder::recentlyUpdated;
        std::string locale;
        friend bool operator==(const Key&, const Key&) = default;
    };
    std::shared_ptr<const SmartVaultSearch::ListIndex> index_;
    std::optional<std::uint64_t> baseGeneration_;
    ItemPositions base_;
    std::optional<Key> key_;
    FilteredSummaries result_;
    std::shared_ptr<const ItemPositions> copiedFrom_;
    std::vector<VaultItemSummary> copies_;
    std::optional<Key> countKey_;
    std::size_t count_ = 0;
};

}  // namespace pelisk
