#pragma once
// The desktop program's one session: which vault file is open, its store, the
// unlock state, the item list, filter, search, sort and selection, the user's
// settings, the failure count and lockout, the status banner and the error
// alert. Views observe it and call it; it lives on the GUI thread.
//
// It composes three parts it owns and forwards to (their signals are its
// signals): SessionPreferences (language, screen guard, auto-lock, purge,
// bridge switch, sort order), SessionNotices (banner, toasts, alert) and
// SessionNavigation (filter, search, selection). It keeps the vault file's
// lifecycle, the unlock and the items.
//
// Every setter notifies its own signal and runs the property's follow-up
// steps, also when the value is unchanged; stateChanged() is emitted once per
// event-loop turn after any change, for views that redraw as a whole.
//
// Secrets never leave through signals, QVariants or properties: the released
// secret of the selected item is read with decryptedCurrentSecret(forItem),
// which answers only for the item it belongs to.
//
// Key derivation (unlock, creation, recovery, password re-checks) and the
// file operations run on the session's worker thread. Its result is applied on the GUI thread only while
// the session epoch, bumped by every lock, switch and creation, is the one the
// request was made under; a late result is dropped, its store locked again and
// its keys wiped, and its completion gets SessionError::superseded. Only one
// unlock, creation or derivation runs at a time: a second is refused.
#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Bytes.hpp"
#include "base/Date.hpp"
#include "base/Uuid.hpp"
#include "crypto/Argon2idParams.hpp"
#include "i18n/AppLanguage.hpp"
#include "model/VaultItem.hpp"
#include "search/SummaryList.hpp"
#include "search/VaultSortOrder.hpp"
#include "session/RecoverySheetCodes.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionCollaborators.hpp"
#include "session/SessionNavigation.hpp"
#include "session/SessionNotices.hpp"
#include "session/SessionPreferences.hpp"
#include "session/SessionSearch.hpp"
#include "session/SessionTransfers.hpp"
#include "session/SidebarFilter.hpp"
#include "settings/SettingsStore.hpp"
#include "smartimport/SmartImportReport.hpp"

namespace pelisk {

class PLXLocalizer;
class HandoverItems;
class PXVaultStore;
class SecurityAuditRun;
class VaultFolderWatch;
class VaultSessionController;
struct HandoverPackageResult;
struct SecurityAuditResult;

// The tabs of the security settings sheet.
enum class SettingsSheetTab { security, decoy };
std::string_view rawValue(SettingsSheetTab tab);
std::optional<SettingsSheetTab> settingsSheetTabFromRawValue(std::string_view raw);

// What the session is built with. Unset services get a do-nothing stand-in,
// so a session can run before the real ones exist.
struct VaultSessionServices {
    std::shared_ptr<SettingsStore> settings;  // default: the standard store
    PLXLocalizer* localizer = nullptr;        // default: PLXLocalizer::shared()
    std::shared_ptr<SessionClock> clock;      // default: SystemSessionClock
    std::shared_ptr<TouchIDService> touchID;
    std::shared_ptr<StepUpAuthenticator> stepUp;
    std::shared_ptr<ConcealedClipboardService> clipboard;
    std::unique_ptr<AutoLockService> autoLockMonitor;
    std::shared_ptr<OneClickSSHService> oneClickSSH;
    std::function<std::unique_ptr<OneClickLoginService>(VaultSessionController&)> makeOneClickLogin;
    // Free memory for the key derivation, given to every store the session
    // opens; unset: the machine's available memory and cgroup limit.
    std::function<std::optional<std::uint64_t>()> availableMemory;
    // Key derivation cost of new vaults.
    Argon2idParams newVaultParams = Argon2idParams::production();
    // Core dumps off and debugger refused; tests that run under a leak checker
    // pass a no-op.
    std::function<void()> hardenProcess;
    // Runs on the worker before each unlock, creation or derivation, which
    // waits for it: tests and the gallery hold the session busy here.
    std::function<void()> beforeDerivation;
};

class VaultSessionController final : public QObject {
    Q_OBJECT

public:
    using Completion = SessionCompletion;
    using StepUpCompletion = std::function<void(bool released)>;

