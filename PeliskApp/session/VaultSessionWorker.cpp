// The core's worker: file work and its report, and the jobs of the services.
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "session/SessionErrors.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "session/VaultSessionInternals.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {
// ---- the worker ----

void VaultSessionController::reportFailure(const std::exception_ptr& error, const Completion& done) {
    notices_->setErrorAlertMessage(errorText(error));
    if (done) done(error);
}

void VaultSessionController::runFileWork(std::function<void(PXVaultStore&)> work,
                                         std::function<void()> applied, Completion done) {
    auto store = store_;
    const auto epoch = epoch_;
    ++pendingFileOperations_;
    changed();
    // One worker runs them in order; the destructor joins it before `this` goes.
    workers_->start(
        [this, store, epoch, work = std::move(work), applied = std::move(applied), done = std::move(done)] {
            std::exception_ptr error;
            try {
                // Locked meanwhile: the store may not be locked yet, but nothing more is written.
                if (workerEpoch_.load() != epoch) throw PXVaultError::vaultLocked();
                work(*store);
            } catch (...) {
                error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                this,
                [this, store, epoch, error, applied, done] {
                    --pendingFileOperations_;
                    changed();
                    if (epoch != epoch_ || store != store_) {
                        // Locked or switched meanwhile: what it made is no longer asked for.
                        reportFailure(std::make_exception_ptr(PXVaultError::vaultLocked()), done);
                        return;
                    }
                    if (error) {
                        reportFailure(error, done);
                        return;
                    }
                    try {
                        if (applied) applied();
                    } catch (...) {
                        reportFailure(std::current_exception(), done);
                        return;
                    }
                    if (done) done(nullptr);
                },
                Qt::QueuedConnection);
        });
}

void VaultSessionController::startOnWorker(std::function<void()> job) {
    (void)QtConcurrent::run(workers_.get(), std::move(job));
}

void VaultSessionController::whenListReplaced(QObject* context, std::function<void()> react) {
    connect(this, &VaultSessionController::summariesChanged, context, std::move(react));
}

std::function<void()> VaultSessionController::whenLockedOrSwitched(QObject* context,
                                                                   std::function<void()> react) {
    const auto locked = connect(unlock_.get(), &UnlockService::isUnlockedChanged, context, react);
    const auto switched = connect(this, &VaultSessionController::storeChanged, context, react);
    return [locked, switched] {
        QObject::disconnect(locked);
        QObject::disconnect(switched);
    };
}

SessionServiceHost::ListPreparer VaultSessionController::listPreparer() {
    auto previousIndex = navigation_->searchIndex();
    auto locale = navigation_->collationLocale();
    const auto order = preferences_->sortOrder();
    const auto listedGeneration = navigation_->summariesGeneration();
    QPointer<VaultSessionController> self(this);
    return [self, previousIndex = std::move(previousIndex), locale = std::move(locale), order,
            listedGeneration](PXVaultStore& store) mutable -> std::function<void()> {
        auto listing = std::make_shared<std::optional<PreparedList>>();
        prepareStoreList(store, previousIndex, locale, order, *listing);
        // Let go of on the worker, as the list it indexed may be long.
        previousIndex.reset();
        return [self, listing, listedGeneration] {
            VaultSessionController* s = self.data();
            if (s == nullptr) return;
            // A list changed here meanwhile may be newer than the one read.
            if (s->navigation_->summariesGeneration() != listedGeneration) listing->reset();
            s->applyListOrReload(*listing);
        };
    };
}

}  // namespace pelisk
