// Creation, unlock (password and Touch ID), Touch ID enrolment, recovery with
// shares, switching and locking. Derivations run on the core's worker; their
// results come back through the GUI thread's event loop and are applied only
// under the epoch they began in.
#include "session/UnlockService.hpp"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/Wiped.hpp"
#include "crypto/ShamirSecretSharing.hpp"
#include "crypto/VaultCrypto.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionNotices.hpp"
#include "session/SessionPreferences.hpp"
#include "session/SessionSecrets.hpp"
#include "session/SessionServiceHost.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {
namespace {

namespace fs = std::filesystem;

const char* const kTouchIDUnlockPrompt = "Chạm vân tay để chip bảo mật TPM mở khóa Pelisk";
const char* const kTouchIDEnrolPrompt = "Chạm vân tay để khóa chìa khóa kho vào chip bảo mật TPM";
const char* const kTouchIDEnabledToast = "Đã bật mở khóa nhanh bằng vân tay.";
const char* const kTouchIDRemovedToast = "Đã xóa khóa vân tay khỏi máy tính này.";
const char* const kRecoverySucceeded = "Khôi phục kho mật khẩu thành công bằng 2 phiếu Di chúc số!";
constexpr double kToastSeconds = 3.2;

// Wipes a vault key when the scope ends, on every path.
struct KeyWipe {
    SecureBytesRef key;
    ~KeyWipe() {
        if (key) key->wipe();
    }
};

// The key file into out; false after handing its read error to done.
bool loadKeyfileOrReport(const std::optional<fs::path>& url, const SessionCompletion& done,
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

UnlockService::UnlockService(SessionServiceHost& core, Needs needs, QObject* parent)
    : QObject(parent), core_(core), needs_(needs) {
    const auto remembered = needs_.settings.string(SettingsKeys::activeVaultPath);
    currentVaultURL_ = remembered ? fs::path(*remembered) : defaultVaultLocation();
    knownVaultFile_ = remembered.has_value();
    recentVaultURLs_ = loadRecentVaults(currentVaultURL_);
    hasTouchIDEnrolled_ = core_.coreTouchID().hasEnrolledTouchID(currentVaultURL_);
}

UnlockService::~UnlockService() = default;

fs::path UnlockService::defaultVaultLocation() {
    fs::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr ? home : "") / ".local" / "share";
    }
    return base / "Pelisk" / "Personal.pxvault";
}

// ---- the vault file ----

bool UnlockService::isVaultFilePresent() const {
    std::error_code ec;
    return fs::exists(currentVaultURL_, ec);
}

bool UnlockService::isVaultFileMissing() const {
    return knownVaultFile_ && !isVaultFilePresent();
}

std::vector<fs::path> UnlockService::loadRecentVaults(const fs::path& ensuring) {
    std::vector<std::string> paths =
        needs_.settings.stringList(SettingsKeys::recentVaultPaths).value_or(std::vector<std::string>{});
    const std::string current = ensuring.string();
    std::erase(paths, current);
    paths.insert(paths.begin(), current);
    if (paths.size() > maxRecentVaults) paths.resize(maxRecentVaults);
    needs_.settings.setStringList(SettingsKeys::recentVaultPaths, paths);
    std::vector<fs::path> urls;
    urls.reserve(paths.size());
    for (const auto& p : paths) urls.emplace_back(p);
    return urls;
}

void UnlockService::adoptVaultFile(const fs::path& url, std::shared_ptr<PXVaultStore> created) {
    currentVaultURL_ = url;
    // A new location picked for a vault still to be created is no missing file.
    std::error_code ec;
    knownVaultFile_ = fs::exists(url, ec);
    // Before the file's signal, so that it comes with the new store and epoch.
    core_.coreOpenVaultFile(std::move(created));
    emit currentVaultURLChanged();
    needs_.settings.setString(SettingsKeys::activeVaultPath, url.string());
    recentVaultURLs_ = loadRecentVaults(url);
    emit recentVaultURLsChanged();
}

void UnlockService::switchVaultFile(const fs::path& to) {
    lockNow(std::nullopt);
    adoptVaultFile(to, nullptr);
    refreshTouchIDEnrollmentState();
}

// ---- the unlock state ----

bool UnlockService::isUnlocked() const {
    return core_.coreIsUnlocked();
}

std::uint64_t UnlockService::sessionEpoch() const {
    return core_.coreEpoch();
}

void UnlockService::lockNow(const std::optional<std::string>& reason) {
    core_.coreLockNow(reason);
}

