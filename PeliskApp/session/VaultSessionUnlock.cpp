// The core's side of the unlock: the derivations on the worker, the list an
// unlock makes there, the unlock and the store adopted, switching stores and
// locking. The unlock service drives them through SessionServiceHost.
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "session/SessionErrors.hpp"
#include "session/SyncService.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "session/VaultSessionInternals.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {

void VaultSessionController::bumpEpoch() {
    ++epoch_;
    workerEpoch_.store(epoch_);
}

void VaultSessionController::startDerivation(std::function<void()> work,
                                             std::function<void(std::exception_ptr)> apply) {
    // The destructor waits for the worker, so `this` outlives the post; a post
    // still queued when the session goes is dropped with it.
    pendingWork_ = QtConcurrent::run(workers_.get(),
                                     [this, gate = services_.beforeDerivation, storeLock = pendingStoreLock_,
                                      work = std::move(work), apply = std::move(apply)]() mutable {
                                         // A lock the reader still waits to make must not fall after this
                                         // unlock.
                                         storeLock.waitForFinished();
                                         std::exception_ptr error;
                                         try {
                                             if (gate) gate();
                                             work();
                                         } catch (...) {
                                             error = std::current_exception();
                                         }
                                         QMetaObject::invokeMethod(
                                             this, [apply, error] { apply(error); }, Qt::QueuedConnection);
                                     });
}

bool VaultSessionController::runStoreDerivation(std::function<void(PXVaultStore&)> work, Completion done) {
    if (!unlock_->beginPending()) return false;
    auto store = store_;
    const auto epoch = epoch_;
    startDerivation([store, work = std::move(work)] { work(*store); },
                    [this, store, epoch, done](std::exception_ptr error) {
                        unlock_->endPending();
                        if (epoch != epoch_ || store != store_) {
                            // A recovery may have opened the store it ran on.
                            lockStoreSoon(store);
                            done(std::make_exception_ptr(SessionError::superseded()));
                            return;
                        }
                        done(error);
                    });
    return true;
}

// ---- the list an unlock makes ----

void VaultSessionController::prepareStoreList(
    PXVaultStore& store, const std::shared_ptr<const SmartVaultSearch::ListIndex>& previous,
    const std::string& locale, VaultSortOrder order, std::optional<PreparedList>& listing) {
    try {
        listing = prepareList(store.summaryList(), previous, locale, order);
    } catch (...) {
        // Read again on the GUI thread, which reports the failure.
    }
}

void VaultSessionController::applyListOrReload(std::optional<PreparedList>& listing) {
    if (listing) {
        applyPreparedList(std::move(*listing));
        listing.reset();
    } else {
        reloadSummaries();
    }
}

SessionServiceHost::ListPreparer VaultSessionController::unlockListPreparer() {
    QPointer<VaultSessionController> self(this);
    return [self, locale = navigation_->collationLocale(),
            order = preferences_->sortOrder()](PXVaultStore& store) -> std::function<void()> {
        auto listing = std::make_shared<std::optional<PreparedList>>();
        prepareStoreList(store, nullptr, locale, order, *listing);
        return [self, listing] {
            VaultSessionController* s = self.data();
            if (s != nullptr) s->applyListOrReload(*listing);
        };
    };
}

// ---- an unlock that stood, a store adopted ----

void VaultSessionController::coreBecomeUnlocked(const std::function<void()>& applyList, bool existingVault) {
    clearSearchCache();
    setIsUnlocked(true);
    notices_->setStatusBannerMessage(std::nullopt);
    if (autoLockMonitor_) autoLockMonitor_->resetActivityTimer();
    applyList();
    if (!existingVault) return;
    upgradeLegacyPlaceholderSummariesIfNeeded();
    sync_->reofferConflictCopy();
}

void VaultSessionController::coreOpenVaultFile(std::shared_ptr<PXVaultStore> created) {
    if (created) {
        bumpEpoch();
        clearSearchCache();
        items_->clearReleasedSecret();
    }
    sync_->vaultFileAdopted();
    store_ = created ? std::move(created) : std::make_shared<PXVaultStore>(unlock_->currentVaultURL());
    if (services_.availableMemory) store_->setAvailableMemoryProbe(services_.availableMemory);
    emit storeChanged();
    changed();
}

// ---- locking ----

void VaultSessionController::lockNow(const std::optional<std::string>& reason) {
    bumpEpoch();
    notices_->cancelToastDismissal();
    if (oneClickLogin_) oneClickLogin_->closeAssistPill();
    services_.oneClickSSH->cancelPending();
    items_->sessionLocked();
    setSelectedItemID(std::nullopt);
    setSummaries({});
    clearSearchCache();
    auto copy = lockStoreSoon(store_);
    setIsUnlocked(false);
    services_.clipboard->clearImmediately();
    notices_->setStatusBannerMessage(reason);
    // A file that took the vault's place got the open version as a copy.
    sync_->showConflictCopy(std::move(copy), true);
}

std::optional<std::filesystem::path> VaultSessionController::lockStoreSoon(
    const std::shared_ptr<PXVaultStore>& store) {
    std::optional<std::filesystem::path> copy;
    if (store->tryLockVault(copy)) return copy;
    // A write holds the store; one of ours checks the epoch between its steps
    // and lets go soon. The session looks locked already.
    const auto epoch = epoch_;
    pendingStoreLock_ = QtConcurrent::run(&readers(), [this, store, epoch] {
        store->lockVault();
        auto kept = store->takeConflictCopy();
        if (!kept) return;
        QMetaObject::invokeMethod(
            this,
            [this, store, epoch, kept] {
                if (epoch == epoch_ && store == store_) sync_->showConflictCopy(kept, !isUnlocked_);
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

}  // namespace pelisk