    static constexpr std::size_t maxRecentVaults = 8;
    static constexpr double toastSeconds = 3.2;
    static constexpr double favoriteToastSeconds = 2.2;

    explicit VaultSessionController(VaultSessionServices services, QObject* parent = nullptr);
    ~VaultSessionController() override;

    // $XDG_DATA_HOME/Pelisk/Personal.pxvault (~/.local/share when unset); touches nothing.
    static std::filesystem::path defaultVaultLocation();

    // ---- vault file and store ----
    const std::filesystem::path& currentVaultURL() const { return currentVaultURL_; }
    const std::vector<std::filesystem::path>& recentVaultURLs() const { return recentVaultURLs_; }
    bool isVaultFilePresent() const;
    // The file of a vault used before is not at its path (moved, deleted, a
    // removed stick): the unlock screen stays in unlock mode and says so.
    bool isVaultFileMissing() const;
    bool isUnlocked() const { return isUnlocked_; }
    // An unlock, creation or derivation is running; submits are ignored meanwhile.
    bool isUnlockInProgress() const { return pendingUnlock_; }
    bool hasTouchIDEnrolled() const { return hasTouchIDEnrolled_; }
    // The open vault was unlocked by password together with a key file, so a
    // password re-check needs that key file again.
    bool unlockedWithKeyfile() const { return isUnlocked_ && unlockedWithKeyfile_; }
    void refreshTouchIDEnrollmentState();
    // Bumped by every lock, switch and creation.
    std::uint64_t sessionEpoch() const { return epoch_; }

    // ---- creation, unlock, lock and switching ----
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
    void enableTouchIDForCurrentVault(Completion done);
    void disableTouchIDForCurrentVault();
    void switchVaultFile(const std::filesystem::path& to);
    // The unlock screen is in use: the key derivation's memory is faulted in
    // on another thread meanwhile, and let go when no unlock has taken it
    // within preparedMemoryHold. Cheap to call on every keystroke.
    void prepareForUnlock();
    static constexpr std::chrono::seconds preparedMemoryHold{60};
    void lockNow(const std::optional<std::string>& reason);

    int failedAttemptCount() const { return failedAttemptCount_; }
    std::optional<Date> lockoutUntil() const { return lockoutUntil_; }

    // ---- the parts ----
    SessionPreferences& preferences() { return *preferences_; }
    const SessionPreferences& preferences() const { return *preferences_; }
    SessionNotices& notices() { return *notices_; }
    const SessionNotices& notices() const { return *notices_; }
    SessionNavigation& navigation() { return *navigation_; }
    const SessionNavigation& navigation() const { return *navigation_; }

    // ---- settings (SessionPreferences) ----
    AppLanguage appLanguage() const { return preferences_->appLanguage(); }
    void setAppLanguage(AppLanguage language);
    bool isScreenCaptureBlocked() const { return preferences_->isScreenCaptureBlocked(); }
    void setIsScreenCaptureBlocked(bool on);
    int autoLockMinutes() const { return preferences_->autoLockMinutes(); }
    void setAutoLockMinutes(int minutes);
    bool purgeTouchIDAfter3Failures() const { return preferences_->purgeTouchIDAfter3Failures(); }
    void setPurgeTouchIDAfter3Failures(bool on);
    bool isCLISocketEnabled() const { return preferences_->isCLISocketEnabled(); }
    void setIsCLISocketEnabled(bool on);
    // ---- security settings (VaultSessionSecurity.cpp) ----
    // The open session is the decoy vault.
    bool isDecoySession() const;
    // Writes a new decoy key slot under decoyPassword after the real master
    // password (and the vault's key file, when it was opened with one) opened
    // the active slot; both derivations run on the worker. Returns false, and
    // never calls done, while another unlock, creation or derivation runs. A
    // vault opened with a key file and no keyfileURL gets keyfileRequired.
    bool configureDecoyPassword(std::string decoyPassword, std::string currentPrimaryPassword,
                                std::optional<std::filesystem::path> keyfileURL, Completion done);
    // Step-up, then done gets what makes the recovery codes: a copy of the
    // vault key split into three codes of which any two rebuild it, the key
    // copy wiped before it returns. Call it only when the codes are about to
    // be written (after the folder is chosen), so that none exist while a
    // dialog is open; it throws vaultLocked once the session was locked or
    // switched since the prompt. A decoy or locked session gets vaultLocked
    // after the prompt; a prompt answered after a lock or switch too.
    using RecoveryCodesMaker = std::function<std::shared_ptr<RecoverySheetCodes>()>;
    using RecoveryCodesCompletion = std::function<void(RecoveryCodesMaker make, std::exception_ptr error)>;
    void prepareRecoverySheetCodes(RecoveryCodesCompletion done);
    // Makes the codes here, then has write (the sheet printer) put them into
    // folder on the worker; the codes are wiped when it returns. done gets the
    // files written, or the error; a result from before a lock or switch is
    // given as superseded.
    using RecoverySheetWriter = std::function<std::vector<std::filesystem::path>(
        const RecoverySheetCodes& codes, const std::string& vaultFileName,
        const std::filesystem::path& folder)>;
    using RecoverySheetsCompletion =
        std::function<void(std::vector<std::filesystem::path> written, std::exception_ptr error)>;
    void writeRecoverySheets(const RecoveryCodesMaker& make, std::filesystem::path folder,
                             RecoverySheetWriter write, RecoverySheetsCompletion done);

