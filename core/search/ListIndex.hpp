#pragma once
// The search over one list version. Every item is folded once when the index
// is made (items unchanged since the previous version share its folds), the
// title collation keys are made once per index, and each sort order's rank of
// every position is worked out on the first search in that order. A search
// then scores positions and sorts them by score and rank, all in integers,
// and returns positions: exactly filterAndSort's matches and order for the
// same items, without copying a summary.
//
// The folds and keys are the user's titles, URLs and tags; they are wiped
// when the last index holding them goes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/SummaryList.hpp"
#include "search/VaultSortOrder.hpp"

namespace pelisk::search_detail {
class CachedItem;
}

namespace pelisk::SmartVaultSearch {

class ListIndex {
public:
    // locale is the collation locale of the title order. previous, when it
    // was made for the same locale, lends its folds of unchanged items.
    ListIndex(std::shared_ptr<const SummaryList> list, std::string locale,
              const ListIndex* previous = nullptr);
    ~ListIndex();
    ListIndex(const ListIndex&) = delete;
    ListIndex& operator=(const ListIndex&) = delete;

    const std::shared_ptr<const SummaryList>& list() const { return list_; }
    const std::string& locale() const { return locale_; }
    // Items folded by this index itself rather than shared from the previous one.
    std::size_t freshlyFolded() const { return freshlyFolded_; }

    // The candidates (positions into list(), in the order filterAndSort would
    // be given their summaries) that match query, best first, ties by order.
    ItemPositions search(const ItemPositions& candidates, std::string_view query, VaultSortOrder order) const;
    // How many candidates match query.
    std::size_t countMatches(const ItemPositions& candidates, std::string_view query) const;
    // Works out the ranks of order now, so the first search in it only scores and sorts.
    void prepareOrder(VaultSortOrder order) const { (void)ranksFor(order); }

private:
    struct Ranks {
        std::vector<std::uint32_t> rank;  // per position; equal ranks are ties of the order
        ItemPositions sorted;             // every position, by rank then position
    };
    const Ranks& ranksFor(VaultSortOrder order) const;
    // (position, score) of the candidates that match, in candidate order.
    std::vector<std::pair<std::uint32_t, std::int64_t>> score(const ItemPositions& candidates,
                                                              const std::vector<std::string>& tokens) const;

    std::shared_ptr<const SummaryList> list_;
    std::string locale_;
    std::vector<std::shared_ptr<const search_detail::CachedItem>> entries_;  // per position
    std::size_t freshlyFolded_ = 0;
    mutable std::mutex ranksMutex_;
    mutable std::vector<std::uint32_t> titleRank_;
    mutable std::array<std::unique_ptr<const Ranks>, 3> ranks_;
};

}  // namespace pelisk::SmartVaultSearch
