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
#include "session/SessionNotices.hpp"
#include "session/SessionSecrets.hpp"
#include "session/SessionServiceHost.hpp"
#include "session/SyncService.hpp"
#include "session/VaultFileSafety.hpp"
#include "session/VaultFolderWatch.hpp"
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

std::optional<FileIdentity> identityOf(const fs::path& path) {
    const auto st = statOf(path);
    if (!st) return std::nullopt;
    return FileIdentity{st->st_dev, st->st_ino};
}

bool isRefusal(PXVaultError::Case kind) {
    return kind == PXVaultError::Case::differentVault || kind == PXVaultError::Case::invalidCredentials ||
           kind == PXVaultError::Case::invalidVaultFormat;
}

// A copy whose merge failed for a passing reason is looked at again.
constexpr std::chrono::seconds kRetryAfterFailure{2};
constexpr double kToastSeconds = 3.2;

}  // namespace

std::string syncArrivalToastText(std::int64_t items) {
    return "Đã nhận " + std::to_string(items) + " mục từ máy tính khác";
}

struct SyncService::Pass {
    // asked
    fs::path vault;
    // This side's own version: the vault file as the last pass left it, and
    // this side's files under a copy's name whose merge is not done.
    std::optional<FileIdentity> ownFile;
    std::vector<FileIdentity> ownCopies;
    std::vector<fs::path> refusedBefore;
    // When each copy another computer made was first seen (the session
    // clock's monotonic time); the pass keeps the entries still there.
    std::map<fs::path, std::chrono::milliseconds> foreignSeen;
    std::chrono::milliseconds now{};
    // The list as the file that replaced the vault has it, and as the pass leaves it.
    SessionServiceHost::ListPreparer prepareArrived;
    SessionServiceHost::ListPreparer prepareMerged;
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
    // The same as the pass leaves them; as they were if it stops part way.
    std::optional<FileIdentity> nowOwnFile;
    std::vector<FileIdentity> nowOwnCopies;
    std::optional<std::chrono::milliseconds> retryIn;
    std::exception_ptr replaced;
    std::function<void()> applyList;

    // early gets what applies the list as the file that replaced the vault
    // has it, before the open version is merged back.
    void run(PXVaultStore& store, const std::function<void(std::function<void()>)>& early);
    void retryWithin(std::chrono::milliseconds delay) {
        retryIn = retryIn ? std::min(*retryIn, delay) : delay;
    }
};

void SyncService::Pass::run(PXVaultStore& store, const std::function<void(std::function<void()>)>& early) {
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
            early(prepareArrived(store));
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
        const FileIdentity identity{st->st_dev, st->st_ino};
        const bool own =
            identity == ownFile || std::find(ownCopies.begin(), ownCopies.end(), identity) != ownCopies.end();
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
    // This side's versions left for the next pass, which knows them for its own.
    std::vector<FileIdentity> ownLeft;
    const auto leaveOwn = [&ownLeft](const fs::path& copy) {
        if (const auto identity = identityOf(copy)) ownLeft.push_back(*identity);
    };
    bool ownFileMerged = false;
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
                if (!foreign) leaveOwn(copy);
            }
            continue;
        } catch (...) {
            retryWithin(kRetryAfterFailure);
            if (!foreign) leaveOwn(copy);
            continue;
        }
        // Everything in it is in the vault now.
        const auto identity = foreign ? std::nullopt : identityOf(copy);
        if (!fs::remove(copy, ec) && ec) {
            if (!foreign) leaveOwn(copy);
        } else if (identity && identity == ownFile) {
            ownFileMerged = true;
        }
    }

    const auto vaultNow = identityOf(vault);
    // The vault file the last pass left moved away during this one: the tool
    // keeps it under a copy's name, which this look may have missed.
    if (ownFile && vaultNow != ownFile && !ownFileMerged &&
        std::find(ownLeft.begin(), ownLeft.end(), *ownFile) == ownLeft.end())
        ownLeft.push_back(*ownFile);
    nowOwnCopies = std::move(ownLeft);
    if (vaultNow) {
        nowOwnFile = vaultNow;
    } else if (ownFileMerged) {
        nowOwnFile.reset();
    }
    if (relist) applyList = prepareMerged(store);
}

