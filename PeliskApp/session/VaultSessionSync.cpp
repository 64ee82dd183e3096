// The vault kept in a synchronised folder: what another computer changed
// arrives by itself. A synchronisation tool either renames the other
// computer's file over the vault (the store keeps the open version as a
// conflict copy and goes on over the new file) or, when both sides changed
// it, keeps one version under a conflict name beside it. Every such copy that
// opens with the vault key is merged on the worker and then removed; a crash
// before the removal leaves it for the next pass, and merging it again
// changes nothing.
#include <sys/stat.h>

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>
#include <utility>

#include "session/SessionErrors.hpp"
#include "session/VaultFileSafety.hpp"
#include "session/VaultFolderWatch.hpp"
#include "session/VaultSessionController.hpp"
#include "store/PXVaultStore.hpp"
#include "store/SyncConflictCopyName.hpp"
#include "store/SyncthingIgnore.hpp"

namespace pelisk {
namespace fs = std::filesystem;

namespace {

using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

std::optional<struct stat> statOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool isRefusal(PXVaultError::Case kind) {
    return kind == PXVaultError::Case::differentVault || kind == PXVaultError::Case::invalidCredentials ||
           kind == PXVaultError::Case::invalidVaultFormat;
}

// A copy whose merge failed for a passing reason is looked at again.
constexpr std::chrono::seconds kRetryAfterFailure{2};

}  // namespace

std::string syncArrivalToastText(std::int64_t items) {
    return "Đã nhận " + std::to_string(items) + " mục từ máy tính khác";
}

struct VaultSessionController::SyncPass {
    // asked
    fs::path vault;
    std::optional<FileIdentity> ownFile;
    std::vector<fs::path> refusedBefore;
    // When each copy another computer made was first seen (the session
    // clock's monotonic time); the pass keeps the entries still there.
    std::map<fs::path, std::chrono::milliseconds> foreignSeen;
    std::chrono::milliseconds now{};
    std::shared_ptr<const SmartVaultSearch::ListIndex> previousIndex;
    std::string locale;
    VaultSortOrder order{};
    std::uint64_t listedGeneration = 0;
    // The first pass after an unlock also keeps the vault's journal and
    // temporary files out of a Syncthing folder's sync.
    bool keepScratchOut = false;
    // found
    // Items another computer changed: what the file that replaced the vault
    // changed, and what copies of other computers' making brought.
    std::int64_t arrived = 0;
    // The vault's items changed in this pass, this side's own merged back included.
    bool relist = false;
    std::vector<fs::path> refused;
    std::optional<FileIdentity> nowOwnFile;
    std::optional<std::chrono::milliseconds> retryIn;
    std::exception_ptr replaced;
    std::optional<PreparedList> listing;

    // early gets the list as the file that replaced the vault has it, before
    // the open version is merged back.
    void run(PXVaultStore& store, const std::function<void(PreparedList)>& early);
    void retryWithin(std::chrono::milliseconds delay) {
        retryIn = retryIn ? std::min(*retryIn, delay) : delay;
    }
};

void VaultSessionController::SyncPass::run(PXVaultStore& store,
                                           const std::function<void(PreparedList)>& early) {
    if (keepScratchOut) {
        try {
            keepScratchFilesOutOfSyncthing(vault);
        } catch (...) {
            // Not being able to write the folder's ignore file stops no merge.
        }
    }
    // Each copy, and whether another computer made it.
    std::vector<std::pair<fs::path, bool>> copies;
    try {
        if (const auto brought = store.followVaultFile()) {
            relist = true;
            arrived += *brought;
            // What the other computer wrote is shown now; merging back what
            // only this side had takes longer and follows.
            std::optional<PreparedList> arrivedList;
            prepareStoreList(store, previousIndex, locale, order, arrivedList);
            if (arrivedList) early(std::move(*arrivedList));
        }
    } catch (const PXVaultError& e) {
        if (e.kind() == PXVaultError::Case::vaultFileReplaced) {
            replaced = std::current_exception();
            return;
        }
        retryWithin(kRetryAfterFailure);
    } catch (...) {
        retryWithin(kRetryAfterFailure);
    }
    if (auto kept = store.takeConflictCopy()) copies.emplace_back(std::move(*kept), false);

    const std::string vaultName = vault.filename().string();
    std::map<fs::path, std::chrono::milliseconds> stillThere;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(vault.parent_path(), ec)) {
        const fs::path path = entry.path();
        if (!isSyncConflictCopyName(vaultName, path.filename().string())) continue;
        if (!copies.empty() && copies.front().first == path) continue;
        if (std::find(refusedBefore.begin(), refusedBefore.end(), path) != refusedBefore.end()) continue;
        const auto st = statOf(path);
        if (!st || !S_ISREG(st->st_mode)) continue;
        const bool own = ownFile && ownFile->first == st->st_dev && ownFile->second == st->st_ino;
        if (!own) {
            const auto seen = foreignSeen.find(path);
            const auto since = seen == foreignSeen.end() ? now : seen->second;
            stillThere.emplace(path, since);
            const auto age = now - since;
            if (age < foreignCopyGrace) {
                retryWithin(std::chrono::duration_cast<std::chrono::milliseconds>(foreignCopyGrace) - age);
                continue;
            }
        }
        copies.emplace_back(path, !own);
    }

