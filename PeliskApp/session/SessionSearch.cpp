#include "session/SessionSearch.hpp"

namespace pelisk {

const SmartVaultSearch::ListIndex& SessionSearch::index(const std::shared_ptr<const SummaryList>& list,
                                                        const std::string& locale) {
    if (!index_ || index_->list() != list || index_->locale() != locale) {
        auto made = std::make_shared<const SmartVaultSearch::ListIndex>(list, locale, index_.get());
        index_ = std::move(made);  // the previous index (and its folds no longer shared) goes here
    }
    return *index_;
}

const ItemPositions& SessionSearch::base(std::optional<std::uint64_t> generation,
                                         const std::function<ItemPositions()>& make) {
    if (generation && baseGeneration_ == generation) return base_;
    base_ = make();
    baseGeneration_ = generation;
    return base_;
}

const FilteredSummaries& SessionSearch::filter(const std::shared_ptr<const SummaryList>& list,
                                               const std::function<ItemPositions()>& makeBase,
                                               std::optional<std::uint64_t> generation,
                                               const std::string& query, VaultSortOrder order,
                                               const std::string& locale) {
    std::optional<Key> key;
    if (generation) key = Key{*generation, query, order, locale};
    if (key && key_ == key && result_.list == list) return result_;
    const auto& searched = index(list, locale);
    auto positions =
        std::make_shared<const ItemPositions>(searched.search(base(generation, makeBase), query, order));
    result_ = FilteredSummaries{list, std::move(positions)};
    key_ = std::move(key);
    return result_;
}

const std::vector<VaultItemSummary>& SessionSearch::copiesOfLastResult() {
    if (copiedFrom_ != result_.positions) {
        copies_.clear();
        copies_.reserve(result_.size());
        for (std::size_t i = 0; i < result_.size(); ++i) copies_.push_back(result_[i]);
        copiedFrom_ = result_.positions;
    }
    return copies_;
}

std::size_t SessionSearch::countMatches(const std::shared_ptr<const SummaryList>& list,
                                        const ItemPositions& candidates,
                                        std::optional<std::uint64_t> generation, const std::string& query,
                                        const std::string& locale) {
    std::optional<Key> key;
    if (generation) key = Key{*generation, query, VaultSortOrder::recentlyUpdated, locale};
    if (key && countKey_ == key) return count_;
    count_ = index(list, locale).countMatches(candidates, query);
    countKey_ = std::move(key);
    return count_;
}

void SessionSearch::adoptIndex(std::shared_ptr<const SmartVaultSearch::ListIndex> made) {
    if (made) index_ = std::move(made);
}

void SessionSearch::clear() {
    index_.reset();
    baseGeneration_.reset();
    base_ = {};
    key_.reset();
    result_ = {};
    copiedFrom_.reset();
    copies_ = {};
    countKey_.reset();
    count_ = 0;
}

std::size_t SessionSearch::foldedItemCount() const {
    return index_ ? index_->list()->size() : 0;
}

}  // namespace pelisk
