#pragma once
// The summaries an open session holds: one shared list version, as the
// session's list and search index read it, and the changes made since. A
// lookup sees the changes first; the list folds them in when it is next
// asked for, so a saved item never copies the whole list, and copying the
// cache (to put it back when a transaction fails) copies only the changes.
// The summaries an unlock adopts stay in the file's order, unshared, until
// the list is first asked for: it is sorted then, in place.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "search/SummaryList.hpp"

namespace pelisk {

class SummaryCache {
public:
    // Favourites first, then titles in the locale's case-insensitive order.
    static void sortForListing(std::vector<VaultItemSummary>& items, const std::string& locale);

    // Copies of summaries, in their order, with room for as many more.
    static std::vector<VaultItemSummary> copyOf(const std::vector<const VaultItemSummary*>& summaries,
                                                std::size_t room = 0);

    // The whole cache replaced by items (ids unique).
    void adopt(std::vector<VaultItemSummary> items);
    void clear();

    const VaultItemSummary* find(const Uuid& id) const;
    bool contains(const Uuid& id) const { return find(id) != nullptr; }
    std::size_t size() const { return size_; }
    void insert_or_assign(const Uuid& id, VaultItemSummary summary);
    void erase(const Uuid& id);

    // Every summary, each once, in no fixed order.
    template <class Visit>
    void forEach(Visit visit) const {
        for (const VaultItemSummary& summary : held())
            if (!changes_.contains(summary.id)) visit(summary);
        for (const auto& [id, changed] : changes_)
            if (changed) visit(*changed);
    }

    // The list version with every change in it, sorted for locale.
    std::shared_ptr<const SummaryList> list(const std::string& locale);

private:
    struct Unsorted {
        std::vector<VaultItemSummary> items;
        std::unordered_map<Uuid, std::uint32_t> positions;
    };
    const std::vector<VaultItemSummary>& held() const {
        return unsorted_ ? unsorted_->items : base_->items();
    }
    const VaultItemSummary* findHeld(const Uuid& id) const;

    // Shared with the copies of this cache, and changed only once it is not.
    std::shared_ptr<Unsorted> unsorted_;
    std::shared_ptr<const SummaryList> base_ = SummaryList::empty();
    std::string sortedFor_;
    // Absent: removed since the held list.
    std::unordered_map<Uuid, std::optional<VaultItemSummary>> changes_;
    std::size_t size_ = 0;
};

}  // namespace pelisk
