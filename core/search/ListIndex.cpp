/*
 * Answers searches over a fixed list with positions instead of summaries. The constructor fills
 * one entry per position, borrowed from the previous index or folded on several threads, and
 * entries_ does not change after that. ranksFor turns a sort order into integer ranks on first use
 * and keeps them under ranksMutex_. search splits the query into tokens, lets score pick the
 * matching candidates, then sorts them by score and rank; countMatches stops after scoring and
 * needs no ranks.
 */
#include "search/ListIndex.hpp"

#include <algorithm>
#include <numeric>

#include "base/ParallelFor.hpp"
#include "model/ItemKinds.hpp"
#include "search/FoldCache.hpp"
#include "search/FoldedItem.hpp"
#include "text/Collation.hpp"

namespace pelisk::SmartVaultSearch {
namespace {

using search_detail::CachedItem;

// Below these counts one thread does the work faster than several.
constexpr std::size_t kFoldsPerThread = 1024;
constexpr std::size_t kScoresPerThread = 16384;

// True when lhs goes before rhs under the order; titles compare by their rank.
bool goesBefore(const VaultItemSummary& a, std::uint32_t titleA, const VaultItemSummary& b,
                std::uint32_t titleB, VaultSortOrder order) {
    switch (order) {
        case VaultSortOrder::alphabeticalAZ:
            if (titleA != titleB) return titleA < titleB;
            return a.updatedAt > b.updatedAt;
        case VaultSortOrder::favoritesFirst:
            if (a.isFavorite != b.isFavorite) return a.isFavorite;
            // Items with the same favourite flag are ordered exactly as in recentlyUpdated.
            [[fallthrough]];
        case VaultSortOrder::recentlyUpdated:
            if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
            return titleA < titleB;
    }
    // Reached only by a value without a case above; calling every pair tied still gives the sort a
    // consistent order.
    return false;
}

// Comparing with >= rejects duplicates as well as disorder: 2, 5, 5 fails. An empty list passes.
bool strictlyIncreasing(const ItemPositions& positions) {
    return std::adjacent_find(positions.begin(), positions.end(),
                              [](std::uint32_t a, std::uint32_t b) { return a >= b; }) == positions.end();
}

}  // namespace

// previous is read only during construction. Borrowed entries are held by shared_ptr, so the older
// index may be destroyed afterwards.
ListIndex::ListIndex(std::shared_ptr<const SummaryList> list, std::string locale, const ListIndex* previous)
    : list_(std::move(list)), locale_(std::move(locale)) {
    const auto& items = list_->items();
    entries_.resize(items.size());
    // An entry carries its title's collation key, which holds for one locale only, so a change of
    // locale rules out borrowing altogether.
    const bool lend = previous != nullptr && previous->locale_ == locale_;
    ItemPositions missing;
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        if (lend) {
            // The item is looked up by id because it may sit at another position in the previous
            // list; madeFrom then rejects it if a text was edited.
            if (const auto at = previous->list_->positionOf(items[i].id)) {
                const auto& entry = previous->entries_[*at];
                if (entry && entry->madeFrom(items[i])) {
                    entries_[i] = entry;
                    continue;
                }
            }
        }
        missing.push_back(i);
    }
    freshlyFolded_ = missing.size();
    // Each entry is complete, its key included, before any other index can share it.
    parallelFor(missing.size(), kFoldsPerThread, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) {
            // Positions in missing are distinct and entries_ already has its full size, so the
            // threads write to separate elements without a lock.
            const std::uint32_t at = missing[j];
            auto made = std::make_shared<CachedItem>();
            made->fill(items[at]);
            made->titleSortKey = text::standardSortKey(made->title(), locale_);
            made->titleSortKeyCollator = 1;
            entries_[at] = std::move(made);
        }
    });
}

ListIndex::~ListIndex() = default;

