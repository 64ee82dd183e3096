#pragma once
// One version of the item list: the summaries in a fixed order, never changed
// once made, and where each id stands. Searches, filters and the list view
// pass positions into it instead of copies of the summaries; a changed list
// is a new SummaryList, so positions held by a reader stay valid for the
// version they were made for.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"

namespace pelisk {

using ItemPositions = std::vector<std::uint32_t>;

class SummaryList {
public:
    // An id that occurs more than once is found at its first position.
    static std::shared_ptr<const SummaryList> make(std::vector<VaultItemSummary> items);
    static const std::shared_ptr<const SummaryList>& empty();

    explicit SummaryList(std::vector<VaultItemSummary> items);
    SummaryList(const SummaryList&) = delete;
    SummaryList& operator=(const SummaryList&) = delete;

    const std::vector<VaultItemSummary>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    const VaultItemSummary& operator[](std::uint32_t position) const { return items_[position]; }
    std::optional<std::uint32_t> positionOf(const Uuid& id) const;
    const VaultItemSummary* find(const Uuid& id) const;
    // Every position whose summary keep() accepts, in list order.
    template <class Keep>
    ItemPositions positionsWhere(Keep keep) const {
        ItemPositions out;
        for (std::uint32_t i = 0; i < items_.size(); ++i)
            if (keep(items_[i])) out.push_back(i);
        return out;
    }

private:
    std::vector<VaultItemSummary> items_;
    std::unordered_map<Uuid, std::uint32_t> positions_;
};

// Positions into one list version, read as the summaries they stand for.
struct FilteredSummaries {
    std::shared_ptr<const SummaryList> list = SummaryList::empty();
    std::shared_ptr<const ItemPositions> positions = std::make_shared<const ItemPositions>();

    std::size_t size() const { return positions->size(); }
    bool empty() const { return positions->empty(); }
    const VaultItemSummary& operator[](std::size_t i) const { return (*list)[(*positions)[i]]; }
    const VaultItemSummary& front() const { return (*this)[0]; }
    bool contains(const Uuid& id) const;
};

}  // namespace pelisk