bool UnlockService::beginPending() {
    if (pendingUnlock_) return false;
    setPendingUnlock(true);
    return true;
}

void UnlockService::endPending() {
    setPendingUnlock(false);
}

void UnlockService::resetFailedAttempts() {
    setFailedAttemptCount(0);
    setLockoutUntil(std::nullopt);
}

void UnlockService::countFailedAttempt() {
    const int n = failedAttemptCount_ + 1;
    setFailedAttemptCount(n);
    if (needs_.preferences.purgeTouchIDAfter3Failures() && n >= 3) {
        core_.coreTouchID().purgeTouchID(currentVaultURL_);
        refreshTouchIDEnrollmentState();
    }
    if (n >= 3) {
        const std::int64_t seconds = n - 2 >= 6 ? 60 : std::min<std::int64_t>(std::int64_t{1} << (n - 2), 60);
        setLockoutUntil(needs_.clock.now().addingSeconds(seconds));
    }
}

// ---- creation ----

bool UnlockService::createVault(const fs::path& at, std::string masterPassword,
                                std::optional<fs::path> keyfileURL, std::optional<std::string> decoyPassword,
                                bool enrollTouchID, Completion done) {
    auto password = std::make_shared<WipedText>(std::move(masterPassword));
    std::shared_ptr<WipedText> decoy;
    if (decoyPassword) decoy = std::make_shared<WipedText>(std::move(*decoyPassword));
    if (pendingUnlock_) return false;

    std::shared_ptr<WipedBytes> keyfile;
    if (!loadKeyfileOrReport(keyfileURL, done, keyfile)) return true;
    beginPending();

    auto created = std::make_shared<std::unique_ptr<PXVaultStore>>();
    const auto params = needs_.newVaultParams;
    const auto epoch = core_.coreEpoch();
    core_.startDerivation(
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
            if (epoch != core_.coreEpoch()) {
                core_.lockStoreSoon(std::shared_ptr<PXVaultStore>(std::move(*created)));
                done(std::make_exception_ptr(SessionError::superseded()));
                return;
            }
            adoptVaultFile(at, std::shared_ptr<PXVaultStore>(std::move(*created)));
            unlockedWithKeyfile_ = usedKeyfile;
            resetFailedAttempts();
            try {
                core_.coreBecomeUnlocked([this] { core_.coreReloadSummaries(); }, false);
            } catch (...) {
                done(std::current_exception());
                return;
            }
            if (!enrollTouchID || !core_.coreTouchID().isBiometricsAvailable()) {
                refreshTouchIDEnrollmentState();
                done(nullptr);
                return;
            }
            enrollAfterCreation(done);
        });
    return true;
}

void UnlockService::enrollAfterCreation(const Completion& done) {
    QPointer<UnlockService> self(this);
    core_.withVaultKey([self, done](SecureBytesRef key, std::exception_ptr error) {
        UnlockService* s = self.data();
        if (s == nullptr) return;
        if (error) {
            // Enrolment trouble at creation is never reported.
            s->refreshTouchIDEnrollmentState();
            done(nullptr);
            return;
        }
        s->core_.coreTouchID().enrollTouchID(key, s->currentVaultURL_, kTouchIDEnrolPrompt,
                                             [self, key, done](std::exception_ptr) {
                                                 key->wipe();
                                                 UnlockService* now = self.data();
                                                 if (now == nullptr) return;
                                                 now->refreshTouchIDEnrollmentState();
                                                 done(nullptr);
                                             });
    });
}

// ---- password unlock ----

bool UnlockService::unlockWithPassword(std::string password, std::optional<fs::path> keyfileURL,
                                       Completion done) {
    auto secret = std::make_shared<WipedText>(std::move(password));
    if (pendingUnlock_) return false;

    const Date now = needs_.clock.now();
    if (lockoutUntil_ && *lockoutUntil_ > now) {
        const auto ms = lockoutUntil_->millisecondsSince1970 - now.millisecondsSince1970;
        done(std::make_exception_ptr(SessionError::lockout((ms + 999) / 1000)));
        return true;
    }
    std::shared_ptr<WipedBytes> keyfile;
    if (!loadKeyfileOrReport(keyfileURL, done, keyfile)) return true;
    beginPending();

    auto store = core_.coreSharedStore();
    auto isDecoy = std::make_shared<bool>(false);
    const auto epoch = core_.coreEpoch();
    auto applyList = std::make_shared<std::function<void()>>();
    core_.startDerivation(
        [store, secret, keyfile, isDecoy, applyList, prepare = core_.unlockListPreparer()] {
            *isDecoy = store->unlock(secret->text, keyfileView(keyfile)).isDecoySession;
            *applyList = prepare(*store);
        },
        [this, store, epoch, isDecoy, applyList, usedKeyfile = keyfile != nullptr,
         done](std::exception_ptr error) {
            endPending();
            if (!error && epoch == core_.coreEpoch()) unlockedWithKeyfile_ = usedKeyfile;
            applyPasswordUnlock(store, epoch, *isDecoy, error, *applyList, done);
        });
    return true;
}

