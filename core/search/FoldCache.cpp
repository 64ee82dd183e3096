#include "search/FoldCache.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "base/Bytes.hpp"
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
    const FoldedItem folds = foldItem(item);

    std::size_t size = item.title.size() + item.subtitle.size();
    for (const auto* optional : {&item.primaryURL, &item.projectSlug, &item.folder})
        if (*optional) size += (*optional)->size();
    for (const std::string& tag : item.tags) size += 4 + tag.size();
    const FoldedFields f = folds.fields();
    for (std::string_view v :
         {f.title, f.subtitle, f.primaryURL, f.projectSlug, f.folder, f.tags, f.initials})
        size += v.size();
    // Built aside and swapped in, so an entry is never left half made.
    std::string buffer;
    buffer.reserve(size);
    std::array<std::uint32_t, kPieceCount> ends{};

    std::size_t next = 0;
    const auto close = [&] { ends[next++] = static_cast<std::uint32_t>(buffer.size()); };
    const auto viewOf = [](const std::optional<std::string>& value) {
        return value ? std::string_view(*value) : std::string_view();
    };
    for (std::string_view v : {std::string_view(item.title), std::string_view(item.subtitle),
                               viewOf(item.primaryURL), viewOf(item.projectSlug), viewOf(item.folder)}) {
        buffer.append(v);
        close();
    }
    for (const std::string& tag : item.tags) {
        appendLength(buffer, tag.size());
        buffer.append(tag);
    }
    close();
    for (std::string_view v :
         {f.title, f.subtitle, f.primaryURL, f.projectSlug, f.folder, f.tags, f.initials}) {
        buffer.append(v);
        close();
    }

    id = item.id;
    secureWipe(titleSortKey);
    titleSortKeyCollator = 0;
    buffer_.swap(buffer);
    secureWipe(buffer);
    end_ = ends;
}

void CachedItem::wipe() noexcept {
    secureWipe(buffer_);
    secureWipe(titleSortKey);
    titleSortKeyCollator = 0;
    end_ = {};
}

bool CachedItem::madeFrom(const VaultItemSummary& item) const {
    const auto same = [](std::string_view kept, const std::optional<std::string>& value) {
        return value ? kept == *value : kept.empty();
    };
    if (piece(kTitle) != item.title || piece(kSubtitle) != item.subtitle ||
        !same(piece(kURL), item.primaryURL) || !same(piece(kSlug), item.projectSlug) ||
        !same(piece(kFolder), item.folder))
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

void FoldCache::clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    clearLocked();
}

std::size_t FoldCache::entryCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.size();
}

void FoldCache::clearLocked() noexcept {
    // Entries wipe themselves as they go.
    entries_.clear();
    passOverflow_.clear();
    pending_.clear();
    lastOrder_.clear();
    order_.clear();
    passItemCount_ = 0;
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
    pending_.clear();
    order_.assign(itemCount, nullptr);
    if (entries_.size() < itemCount) entries_.reserve(itemCount);
    std::string locale = text::collationLocale();
    if (locale != collator_ || collatorGeneration_ == 0) {
        collator_ = std::move(locale);
        ++collatorGeneration_;
    }
}

FoldCache::Map::value_type& FoldCache::lookup(std::size_t position, const VaultItemSummary& item) {
    if (position < lastOrder_.size()) {
        Map::value_type* hinted = lastOrder_[position];
        if (hinted && IdEqual()(hinted->first, item.id)) return *hinted;
    }
    return *entries_.try_emplace(item.id).first;
}

const CacheSlot& FoldCache::entry(std::size_t position, const VaultItemSummary& item) {
    Map::value_type& node = lookup(position, item);
    CacheSlot& slot = node.second;
    // A slot queued earlier in this pass holds nothing to compare with yet.
    const bool current = slot.item && slot.pendingPass != pass_ && slot.item->madeFrom(item);
    if (!current) {
        if (slot.lastUsed == pass_) {
            // Another item of this pass holds the slot: keep its folds intact.
            CacheSlot& extra = passOverflow_.emplace_back();
            extra.lastUsed = pass_;
            extra.pendingPass = pass_;
            pending_.emplace_back(&extra, &item);
            return extra;
        }
        slot.pendingPass = pass_;
        pending_.emplace_back(&slot, &item);
    }
    slot.lastUsed = pass_;
    if (position < order_.size()) order_[position] = &node;
    return slot;
}

void FoldCache::fillPending() {
    // Below this many entries a thread costs more than it saves.
    constexpr std::size_t kPerThread = 4096;
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min({std::size_t{8}, hardware, pending_.size() / kPerThread});
    const auto fillRange = [this](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            auto& [slot, item] = pending_[i];
            if (!slot->item) slot->item = std::make_unique<CachedItem>();
            slot->item->fill(*item);
        }
    };
    if (threads <= 1) {
        fillRange(0, pending_.size());
    } else {
        const std::size_t share = (pending_.size() + threads - 1) / threads;
        std::vector<std::exception_ptr> errors(threads);
        const auto run = [&](std::size_t t) {
            try {
                fillRange(t * share, std::min(pending_.size(), (t + 1) * share));
            } catch (...) {
                errors[t] = std::current_exception();
            }
        };
        {
            std::vector<std::jthread> workers;
            workers.reserve(threads - 1);
            for (std::size_t t = 1; t < threads; ++t) {
                try {
                    workers.emplace_back(run, t);
                } catch (const std::system_error&) {
                    run(t);  // no thread to be had: this one does the share
                }
            }
            run(0);
        }
        for (const std::exception_ptr& error : errors) {
            if (error) {
                pending_.clear();
                std::rethrow_exception(error);
            }
        }
    }
    pending_.clear();
}

const std::string& FoldCache::titleSortKey(const CachedItem& entry) {
    if (entry.titleSortKeyCollator != collatorGeneration_) {
        secureWipe(entry.titleSortKey);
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
