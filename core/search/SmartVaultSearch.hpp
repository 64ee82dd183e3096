#pragma once
// The item search of the whole program: accent-, case- and width-insensitive
// matching of a query against item summaries (never secrets), best match
// first, ties and empty queries ordered by the chosen VaultSortOrder.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/VaultItem.hpp"
#include "search/VaultSortOrder.hpp"

namespace pelisk::search_detail {
class FoldCache;
}

namespace pelisk::SmartVaultSearch {

// Folded fields and title sort keys of the summaries last searched, kept
// between searches purely as a speed-up. They are the user's titles, URLs and
// tags: the session owns one cache per unlocked vault and calls clear() on
// lock, on a vault switch and on entering or leaving a decoy session. Every
// entry it drops (cleared, evicted, refilled, destroyed) is wiped first.
// Safe to use from several threads; a search and clear() take turns.
class SearchCache {
public:
    SearchCache();
    ~SearchCache();
    SearchCache(const SearchCache&) = delete;
    SearchCache& operator=(const SearchCache&) = delete;

    // Wipes and drops every entry.
    void clear();
    // Items the cache holds folds of.
    std::size_t entryCount() const;

private:
    friend std::vector<VaultItemSummary> filterAndSort(SearchCache&, const std::vector<VaultItemSummary>&,
                                                       std::string_view, VaultSortOrder);
    std::unique_ptr<search_detail::FoldCache> folds_;
};

// đ and Đ become d, then case, diacritics and width are folded away.
std::string foldVietnamese(std::string_view text);

// The matching summaries, best first. A query that is empty after trimming
// returns every item, only sorted. Results are exactly those of scoring every
// item afresh; cache only saves folding work between calls.
std::vector<VaultItemSummary> filterAndSort(SearchCache& cache, const std::vector<VaultItemSummary>& items,
                                            std::string_view query, VaultSortOrder sortOrder);
// The same with a cache of this call alone (wiped before it returns).
std::vector<VaultItemSummary> filterAndSort(const std::vector<VaultItemSummary>& items,
                                            std::string_view query, VaultSortOrder sortOrder);

// Score of one summary against already folded tokens, or nothing when some
// token matches none of its fields.
std::optional<std::int64_t> matchScore(const VaultItemSummary& item,
                                       const std::vector<std::string>& queryTokens);

}  // namespace pelisk::SmartVaultSearch