    foreignSeen = std::move(stillThere);
    for (const auto& [copy, foreign] : copies) {
        try {
            const auto merged = store.mergeFromSyncedVault(copy);
            if (merged.changed > 0) relist = true;
            if (foreign) arrived += merged.changed;
        } catch (const PXVaultError& e) {
            if (isRefusal(e.kind())) {
                refused.push_back(copy);
            } else {
                retryWithin(kRetryAfterFailure);
            }
            continue;
        } catch (...) {
            retryWithin(kRetryAfterFailure);
            continue;
        }
        // Everything in it is in the vault now.
        fs::remove(copy, ec);
    }

    if (const auto st = statOf(vault)) nowOwnFile = FileIdentity{st->st_dev, st->st_ino};
    if (relist) prepareStoreList(store, previousIndex, locale, order, listing);
}

void VaultSessionController::followSyncedFolder(bool on) {
    syncRetry_.reset();
    folderWatch_.reset();
    if (!on) return;
    syncScratchKeptOut_ = false;
    // Posted to this object: a post still queued when the session goes is
    // dropped with it, and the destructor stops the watch first.
    folderWatch_ = std::make_unique<VaultFolderWatch>(currentVaultURL_, [this] {
        QMetaObject::invokeMethod(
            this, [this] { checkSyncedFolder(); }, Qt::QueuedConnection);
    });
    checkSyncedFolder();
}

void VaultSessionController::checkSyncedFolder() {
    if (!isUnlocked_ || store_->isDecoySession()) return;
    if (syncPassRunning_) {
        syncPassWanted_ = true;
        return;
    }
    runSyncPass();
}

void VaultSessionController::runSyncPass() {
    syncPassRunning_ = true;
    syncPassWanted_ = false;
    syncRetry_.reset();
    auto pass = std::make_shared<SyncPass>();
    pass->vault = currentVaultURL_;
    pass->ownFile = syncedVaultFile_;
    pass->refusedBefore = refusedSyncCopies_;
    pass->foreignSeen = foreignSyncCopiesSeen_;
    pass->now = services_.clock->monotonicNow();
    pass->previousIndex = navigation_->searchIndex();
    pass->locale = navigation_->collationLocale();
    pass->order = preferences_->sortOrder();
    pass->listedGeneration = navigation_->summariesGeneration();
    pass->keepScratchOut = !std::exchange(syncScratchKeptOut_, true);
    auto store = store_;
    const auto epoch = epoch_;
    QPointer<VaultSessionController> self(this);
    // The destructor joins the worker, so `this` outlives the post.
    workers_->start([this, self, store, epoch, pass] {
        try {
            // Locked meanwhile: the store may not be locked yet, but the pass has nothing to do.
            if (workerEpoch_.load() == epoch)
                pass->run(*store, [this, store, epoch, pass](PreparedList list) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, store, epoch, pass, list]() mutable {
                            if (epoch != epoch_ || store != store_) return;
                            if (navigation_->summariesGeneration() != pass->listedGeneration) return;
                            applyPreparedList(std::move(list));
                            pass->listedGeneration = navigation_->summariesGeneration();
                            pass->keepScratchOut = !std::exchange(syncScratchKeptOut_, true);
                        },
                        Qt::QueuedConnection);
                });
        } catch (...) {
            pass->retryWithin(kRetryAfterFailure);
        }
        pass->previousIndex.reset();
        QMetaObject::invokeMethod(
            this,
            [this, store, epoch, pass] {
                syncPassRunning_ = false;
                // Locked or switched meanwhile: the next unlock looks again.
                if (epoch != epoch_ || store != store_) return;
                applySyncPass(pass);
            },
            Qt::QueuedConnection);
    });
}

void VaultSessionController::applySyncPass(const std::shared_ptr<SyncPass>& pass) {
    if (pass->replaced) {
        // The file now at the path is not this vault: the store locked itself.
        lockNow(errorText(pass->replaced));
        return;
    }
    if (pass->nowOwnFile) syncedVaultFile_ = pass->nowOwnFile;
    foreignSyncCopiesSeen_ = std::move(pass->foreignSeen);
    refusedSyncCopies_.insert(refusedSyncCopies_.end(), pass->refused.begin(), pass->refused.end());
    // Each waits its turn behind an offer already made.
    if (!pass->refused.empty() && !offeredConflictCopy_) offerNextRefusedCopy();
    if (pass->relist) {
        // A list changed here meanwhile may be newer than the one read.
        if (navigation_->summariesGeneration() != pass->listedGeneration) pass->listing.reset();
        try {
            applyListOrReload(pass->listing);
        } catch (...) {
            notices_->setErrorAlertMessage(errorText(std::current_exception()));
        }
        if (pass->arrived > 0) notices_->showToast(syncArrivalToastText(pass->arrived), toastSeconds);
    }
    if (pass->retryIn) {
        syncRetry_ = services_.clock->callAfter(*pass->retryIn, [this] { checkSyncedFolder(); });
    }
    if (syncPassWanted_) checkSyncedFolder();
}

}  // namespace pelisk
