#include "search/FoldCache.hpp"

#include <algorithm>
#include <cstring>

#include "text/Collation.hpp"

namespace pelisk::search_detail {
namespace {

void appendLength(std::string& out, std::size_t length) {
    const auto n = static_cast<std::uint32_t>(length);
    char bytes[4];
    std::memcpy(bytes, &n, 4);
    out.append(bytes, 4);
}

}  // namespace

void CachedItem::fill(const VaultItemSummary& item) {
    id = item.id;
    titleSortKey.clear();
    titleSortKeyCollator = 0;
    const FoldedItem folds = foldItem(item);

    std::size_t size = item.title.size() + item.subtitle.size();
    for (const auto* optional : {&item.primaryURL, &item.projectSlug, &item.folder})
        if (*optional) size += (*optional)->size();
    for (const std::string& tag : item.tags) size += 4 + tag.size();
    const FoldedFields f = folds.fields();
    for (std::string_view v : {f.title, f.subtitle, f.primaryURL, f.projectSlug, f.folder, f.tags, f.initials})
        size += v.size();
    buffer_.clear();
    buffer_.reserve(size);

    std::size_t next = 0;
    const auto close = [&] { end_[next++] = static_cast<std::uint32_t>(buffer_.size()); };
    const auto viewOf = [](const std::optional<std::string>& value) {
        return value ? std::string_view(*value) : std::string_view();
    };
    for (std::string_view v : {std::string_view(item.title), std::string_view(item.subtitle), viewOf(item.primaryURL),
                               viewOf(item.projectSlug), viewOf(item.folder)}) {
        buffer_.append(v);
        close();
    }
    for (const std::string& tag : item.tags) {
        appendLength(buffer_, tag.size());
        buffer_.append(tag);
    }
    close();
    for (std::string_view v : {f.title, f.subtitle, f.primaryURL, f.projectSlug, f.folder, f.tags, f.initials}) {
        buffer_.append(v);
        close();
    }
}

bool CachedItem::madeFrom(const VaultItemSummary& item) const {
    const auto same = [](std::string_view kept, const std::optional<std::string>& value) {
        return value ? kept == *value : kept.empty();
    };
    if (piece(kTitle) != item.title || piece(kSubtitle) != item.subtitle || !same(piece(kURL), item.primaryURL) ||
        !same(piece(kSlug), item.projectSlug) || !same(piece(kFolder), item.folder))
        return false;
    std::string_view tags = piece(kTags);
    for (const std::string& tag : item.tags) {
        if (tags.size() < 4) return false;
        std::uint32_t length = 0;
        std::memcpy(&length, tags.data(), 4);
        if (tags.substr(4, length) != tag) return false;
        tags.remove_prefix(4 + std::min<std::size_t>(length, tags.size() - 4));
    }
    return tags.empty();
}

FoldedFields CachedItem::folded() const {
    return {piece(kFoldedTitle),  piece(kFoldedSubtitle), piece(kFoldedURL), piece(kFoldedSlug),
            piece(kFoldedFolder), piece(kFoldedTags),     piece(kInitials)};
}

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

bool FoldCache::IdEqual::operator()(const Uuid& a, const Uuid& b) const noexcept {
    return std::memcmp(a.raw().data(), b.raw().data(), 16) == 0;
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
    if (inserted) it->second.fill(item);
    return it->second;
}

const CachedItem& FoldCache::entry(std::size_t position, const VaultItemSummary& item) {
    CachedItem& cached = lookup(position, item);
    if (!cached.madeFrom(item)) {
        if (cached.lastUsed == pass_) {
            // Another item of this pass holds the entry: keep its folds intact.
            CachedItem& extra = passOverflow_.emplace_back();
            extra.fill(item);
            extra.lastUsed = pass_;
            return extra;
        }
        cached.fill(item);
    }
    cached.lastUsed = pass_;
    if (position < order_.size()) order_[position] = &cached;
    return cached;
}

const std::string& FoldCache::titleSortKey(const CachedItem& entry) {
    if (entry.titleSortKeyCollator != collatorGeneration_) {
        entry.titleSortKey = text::standardSortKey(entry.title(), collator_);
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