    // Installed by the program at launch; called with every write of isCLISocketEnabled.
    void setOnCLISocketToggle(std::function<void(bool)> callback) {
        preferences_->setOnCLISocketToggle(std::move(callback));
    }
    VaultSortOrder sortOrder() const { return preferences_->sortOrder(); }
    void setSortOrder(VaultSortOrder order);

    bool isSettingsSheetPresented() const { return isSettingsSheetPresented_; }
    void setIsSettingsSheetPresented(bool shown);
    SettingsSheetTab activeSettingsTab() const { return activeSettingsTab_; }
    void setActiveSettingsTab(SettingsSheetTab tab);
    void openSettings(SettingsSheetTab tab);

    // ---- filters, search and selection (SessionNavigation) ----
    const SidebarFilter& selectedFilter() const { return navigation_->selectedFilter(); }
    void setSelectedFilter(SidebarFilter filter);
    const std::string& searchQuery() const { return navigation_->searchQuery(); }
    void setSearchQuery(std::string query);
    int searchFocusTrigger() const { return navigation_->searchFocusTrigger(); }
    const std::optional<Uuid>& selectedItemID() const { return navigation_->selectedItemID(); }
    void selectItem(const std::optional<Uuid>& id);
    bool isCurrentSecretAuthenticated() const { return isCurrentSecretAuthenticated_; }
    // The released secret when it belongs to forItem; nullptr otherwise.
    const VaultItemSecret* decryptedCurrentSecret(const Uuid& forItem) const;
    // The item whose secret is released, if any.
    std::optional<Uuid> decryptedCurrentSecretItemID() const;
    // Asks for Touch ID or the device password, then releases the selected
    // item's secret. done(false) without a prompt when nothing is selected;
    // a result that comes back after the selection, the lock state or the
    // vault changed is dropped (done(false), nothing shown).
    void unlockStepUpForSelectedItem(StepUpCompletion done);
    void switchToAllKeepingSearchQuery();
    void focusCategorySearch();
    // The program lost focus: a step-up item's released secret is dropped.
    void handleApplicationResignedActive();

    // Derived lists, from summaries() on every read.
    const std::vector<VaultItemSummary>& summaries() const { return summaries_->items(); }
    // The current list version, shared with readers that keep positions into it.
    const std::shared_ptr<const SummaryList>& summaryList() const { return summaries_; }
    std::vector<VaultItemSummary> activeNonTrashedSummaries() const;
    std::vector<VaultItemSummary> trashedSummaries() const;
    std::vector<VaultItemSummary> expiringSoonSummaries() const;
    std::vector<VaultItemSummary> baseSummariesForCurrentFilter() const;
    // The length of baseSummariesForCurrentFilter(), without copying it.
    std::int64_t baseCountForCurrentFilter() const;
    // The filter's items matching the search, in list order: positions into
    // summaryList(), valid until the next change of list, filter, query or order.
    const FilteredSummaries& filteredList();
    // The same as copies (for callers that want a vector).
    const std::vector<VaultItemSummary>& filteredSummaries();
    std::int64_t globalMatchesOutsideCurrentFilterCount();
    std::optional<VaultItemCategory> activeSidebarCategory() const {
        return selectedFilter().categoryValue();
    }
    std::vector<std::string> allFolders() const;
    std::vector<std::string> allTags() const;

