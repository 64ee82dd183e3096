// The core's worker: file work and its report, and the unlock screen's
// recovery with shares.
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "base/Wiped.hpp"
#include "crypto/ShamirSecretSharing.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionSecrets.hpp"
#include "session/VaultSessionController.hpp"
#include "session/VaultSessionInternals.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {
namespace {

namespace fs = std::filesystem;

const char* const kRecoverySucceeded = "Khôi phục kho mật khẩu thành công bằng 2 phiếu Di chúc số!";

}  // namespace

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
    const auto locked = connect(this, &VaultSessionController::isUnlockedChanged, context, react);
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

// ---- the unlock screen's ----

bool VaultSessionController::recoverWithShares(std::vector<std::string> shareCodes,
                                               std::string newMasterPassword,
                                               std::optional<fs::path> keyfileURL, Completion done) {
    auto password = std::make_shared<Wiped<std::string>>(std::move(newMasterPassword));
    secureWipe(newMasterPassword);
    // Share payloads are key material: zeroed when the recovery is done with them.
    struct Shares {
        std::vector<ShamirSecretSharing::Share> list;
        ~Shares() {
            for (auto& s : list) secureWipe(s.payload);
        }
    };
    auto shares = std::make_shared<Shares>();
    const auto wipeCodes = [&shareCodes] {
        for (auto& c : shareCodes) secureWipe(c);
    };
    if (pendingUnlock_) {
        wipeCodes();
        return false;
    }
    // The banner shows the alert while locked: an earlier attempt's text goes first.
    notices_->closeErrorAlert();
    std::shared_ptr<WipedBytes> keyfile;
    try {
        for (const auto& code : shareCodes) shares->list.push_back(ShamirSecretSharing::decode(code));
        wipeCodes();
        keyfile = readKeyfile(keyfileURL);
    } catch (...) {
        wipeCodes();
        reportFailure(std::current_exception(), done);
        return true;
    }
    QPointer<VaultSessionController> self(this);
    auto store = store_;
    // A recovery that fails, or whose unlock is refused, leaves no key in the store.
    auto finish = [self, store, done](std::exception_ptr error) {
        VaultSessionController* s = self.data();
        if (s == nullptr) return;
        if (error && !s->isUnlocked_) s->lockStoreSoon(store);
        if (error)
            s->reportFailure(error, done);
        else if (done)
            done(nullptr);
    };
    return runStoreDerivation(
        [shares, password, keyfile](PXVaultStore& st) {
            st.recoverPrimaryPasswordWithShares(shares->list, **password, keyfileView(keyfile));
        },
        [self, password, keyfileURL, finish](std::exception_ptr error) {
            VaultSessionController* s = self.data();
            if (s == nullptr) return;
            if (error) return finish(error);
            const bool unlocking = s->unlockWithPassword(
                std::string(**password), keyfileURL, [self, finish](std::exception_ptr e) {
                    VaultSessionController* now = self.data();
                    if (!e && now != nullptr)
                        now->notices().setStatusBannerMessage(std::string(kRecoverySucceeded));
                    finish(e);
                });
            if (!unlocking) finish(std::make_exception_ptr(SessionError::superseded()));
        });
}

}  // namespace pelisk
