#pragma once
// The vault file and its unlock as the screens see them: which file is open
// and the recent ones, whether it is there, the unlock state and its
// progress, creation, the password and fingerprint unlocks, the fingerprint
// enrolment, the recovery with two recovery codes, switching files and
// locking, and the failed attempts with their lockout.
//
// The core keeps the store, the worker and the epoch: the service reaches it
// only through SessionServiceHost, which runs the derivations, makes and
// adopts the stores and applies an unlock that stood. Each derivation's result
// is applied only while the epoch and the store are still those it began
// under; a late one is dropped, its store locked again, and its completion
// gets SessionError::superseded. Only one unlock, creation or derivation runs
// at a time: a second is refused.
#include <QObject>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Date.hpp"
#include "crypto/Argon2idParams.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionCollaborators.hpp"

namespace pelisk {

class PXVaultStore;
class SessionPreferences;
class SessionServiceHost;
class SettingsStore;

class UnlockService final : public QObject {
    Q_OBJECT

public:
    using Completion = SessionCompletion;

    static constexpr std::size_t maxRecentVaults = 8;
    static constexpr std::chrono::seconds preparedMemoryHold{60};

    // What it is built with; each outlives the service.
    struct Needs {
        SettingsStore& settings;
        SessionClock& clock;
        // The purge after failed attempts, the sort order of the new list.
        const SessionPreferences& preferences;
        // Key derivation cost of new vaults.
        Argon2idParams newVaultParams;
    };
    // Takes the remembered vault file (else defaultVaultLocation()) and the recent list.
    UnlockService(SessionServiceHost& core, Needs needs, QObject* parent = nullptr);
    ~UnlockService() override;

    // $XDG_DATA_HOME/Pelisk/Personal.pxvault (~/.local/share when unset); touches nothing.
    static std::filesystem::path defaultVaultLocation();

    // ---- the vault file ----
    const std::filesystem::path& currentVaultURL() const { return currentVaultURL_; }
    const std::vector<std::filesystem::path>& recentVaultURLs() const { return recentVaultURLs_; }
    bool isVaultFilePresent() const;
    // The file of a vault used before is not at its path (moved, deleted, a
    // removed stick): the unlock screen stays in unlock mode and says so.
    bool isVaultFileMissing() const;
    // Locks, then opens the file at to (locked).
    void switchVaultFile(const std::filesystem::path& to);

    // ---- the unlock state ----
    bool isUnlocked() const;
    // An unlock, creation or derivation is running; submits are ignored meanwhile.
    bool isUnlockInProgress() const { return pendingUnlock_; }
    // Bumped by every lock, switch and creation.
    std::uint64_t sessionEpoch() const;
    // The open vault was unlocked by password together with a key file, so a
    // password re-check needs that key file again.
    bool unlockedWithKeyfile() const { return isUnlocked() && unlockedWithKeyfile_; }
    int failedAttemptCount() const { return failedAttemptCount_; }
    std::optional<Date> lockoutUntil() const { return lockoutUntil_; }
    // Locks the session at once; reason goes in the banner.
    void lockNow(const std::optional<std::string>& reason);

    // ---- creation, unlock and recovery ----
    // Each returns false, and never calls done, when another unlock, creation
    // or derivation is running. Otherwise done runs exactly once on the GUI
    // thread, with nullptr on success; a refusal (lockout, unreadable key file)
    // calls it before the call returns.
    bool createVault(const std::filesystem::path& at, std::string masterPassword,
                     std::optional<std::filesystem::path> keyfileURL,
                     std::optional<std::string> decoyPassword, bool enrollTouchID, Completion done);
    bool unlockWithPassword(std::string password, std::optional<std::filesystem::path> keyfileURL,
                            Completion done);
    bool unlockWithTouchID(Completion done);
    // Two recovery codes give the vault a new master password, then it is
    // unlocked with it; its failures go to the alert, which the unlock screen
    // shows in its banner.
    bool recoverWithShares(std::vector<std::string> shareCodes, std::string newMasterPassword,
                           std::optional<std::filesystem::path> keyfileURL, Completion done = {});
    // The unlock screen is in use: the key derivation's memory is faulted in
    // on another thread meanwhile, and let go when no unlock has taken it
    // within preparedMemoryHold. Cheap to call on every keystroke.
    void prepareForUnlock();

    // ---- the fingerprint unlock ----
    bool hasTouchIDEnrolled() const { return hasTouchIDEnrolled_; }
    void refreshTouchIDEnrollmentState();
    void enableTouchIDForCurrentVault(Completion done);
    void disableTouchIDForCurrentVault();

    // ---- what the core tells it ----
    // Marks a derivation running (false when one runs already) and its end.
    bool beginPending();
    void endPending();
    // The vault was locked or unlocked.
    void unlockStateChanged() { emit isUnlockedChanged(); }

signals:
    void currentVaultURLChanged();
    void recentVaultURLsChanged();
    void isUnlockedChanged();
    void isUnlockInProgressChanged();
    void hasTouchIDEnrolledChanged();
    void failedAttemptCountChanged();
    void lockoutUntilChanged();
    // Once per event-loop turn after any change of the session, as the
    // session's own stateChanged, for screens that redraw as a whole.
    void stateChanged();
    // Another store is open (a switch of vault file, a creation), as the
    // session's own storeChanged.
    void storeChanged();

private:
    void adoptVaultFile(const std::filesystem::path& url, std::shared_ptr<PXVaultStore> created);
    std::vector<std::filesystem::path> loadRecentVaults(const std::filesystem::path& ensuring);
    void countFailedAttempt();
    void resetFailedAttempts();
    void enrollAfterCreation(const Completion& done);
    void applyPasswordUnlock(const std::shared_ptr<PXVaultStore>& store, std::uint64_t epoch, bool isDecoy,
                             std::exception_ptr error, const std::function<void()>& applyList,
                             const Completion& done);
    void applyTouchIDUnlock(const std::shared_ptr<PXVaultStore>& store, std::uint64_t epoch,
                            std::exception_ptr error, const std::function<void()>& applyList,
                            const Completion& done);
    void setHasTouchIDEnrolled(bool on);
    void setFailedAttemptCount(int n);
    void setLockoutUntil(std::optional<Date> until);
    void setPendingUnlock(bool on);

    SessionServiceHost& core_;
    Needs needs_;
    std::filesystem::path currentVaultURL_;
    std::vector<std::filesystem::path> recentVaultURLs_;
    // A vault was at the current path (the remembered one at start, or a file
    // there when it was opened), so a missing file there is missing, not a
    // place for a new vault.
    bool knownVaultFile_ = false;
    bool pendingUnlock_ = false;
    bool hasTouchIDEnrolled_ = false;
    bool unlockedWithKeyfile_ = false;
    int failedAttemptCount_ = 0;
    std::optional<Date> lockoutUntil_;
    std::unique_ptr<ScheduledCall> preparedMemoryRelease_;
    std::shared_ptr<std::atomic<bool>> preparingMemory_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace pelisk