    // ---- item list and item operations (throw the store's errors) ----
    // Views run these through attempt(), which puts a failure in the error
    // alert and tells whether it succeeded, so a view never catches and no
    // failure goes unsaid.
    bool attempt(const std::function<void()>& operation);
    void reloadSummaries();
    const FullVaultItem* activeDraftNewItem() const {
        return activeDraftNewItem_ ? &*activeDraftNewItem_ : nullptr;
    }
    void setActiveDraftNewItem(std::optional<FullVaultItem> draft);
    void beginNewItemDraft(VaultItemCategory category);
    void cancelNewItemDraft();
    // The item writes run on the worker, so a file another program holds
    // never stops the window: each applies its result under the epoch rule,
    // its toast on success, else the error in the alert; then done.
    void saveItem(const VaultItemSummary& summary, const VaultItemSecret& secret, Completion done = {});
    void toggleFavorite(const Uuid& id, Completion done = {});
    void trashOrDelete(const Uuid& id, Completion done = {});
    void permanentlyDeleteImmediately(const Uuid& id, Completion done = {});
    void emptyTrash(Completion done = {});
    void restoreFromTrash(const Uuid& id, Completion done = {});
    // Opens ssh to a server item in a terminal: its toast once the terminal
    // started, or the error in the alert; nothing for another kind of item or
    // once the vault locked. Throws the refusal of a value that could pass
    // for an option.
    void launchOneClickSSH(const VaultItemSummary& summary, const VaultItemSecret& secret);

    // ---- import of an export file (VaultSessionImport.cpp) ----
    using ImportProgressHandler = std::function<void(std::int64_t rowsDone, std::int64_t rowsTotal)>;
    using ImportCompletion =
        std::function<void(std::optional<SmartImportReport> report, std::exception_ptr error)>;
    // Smart import of an export's bytes into the open vault, on the session's
    // worker; the bytes are wiped when it ends. progress and done run on the
    // GUI thread, done exactly once: the report, the importer's or store's
    // error, or superseded when the vault was locked or switched meanwhile.
    // The list is read again on the worker and applied just before done, also
    // after an error (items saved before it stay saved). Returns false,
    // without calling done, while another import runs or the vault is locked.
    bool importExportData(std::shared_ptr<Bytes> rawData, bool sourceFileShredded,
                          ImportProgressHandler progress, ImportCompletion done);
    bool isImportInProgress() const { return importInProgress_; }

