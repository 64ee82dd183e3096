// Smart import of an export file's bytes on the session's worker, with the
// result applied on the GUI thread only under the epoch it began in.
#include "session/ImportService.hpp"

#include <QMetaObject>
#include <QPointer>

#include "session/SessionErrors.hpp"
#include "session/SessionServiceHost.hpp"
#include "smartimport/SmartImport.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {

ImportService::ImportService(SessionServiceHost& core, QObject* parent) : QObject(parent), core_(core) {}

bool ImportService::importExportData(std::shared_ptr<Bytes> rawData, bool sourceFileShredded,
                                     ImportProgressHandler progress, ImportCompletion done) {
    if (inProgress_ || !core_.coreIsUnlocked() || !rawData) return false;
    inProgress_ = true;
    auto store = core_.coreSharedStore();
    const auto epoch = core_.coreEpoch();
    // What the new list's search needs, read here: the worker folds only the
    // items the current index does not already hold.
    auto prepareList = core_.listPreparer();
    QPointer<ImportService> self(this);
    // The core joins the worker before it goes, so the service outlives the
    // work; posts still queued when it goes are dropped with it.
    core_.startOnWorker([self, store, rawData, sourceFileShredded, progress, done, epoch,
                         prepareList = std::move(prepareList)]() mutable {
        std::optional<SmartImportReport> report;
        std::exception_ptr error;
        const auto onProgress = [self, progress](std::int64_t rowsDone, std::int64_t rowsTotal) {
            if (!progress || self.isNull()) return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, progress, rowsDone, rowsTotal] {
                    const ImportService* s = self.data();
                    if (s != nullptr && s->inProgress_) progress(rowsDone, rowsTotal);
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
        std::function<void()> applyList = prepareList(*store);
        prepareList = nullptr;
        if (self.isNull()) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, store, epoch, applyList, report, error, done] {
                ImportService* s = self.data();
                if (s == nullptr) return;
                s->inProgress_ = false;
                if (epoch != s->core_.coreEpoch() || store != s->core_.coreSharedStore()) {
                    done(std::nullopt, std::make_exception_ptr(SessionError::superseded()));
                    return;
                }
                std::exception_ptr failure = error;
                try {
                    applyList();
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
