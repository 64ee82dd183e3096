// The item list and the item operations. Every change goes through the store,
// then the list is reloaded from it; a success toast follows only a success.
#include <QPointer>
#include <algorithm>

#include "display/ItemDisplayFormatter.hpp"
#include "session/VaultSessionController.hpp"
#include "session/VaultSessionInternals.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {
namespace {

bool isLegacyPlaceholderTitle(const std::string& title) {
    const std::string_view prefix = "Mục ";
    const std::string_view suffix = " mới";
    if (title == "Mục mới") return true;
    return title.size() >= prefix.size() + suffix.size() && title.starts_with(prefix) &&
           title.ends_with(suffix);
}

std::string quoted(const std::string& title) {
    return "\"" + title + "\"";
}

}  // namespace

void VaultSessionController::dropDraft() {
    if (!activeDraftNewItem_) return;
    storewipe::wipe(activeDraftNewItem_->secret);
    activeDraftNewItem_.reset();
    emit activeDraftNewItemChanged();
    changed();
}

void VaultSessionController::setActiveDraftNewItem(std::optional<FullVaultItem> draft) {
    if (activeDraftNewItem_) storewipe::wipe(activeDraftNewItem_->secret);
    activeDraftNewItem_ = std::move(draft);
    emit activeDraftNewItemChanged();
    changed();
}

std::string VaultSessionController::titleOr(const Uuid& id, const std::string& fallback) const {
    const VaultItemSummary* s = findSummary(id);
    return s != nullptr ? s->title : fallback;
}

void VaultSessionController::reloadSummaries() {
    if (!isUnlocked_) {
        setSummaries({});
        return;
    }
    applyReloadedSummaries(store_->allSummaries(true));
}

void VaultSessionController::applyReloadedSummaries(std::vector<VaultItemSummary> summaries) {
    setSummaries(std::move(summaries));
    keepSelectionAfterReload();
}

VaultSessionController::PreparedList VaultSessionController::prepareList(
    std::vector<VaultItemSummary> summaries,
    const std::shared_ptr<const SmartVaultSearch::ListIndex>& previous, const std::string& locale,
    VaultSortOrder order) {
    PreparedList prepared;
    prepared.list = SummaryList::make(std::move(summaries));
    auto index = std::make_shared<const SmartVaultSearch::ListIndex>(prepared.list, locale, previous.get());
    index->prepareOrder(order);
    prepared.index = std::move(index);
    return prepared;
}

void VaultSessionController::applyPreparedList(PreparedList prepared) {
    setSummaryList(std::move(prepared.list), std::move(prepared.index));
    keepSelectionAfterReload();
}

void VaultSessionController::keepSelectionAfterReload() {
    if (activeDraftNewItem_) return;
    const auto& list = filteredList();
    if (selectedItemID() && list.contains(*selectedItemID())) {
        selectItem(*selectedItemID());
        return;
    }
    selectItem(list.empty() ? std::nullopt : std::optional<Uuid>(list.front().id));
}

void VaultSessionController::upgradeLegacyPlaceholderSummariesIfNeeded() {
    // A snapshot of the candidates only: the walk must not see the reload.
    std::vector<VaultItemSummary> snapshot;
    for (const auto& item : summaries_->items()) {
        if (isLegacyPlaceholderTitle(item.title)) snapshot.push_back(item);
    }
    bool savedAny = false;
    for (const auto& item : snapshot) {
        try {
            VaultItemSecret secret = store_->decryptSecret(item.id);
            storewipe::WipedSecret wipe{secret};
            const VaultItemSummary normalized = ItemDisplayFormatter::normalizedSummary(item, secret);
            if (normalized.title == item.title && normalized.subtitle == item.subtitle) continue;
            savedAny = true;
            store_->saveItem(normalized, secret);
        } catch (...) {
            // Best effort: an item that cannot be read or saved keeps its title.
        }
    }
    if (!savedAny) return;
    try {
        reloadSummaries();
    } catch (...) {
    }
}

void VaultSessionController::beginNewItemDraft(VaultItemCategory category) {
    FullVaultItem draft;
    auto& s = draft.summary;
    s.id = Uuid::random();
    s.category = category;
    if (selectedFilter().kind() == SidebarFilter::Kind::folder) s.folder = selectedFilter().name();
    s.requiresStepUpAuth =
        category == VaultItemCategory::bankCard || category == VaultItemCategory::cryptoWallet;
    s.renewalReminderDays = 14;
    s.revision = 1;
    s.createdAt = services_.clock->now();
    s.updatedAt = s.createdAt;
    draft.secret.details = VaultCategoryDetails::empty(category);

    const auto kind = selectedFilter().kind();
    if (selectedFilter().isDashboard() || kind == SidebarFilter::Kind::trash) {
        setSelectedFilter(SidebarFilter::category(category));
    }
    setSelectedItemID(std::nullopt);
    clearReleasedSecret();
    setActiveDraftNewItem(std::move(draft));
}