    // ---- file and copy operations ----
    // Each does its file and store work on the session's worker and applies
    // the result on the GUI thread only under the epoch it began in. The
    // session reports the outcome itself: a success as its toast, a failure
    // (a vault locked meanwhile included) in the error alert, and a file it
    // was writing is complete or not there at all; views show nothing of their
    // own. done, when given, runs once afterwards with the error or nullptr.
    // Each returns false, calling nothing, when it cannot start (the vault is
    // locked; for recovery, another unlock is running).
    static constexpr std::int64_t maxAttachmentBytes = std::int64_t{256} << 20;
    bool addAttachment(const Uuid& itemID, const std::filesystem::path& file, TransferProgress progress = {},
                       Completion done = {});
    bool saveAttachment(const Uuid& itemID, const Uuid& attachmentID, const std::filesystem::path& target,
                        TransferProgress progress = {}, Completion done = {});
    bool removeAttachment(const Uuid& itemID, const Uuid& attachmentID, Completion done = {});
    // One transaction, all or nothing; progress counts the copy's items looked at.
    bool mergeFromCopy(const std::filesystem::path& file, Completion done = {},
                       TransferProgress progress = {});
    bool backupVault(const std::filesystem::path& destination, Completion done = {});
    // Re-checks the master password (with the key file when the vault was
    // opened with one), then asks for step-up where biometrics exist. Unlike
    // the others its refusal goes to done only, for the sheet's own line.
    bool approvePlaintextExport(std::string password, std::optional<std::filesystem::path> keyfileURL,
                                Completion done);
    // The export, refused unless the session is still at approvedEpoch.
    bool exportPlaintext(PlaintextExportFormat format, const std::filesystem::path& target,
                         std::uint64_t approvedEpoch, Completion done = {});
    // The unlock screen's: two recovery codes give the vault a new master
    // password, then it is unlocked with it; a new 64-byte key file. Their
    // failures go to the alert, which the unlock screen shows in its banner.
    bool recoverWithShares(std::vector<std::string> shareCodes, std::string newMasterPassword,
                           std::optional<std::filesystem::path> keyfileURL, Completion done = {});
    bool generateKeyfile(const std::filesystem::path& target, Completion done = {});
    // File operations started and not yet reported (busy indicators, tests).
    int pendingFileOperations() const { return pendingFileOperations_; }
    // The store's message when the item's secret cannot be decrypted, else empty.
    std::string secretDecryptionError(const Uuid& id) const;
    // One item's secret for the command-line bridge; throws the store's error.
    VaultItemSecret decryptSecret(const Uuid& id) const;
    // The one way a view or coordinator gets an item's secret for one use:
    // step-up first when the item asks for it (reason shown in the prompt) and
    // the item page has not released it already, then a check that the vault
    // and its epoch are still those of the call, then the decryption. use runs
    // on the GUI thread with the secret, which is wiped when it returns. A
    // failed step-up or decryption goes to the error alert; a result for a
    // session that moved on (locked, switched) is dropped. With done, the
    // outcome goes there instead, once: nullptr after use ran, else the
    // step-up's or the decryption's error, or SessionError::superseded.
    void useSecretOnce(const VaultItemSummary& summary, const std::string& reason,
                       std::function<void(const VaultItemSecret&)> use, Completion done = {});
    // ---- security audit and hand-over card (VaultSessionAudit.cpp) ----
    using AuditProgress = std::function<void(std::int64_t done, std::int64_t total)>;
    using AuditCompletion =
        std::function<void(std::optional<SecurityAuditResult> result, std::exception_ptr error)>;
    using HandoverCompletion =
        std::function<void(std::optional<HandoverPackageResult> package, std::exception_ptr error)>;
    // Asks for step-up, then scans the active items on the worker with a key
    // made for this scan. done runs once on the GUI thread: with the result;
    // with the step-up's error; or with SessionError::superseded when the
    // vault was locked or switched meanwhile (the key is wiped at that moment).
    // Never after the run's cancel(); the caller keeps the run for as long as
    // it wants the answer (a dropped run reports nothing).
    std::shared_ptr<SecurityAuditRun> runSecurityAudit(AuditProgress progress, AuditCompletion done);
    // Seals the items into a hand-over card on the worker (the PIN's key
    // derivation takes a while); the items' secrets are wiped once sealed.
    void makeHandoverCard(std::string recipientTitle, std::shared_ptr<const HandoverItems> items,
                          HandoverCompletion done);
    // Writes the card through the atomic writer with mode 0600, on the worker.
    void saveHandoverCard(std::filesystem::path to, std::string htmlDocument, Completion done);
    // ---- the vault file replaced under the open vault ----
    // The conflict copy the store kept of the open version when another file
    // took the vault's place; its merge is offered until done or dismissed.
    const std::optional<std::filesystem::path>& offeredConflictCopy() const { return offeredConflictCopy_; }
    // Merges the offered copy into the open vault on the worker: its toast,
    // or the error in the alert. Nothing while locked or without an offer.
    void mergeOfferedConflictCopy();
    void dismissOfferedConflictCopy();
    // The offered copy did not open with the vault key (another vault, or a
    // copy with key slots of its own): its merge asks for its own password.
    bool offeredConflictCopyNeedsOwnPassword() const {
        return offeredConflictCopy_.has_value() && offeredCopyNeedsOwnPassword_;
    }
    // Opens the offered copy with its own password (and key file) on the
    // worker and merges all of it in one transaction; then the copy is
    // removed, the list reloaded, the merge's toast shown and the next copy
    // left for the same reason offered. Returns false, never calling done,
    // while locked, without such an offer, or while a derivation runs. Any
    // failure (a wrong password above all) goes to done only, for the sheet.
    bool mergeOfferedConflictCopyWithPassword(std::string password,
                                              std::optional<std::filesystem::path> keyfileURL,
                                              Completion done);

