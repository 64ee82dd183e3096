#pragma once
// Folded fields and title collation keys of the summaries last searched, so a
// repeated search over the same list does no Unicode work per item. An entry
// is keyed by item id and reused only while every source text it was made
// from is unchanged (compared byte for byte), so a stale entry can never
// change a result; the collation key is also tied to the collator in force.
// The texts are the user's titles, URLs and tags: every buffer the cache lets
// go (an entry refilled, evicted or cleared) is wiped first.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "search/FoldedItem.hpp"

namespace pelisk::search_detail {

// One summary's search data in a single buffer (few allocations, read in
// order): the source texts, then their folds. Pieces, in buffer order: title,
// subtitle, primary URL, project slug, folder, tags (each a 4-byte length and
// its bytes), then the folded title, subtitle, URL, slug, folder, joined tags
// and initials.
class CachedItem {
public:
    Uuid id;
    // Made on first need: only title orderings read it.
    mutable std::string titleSortKey;
    mutable std::uint64_t titleSortKeyCollator = 0;  // 0: not made yet

    CachedItem() = default;
    ~CachedItem() { wipe(); }
    CachedItem(const CachedItem&) = delete;
    CachedItem& operator=(const CachedItem&) = delete;

    void fill(const VaultItemSummary& item);
    void wipe() noexcept;
    // True when every source text of item equals the one the folds came from.
    bool madeFrom(const VaultItemSummary& item) const;
    FoldedFields folded() const;
    std::string_view title() const { return piece(kTitle); }

private:
    enum Piece : std::uint8_t {
        kTitle,
        kSubtitle,
        kURL,
        kSlug,
        kFolder,
        kTags,
        kFoldedTitle,
        kFoldedSubtitle,
        kFoldedURL,
        kFoldedSlug,
        kFoldedFolder,
        kFoldedTags,
        kInitials,
        kPieceCount,
    };
    std::string_view piece(Piece p) const {
        const std::uint32_t begin = p == 0 ? 0 : end_[p - 1];
        return std::string_view(buffer_).substr(begin, end_[p] - begin);
    }

    std::string buffer_;
    std::array<std::uint32_t, kPieceCount> end_{};
};

// Where the cache keeps one item: its entry (made on the first fill) and the
// passes that last used it and last queued it for filling.
struct CacheSlot {
    std::unique_ptr<CachedItem> item;
    std::uint64_t lastUsed = 0;
    std::uint64_t pendingPass = 0;
};

// One search cache; callers hold lock() while they use entries.
class FoldCache {
public:
    FoldCache() = default;
    ~FoldCache() { clear(); }
    FoldCache(const FoldCache&) = delete;
    FoldCache& operator=(const FoldCache&) = delete;

    // Wipes and drops every entry (takes the lock).
    void clear();
    // Entries held, for tests (takes the lock).
    std::size_t entryCount();

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

    // Starts one search pass over items (lock held).
    void beginPass(std::size_t itemCount);
    // The slot of the item at that position of the list (lock held); stays
    // valid until endPass. Its entry is up to date once fillPending has run.
    const CacheSlot& entry(std::size_t position, const VaultItemSummary& item);
    // Folds the entries that entry() found missing or stale; a long list of
    // them is shared out over several threads.
    void fillPending();
    // The title's collation key under the collator in force (lock held).
    const std::string& titleSortKey(const CachedItem& entry);
    // Drops entries not used lately once the cache outgrows the lists searched.
    void endPass();

private:
    struct IdHash {
        std::size_t operator()(const Uuid& id) const noexcept;
    };
    struct IdEqual {
        bool operator()(const Uuid& a, const Uuid& b) const noexcept;
    };
    using Map = std::unordered_map<Uuid, CacheSlot, IdHash, IdEqual>;
    Map::value_type& lookup(std::size_t position, const VaultItemSummary& item);
    void clearLocked() noexcept;

    std::mutex mutex_;
    // Slots are small so that a first search over a long list spends little
    // on the map; the entries themselves are made while filling.
    Map entries_;
    // Slot of each position in the latest pass: a repeated search over the
    // same list finds its slots in order, without hashing.
    std::vector<Map::value_type*> lastOrder_;
    std::vector<Map::value_type*> order_;
    // Items of one pass that share an id with another item of different content.
    std::deque<CacheSlot> passOverflow_;
    // Slots of this pass still to be filled, with the summary to fill from.
    std::vector<std::pair<CacheSlot*, const VaultItemSummary*>> pending_;
    std::uint64_t pass_ = 0;
    std::size_t passItemCount_ = 0;
    std::string collator_;                  // collation locale of the current pass
    std::uint64_t collatorGeneration_ = 0;  // changes with the locale
};

}  // namespace pelisk::search_detail