SyncService::SyncService(SessionServiceHost& core, SessionClock& clock, QObject* parent)
    : QObject(parent), core_(core), clock_(clock) {}

SyncService::~SyncService() = default;

void SyncService::follow(bool on) {
    retry_.reset();
    watch_.reset();
    if (!on) return;
    scratchKeptOut_ = false;
    // Posted to this object: a post still queued when the service goes is
    // dropped with it, and the core stops the watch before it joins the worker.
    watch_ = std::make_unique<VaultFolderWatch>(core_.coreVaultFile(), [this] {
        QMetaObject::invokeMethod(
            this, [this] { checkSyncedFolder(); }, Qt::QueuedConnection);
    });
    checkSyncedFolder();
}

void SyncService::vaultFileAdopted() {
    ownFile_.reset();
    ownCopies_.clear();
    refused_.clear();
    foreignSeen_.clear();
}

void SyncService::checkSyncedFolder() {
    if (!core_.coreIsUnlocked() || core_.coreSharedStore()->isDecoySession()) return;
    if (passRunning_) {
        passWanted_ = true;
        return;
    }
    runPass();
}

void SyncService::runPass() {
    passRunning_ = true;
    passWanted_ = false;
    retry_.reset();
    auto pass = std::make_shared<Pass>();
    pass->vault = core_.coreVaultFile();
    pass->ownFile = ownFile_;
    pass->ownCopies = ownCopies_;
    pass->nowOwnFile = ownFile_;
    pass->nowOwnCopies = ownCopies_;
    pass->refusedBefore = refused_;
    pass->foreignSeen = foreignSeen_;
    pass->now = clock_.monotonicNow();
    pass->prepareArrived = core_.listPreparer();
    pass->prepareMerged = core_.listPreparer();
    pass->keepScratchOut = !std::exchange(scratchKeptOut_, true);
    auto store = core_.coreSharedStore();
    const auto epoch = core_.coreEpoch();
    // The core joins the worker before the service goes, so `this` outlives the post.
    core_.startOnWorker([this, store, epoch, pass] {
        const auto current = [this, store, epoch] {
            return epoch == core_.coreEpoch() && store == core_.coreSharedStore();
        };
        try {
            // Locked meanwhile: the store may not be locked yet, but the pass has nothing to do.
            if (core_.workerStillAt(epoch))
                pass->run(*store, [this, current, pass](std::function<void()> applyArrived) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, current, pass, applyArrived] {
                            if (!current() || !applyArrived) return;
                            try {
                                applyArrived();
                            } catch (...) {
                            }
                            pass->keepScratchOut = !std::exchange(scratchKeptOut_, true);
                        },
                        Qt::QueuedConnection);
                });
        } catch (...) {
            pass->retryWithin(kRetryAfterFailure);
        }
        pass->prepareArrived = nullptr;
        pass->prepareMerged = nullptr;
        QMetaObject::invokeMethod(
            this,
            [this, current, pass] {
                passRunning_ = false;
                // Locked or switched meanwhile: the next unlock looks again.
                if (!current()) return;
                applyPass(pass);
            },
            Qt::QueuedConnection);
    });
}

void SyncService::applyPass(const std::shared_ptr<Pass>& pass) {
    if (pass->replaced) {
        // The file now at the path is not this vault: the store locked itself.
        core_.coreLockNow(errorText(pass->replaced));
        return;
    }
    ownFile_ = pass->nowOwnFile;
    ownCopies_ = std::move(pass->nowOwnCopies);
    foreignSeen_ = std::move(pass->foreignSeen);
    refused_.insert(refused_.end(), pass->refused.begin(), pass->refused.end());
    // Each waits its turn behind an offer already made.
    if (!pass->refused.empty() && !offered_) offerNextRefusedCopy();
    if (pass->relist) {
        try {
            if (pass->applyList)
                pass->applyList();
            else
                core_.coreReloadSummaries();
        } catch (...) {
            core_.coreNotices().setErrorAlertMessage(errorText(std::current_exception()));
        }
        if (pass->arrived > 0)
            core_.coreNotices().showToast(syncArrivalToastText(pass->arrived), kToastSeconds);
    }
    if (pass->retryIn) retry_ = clock_.callAfter(*pass->retryIn, [this] { checkSyncedFolder(); });
    if (passWanted_) checkSyncedFolder();
}

