/*
 * Keeps a list of summaries together with a hash index from id to position, so finding an item by
 * id needs no scan. The constructor fills both once, and the lookups only read them. A filtered
 * view asks the index for the position first, then looks for that number among its own positions.
 */
#include "search/SummaryList.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "base/BackgroundRelease.hpp"

namespace pelisk {

std::shared_ptr<const SummaryList> SummaryList::make(std::vector<VaultItemSummary> items) {
    // A long list takes milliseconds to free: whoever lets go of it last (a
    // list view on the GUI thread, say) hands that to the release thread.
    constexpr std::size_t releasedInBackgroundFrom = 256;
    // The deleter runs on whichever thread drops the last reference: 255 items are freed right
    // there, 256 on the release thread.
    return std::shared_ptr<const SummaryList>(new SummaryList(std::move(items)), [](const SummaryList* list) {
        if (list->size() < releasedInBackgroundFrom) {
            delete list;
            return;
        }
        releaseInBackground([list] { delete list; });
    });
}

const std::shared_ptr<const SummaryList>& SummaryList::empty() {
    static const std::shared_ptr<const SummaryList> none = make({});
    return none;
}

SummaryList::SummaryList(std::vector<VaultItemSummary> items) : items_(std::move(items)) {
    // Positions are 32-bit; on a longer list the loop counter below would wrap and never end.
    if (items_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("item list too long");
    positions_.reserve(items_.size());
    // try_emplace leaves an existing entry alone: ids A, B, A give A at 0 and B at 1.
    for (std::uint32_t i = 0; i < items_.size(); ++i) positions_.try_emplace(items_[i].id, i);
}

std::optional<std::uint32_t> SummaryList::positionOf(const Uuid& id) const {
    const auto found = positions_.find(id);
    if (found == positions_.end()) return std::nullopt;
    return found->second;
}

// The pointer leads into items_, so it is valid only while this list lives.
const VaultItemSummary* SummaryList::find(const Uuid& id) const {
    const auto position = positionOf(id);
    return position ? &items_[*position] : nullptr;
}

bool FilteredSummaries::contains(const Uuid& id) const {
    const auto position = list->positionOf(id);
    return position && std::find(positions->begin(), positions->end(), *position) != positions->end();
}

}  // namespace pelisk