    // ---- the vault kept in a synchronised folder (VaultSessionSync.cpp) ----
    // While unlocked the session watches the vault's folder. A file that
    // replaced the vault, and a conflict copy of it that opens with the vault's
    // key, are merged in on the worker and the copy removed; one that does not
    // open is left where it is and offered for a merge with its own password
    // (offeredConflictCopyNeedsOwnPassword). A copy of this session's own
    // file is merged at once; one another computer made waits foreignCopyGrace,
    // so that the computer whose version it is merges it first.
    static constexpr std::chrono::seconds foreignCopyGrace{20};
    // A pass over the folder is running or asked for (tests, busy indicators).
    bool isSyncPassPending() const { return syncPassRunning_ || syncPassWanted_; }
    // Looks at the folder now, as a change there does.
    void checkSyncedFolder();

    // ---- banner, toasts and alert (SessionNotices) ----
    const std::optional<std::string>& statusBannerMessage() const { return notices_->statusBannerMessage(); }
    void setStatusBannerMessage(std::optional<std::string> message);
    void showToast(const std::string& message, double durationSeconds);
    void dismissToast();
    const std::optional<std::string>& errorAlertMessage() const { return notices_->errorAlertMessage(); }
    void setErrorAlertMessage(std::optional<std::string> message);
    bool showAccessibilitySettingsButtonInAlert() const {
        return notices_->showAccessibilitySettingsButtonInAlert();
    }
    void setShowAccessibilitySettingsButtonInAlert(bool on);
    // The alert was closed: text and Accessibility flag both cleared.
    void closeErrorAlert();

    // ---- owned services ----
    OneClickLoginService* oneClickLogin() const { return oneClickLogin_.get(); }
    ConcealedClipboardService& clipboard() const { return *services_.clipboard; }
    StepUpAuthenticator& stepUpAuthenticator() const { return *services_.stepUp; }
    TouchIDService& touchID() const { return *services_.touchID; }
    SessionClock& clock() const { return *services_.clock; }

signals:
    void currentVaultURLChanged();
    void recentVaultURLsChanged();
    void storeChanged();
    void isUnlockedChanged();
    void isUnlockInProgressChanged();
    void hasTouchIDEnrolledChanged();
    void searchFocusTriggerChanged();
    void selectedFilterChanged();
    void selectedItemIDChanged();
    void searchQueryChanged();
    void sortOrderChanged();
    void activeDraftNewItemChanged();
    void summariesChanged();
    void decryptedCurrentSecretChanged();
    void isCurrentSecretAuthenticatedChanged();
    void appLanguageChanged();
    void isScreenCaptureBlockedChanged();
    void autoLockMinutesChanged();
    void purgeTouchIDAfter3FailuresChanged();
    void isCLISocketEnabledChanged();
    void failedAttemptCountChanged();
    void lockoutUntilChanged();
    void statusBannerMessageChanged();
    void errorAlertMessageChanged();
    void showAccessibilitySettingsButtonInAlertChanged();
    void isSettingsSheetPresentedChanged();
    void activeSettingsTabChanged();
    void offeredConflictCopyChanged();
    // Once per event-loop turn after any of the above.
    void stateChanged();

private:
    std::shared_ptr<RecoverySheetCodes> makeRecoverySheetCodes(std::uint64_t epoch);
    // Tests reach the store through tests/support/SessionStoreAccess.hpp.
    friend struct VaultSessionTestAccess;
    struct ReleasedSecret;

    // The current file's store; replaced by switchVaultFile and createVault
    // (storeChanged). Only the session's own operations touch it.
    PXVaultStore& store() const { return *store_; }
    std::shared_ptr<PXVaultStore> sharedStore() const { return store_; }
    // Runs work(store) on the worker (recovery, password re-checks, decoy
    // set-up), under the same rules as an unlock, without touching the unlock state.
    bool runStoreDerivation(std::function<void(PXVaultStore&)> work, Completion done);

    struct Derivation;

    // start-up
    void connectParts();
    std::vector<std::filesystem::path> loadRecentVaults(const std::filesystem::path& ensuring);
    void adoptVaultFile(const std::filesystem::path& url, std::shared_ptr<PXVaultStore> store);

