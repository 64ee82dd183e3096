// Smart import of an export file's bytes on the session's worker, with the
// result applied on the GUI thread only under the epoch it began in.
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "session/SessionErrors.hpp"
#include "session/VaultSessionController.hpp"
#include "smartimport/SmartImport.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {

bool VaultSessionController::importExportData(std::shared_ptr<Bytes> rawData, bool sourceFileShredded,
                                              ImportProgressHandler progress, ImportCompletion done) {
    if (importInProgress_ || !isUnlocked_ || !rawData) return false;
    importInProgress_ = true;
    auto store = store_;
    const auto epoch = epoch_;
    const auto listedGeneration = navigation_->summariesGeneration();
    // What the new list's search needs, read here: the worker folds only the
    // items the current index does not already hold.
    auto previousIndex = navigation_->searchIndex();
    auto locale = navigation_->collationLocale();
    const auto order = preferences_->sortOrder();
    QPointer<VaultSessionController> self(this);
    // The pool's destructor joins the worker, so the session outlives the
    // work; posts still queued when it goes are dropped with it.
    (void)QtConcurrent::run(workers_.get(), [self, store, rawData, sourceFileShredded, progress, done, epoch,
                                             listedGeneration, previousIndex = std::move(previousIndex),
                                             locale = std::move(locale), order]() mutable {
        std::optional<SmartImportReport> report;
        std::exception_ptr error;
        const auto onProgress = [self, progress](std::int64_t rowsDone, std::int64_t rowsTotal) {
            if (!progress || self.isNull()) return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, progress, rowsDone, rowsTotal] {
                    const VaultSessionController* s = self.data();
                    if (s != nullptr && s->importInProgress_) progress(rowsDone, rowsTotal);
                },
                Qt::QueuedConnection);
        };
        try {
            report =
                SmartItemClassifier::smartImportIntoStore(*rawData, *store, sourceFileShredded, onProgress);
        } catch (...) {
            error = std::current_exception();
        }
        secureWipe(*rawData);
        // The new list is read, and its search index made, here, not on the
        // GUI thread: with many items either takes longer than a frame.
        auto listing = std::make_shared<std::optional<PreparedList>>();
        prepareStoreList(*store, previousIndex, locale, order, *listing);
        previousIndex.reset();
        if (self.isNull()) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, store, epoch, listedGeneration, listing, report, error, done] {
                VaultSessionController* s = self.data();
                if (s == nullptr) return;
                s->importInProgress_ = false;
                if (epoch != s->epoch_ || store != s->store_) {
                    done(std::nullopt, std::make_exception_ptr(SessionError::superseded()));
                    return;
                }
                std::exception_ptr failure = error;
                try {
                    // A list changed here meanwhile may be newer than the one read.
                    if (s->navigation_->summariesGeneration() != listedGeneration) listing->reset();
                    s->applyListOrReload(*listing);
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                }
                done(failure ? std::nullopt : report, failure);
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace pelisk