void UnlockService::applyPasswordUnlock(const std::shared_ptr<PXVaultStore>& store, std::uint64_t epoch,
                                        bool isDecoy, std::exception_ptr error,
                                        const std::function<void()>& applyList, const Completion& done) {
    if (epoch != core_.coreEpoch() || store != core_.coreSharedStore()) {
        // Locked or switched while deriving: the worker's unlock must not stand.
        core_.lockStoreSoon(store);
        done(std::make_exception_ptr(SessionError::superseded()));
        return;
    }
    if (error) {
        // Only a wrong password or key file is an attempt to guess: a missing
        // file, a file that is not a vault or too little memory are not.
        if (isInvalidCredentials(error)) countFailedAttempt();
        // The store drops an open session before it tries the password.
        if (core_.coreIsUnlocked() && !store->isUnlocked()) core_.coreLockNow(std::nullopt);
        done(error);
        return;
    }
    resetFailedAttempts();
    if (isDecoy) core_.coreTouchID().purgeTouchID(currentVaultURL_);
    refreshTouchIDEnrollmentState();
    try {
        core_.coreBecomeUnlocked(applyList, true);
    } catch (...) {
        done(std::current_exception());
        return;
    }
    done(nullptr);
}

// ---- Touch ID ----

bool UnlockService::unlockWithTouchID(Completion done) {
    if (!beginPending()) return false;
    QPointer<UnlockService> self(this);
    const auto epoch = core_.coreEpoch();
    auto store = core_.coreSharedStore();
    core_.coreTouchID().unlockWithTouchID(
        currentVaultURL_, kTouchIDUnlockPrompt,
        [self, epoch, store, done](SecureBytesRef vaultKey, std::exception_ptr error) {
            KeyWipe wipe{vaultKey};
            UnlockService* sp = self.data();
            if (sp == nullptr) return;
            UnlockService& s = *sp;
            if (error) {
                s.endPending();
                s.refreshTouchIDEnrollmentState();
                done(error);
                return;
            }
            if (epoch != s.core_.coreEpoch() || store != s.core_.coreSharedStore() || !vaultKey) {
                s.endPending();
                done(std::make_exception_ptr(SessionError::superseded()));
                return;
            }
            // The records are opened on the worker, as after a password; the
            // key is wiped there once the store holds its own copy.
            wipe.key = nullptr;
            auto applyList = std::make_shared<std::function<void()>>();
            s.core_.startDerivation(
                [store, vaultKey, applyList, prepare = s.core_.unlockListPreparer()] {
                    {
                        KeyWipe used{vaultKey};
                        store->unlockWithHardwareMasterKey(*vaultKey);
                    }
                    *applyList = prepare(*store);
                },
                [&s, store, epoch, applyList, done](std::exception_ptr failure) {
                    s.endPending();
                    s.applyTouchIDUnlock(store, epoch, failure, *applyList, done);
                });
        });
    return true;
}

void UnlockService::applyTouchIDUnlock(const std::shared_ptr<PXVaultStore>& store, std::uint64_t epoch,
                                       std::exception_ptr error, const std::function<void()>& applyList,
                                       const Completion& done) {
    if (epoch != core_.coreEpoch() || store != core_.coreSharedStore()) {
        // Locked or switched while the records were opened: that unlock must not stand.
        if (!error) core_.lockStoreSoon(store);
        done(std::make_exception_ptr(SessionError::superseded()));
        return;
    }
    if (error) {
        refreshTouchIDEnrollmentState();
        done(error);
        return;
    }
    unlockedWithKeyfile_ = false;
    resetFailedAttempts();
    refreshTouchIDEnrollmentState();
    try {
        core_.coreBecomeUnlocked(applyList, true);
    } catch (...) {
        refreshTouchIDEnrollmentState();
        done(std::current_exception());
        return;
    }
    done(nullptr);
}

void UnlockService::refreshTouchIDEnrollmentState() {
    setHasTouchIDEnrolled(core_.coreTouchID().hasEnrolledTouchID(currentVaultURL_));
}

