// The item list and the item operations. Every change goes through the store,
// then the list is reloaded from it; a success toast follows only a success.
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "display/ItemDisplayFormatter.hpp"
#include "session/SessionErrors.hpp"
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
    auto list = store_->trySummaryList();
    if (!list) return reloadSummariesAside();
    setSummaryList(std::move(list), nullptr);
    keepSelectionAfterReload();
}

void VaultSessionController::reloadSummariesAside() {
    // A write holds the store: the reader waits for it, and one read serves
    // every reload asked for meanwhile.
    if (std::exchange(listReadPending_, true)) return;
    auto list = std::make_shared<std::shared_ptr<const SummaryList>>();
    const auto listedGeneration = navigation_->summariesGeneration();
    readAside([list](PXVaultStore& store) { *list = store.summaryList(); },
              [this, list, listedGeneration](std::exception_ptr error) {
                  listReadPending_ = false;
                  if (isSuperseded(error)) return;
                  if (error) return notices_->setErrorAlertMessage(errorText(error));
                  // A list set here meanwhile came from the store too, and later.
                  if (navigation_->summariesGeneration() != listedGeneration) return;
                  setSummaryList(std::move(*list), nullptr);
                  keepSelectionAfterReload();
              });
}

void VaultSessionController::applyReloadedSummaries(std::vector<VaultItemSummary> summaries) {
    setSummaries(std::move(summaries));
    keepSelectionAfterReload();
}

VaultSessionController::PreparedList VaultSessionController::prepareList(
    std::shared_ptr<const SummaryList> list,
    const std::shared_ptr<const SmartVaultSearch::ListIndex>& previous, const std::string& locale,
    VaultSortOrder order) {
    PreparedList prepared;
    prepared.list = std::move(list);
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
    const auto& list = navigation_->filteredList();
    if (navigation_->selectedItemID() && list.contains(*navigation_->selectedItemID())) {
        selectItem(*navigation_->selectedItemID());
        return;
    }
    selectItem(list.empty() ? std::nullopt : std::optional<Uuid>(list.front().id));
}

void VaultSessionController::upgradeLegacyPlaceholderSummariesIfNeeded() {
    // A snapshot of the candidates only: the walk must not see the reload.
    auto snapshot = std::make_shared<std::vector<VaultItemSummary>>();
    for (const auto& item : summaries_->items()) {
        if (isLegacyPlaceholderTitle(item.title)) snapshot->push_back(item);
    }
    if (snapshot->empty()) return;
    // On the worker, in order with the writes, so the window never waits for a
    // save; counted with the file operations, told to no one.
    ++pendingFileOperations_;
    changed();
    const auto epoch = epoch_;
    startOnWorker([this, snapshot, epoch, store = store_, prepare = listPreparer()] {
        std::function<void()> apply;
        bool savedAny = false;
        for (const auto& item : *snapshot) {
            if (!workerStillAt(epoch)) break;
            try {
                VaultItemSecret secret = store->decryptSecret(item.id);
                storewipe::WipedSecret wipe{secret};
                const VaultItemSummary normalized = ItemDisplayFormatter::normalizedSummary(item, secret);
                if (normalized.title == item.title && normalized.subtitle == item.subtitle) continue;
                store->saveItem(normalized, secret);
                savedAny = true;
            } catch (...) {
                // Best effort: an item that cannot be read or saved keeps its title.
            }
        }
        if (savedAny && workerStillAt(epoch)) apply = prepare(*store);
        QMetaObject::invokeMethod(
            this,
            [this, epoch, store, apply] {
                --pendingFileOperations_;
                changed();
                if (!apply || epoch != epoch_ || store != store_) return;
                try {
                    apply();
                } catch (...) {
                }
            },
            Qt::QueuedConnection);
    });
}

void VaultSessionController::beginNewItemDraft(VaultItemCategory category) {
    FullVaultItem draft;
    auto& s = draft.summary;
    s.id = Uuid::random();
    s.category = category;
    if (navigation_->selectedFilter().kind() == SidebarFilter::Kind::folder)
        s.folder = navigation_->selectedFilter().name();
    s.requiresStepUpAuth =
        category == VaultItemCategory::bankCard || category == VaultItemCategory::cryptoWallet;
    s.renewalReminderDays = 14;
    s.revision = 1;
    s.createdAt = services_.clock->now();
    s.updatedAt = s.createdAt;
    draft.secret.details = VaultCategoryDetails::empty(category);

    const auto kind = navigation_->selectedFilter().kind();
    if (navigation_->selectedFilter().isDashboard() || kind == SidebarFilter::Kind::trash) {
        navigation_->setSelectedFilter(SidebarFilter::category(category));
    }
    setSelectedItemID(std::nullopt);
    clearReleasedSecret();
    setActiveDraftNewItem(std::move(draft));
}

void VaultSessionController::cancelNewItemDraft() {
    dropDraft();
    if (!navigation_->selectedItemID()) selectItem(firstFilteredID());
}

namespace {

// What a save carries to the worker and back; the secrets are wiped when it goes.
struct SaveJob {
    VaultItemSummary summary;
    VaultItemSecret secret;
    std::optional<VaultItemSummary> before;
    bool releaseAfter = false;
    VaultItemSummary stored;
    std::vector<VaultItemSummary> listing;
    std::optional<VaultItemSecret> fresh;
    ~SaveJob() {
        storewipe::wipe(secret);
        if (fresh) storewipe::wipe(*fresh);
    }
};

}  // namespace

