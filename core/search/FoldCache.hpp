#pragma once
// Folded fields and title collation keys of the summaries last searched, so a
// repeated search over the same list does no Unicode work per item. An entry
// is keyed by item id and reused only while every source text it was made
// from is unchanged (compared byte for byte), so a stale entry can never
// change a result; the collation key is also tied to the collator in force.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "search/FoldedItem.hpp"

namespace pelisk::search_detail {

struct CachedItem {
    Uuid id;
    // Sources of the folds below.
    std::string title;
    std::string subtitle;
    std::string primaryURL;
    std::string projectSlug;
    std::string folder;
    std::vector<std::string> tags;

    FoldedItem folded;
    // Made on first need: only title orderings read it.
    mutable std::string titleSortKey;
    mutable std::uint64_t titleSortKeyCollator = 0;  // 0: not made yet
    std::uint64_t lastUsed = 0;
};

class FoldCache {
public:
    // The cache every search shares; callers hold lock() while they use entries.
    static FoldCache& shared();

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

    // Starts one search pass over items (lock held).
    void beginPass(std::size_t itemCount);
    // The up-to-date entry of the item at that position of the list (lock
    // held); stays valid until endPass.
    const CachedItem& entry(std::size_t position, const VaultItemSummary& item);
    // The title's collation key under the collator in force (lock held).
    const std::string& titleSortKey(const CachedItem& entry);
    // Drops entries not used lately once the cache outgrows the lists searched.
    void endPass();

private:
    struct IdHash {
        std::size_t operator()(const Uuid& id) const noexcept;
    };
    CachedItem& lookup(std::size_t position, const VaultItemSummary& item);

    std::mutex mutex_;
    std::unordered_map<Uuid, CachedItem, IdHash> entries_;
    // Entry of each position in the latest pass: a repeated search over the
    // same list finds its entries in order, without hashing.
    std::vector<CachedItem*> lastOrder_;
    std::vector<CachedItem*> order_;
    // Items of one pass that share an id with another item of different content.
    std::deque<CachedItem> passOverflow_;
    std::uint64_t pass_ = 0;
    std::size_t passItemCount_ = 0;
    std::string collator_;              // collation locale of the current pass
    std::uint64_t collatorGeneration_ = 0;  // changes with the locale
};

}  // namespace pelisk::search_detail