void VaultSessionController::cancelNewItemDraft() {
    dropDraft();
    if (!selectedItemID()) selectItem(firstFilteredID());
}

void VaultSessionController::saveItem(const VaultItemSummary& summary, const VaultItemSecret& secret) {
    VaultItemSummary edited = summary;
    if (summary.category == VaultItemCategory::secureNote) {
        // A note's subtitle that was only its first line follows the note.
        if (const VaultItemSummary* before = findSummary(summary.id)) {
            try {
                VaultItemSecret previous = store_->decryptSecret(summary.id);
                storewipe::WipedSecret wipePrevious{previous};
                VaultItemSummary blank = *before;
                blank.subtitle.clear();
                if (ItemDisplayFormatter::normalizedSummary(blank, previous).subtitle == summary.subtitle)
                    edited.subtitle.clear();
            } catch (...) {
                // Unreadable before: the subtitle stays as given.
            }
        }
    }
    const VaultItemSummary normalized = ItemDisplayFormatter::normalizedSummary(edited, secret);
    VaultItemSummary written;
    runStoreWrite([&] { written = store_->saveItem(normalized, secret); });
    const VaultItemSummary stored = std::move(written);
    dropDraft();
    setSummaries(store_->allSummaries(true));
    setSelectedItemID(stored.id);
    if (!(stored.requiresStepUpAuth && !isCurrentSecretAuthenticated_)) {
        try {
            VaultItemSecret fresh = store_->decryptSecret(stored.id);
            storewipe::WipedSecret wipe{fresh};
            releaseSecret(stored.id, fresh);
        } catch (...) {
            clearReleasedSecret();
        }
        setIsCurrentSecretAuthenticated(true);
    }
    showToast("Đã lưu mã hóa " + quoted(stored.title), toastSeconds);
}

void VaultSessionController::toggleFavorite(const Uuid& id) {
    VaultItemSummary summary = store_->summary(id);
    VaultItemSecret secret = store_->decryptSecret(id);
    storewipe::WipedSecret wipe{secret};
    summary.isFavorite = !summary.isFavorite;
    runStoreWrite([&] { store_->saveItem(summary, secret); });
    setSummaries(store_->allSummaries(true));
    showToast(summary.isFavorite ? "Đã thêm vào Yêu thích" : "Đã bỏ khỏi Yêu thích", favoriteToastSeconds);
}

void VaultSessionController::trashOrDelete(const Uuid& id) {
    const VaultItemSummary* found = findSummary(id);
    if (found == nullptr) return;
    const std::string title = found->title;
    const bool wasTrashed = found->isTrashed;
    runStoreWrite([&] {
        if (wasTrashed) {
            store_->permanentlyDelete(id);
        } else {
            store_->moveToTrash(id);
        }
    });
    reloadSummaries();
    showToast(
        wasTrashed ? "Đã xóa vĩnh viễn " + quoted(title) : "Đã chuyển " + quoted(title) + " vào Thùng rác",
        toastSeconds);
}

void VaultSessionController::permanentlyDeleteImmediately(const Uuid& id) {
    const std::string title = titleOr(id, "Mục");
    runStoreWrite([&] { store_->permanentlyDelete(id); });
    reloadSummaries();
    showToast("Đã xóa vĩnh viễn " + quoted(title), toastSeconds);
}

void VaultSessionController::emptyTrash() {
    std::vector<Uuid> ids;
    for (const auto& s : summaries_->items()) {
        if (s.isTrashed) ids.push_back(s.id);
    }
    runStoreWrite([&] {
        for (const auto& id : ids) store_->permanentlyDelete(id);
    });
    reloadSummaries();
    showToast("Đã dọn sạch Thùng rác (" + std::to_string(ids.size()) + " mục)", toastSeconds);
}

void VaultSessionController::restoreFromTrash(const Uuid& id) {
    const std::string title = titleOr(id, "Mục");
    runStoreWrite([&] { store_->restoreFromTrash(id); });
    reloadSummaries();
    showToast("Đã khôi phục " + quoted(title), toastSeconds);
}

void VaultSessionController::launchOneClickSSH(const VaultItemSummary&, const VaultItemSecret& secret) {
    if (!isUnlocked_) return;
    const auto epoch = epoch_;
    QPointer<VaultSessionController> self(this);
    services_.oneClickSSH->launch(secret, [self, epoch](bool succeeded, const std::string& message) {
        VaultSessionController* s = self.data();
        if (s == nullptr || s->epoch_ != epoch) return;
        if (succeeded)
            s->showToast(message, toastSeconds);
        else
            s->setErrorAlertMessage(message);
    });
}

}  // namespace pelisk
