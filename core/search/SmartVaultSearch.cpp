/*
 * Filters and sorts summaries through a reusable cache of folds, and scores single items without
 * one. filterAndSort holds the cache lock for a whole pass: it collects a slot per item, has the
 * missing folds made, scores, sorts and copies out the matches before ending the pass. Titles are
 * compared through collation keys fetched only when a comparison needs them. queryTokens folds the
 * query with the same function as the item texts, so tokens and fields can be compared byte by
 * byte.
 */
#include "search/SmartVaultSearch.hpp"

#include <algorithm>
#include <utility>

#include "search/FoldCache.hpp"
#include "search/FoldedItem.hpp"
#include "text/Fold.hpp"
#include "text/Unicode.hpp"

namespace pelisk::SmartVaultSearch {
namespace {

using search_detail::CachedItem;
using search_detail::FoldCache;
using search_detail::queryTokens;

// Points into the caller's items and the cache's entries, so a row must not be used after endPass
// or once the lock is released.
struct Row {
    const VaultItemSummary* item;
    const CachedItem* cached;
    std::int64_t score;
    // Mutable because the sort's comparator sees rows as const; the pointer moves with the row, so
    // later comparisons reuse it.
    mutable const std::string* titleKey = nullptr;  // collation key, fetched on first need
};

const std::string& titleKeyOf(FoldCache& cache, const Row& row) {
    if (!row.titleKey) row.titleKey = &cache.titleSortKey(*row.cached);
    return *row.titleKey;
}

// Collation result of the two titles, through the cached collation keys.
int compareTitles(FoldCache& cache, const Row& lhs, const Row& rhs) {
    const int c = titleKeyOf(cache, lhs).compare(titleKeyOf(cache, rhs));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// True when lhs goes before rhs under the order.
bool goesBefore(FoldCache& cache, const Row& lhs, const Row& rhs, VaultSortOrder order) {
    const VaultItemSummary& a = *lhs.item;
    const VaultItemSummary& b = *rhs.item;
    switch (order) {
        case VaultSortOrder::alphabeticalAZ: {
            const int c = compareTitles(cache, lhs, rhs);
            if (c != 0) return c < 0;
            return a.updatedAt > b.updatedAt;
        }
        case VaultSortOrder::favoritesFirst:
            if (a.isFavorite != b.isFavorite) return a.isFavorite;
            [[fallthrough]];
        // Titles are compared only when the update times tie, so many rows may never need a
        // collation key.
        case VaultSortOrder::recentlyUpdated:
            if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
            return compareTitles(cache, lhs, rhs) < 0;
    }
    return false;
}

}  // namespace

std::string foldVietnamese(std::string_view text) {
    return text::foldForSearch(text);
}

}  // namespace pelisk::SmartVaultSearch

namespace pelisk::search_detail {

std::vector<std::string> queryTokens(std::string_view query) {
    // Trimming first lets a blank query return no tokens, which callers take as "match
    // everything".
    const std::string trimmed = text::trimWhitespaceAndNewlines(query);
    if (trimmed.empty()) return {};
    return text::splitOnWhitespace(SmartVaultSearch::foldVietnamese(trimmed));
}

}  // namespace pelisk::search_detail

namespace pelisk::SmartVaultSearch {

SearchCache::SearchCache() : folds_(std::make_unique<FoldCache>()) {}
SearchCache::~SearchCache() = default;
// Takes the cache's lock, so it waits for a filterAndSort running on the same cache in another
// thread.
void SearchCache::clear() {
    folds_->clear();
}
std::size_t SearchCache::entryCount() const {
    return folds_->entryCount();
}

// The cache lives for this one call, so nothing is reused; the result holds copies and does not
// depend on it.
std::vector<VaultItemSummary> filterAndSort(const std::vector<VaultItemSummary>& items,
                                            std::string_view query, VaultSortOrder sortOrder) {
    SearchCache once;
    return filterAndSort(once, items, query, sortOrder);
}

std::vector<VaultItemSummary> filterAndSort(SearchCache& searchCache,
                                            const std::vector<VaultItemSummary>& items,
                                            std::string_view query, VaultSortOrder sortOrder) {
    const std::vector<std::string> tokens = queryTokens(query);

    FoldCache& cache = *searchCache.folds_;
    // Held until return, so searches sharing this cache run one after another.
    auto guard = cache.lock();
    cache.beginPass(items.size());

    std::vector<const search_detail::CacheSlot*> slots(items.size());
    // Only slot addresses are gathered here. A slot's entry may be missing or stale until
    // fillPending has run, so it is not read before then.
    for (std::size_t i = 0; i < items.size(); ++i) slots[i] = &cache.entry(i, items[i]);
    cache.fillPending();

    std::vector<Row> rows;
    // A quarter of the list is just a starting guess for a real query; rows grows if more items
    // match.
    rows.reserve(tokens.empty() ? items.size() : items.size() / 4);
    search_detail::CategoryNameFolds categoryNames;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const VaultItemSummary& item = items[i];
        const CachedItem& cached = *slots[i]->item;
        if (tokens.empty()) {
            // Every row gets 0, without the favourite bonus scoreTokens would add, so sortOrder
            // alone decides and favourites do not jump ahead in the other orders.
            rows.push_back({&item, &cached, 0});
            continue;
        }
        const auto score = search_detail::scoreTokens(cached.folded(), categoryNames, item.category,
                                                      item.isFavorite, tokens);
        if (score) rows.push_back({&item, &cached, *score});
    }

    // Rows equal in score and order keep their sequence from items.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& lhs, const Row& rhs) {
        if (lhs.score != rhs.score) return lhs.score > rhs.score;
        return goesBefore(cache, lhs, rhs, sortOrder);
    });

    std::vector<VaultItemSummary> result;
    result.reserve(rows.size());
    for (const Row& row : rows) result.push_back(*row.item);
    // Must follow the sort, which still reads entries and keys that endPass may drop.
    cache.endPass();
    return result;
}

// Folds the item afresh and takes no lock. The tokens must already be folded, as the queryTokens
// function returns them. folded has to outlive the scoring call because fields() only gives views
// into it.
std::optional<std::int64_t> matchScore(const VaultItemSummary& item,
                                       const std::vector<std::string>& queryTokens) {
    const search_detail::FoldedItem folded = search_detail::foldItem(item);
    search_detail::CategoryNameFolds categoryNames;
    return search_detail::scoreTokens(folded.fields(), categoryNames, item.category, item.isFavorite,
                                      queryTokens);
}

}  // namespace pelisk::SmartVaultSearch
