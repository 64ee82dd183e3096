#pragma once
// The desktop program's one session: the open vault's store, its worker and
// epoch, the unlock state, the item list, filter, search, sort and selection,
// the user's settings, the status banner and the error alert. Views observe
// its parts and services and call them; it lives on the GUI thread.
//
// It composes three parts it owns, which callers reach through preferences(),
// notices() and navigation() and whose own signals they connect to:
// SessionPreferences (language, screen guard, auto-lock, purge, bridge
// switch, sort order), SessionNotices (banner, toasts, alert) and
// SessionNavigation (filter, search, selection, the derived lists). It keeps
// the store, the worker and the epoch, and the items.
//
// Beside it stand the feature services it owns, each reaching it only
// through SessionServiceHost: unlock() (the vault file, its unlock, creation,
// recovery, lock and lockout), transfers() (attachments, copies, exports, key
// files), securityCenter() (decoy, recovery sheets, audit, hand-over card)
// importer() (smart import), sync() (the synchronised folder and the
// conflict copies offered), bridge() (the command-line bridge's server and
// reads) and items() (the item writes, the new-item draft, the selected item's
// released secret, a secret for one use).
//
// Every setter notifies its own signal and runs the property's follow-up
// steps, also when the value is unchanged; stateChanged() is emitted once per
// event-loop turn after any change, for views that redraw as a whole.
//
// Secrets never leave through signals, QVariants or properties.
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
#include "session/ItemsService.hpp"
#include "session/RecoverySheetCodes.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionCollaborators.hpp"
#include "session/SessionNavigation.hpp"
#include "session/SessionNotices.hpp"
#include "session/SessionPreferences.hpp"
#include "session/SessionSearch.hpp"
#include "session/SessionServiceHost.hpp"
#include "session/SessionTransfers.hpp"
#include "session/SidebarFilter.hpp"
#include "settings/SettingsStore.hpp"
#include "smartimport/SmartImportReport.hpp"

namespace pelisk {

class PLXLocalizer;
class BridgeService;
class HandoverItems;
class PXVaultStore;
class SecurityAuditRun;
class ImportService;
class UnlockService;
class SecurityCenterService;
class SyncService;
class TransferService;
class VaultSessionController;
struct HandoverPackageResult;
struct SecurityAuditResult;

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

class VaultSessionController final : public QObject, private SessionServiceHost {
    Q_OBJECT

public:
    using Completion = SessionCompletion;

    static constexpr double toastSeconds = ItemsService::toastSeconds;

    explicit VaultSessionController(VaultSessionServices services, QObject* parent = nullptr);
    ~VaultSessionController() override;

    // ---- the store's epoch ----
    // Bumped by every lock, switch and creation.
    std::uint64_t sessionEpoch() const { return epoch_; }

    // ---- the parts ----
    SessionPreferences& preferences() { return *preferences_; }
    const SessionPreferences& preferences() const { return *preferences_; }
    SessionNotices& notices() { return *notices_; }
    const SessionNotices& notices() const { return *notices_; }
    SessionNavigation& navigation() { return *navigation_; }
    const SessionNavigation& navigation() const { return *navigation_; }

    // ---- the feature services ----
    UnlockService& unlock() { return *unlock_; }
    const UnlockService& unlock() const { return *unlock_; }
    TransferService& transfers() { return *transfers_; }
    SecurityCenterService& securityCenter() { return *securityCenter_; }
    ImportService& importer() { return *importer_; }
    SyncService& sync() { return *sync_; }
    ItemsService& items() { return *items_; }
    const ItemsService& items() const { return *items_; }
    BridgeService& bridge() { return *bridge_; }
    const BridgeService& bridge() const { return *bridge_; }

    // The item list; navigation() derives the filtered lists from it.
    const std::vector<VaultItemSummary>& summaries() const { return summaries_->items(); }
    // The current list version, shared with readers that keep positions into it.
    const std::shared_ptr<const SummaryList>& summaryList() const { return summaries_; }