void VaultSessionController::saveItem(const VaultItemSummary& summary, const VaultItemSecret& secret,
                                      Completion done) {
    auto job = std::make_shared<SaveJob>();
    job->summary = summary;
    job->secret = secret;
    if (summary.category == VaultItemCategory::secureNote) {
        if (const VaultItemSummary* before = findSummary(summary.id)) job->before = *before;
    }
    job->releaseAfter = isCurrentSecretAuthenticated_;
    runStoreWriteOnWorker(
        [job](PXVaultStore& store) {
            VaultItemSummary edited = job->summary;
            if (job->before) {
                // A note's subtitle that was only its first line follows the note.
                try {
                    VaultItemSecret previous = store.decryptSecret(edited.id);
                    storewipe::WipedSecret wipePrevious{previous};
                    VaultItemSummary blank = *job->before;
                    blank.subtitle.clear();
                    if (ItemDisplayFormatter::normalizedSummary(blank, previous).subtitle == edited.subtitle)
                        edited.subtitle.clear();
                } catch (...) {
                    // Unreadable before: the subtitle stays as given.
                }
            }
            job->stored =
                store.saveItem(ItemDisplayFormatter::normalizedSummary(edited, job->secret), job->secret);
            job->listing = store.allSummaries(true);
            if (job->stored.requiresStepUpAuth && !job->releaseAfter) return;
            try {
                job->fresh = store.decryptSecret(job->stored.id);
            } catch (...) {
            }
        },
        [this, job] {
            const VaultItemSummary& stored = job->stored;
            if (activeDraftNewItem_ && activeDraftNewItem_->summary.id == stored.id) dropDraft();
            setSummaries(std::move(job->listing));
            setSelectedItemID(stored.id);
            if (!(stored.requiresStepUpAuth && !isCurrentSecretAuthenticated_)) {
                if (job->fresh) {
                    releaseSecret(stored.id, *job->fresh);
                } else {
                    clearReleasedSecret();
                }
                setIsCurrentSecretAuthenticated(true);
            }
            notices_->showToast("Đã lưu mã hóa " + quoted(stored.title), toastSeconds);
        },
        std::move(done));
}

void VaultSessionController::toggleFavorite(const Uuid& id, Completion done) {
    auto favorite = std::make_shared<bool>(false);
    auto listing = std::make_shared<std::vector<VaultItemSummary>>();
    runStoreWriteOnWorker(
        [id, favorite, listing](PXVaultStore& store) {
            VaultItemSummary summary = store.summary(id);
            VaultItemSecret secret = store.decryptSecret(id);
            storewipe::WipedSecret wipe{secret};
            summary.isFavorite = !summary.isFavorite;
            store.saveItem(summary, secret);
            *favorite = summary.isFavorite;
            *listing = store.allSummaries(true);
        },
        [this, favorite, listing] {
            setSummaries(std::move(*listing));
            notices_->showToast(*favorite ? "Đã thêm vào Yêu thích" : "Đã bỏ khỏi Yêu thích",
                                favoriteToastSeconds);
        },
        std::move(done));
}

void VaultSessionController::writeAndReload(std::function<void(PXVaultStore&)> write, std::string toast,
                                            Completion done) {
    auto listing = std::make_shared<std::vector<VaultItemSummary>>();
    runStoreWriteOnWorker(
        [write = std::move(write), listing](PXVaultStore& store) {
            write(store);
            *listing = store.allSummaries(true);
        },
        [this, listing, toast = std::move(toast)] {
            applyReloadedSummaries(std::move(*listing));
            notices_->showToast(toast, toastSeconds);
        },
        std::move(done));
}

void VaultSessionController::trashOrDelete(const Uuid& id, Completion done) {
    const VaultItemSummary* found = findSummary(id);
    if (found == nullptr) {
        if (done) done(nullptr);
        return;
    }
    const std::string title = found->title;
    const bool wasTrashed = found->isTrashed;
    writeAndReload(
        [id, wasTrashed](PXVaultStore& store) {
            if (wasTrashed) {
                store.permanentlyDelete(id);
            } else {
                store.moveToTrash(id);
            }
        },
        wasTrashed ? "Đã xóa vĩnh viễn " + quoted(title) : "Đã chuyển " + quoted(title) + " vào Thùng rác",
        std::move(done));
}

void VaultSessionController::permanentlyDeleteImmediately(const Uuid& id, Completion done) {
    writeAndReload([id](PXVaultStore& store) { store.permanentlyDelete(id); },
                   "Đã xóa vĩnh viễn " + quoted(titleOr(id, "Mục")), std::move(done));
}

void VaultSessionController::emptyTrash(Completion done) {
    std::vector<Uuid> ids;
    for (const auto& s : summaries_->items()) {
        if (s.isTrashed) ids.push_back(s.id);
    }
    const std::string toast = "Đã dọn sạch Thùng rác (" + std::to_string(ids.size()) + " mục)";
    writeAndReload(
        [ids = std::move(ids)](PXVaultStore& store) {
            for (const auto& id : ids) store.permanentlyDelete(id);
        },
        toast, std::move(done));
}

void VaultSessionController::restoreFromTrash(const Uuid& id, Completion done) {
    writeAndReload([id](PXVaultStore& store) { store.restoreFromTrash(id); },
                   "Đã khôi phục " + quoted(titleOr(id, "Mục")), std::move(done));
}

void VaultSessionController::launchOneClickSSH(const VaultItemSummary&, const VaultItemSecret& secret) {
    if (!isUnlocked_) return;
    const auto epoch = epoch_;
    QPointer<VaultSessionController> self(this);
    services_.oneClickSSH->launch(secret, [self, epoch](bool succeeded, const std::string& message) {
        VaultSessionController* s = self.data();
        if (s == nullptr || s->epoch_ != epoch) return;
        if (succeeded)
            s->notices().showToast(message, toastSeconds);
        else
            s->notices().setErrorAlertMessage(message);
    });
}

}  // namespace pelisk