    // unlock bookkeeping
    bool beginPending();
    void endPending();
    void startDerivation(std::function<void()> work, std::function<void(std::exception_ptr)> apply);
    void markUnlocked();
    void countFailedAttempt();
    void bumpEpoch();
    void enrollAfterCreation(const Completion& done);
    // File operations: work(store) on the worker, then applied(store) on the
    // GUI thread under the epoch rule; failures to the alert, then done.
    void runFileWork(std::function<void(PXVaultStore&)> work, std::function<void()> applied, Completion done);
    void reportFailure(const std::exception_ptr& error, const Completion& done);

    // vault file safety: runs a write on the worker as runFileWork does, then
    // tells the user what the store had to do (a conflict copy, a newer item
    // reloaded, a replaced file: afterStoreWrite) before the error goes to the alert.
    void runStoreWriteOnWorker(std::function<void(PXVaultStore&)> work, std::function<void()> applied,
                               Completion done);
    void afterStoreWrite(const std::exception_ptr& error, std::optional<std::filesystem::path> conflictCopy);
    // write(store) on the worker, then the reloaded list and the toast.
    void writeAndReload(std::function<void(PXVaultStore&)> write, std::string toast, Completion done);
    void takeStoreConflictCopy(bool intoBanner);
    void showConflictCopy(std::optional<std::filesystem::path> copy, bool intoBanner);
    void offerConflictCopy(std::optional<std::filesystem::path> copy, bool needsOwnPassword = false);
    // After an unlock: an offer still open is put before the user again.
    void reofferConflictCopy();
    // Offers the first copy still there that did not open with the vault key, else none.
    void offerNextRefusedCopy();

    // the synchronised folder
    struct SyncPass;
    void followSyncedFolder(bool on);
    void runSyncPass();
    void applySyncPass(const std::shared_ptr<SyncPass>& pass);

    // property writers: store, notify, coalesce
    void setIsUnlocked(bool on);
    void setSelectedItemID(std::optional<Uuid> id);
    void setSummaries(std::vector<VaultItemSummary> summaries);
    // reloadSummaries with the store's listing in hand.
    void applyReloadedSummaries(std::vector<VaultItemSummary> summaries);
    // A list version made off the GUI thread with its search index (folds,
    // title keys, the sort order's ranks); neither is changed once made.
    struct PreparedList {
        std::shared_ptr<const SummaryList> list;
        std::shared_ptr<const SmartVaultSearch::ListIndex> index;
    };
    // Makes one on the calling thread; previous lends the folds of unchanged items.
    static PreparedList prepareList(std::vector<VaultItemSummary> summaries,
                                    const std::shared_ptr<const SmartVaultSearch::ListIndex>& previous,
                                    const std::string& locale, VaultSortOrder order);
    // applyReloadedSummaries with the list already made.
    void applyPreparedList(PreparedList prepared);
    // The store's whole list, made on the worker after an unlock or an import;
    // left empty on a failure.
    static void prepareStoreList(PXVaultStore& store,
                                 const std::shared_ptr<const SmartVaultSearch::ListIndex>& previous,
                                 const std::string& locale, VaultSortOrder order,
                                 std::optional<PreparedList>& listing);
    // The prepared list, or one read here when there is none.
    void applyListOrReload(std::optional<PreparedList>& listing);
    void applyPasswordUnlock(const std::shared_ptr<PXVaultStore>& store, std::uint64_t epoch, bool isDecoy,
                             std::exception_ptr error, std::optional<PreparedList>& listing,
                             const Completion& done);
    void applyTouchIDUnlock(const std::shared_ptr<PXVaultStore>& store, std::uint64_t epoch,
                            std::exception_ptr error, std::optional<PreparedList>& listing,
                            const Completion& done);
    void setSummaryList(std::shared_ptr<const SummaryList> list,
                        std::shared_ptr<const SmartVaultSearch::ListIndex> index);
    // After a reload: keeps a selection still listed, else selects the first item.
    void keepSelectionAfterReload();
    void setHasTouchIDEnrolled(bool on);
    void setFailedAttemptCount(int n);
    void setLockoutUntil(std::optional<Date> until);
    void setIsCurrentSecretAuthenticated(bool on);
    void releaseSecret(const Uuid& id, const VaultItemSecret& secret);
    // Reads the secret on the reader thread, which waits for the store's lock
    // while a write holds it; apply runs on the GUI thread with the secret, or
    // with the error (superseded when the session moved on meanwhile).
    using SecretReadAnswer = std::function<void(const VaultItemSecret* secret, std::exception_ptr error)>;
    void readSecretAside(const Uuid& id, SecretReadAnswer apply);
    void clearReleasedSecret();
    void setPendingUnlock(bool on);
    void changed();