    // ---- the item list (throws the store's error) ----
    void reloadSummaries();

    // File operations started and not yet reported (busy indicators, tests).
    int pendingFileOperations() const { return pendingFileOperations_; }
    // ---- owned services ----
    OneClickLoginService* oneClickLogin() const { return oneClickLogin_.get(); }
    ConcealedClipboardService& clipboard() const { return *services_.clipboard; }
    StepUpAuthenticator& stepUpAuthenticator() const { return *services_.stepUp; }
    TouchIDService& touchID() const { return *services_.touchID; }
    SessionClock& clock() const { return *services_.clock; }

signals:
    // Another store is open (a switch of vault file, a creation).
    void storeChanged();
    void summariesChanged();
    // Once per event-loop turn after any of the above.
    void stateChanged();

private:
    // Tests reach the store through tests/support/SessionStoreAccess.hpp.
    friend struct VaultSessionTestAccess;

    // The current file's store; replaced by switchVaultFile and createVault
    // (storeChanged). Only the session's own operations touch it.
    PXVaultStore& store() const { return *store_; }
    std::shared_ptr<PXVaultStore> sharedStore() const { return store_; }
    // Runs work(store) on the worker (recovery, password re-checks, decoy
    // set-up), under the same rules as an unlock, without touching the unlock state.
    bool runStoreDerivation(std::function<void(PXVaultStore&)> work, Completion done) override;

    struct Derivation;

    // start-up
    void connectParts();

    // Locks the session at once: epoch, list, selection, released secret,
    // clipboard; reason goes in the banner.
    void lockNow(const std::optional<std::string>& reason);
    void bumpEpoch();
    // File operations: work(store) on the worker, then applied(store) on the
    // GUI thread under the epoch rule; failures to the alert, then done.
    void runFileWork(std::function<void(PXVaultStore&)> work, std::function<void()> applied,
                     Completion done) override;
    void reportFailure(const std::exception_ptr& error, const Completion& done) override;

    // What the feature services reach of the core (SessionServiceHost).
    bool coreIsUnlocked() const override { return isUnlocked_; }
    std::uint64_t coreEpoch() const override { return epoch_; }
    bool workerStillAt(std::uint64_t epoch) const override { return workerEpoch_.load() == epoch; }
    const std::filesystem::path& coreVaultFile() const override;
    bool coreUnlockedWithKeyfile() const override;
    void coreReloadSummaries() override { reloadSummaries(); }
    SessionNotices& coreNotices() override { return *notices_; }
    const SessionNavigation& coreNavigation() const override { return *navigation_; }
    PLXLocalizer& coreLocalizer() override { return *localizer_; }
    TouchIDService& coreTouchID() override { return *services_.touchID; }
    StepUpAuthenticator& coreStepUp() override { return *services_.stepUp; }
    bool coreIsUnlockInProgress() const override;
    std::shared_ptr<PXVaultStore> coreSharedStore() const override { return store_; }
    void startOnWorker(std::function<void()> job) override;
    std::function<void()> whenLockedOrSwitched(QObject* context, std::function<void()> react) override;
    void whenListReplaced(QObject* context, std::function<void()> react) override;
    void coreReplaceSummaries(std::vector<VaultItemSummary> listing) override {
        setSummaries(std::move(listing));
    }
    ListPreparer listPreparer() override;
    void coreLockNow(const std::optional<std::string>& reason) override { lockNow(reason); }
    // What the unlock service drives (VaultSessionUnlock.cpp).
    void startDerivation(std::function<void()> work, std::function<void(std::exception_ptr)> apply) override;
    ListPreparer unlockListPreparer() override;
    void coreBecomeUnlocked(const std::function<void()>& applyList, bool existingVault) override;
    void coreOpenVaultFile(std::shared_ptr<PXVaultStore> created) override;
    void runStoreWrite(std::function<void(PXVaultStore&)> work, std::function<void()> applied,
                       Completion done) override {
        runStoreWriteOnWorker(std::move(work), std::move(applied), std::move(done));
    }

