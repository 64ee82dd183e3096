// The item list: its reloads, the lists made on the worker, the selection
// kept over a reload, and the item writes' common end (writeAndReload).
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

}  // namespace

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
    if (items_->activeDraftNewItem()) return;
    const auto& list = navigation_->filteredList();
    if (navigation_->selectedItemID() && list.contains(*navigation_->selectedItemID())) {
        items_->selectItem(*navigation_->selectedItemID());
        return;
    }
    items_->selectItem(list.empty() ? std::nullopt : std::optional<Uuid>(list.front().id));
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

}  // namespace pelisk
