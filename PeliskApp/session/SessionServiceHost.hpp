#pragma once
// What a feature service of the session reaches of the core: the open vault's
// state and epoch, the worker, the item list's reload and the parts. The core
// (VaultSessionController) is the only implementation; views never see it.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/VaultItem.hpp"
#include "session/SessionCollaborators.hpp"

class QObject;

namespace pelisk {

class PLXLocalizer;
class PXVaultStore;
class SessionNavigation;
class SessionNotices;

class SessionServiceHost {
public:
    // The vault is unlocked.
    virtual bool coreIsUnlocked() const = 0;
    // Bumped by every lock, switch and creation (sessionEpoch()).
    virtual std::uint64_t coreEpoch() const = 0;
    // On the worker: the session is still at epoch, so a file operation goes on.
    virtual bool workerStillAt(std::uint64_t epoch) const = 0;
    virtual const std::filesystem::path& coreVaultFile() const = 0;
    virtual bool coreUnlockedWithKeyfile() const = 0;
    // An unlock, creation or derivation is running.
    virtual bool coreIsUnlockInProgress() const = 0;
    // The open store, shared, for a job that holds it while it runs; the GUI
    // thread reads only its state (isDecoySession) and what it can read
    // without waiting (tryDecryptSecret), and never waits for its lock.
    virtual std::shared_ptr<PXVaultStore> coreSharedStore() const = 0;

    // job on the session's one worker, in order with the core's own jobs; the
    // core joins the worker before it goes, so a job may post to the service.
    virtual void startOnWorker(std::function<void()> job) = 0;
    // react runs on every lock and every switch of vault file while context
    // lives; the function returned disconnects it.
    virtual std::function<void()> whenLockedOrSwitched(QObject* context, std::function<void()> react) = 0;
    // react runs after every replacement of the item list while context lives.
    virtual void whenListReplaced(QObject* context, std::function<void()> react) = 0;
    // Taken on the GUI thread before a job that writes many items: run on the
    // worker after the writes, it reads the store's new list and makes its
    // search index there, and gives what applies that list on the GUI thread
    // (or reads it again when the list changed meanwhile); the applier throws
    // the store's error.
    using ListPreparer = std::function<std::function<void()>(PXVaultStore&)>;
    virtual ListPreparer listPreparer() = 0;

    // work(store) on the worker, then applied() on the GUI thread under the
    // epoch rule; failures to the alert, then done.
    virtual void runFileWork(std::function<void(PXVaultStore&)> work, std::function<void()> applied,
                             SessionCompletion done) = 0;
    // write(store) on the worker as the item writes are (a file another program
    // holds never stops the window), then the reloaded list and the toast.
    virtual void writeAndReload(std::function<void(PXVaultStore&)> write, std::string toast,
                                SessionCompletion done) = 0;
    // work(store) on the worker under the rules of an unlock; false while one runs.
    virtual bool runStoreDerivation(std::function<void(PXVaultStore&)> work, SessionCompletion done) = 0;
    // The error to the alert, then done.
    virtual void reportFailure(const std::exception_ptr& error, const SessionCompletion& done) = 0;
    // read(store) on the reader, a thread beside the worker that waits for
    // the store's lock while a write holds it; apply(error) on the GUI thread,
    // with superseded when the session was locked or switched meanwhile.
    virtual void readAside(std::function<void(PXVaultStore&)> read,
                           std::function<void(std::exception_ptr)> apply) = 0;
    // The item list read again from the store (on the reader while a write
    // holds it); throws the store's error.
    virtual void coreReloadSummaries() = 0;
    // The item list replaced by a write's own listing; the selection stays as it is.
    virtual void coreReplaceSummaries(std::vector<VaultItemSummary> listing) = 0;
    // Locks the session, the reason in the banner.
    virtual void coreLockNow(const std::optional<std::string>& reason) = 0;
    // work(store) on the worker as the item writes run: what the store had to
    // do (a conflict copy, a newer item reloaded) told first, then applied()
    // under the epoch rule, failures to the alert, then done.
    virtual void runStoreWrite(std::function<void(PXVaultStore&)> work, std::function<void()> applied,
                               SessionCompletion done) = 0;

    // ---- what the unlock service drives ----
    // work on the worker, after the lock the reader may still owe and the
    // tests' gate, then apply(error) on the GUI thread.
    virtual void startDerivation(std::function<void()> work,
                                 std::function<void(std::exception_ptr)> apply) = 0;
    // For an unlock, taken on the GUI thread: run on the worker once the store
    // is unlocked, it makes the whole list and its search index there, and
    // gives what applies it on the GUI thread (reading the list there when
    // that failed; throws the store's error).
    virtual ListPreparer unlockListPreparer() = 0;
    // An unlock stood: the session is unlocked (the banner cleared, the idle
    // timer restarted) with the list applyList sets; then, for a vault that
    // existed (not one just created), the old placeholder titles are mended and
    // a conflict copy still offered is offered again. Throws what applyList throws.
    virtual void coreBecomeUnlocked(const std::function<void()>& applyList, bool existingVault) = 0;
    // The store for coreVaultFile() becomes the session's: created, the one a
    // creation opened there (a new epoch, nothing kept of the last vault), or
    // when null a new store for it, still locked (storeChanged).
    virtual void coreOpenVaultFile(std::shared_ptr<PXVaultStore> created) = 0;
    // Locks a store a late result opened: at once while it is free, else on
    // the reader once the write holding it lets go. Gives the conflict copy a
    // lock made at once kept.
    virtual std::optional<std::filesystem::path> lockStoreSoon(
        const std::shared_ptr<PXVaultStore>& store) = 0;
    // The vault key for a fingerprint enrolment, at once while the store is
    // free, else from the reader; use owns the key and wipes it.
    virtual void withVaultKey(std::function<void(SecureBytesRef key, std::exception_ptr error)> use) = 0;

    virtual SessionNotices& coreNotices() = 0;
    virtual const SessionNavigation& coreNavigation() const = 0;
    virtual PLXLocalizer& coreLocalizer() = 0;
    virtual TouchIDService& coreTouchID() = 0;
    virtual StepUpAuthenticator& coreStepUp() = 0;

protected:
    ~SessionServiceHost() = default;
};

}  // namespace pelisk