    // navigation
    const VaultItemSummary* findSummary(const Uuid& id) const { return navigation_->findSummary(id); }
    std::optional<Uuid> firstFilteredID() { return navigation_->firstFilteredID(); }
    std::string titleOr(const Uuid& id, const std::string& fallback) const;
    void upgradeLegacyPlaceholderSummariesIfNeeded();
    void clearSearchCache() { navigation_->clearSearchCache(); }
    void dropDraft();

    VaultSessionServices services_;
    PLXLocalizer* localizer_ = nullptr;

    std::filesystem::path currentVaultURL_;
    std::vector<std::filesystem::path> recentVaultURLs_;
    std::shared_ptr<PXVaultStore> store_;
    bool isUnlocked_ = false;
    std::optional<FullVaultItem> activeDraftNewItem_;
    std::shared_ptr<const SummaryList> summaries_ = SummaryList::empty();
    std::unique_ptr<ReleasedSecret> releasedSecret_;
    // Why the selected item's secret could not be read, for the item page.
    std::optional<std::pair<Uuid, std::string>> releaseError_;
    bool isCurrentSecretAuthenticated_ = false;
    // The parts; they refer to services_ and summaries_, declared before them.
    std::unique_ptr<SessionPreferences> preferences_;
    std::unique_ptr<SessionNotices> notices_;
    std::unique_ptr<SessionNavigation> navigation_;
    int failedAttemptCount_ = 0;
    std::optional<Date> lockoutUntil_;
    bool isSettingsSheetPresented_ = false;
    SettingsSheetTab activeSettingsTab_ = SettingsSheetTab::security;
    std::unique_ptr<AutoLockService> autoLockMonitor_;
    std::unique_ptr<ScheduledCall> preparedMemoryRelease_;
    std::shared_ptr<std::atomic<bool>> preparingMemory_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<OneClickLoginService> oneClickLogin_;
    bool hasTouchIDEnrolled_ = false;
    bool unlockedWithKeyfile_ = false;
    // A vault was at the current path (the remembered one at start, or a file
    // there when it was opened), so a missing file there is missing, not a
    // place for a new vault.
    bool knownVaultFile_ = false;
    std::optional<std::filesystem::path> offeredConflictCopy_;
    bool offeredCopyNeedsOwnPassword_ = false;
    std::unique_ptr<VaultFolderWatch> folderWatch_;
    bool syncPassRunning_ = false;
    bool syncPassWanted_ = false;
    // Device and inode of the vault file the store had open at the last pass.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> syncedVaultFile_;
    // Copies that did not open with the vault key: left alone, offered once.
    std::vector<std::filesystem::path> refusedSyncCopies_;
    // Copies another computer made, with the monotonic time each was first seen.
    std::map<std::filesystem::path, std::chrono::milliseconds> foreignSyncCopiesSeen_;
    std::unique_ptr<ScheduledCall> syncRetry_;
    // The .stignore beside the vault was looked at since the unlock.
    bool syncScratchKeptOut_ = false;

    std::uint64_t epoch_ = 0;
    bool pendingUnlock_ = false;
    // The session's own worker: joined when the session goes, so no thread
    // outlives it holding a store or a library's per-thread state.
    std::unique_ptr<QThreadPool> workers_;
    QFuture<void> pendingWork_;
    // The secrets' reader (readSecretAside), beside the worker so that it is not
    // queued behind a write; made on first use, joined after the worker.
    std::unique_ptr<QThreadPool> readers_;
    // epoch_ for the worker: a file operation stops between chunks once it moved on.
    std::atomic<std::uint64_t> workerEpoch_{0};
    int pendingFileOperations_ = 0;
    bool changePosted_ = false;
    bool importInProgress_ = false;
};

}  // namespace pelisk
