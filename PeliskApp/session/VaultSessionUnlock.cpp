// Creation, unlock (password and Touch ID), Touch ID enrolment, switching and
// locking. Derivations run on a worker; their results come back through the
// GUI thread's event loop and are applied only under the epoch they began in.
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "session/SessionErrors.hpp"
#include "session/SessionSecrets.hpp"
#include "session/SyncService.hpp"
#include "session/VaultSessionController.hpp"
#include "session/VaultSessionInternals.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {
namespace {

const char* const kTouchIDUnlockPrompt = "Chạm vân tay để chip bảo mật TPM mở khóa Pelisk";
const char* const kTouchIDEnrolPrompt = "Chạm vân tay để khóa chìa khóa kho vào chip bảo mật TPM";
const char* const kTouchIDEnabledToast = "Đã bật mở khóa nhanh bằng vân tay.";
const char* const kTouchIDRemovedToast = "Đã xóa khóa vân tay khỏi máy tính này.";

// Wipes a vault key when the scope ends, on every path.
struct KeyWipe {
    SecureBytesRef key;
    ~KeyWipe() {
        if (key) key->wipe();
    }
};

// The key file into out; false after handing its read error to done.
bool loadKeyfileOrReport(const std::optional<std::filesystem::path>& url, const SessionCompletion& done,
                         std::shared_ptr<WipedBytes>& out) {
    try {
        out = readKeyfile(url);
        return true;
    } catch (...) {
        done(std::current_exception());
        return false;
    }
}

bool isInvalidCredentials(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PXVaultError& e) {
        return e.kind() == PXVaultError::Case::invalidCredentials;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool VaultSessionController::beginPending() {
    if (pendingUnlock_) return false;
    setPendingUnlock(true);
    return true;
}

void VaultSessionController::endPending() {
    setPendingUnlock(false);
}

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

void VaultSessionController::markUnlocked() {
    setFailedAttemptCount(0);
    setLockoutUntil(std::nullopt);
    setIsUnlocked(true);
    notices_->setStatusBannerMessage(std::nullopt);
    if (autoLockMonitor_) autoLockMonitor_->resetActivityTimer();
}

void VaultSessionController::countFailedAttempt() {
    const int n = failedAttemptCount_ + 1;
    setFailedAttemptCount(n);
    if (preferences_->purgeTouchIDAfter3Failures() && n >= 3) {
        services_.touchID->purgeTouchID(currentVaultURL_);
        refreshTouchIDEnrollmentState();
    }
    if (n >= 3) {
        const std::int64_t seconds = n - 2 >= 6 ? 60 : std::min<std::int64_t>(std::int64_t{1} << (n - 2), 60);
        setLockoutUntil(services_.clock->now().addingSeconds(seconds));
    }
}

// ---- creation ----

bool VaultSessionController::createVault(const std::filesystem::path& at, std::string masterPassword,
                                         std::optional<std::filesystem::path> keyfileURL,
                                         std::optional<std::string> decoyPassword, bool enrollTouchID,
                                         Completion done) {
    auto password = std::make_shared<WipedText>(std::move(masterPassword));
    std::shared_ptr<WipedText> decoy;
    if (decoyPassword) decoy = std::make_shared<WipedText>(std::move(*decoyPassword));
    if (pendingUnlock_) return false;

    std::shared_ptr<WipedBytes> keyfile;
    if (!loadKeyfileOrReport(keyfileURL, done, keyfile)) return true;
    beginPending();

    auto created = std::make_shared<std::unique_ptr<PXVaultStore>>();
    const auto params = services_.newVaultParams;
    const auto epoch = epoch_;
    startDerivation(
        [created, at, password, decoy, keyfile, params] {
            std::optional<std::string_view> decoyText;
            if (decoy) decoyText = decoy->text;
            *created =
                PXVaultStore::createNewVault(at, password->text, keyfileView(keyfile), decoyText, params);
        },
        [this, created, at, epoch, enrollTouchID, usedKeyfile = keyfile != nullptr,
         done](std::exception_ptr error) {
            endPending();
            if (error) {
                done(error);
                return;
            }
            if (epoch != epoch_) {
                lockStoreSoon(std::shared_ptr<PXVaultStore>(std::move(*created)));
                done(std::make_exception_ptr(SessionError::superseded()));
                return;
            }
            bumpEpoch();
            clearSearchCache();
            items_->clearReleasedSecret();
            adoptVaultFile(at, std::shared_ptr<PXVaultStore>(std::move(*created)));
            unlockedWithKeyfile_ = usedKeyfile;
            markUnlocked();
            try {
                reloadSummaries();
            } catch (...) {
                done(std::current_exception());
                return;
            }
            if (!enrollTouchID || !services_.touchID->isBiometricsAvailable()) {
                refreshTouchIDEnrollmentState();
                done(nullptr);
                return;
            }
            enrollAfterCreation(done);
        });
    return true;
}

void VaultSessionController::enrollAfterCreation(const Completion& done) {
    QPointer<VaultSessionController> self(this);
    withVaultKey([self, done](SecureBytesRef key, std::exception_ptr error) {
        VaultSessionController* s = self.data();
        if (s == nullptr) return;
        if (error) {
            // Enrolment trouble at creation is never reported.
            s->refreshTouchIDEnrollmentState();
            done(nullptr);
            return;
        }
        s->services_.touchID->enrollTouchID(key, s->currentVaultURL_, kTouchIDEnrolPrompt,
                                            [self, key, done](std::exception_ptr) {
                                                key->wipe();
                                                VaultSessionController* now = self.data();
                                                if (now == nullptr) return;
                                                now->refreshTouchIDEnrollmentState();
                                                done(nullptr);
                                            });
    });
}

// ---- password unlock ----

bool VaultSessionController::unlockWithPassword(std::string password,
                                                std::optional<std::filesystem::path> keyfileURL,
                                                Completion done) {
    auto secret = std::make_shared<WipedText>(std::move(password));
    if (pendingUnlock_) return false;

    const Date now = services_.clock->now();
    if (lockoutUntil_ && *lockoutUntil_ > now) {
        const auto ms = lockoutUntil_->millisecondsSince1970 - now.millisecondsSince1970;
        done(std::make_exception_ptr(SessionError::lockout((ms + 999) / 1000)));
        return true;
    }
    std::shared_ptr<WipedBytes> keyfile;
    if (!loadKeyfileOrReport(keyfileURL, done, keyfile)) return true;
    beginPending();

    auto store = store_;
    auto isDecoy = std::make_shared<bool>(false);
    const auto epoch = epoch_;
    auto listing = std::make_shared<std::optional<PreparedList>>();
    startDerivation(
        [store, secret, keyfile, isDecoy, listing, locale = navigation_->collationLocale(),
         order = preferences_->sortOrder()] {
            *isDecoy = store->unlock(secret->text, keyfileView(keyfile)).isDecoySession;
            prepareStoreList(*store, nullptr, locale, order, *listing);
        },
        [this, store, epoch, isDecoy, listing, usedKeyfile = keyfile != nullptr,
         done](std::exception_ptr error) {
            endPending();
            if (!error && epoch == epoch_) unlockedWithKeyfile_ = usedKeyfile;
            applyPasswordUnlock(store, epoch, *isDecoy, error, *listing, done);
        });
    return true;
}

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

void VaultSessionController::applyPasswordUnlock(const std::shared_ptr<PXVaultStore>& store,
                                                 std::uint64_t epoch, bool isDecoy, std::exception_ptr error,
                                                 std::optional<PreparedList>& listing,
                                                 const Completion& done) {
    if (epoch != epoch_ || store != store_) {
        // Locked or switched while deriving: the worker's unlock must not stand.
        lockStoreSoon(store);
        done(std::make_exception_ptr(SessionError::superseded()));
        return;
    }
    if (error) {
        // Only a wrong password or key file is an attempt to guess: a missing
        // file, a file that is not a vault or too little memory are not.
        if (isInvalidCredentials(error)) countFailedAttempt();
        // The store drops an open session before it tries the password.
        if (isUnlocked_ && !store_->isUnlocked()) lockNow(std::nullopt);
        done(error);
        return;
    }
    setFailedAttemptCount(0);
    setLockoutUntil(std::nullopt);
    if (isDecoy) services_.touchID->purgeTouchID(currentVaultURL_);
    clearSearchCache();
    refreshTouchIDEnrollmentState();
    markUnlocked();
    try {
        applyListOrReload(listing);
    } catch (...) {
        done(std::current_exception());
        return;
    }
    upgradeLegacyPlaceholderSummariesIfNeeded();
    sync_->reofferConflictCopy();
    done(nullptr);
}

// ---- Touch ID ----

bool VaultSessionController::unlockWithTouchID(Completion done) {
    if (!beginPending()) return false;
    QPointer<VaultSessionController> self(this);
    const auto epoch = epoch_;
    auto store = store_;
    services_.touchID->unlockWithTouchID(
        currentVaultURL_, kTouchIDUnlockPrompt,
        [self, epoch, store, done](SecureBytesRef vaultKey, std::exception_ptr error) {
            KeyWipe wipe{vaultKey};
            VaultSessionController* sp = self.data();
            if (sp == nullptr) return;
            VaultSessionController& s = *sp;
            if (error) {
                s.endPending();
                s.refreshTouchIDEnrollmentState();
                done(error);
                return;
            }
            if (epoch != s.epoch_ || store != s.store_ || !vaultKey) {
                s.endPending();
                done(std::make_exception_ptr(SessionError::superseded()));
                return;
            }
            // The records are opened on the worker, as after a password; the
            // key is wiped there once the store holds its own copy.
            wipe.key = nullptr;
            auto listing = std::make_shared<std::optional<PreparedList>>();
            s.startDerivation(
                [store, vaultKey, listing, locale = s.navigation_->collationLocale(),
                 order = s.preferences().sortOrder()] {
                    {
                        KeyWipe used{vaultKey};
                        store->unlockWithHardwareMasterKey(*vaultKey);
                    }
                    prepareStoreList(*store, nullptr, locale, order, *listing);
                },
                [&s, store, epoch, listing, done](std::exception_ptr failure) {
                    s.endPending();
                    s.applyTouchIDUnlock(store, epoch, failure, *listing, done);
                });
        });
    return true;
}

void VaultSessionController::applyTouchIDUnlock(const std::shared_ptr<PXVaultStore>& store,
                                                std::uint64_t epoch, std::exception_ptr error,
                                                std::optional<PreparedList>& listing,
                                                const Completion& done) {
    if (epoch != epoch_ || store != store_) {
        // Locked or switched while the records were opened: that unlock must not stand.
        if (!error) lockStoreSoon(store);
        done(std::make_exception_ptr(SessionError::superseded()));
        return;
    }
    if (error) {
        refreshTouchIDEnrollmentState();
        done(error);
        return;
    }
    clearSearchCache();
    unlockedWithKeyfile_ = false;
    markUnlocked();
    refreshTouchIDEnrollmentState();
    try {
        applyListOrReload(listing);
    } catch (...) {
        refreshTouchIDEnrollmentState();
        done(std::current_exception());
        return;
    }
    upgradeLegacyPlaceholderSummariesIfNeeded();
    sync_->reofferConflictCopy();
    done(nullptr);
}

void VaultSessionController::enableTouchIDForCurrentVault(Completion done) {
    QPointer<VaultSessionController> self(this);
    const auto epoch = epoch_;
    withVaultKey([self, epoch, done](SecureBytesRef key, std::exception_ptr error) {
        VaultSessionController* s = self.data();
        if (s == nullptr) return;
        if (error) return done(error);
        s->services_.touchID->enrollTouchID(key, s->currentVaultURL_, kTouchIDEnrolPrompt,
                                            [self, key, epoch, done](std::exception_ptr failure) {
                                                key->wipe();
                                                VaultSessionController* now = self.data();
                                                if (now == nullptr) return;
                                                if (failure) return done(failure);
                                                now->refreshTouchIDEnrollmentState();
                                                // After a lock the banner keeps the lock's reason.
                                                if (epoch == now->epoch_)
                                                    now->notices().showToast(kTouchIDEnabledToast,
                                                                             toastSeconds);
                                                done(nullptr);
                                            });
    });
}

void VaultSessionController::disableTouchIDForCurrentVault() {
    services_.touchID->purgeTouchID(currentVaultURL_);
    refreshTouchIDEnrollmentState();
    notices_->showToast(kTouchIDRemovedToast, toastSeconds);
}

bool VaultSessionController::runStoreDerivation(std::function<void(PXVaultStore&)> work, Completion done) {
    if (!beginPending()) return false;
    auto store = store_;
    const auto epoch = epoch_;
    startDerivation([store, work = std::move(work)] { work(*store); },
                    [this, store, epoch, done](std::exception_ptr error) {
                        endPending();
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

// ---- switching and locking ----

void VaultSessionController::switchVaultFile(const std::filesystem::path& to) {
    lockNow(std::nullopt);
    adoptVaultFile(to, std::make_shared<PXVaultStore>(to));
    refreshTouchIDEnrollmentState();
}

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