// The reference stays usable after the lock is released, because a filled slot is never replaced
// while the index lives. The order's numeric value indexes ranks_, so it must stay below the
// array's size of 3.
const ListIndex::Ranks& ListIndex::ranksFor(VaultSortOrder order) const {
    std::lock_guard<std::mutex> guard(ranksMutex_);
    auto& slot = ranks_[static_cast<std::size_t>(order)];
    if (slot) return *slot;
    const auto& items = list_->items();
    const std::size_t n = items.size();
    // The size doubles as the "already made" mark. An empty list matches at once and has nothing
    // to rank.
    if (titleRank_.size() != n) {
        // Titles are collated once; every order after that compares integers.
        ItemPositions byTitle(n);
        std::iota(byTitle.begin(), byTitle.end(), 0u);
        const auto key = [this](std::uint32_t p) -> const std::string& { return entries_[p]->titleSortKey; };
        std::sort(byTitle.begin(), byTitle.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
        titleRank_.assign(n, 0);
        // Equal keys share a rank and each new key adds one: sorted keys a, b, b, c get 0, 1, 1,
        // 2. That is why the unstable sort above is enough.
        for (std::size_t k = 1; k < n; ++k)
            titleRank_[byTitle[k]] =
                titleRank_[byTitle[k - 1]] + (key(byTitle[k - 1]) < key(byTitle[k]) ? 1 : 0);
    }
    auto made = std::make_unique<Ranks>();
    made->sorted.resize(n);
    std::iota(made->sorted.begin(), made->sorted.end(), 0u);
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        return goesBefore(items[a], titleRank_[a], items[b], titleRank_[b], order);
    };
    // Starting from ascending positions, the stable sort leaves ties of the order in position
    // order.
    std::stable_sort(made->sorted.begin(), made->sorted.end(), before);
    made->rank.assign(n, 0);
    for (std::size_t k = 1; k < n; ++k) {
        const std::uint32_t prior = made->sorted[k - 1];
        // The rank rises only where the order really separates two neighbours, so tied items stay
        // equal and a caller's stable sort can keep them in candidate order.
        made->rank[made->sorted[k]] = made->rank[prior] + (before(prior, made->sorted[k]) ? 1 : 0);
    }
    slot = std::move(made);
    return *slot;
}

std::vector<std::pair<std::uint32_t, std::int64_t>> ListIndex::score(
    const ItemPositions& candidates, const std::vector<std::string>& tokens) const {
    // Every category's folded name up front, so the shares only read them.
    search_detail::CategoryNameFolds categoryNames;
    for (const VaultItemCategory category : allCases<VaultItemCategory>()) categoryNames.folded(category);

    const std::size_t shares = parallelShareCount(candidates.size(), kScoresPerThread);
    std::vector<std::vector<std::pair<std::uint32_t, std::int64_t>>> found(shares);
    // Rounded up so that begin / share names the share: 40000 candidates in 3 shares give 13334,
    // and starts 0, 13334 and 26668 land in found[0], found[1] and found[2]. This relies on
    // parallelFor cutting at the same multiples.
    const std::size_t share = (candidates.size() + shares - 1) / std::max<std::size_t>(1, shares);
    parallelFor(candidates.size(), kScoresPerThread, [&](std::size_t begin, std::size_t end) {
        // folded() may append to its list, so each share works on its own copy.
        search_detail::CategoryNameFolds names = categoryNames;
        // With no candidates share can be 0, hence the test before dividing.
        auto& out = found[share == 0 ? 0 : begin / share];
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t at = candidates[i];
            const VaultItemSummary& item = (*list_)[at];
            if (const auto s = search_detail::scoreTokens(entries_[at]->folded(), names, item.category,
                                                          item.isFavorite, tokens))
                out.emplace_back(at, *s);
        }
    });
    if (shares == 1) return std::move(found[0]);
    std::vector<std::pair<std::uint32_t, std::int64_t>> all;
    std::size_t total = 0;
    for (const auto& part : found) total += part.size();
    all.reserve(total);
    // Joining the parts in share order restores candidate order, which search relies on for ties.
    for (const auto& part : found) all.insert(all.end(), part.begin(), part.end());
    return all;
}

ItemPositions ListIndex::search(const ItemPositions& candidates, std::string_view query,
                                VaultSortOrder order) const {
    const std::vector<std::string> tokens = search_detail::queryTokens(query);
    const Ranks& ranks = ranksFor(order);
    const auto& rank = ranks.rank;
    if (tokens.empty()) {
        // The walk starts at an eighth of the list: 1000 candidates out of 8000 are enough. It
        // emits each position once and breaks ties by position, so candidates with duplicates or
        // in another order must take the sort below.
        if (candidates.size() >= list_->size() / 8 && strictlyIncreasing(candidates)) {
            // Most of the list: walking the whole order beats sorting the part.
            std::vector<char> wanted(list_->size(), 0);
            for (const std::uint32_t at : candidates) wanted[at] = 1;
            ItemPositions out;
            out.reserve(candidates.size());
            for (const std::uint32_t at : ranks.sorted)
                if (wanted[at]) out.push_back(at);
            return out;
        }
        ItemPositions out = candidates;
        // Candidates of equal rank keep the order the caller gave them.
        std::stable_sort(out.begin(), out.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; });
        return out;
    }
    auto rows = score(candidates, tokens);
    // Score decides first and rank only between equal scores; full ties stay in candidate order.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return rank[a.first] < rank[b.first];
    });
    ItemPositions out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(row.first);
    return out;
}

// A blank query matches every candidate, so their number is returned without scoring.
std::size_t ListIndex::countMatches(const ItemPositions& candidates, std::string_view query) const {
    const std::vector<std::string> tokens = search_detail::queryTokens(query);
    if (tokens.empty()) return candidates.size();
    return score(candidates, tokens).size();
}

}  // namespace pelisk::SmartVaultSearch
