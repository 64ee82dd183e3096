#include "store/SummaryCache.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "base/Bytes.hpp"
#include "base/ParallelFor.hpp"
#include "text/Collation.hpp"

namespace pelisk {

void SummaryCache::sortForListing(std::vector<VaultItemSummary>& items, const std::string& locale) {
    // Each title is collated once into a key (on several threads for a long
    // list), not once per comparison; the keys are the titles' order exactly.
    std::vector<std::string> keys(items.size());
    parallelFor(items.size(), 1024, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            keys[i] = text::caseInsensitiveSortKey(items[i].title, locale);
    });
    std::vector<std::uint32_t> order(items.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (items[a].isFavorite != items[b].isFavorite) return items[a].isFavorite;
        return keys[a] < keys[b];
    });
    for (std::string& key : keys) secureWipe(key);
    // The summaries are moved along the permutation's cycles, in place: no
    // second list of them is ever held.
    std::vector<bool> placed(items.size(), false);
    for (std::uint32_t start = 0; start < items.size(); ++start) {
        if (placed[start]) continue;
        VaultItemSummary held = std::move(items[start]);
        std::uint32_t at = start;
        for (;;) {
            placed[at] = true;
            const std::uint32_t from = order[at];
            if (from == start) {
                items[at] = std::move(held);
                break;
            }
            items[at] = std::move(items[from]);
            at = from;
        }
    }
}

std::vector<VaultItemSummary> SummaryCache::copyOf(const std::vector<const VaultItemSummary*>& summaries,
                                                   std::size_t room) {
    std::vector<VaultItemSummary> copies;
    copies.reserve(summaries.size() + room);
    copies.resize(summaries.size());
    // A long list is copied on several threads.
    parallelFor(summaries.size(), 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) copies[i] = *summaries[i];
    });
    return copies;
}

void SummaryCache::adopt(std::vector<VaultItemSummary> items) {
    auto unsorted = std::make_shared<Unsorted>();
    unsorted->positions.reserve(items.size());
    for (std::uint32_t i = 0; i < items.size(); ++i) unsorted->positions.try_emplace(items[i].id, i);
    unsorted->items = std::move(items);
    clear();
    size_ = unsorted->items.size();
    unsorted_ = std::move(unsorted);
}

void SummaryCache::clear() {
    unsorted_.reset();
    base_ = SummaryList::empty();
    sortedFor_.clear();
    changes_.clear();
    size_ = 0;
}

const VaultItemSummary* SummaryCache::findHeld(const Uuid& id) const {
    if (!unsorted_) return base_->find(id);
    const auto found = unsorted_->positions.find(id);
    return found != unsorted_->positions.end() ? &unsorted_->items[found->second] : nullptr;
}

const VaultItemSummary* SummaryCache::find(const Uuid& id) const {
    if (const auto changed = changes_.find(id); changed != changes_.end())
        return changed->second ? &*changed->second : nullptr;
    return findHeld(id);
}

void SummaryCache::insert_or_assign(const Uuid& id, VaultItemSummary summary) {
    if (!contains(id)) ++size_;
    changes_.insert_or_assign(id, std::move(summary));
}

void SummaryCache::erase(const Uuid& id) {
    if (!contains(id)) return;
    --size_;
    if (findHeld(id) != nullptr)
        changes_.insert_or_assign(id, std::nullopt);
    else
        changes_.erase(id);
}

std::shared_ptr<const SummaryList> SummaryCache::list(const std::string& locale) {
    if (!unsorted_ && changes_.empty() && sortedFor_ == locale) return base_;
    // The adopted summaries are moved when nothing else holds them, else copied.
    std::vector<VaultItemSummary> items;
    if (unsorted_ && unsorted_.use_count() == 1) {
        items = std::move(unsorted_->items);
        std::erase_if(items, [&](const VaultItemSummary& summary) { return changes_.contains(summary.id); });
        items.reserve(items.size() + changes_.size());
    } else {
        std::vector<const VaultItemSummary*> kept;
        kept.reserve(held().size());
        for (const VaultItemSummary& summary : held())
            if (!changes_.contains(summary.id)) kept.push_back(&summary);
        items = copyOf(kept, changes_.size());
    }
    for (auto& [id, changed] : changes_)
        if (changed) items.push_back(std::move(*changed));
    sortForListing(items, locale);
    unsorted_.reset();
    changes_.clear();
    size_ = items.size();
    base_ = SummaryList::make(std::move(items));
    sortedFor_ = locale;
    return base_;
}

}  // namespace pelisk