    // vault file safety: runs a write on the worker as runFileWork does, then
    // tells the user what the store had to do (a conflict copy, a newer item
    // reloaded, a replaced file: afterStoreWrite) before the error goes to the alert.
    void runStoreWriteOnWorker(std::function<void(PXVaultStore&)> work, std::function<void()> applied,
                               Completion done);
    void afterStoreWrite(const std::exception_ptr& error, std::optional<std::filesystem::path> conflictCopy);
    // write(store) on the worker, then the reloaded list and the toast.
    void writeAndReload(std::function<void(PXVaultStore&)> write, std::string toast,
                        Completion done) override;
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
    // Makes one on the calling thread over the store's own list version;
    // previous lends the folds of unchanged items.
    static PreparedList prepareList(std::shared_ptr<const SummaryList> list,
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
    void setSummaryList(std::shared_ptr<const SummaryList> list,
                        std::shared_ptr<const SmartVaultSearch::ListIndex> index);
    // After a reload: keeps a selection still listed, else selects the first item.
    void keepSelectionAfterReload();
    // read(store) on the reader; apply on the GUI thread with its error, or
    // with superseded when the session was locked or switched meanwhile.
    void readAside(std::function<void(PXVaultStore&)> read,
                   std::function<void(std::exception_ptr)> apply) override;
    // The vault key for a fingerprint enrolment, at once while the store is
    // free, else from the reader; use owns the key and wipes it.
    void withVaultKey(std::function<void(SecureBytesRef key, std::exception_ptr error)> use) override;
    // Locks the store at once while it is free and gives the conflict copy
    // the lock kept; while a write holds it, the reader locks it once the
    // write lets go (the next derivation waits for that) and offers the copy then.
    std::optional<std::filesystem::path> lockStoreSoon(const std::shared_ptr<PXVaultStore>& store) override;
    // The list read on the reader while a write holds the store.
    void reloadSummariesAside();
    void changed();

    // navigation
    void upgradeLegacyPlaceholderSummariesIfNeeded();
    void clearSearchCache() { navigation_->clearSearchCache(); }

    VaultSessionServices services_;
    PLXLocalizer* localizer_ = nullptr;

    std::shared_ptr<PXVaultStore> store_;
    bool isUnlocked_ = false;
    std::shared_ptr<const SummaryList> summaries_ = SummaryList::empty();
    // The parts; they refer to services_ and summaries_, declared before them.
    std::unique_ptr<SessionPreferences> preferences_;
    std::unique_ptr<SessionNotices> notices_;
    std::unique_ptr<SessionNavigation> navigation_;
    std::unique_ptr<UnlockService> unlock_;
    std::unique_ptr<TransferService> transfers_;
    std::unique_ptr<SecurityCenterService> securityCenter_;
    std::unique_ptr<ImportService> importer_;
    std::unique_ptr<SyncService> sync_;
    std::unique_ptr<ItemsService> items_;
    std::unique_ptr<BridgeService> bridge_;
    std::unique_ptr<AutoLockService> autoLockMonitor_;
    std::unique_ptr<OneClickLoginService> oneClickLogin_;

    std::uint64_t epoch_ = 0;
    // The session's own worker: joined when the session goes, so no thread
    // outlives it holding a store or a library's per-thread state.
    std::unique_ptr<QThreadPool> workers_;
    QFuture<void> pendingWork_;
    // The secrets' reader (readSecretAside), beside the worker so that it is not
    // queued behind a write; made on first use, joined after the worker.
    std::unique_ptr<QThreadPool> readers_;
    QThreadPool& readers();
    // The last lock handed to the reader, which a derivation waits for.
    QFuture<void> pendingStoreLock_;
    bool listReadPending_ = false;
    // epoch_ for the worker: a file operation stops between chunks once it moved on.
    std::atomic<std::uint64_t> workerEpoch_{0};
    int pendingFileOperations_ = 0;
    OncePerTurn changes_;
};

}  // namespace pelisk
