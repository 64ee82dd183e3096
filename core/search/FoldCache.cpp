#include "search/FoldCache.hpp"

#include <cstring>

#include "text/Collation.hpp"

namespace pelisk::search_detail {
namespace {

bool sameSources(const CachedItem& cached, const VaultItemSummary& item) {
    const auto same = [](const std::string& kept, const std::optional<std::string>& value) {
        return value ? kept == *value : kept.empty();
    };
    return cached.title == item.title && cached.subtitle == item.subtitle && same(cached.primaryURL, item.primaryURL) &&
           same(cached.projectSlug, item.projectSlug) && same(cached.folder, item.folder) && cached.tags == item.tags;
}

void fill(CachedItem& cached, const VaultItemSummary& item) {
    cached.id = item.id;
    cached.title = item.title;
    cached.subtitle = item.subtitle;
    cached.primaryURL = item.primaryURL.value_or(std::string());
    cached.projectSlug = item.projectSlug.value_or(std::string());
    cached.folder = item.folder.value_or(std::string());
    cached.tags = item.tags;
    cached.folded = foldItem(item);
    cached.titleSortKey.clear();
    cached.titleSortKeyCollator = 0;
}

}  // namespace

FoldCache& FoldCache::shared() {
    static FoldCache cache;
    return cache;
}

std::size_t FoldCache::IdHash::operator()(const Uuid& id) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, id.raw().data(), 8);
    std::memcpy(&b, id.raw().data() + 8, 8);
    return static_cast<std::size_t>((a ^ (b * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL >> 7);
}

void FoldCache::beginPass(std::size_t itemCount) {
    ++pass_;
    passItemCount_ = itemCount;
    order_.assign(itemCount, nullptr);
    if (entries_.size() < itemCount) entries_.reserve(itemCount);
    std::string locale = text::collationLocale();
    if (locale != collator_ || collatorGeneration_ == 0) {
        collator_ = std::move(locale);
        ++collatorGeneration_;
    }
}

CachedItem& FoldCache::lookup(std::size_t position, const VaultItemSummary& item) {
    if (position < lastOrder_.size()) {
        CachedItem* hinted = lastOrder_[position];
        if (hinted && hinted->id == item.id) return *hinted;
    }
    auto [it, inserted] = entries_.try_emplace(item.id);
    if (inserted) fill(it->second, item);
    return it->second;
}

const CachedItem& FoldCache::entry(std::size_t position, const VaultItemSummary& item) {
    CachedItem& cached = lookup(position, item);
    if (!sameSources(cached, item)) {
        if (cached.lastUsed == pass_) {
            // Another item of this pass holds the entry: keep its folds intact.
            CachedItem& extra = passOverflow_.emplace_back();
            fill(extra, item);
            extra.lastUsed = pass_;
            return extra;
        }
        fill(cached, item);
    }
    cached.lastUsed = pass_;
    if (position < order_.size()) order_[position] = &cached;
    return cached;
}

const std::string& FoldCache::titleSortKey(const CachedItem& entry) {
    if (entry.titleSortKeyCollator != collatorGeneration_) {
        entry.titleSortKey = text::standardSortKey(entry.title, collator_);
        entry.titleSortKeyCollator = collatorGeneration_;
    }
    return entry.titleSortKey;
}

void FoldCache::endPass() {
    passOverflow_.clear();
    // Lists of a few vaults may share the cache; beyond that, forget what the
    // latest pass did not touch.
    if (entries_.size() > 2 * passItemCount_ + 4096) {
        std::erase_if(entries_, [this](const auto& pair) { return pair.second.lastUsed != pass_; });
    }
    // Every entry of order_ was used in this pass, so none was erased.
    lastOrder_.swap(order_);
}

}  // namespace pelisk::search_detail