void UnlockService::enableTouchIDForCurrentVault(Completion done) {
    QPointer<UnlockService> self(this);
    const auto epoch = core_.coreEpoch();
    core_.withVaultKey([self, epoch, done](SecureBytesRef key, std::exception_ptr error) {
        UnlockService* s = self.data();
        if (s == nullptr) return;
        if (error) return done(error);
        s->core_.coreTouchID().enrollTouchID(key, s->currentVaultURL_, kTouchIDEnrolPrompt,
                                             [self, key, epoch, done](std::exception_ptr failure) {
                                                 key->wipe();
                                                 UnlockService* now = self.data();
                                                 if (now == nullptr) return;
                                                 if (failure) return done(failure);
                                                 now->refreshTouchIDEnrollmentState();
                                                 // After a lock the banner keeps the lock's reason.
                                                 if (epoch == now->core_.coreEpoch())
                                                     now->core_.coreNotices().showToast(kTouchIDEnabledToast,
                                                                                        kToastSeconds);
                                                 done(nullptr);
                                             });
    });
}

void UnlockService::disableTouchIDForCurrentVault() {
    core_.coreTouchID().purgeTouchID(currentVaultURL_);
    refreshTouchIDEnrollmentState();
    core_.coreNotices().showToast(kTouchIDRemovedToast, kToastSeconds);
}

// ---- recovery with shares ----

bool UnlockService::recoverWithShares(std::vector<std::string> shareCodes, std::string newMasterPassword,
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
    core_.coreNotices().closeErrorAlert();
    std::shared_ptr<WipedBytes> keyfile;
    try {
        for (const auto& code : shareCodes) shares->list.push_back(ShamirSecretSharing::decode(code));
        wipeCodes();
        keyfile = readKeyfile(keyfileURL);
    } catch (...) {
        wipeCodes();
        core_.reportFailure(std::current_exception(), done);
        return true;
    }
    QPointer<UnlockService> self(this);
    auto store = core_.coreSharedStore();
    // A recovery that fails, or whose unlock is refused, leaves no key in the store.
    auto finish = [self, store, done](std::exception_ptr error) {
        UnlockService* s = self.data();
        if (s == nullptr) return;
        if (error && !s->isUnlocked()) s->core_.lockStoreSoon(store);
        if (error)
            s->core_.reportFailure(error, done);
        else if (done)
            done(nullptr);
    };
    return core_.runStoreDerivation(
        [shares, password, keyfile](PXVaultStore& st) {
            st.recoverPrimaryPasswordWithShares(shares->list, **password, keyfileView(keyfile));
        },
        [self, password, keyfileURL, finish](std::exception_ptr error) {
            UnlockService* s = self.data();
            if (s == nullptr) return;
            if (error) return finish(error);
            const bool unlocking = s->unlockWithPassword(
                std::string(**password), keyfileURL, [self, finish](std::exception_ptr e) {
                    UnlockService* now = self.data();
                    if (!e && now != nullptr)
                        now->core_.coreNotices().setStatusBannerMessage(std::string(kRecoverySucceeded));
                    finish(e);
                });
            if (!unlocking) finish(std::make_exception_ptr(SessionError::superseded()));
        });
}

// ---- work ahead of an unlock ----

void UnlockService::prepareForUnlock() {
    if (isUnlocked()) return;
    // Each call (keystroke) keeps the memory for another while.
    preparedMemoryRelease_ =
        needs_.clock.callAfter(std::chrono::duration_cast<std::chrono::milliseconds>(preparedMemoryHold),
                               [] { VaultCrypto::releasePreparedDerivationMemory(); });
    if (preparingMemory_->exchange(true)) return;
    // New vaults' cost is nearly every vault's; a vault of other costs simply
    // maps its own memory at derivation time. The task touches no session
    // state, so it may outlive the session.
    (void)QtConcurrent::run([params = needs_.newVaultParams, running = preparingMemory_] {
        VaultCrypto::prepareDerivationMemory(params);
        running->store(false);
    });
}

// ---- property writers ----

void UnlockService::setHasTouchIDEnrolled(bool on) {
    hasTouchIDEnrolled_ = on;
    emit hasTouchIDEnrolledChanged();
}

void UnlockService::setFailedAttemptCount(int n) {
    failedAttemptCount_ = n;
    emit failedAttemptCountChanged();
}

void UnlockService::setLockoutUntil(std::optional<Date> until) {
    lockoutUntil_ = until;
    emit lockoutUntilChanged();
}

void UnlockService::setPendingUnlock(bool on) {
    pendingUnlock_ = on;
    emit isUnlockInProgressChanged();
}

}  // namespace pelisk