// ---- the conflict copy offered ----

void SyncService::offer(std::optional<fs::path> copy, bool needsOwnPassword) {
    needsOwnPassword_ = copy && needsOwnPassword;
    offered_ = std::move(copy);
    emit offeredConflictCopyChanged();
}

void SyncService::showConflictCopy(std::optional<fs::path> copy, bool intoBanner) {
    if (!copy) return;
    const std::string text = conflictCopyKeptText(*copy);
    offer(std::move(copy));
    if (intoBanner) {
        core_.coreNotices().setStatusBannerMessage(text);
    } else {
        core_.coreNotices().setErrorAlertMessage(text);
    }
}

void SyncService::reofferConflictCopy() {
    if (!offered_) return;
    std::error_code ec;
    if (!fs::exists(*offered_, ec)) {
        offer(std::nullopt);
        return;
    }
    core_.coreNotices().setErrorAlertMessage(needsOwnPassword_ ? conflictCopyNeedsOwnPasswordText(*offered_)
                                                               : conflictCopyKeptText(*offered_));
}

void SyncService::mergeOfferedConflictCopy() {
    if (!offered_ || !core_.coreIsUnlocked() || needsOwnPassword_) return;
    const fs::path copy = *offered_;
    auto outcome = std::make_shared<std::optional<PXVaultStore::MergeOutcome>>();
    auto applyList = std::make_shared<std::function<void()>>();
    core_.runStoreWrite(
        [copy, outcome, applyList, prepare = core_.listPreparer()](PXVaultStore& store) {
            *outcome = store.mergeFromSyncedVault(copy);
            *applyList = prepare(store);
        },
        [this, outcome, applyList] {
            offer(std::nullopt);
            (*applyList)();
            core_.coreNotices().showToast(mergeToastText((*outcome)->changed, (*outcome)->conflictCopies),
                                          kToastSeconds);
        },
        {});
}

bool SyncService::mergeOfferedConflictCopyWithPassword(std::string password,
                                                       std::optional<fs::path> keyfileURL, Completion done) {
    auto typed = std::make_shared<WipedText>(std::move(password));
    secureWipe(password);
    if (!core_.coreIsUnlocked() || !offeredConflictCopyNeedsOwnPassword()) return false;
    const fs::path copy = *offered_;
    auto merged = std::make_shared<PXVaultStore::MergeOutcome>();
    auto applyList = std::make_shared<std::function<void()>>();
    QPointer<SyncService> self(this);
    return core_.runStoreDerivation(
        [typed, keyfileURL, copy, merged, applyList, prepare = core_.listPreparer()](PXVaultStore& store) {
            const auto keyfile = readKeyfile(keyfileURL);
            *merged = store.mergeFromVaultWithPassword(copy, typed->text, keyfileView(keyfile));
            // Everything in it is in the vault now.
            std::error_code ec;
            fs::remove(copy, ec);
            *applyList = prepare(store);
        },
        [self, copy, merged, applyList, done](std::exception_ptr error) {
            SyncService* s = self.data();
            if (s == nullptr) return;
            if (error) return done(error);
            std::erase(s->refused_, copy);
            s->offerNextRefusedCopy();
            try {
                (*applyList)();
            } catch (...) {
                s->core_.coreNotices().setErrorAlertMessage(errorText(std::current_exception()));
            }
            s->core_.coreNotices().showToast(mergeToastText(merged->changed, merged->conflictCopies),
                                             kToastSeconds);
            done(nullptr);
        });
}

void SyncService::offerNextRefusedCopy() {
    for (const auto& copy : refused_) {
        std::error_code ec;
        if (!fs::exists(copy, ec)) continue;
        offer(copy, true);
        core_.coreNotices().setErrorAlertMessage(conflictCopyNeedsOwnPasswordText(copy));
        return;
    }
    offer(std::nullopt);
}

void SyncService::dismissOfferedConflictCopy() {
    if (offered_) offer(std::nullopt);
}

}  // namespace pelisk
