#pragma once
// The vault kept in a synchronised folder, and the conflict copies the store
// or a synchronisation tool leaves beside it. While unlocked the service
// watches the vault's folder. A file that replaced the vault, and a conflict
// copy of it that opens with the vault's key, are merged in on the worker and
// the copy removed; one that does not open is left where it is and offered for
// a merge with its own password (offeredConflictCopyNeedsOwnPassword). A copy
// of this session's own file is merged at once; one another computer made
// waits foreignCopyGrace, so that the computer whose version it is merges it
// first. It reaches the session's core only through SessionServiceHost.
#include <QObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/SessionClock.hpp"
#include "session/SessionCollaborators.hpp"

namespace pelisk {

class SessionServiceHost;
class VaultFolderWatch;

class SyncService final : public QObject {
    Q_OBJECT

public:
    using Completion = SessionCompletion;
    static constexpr std::chrono::seconds foreignCopyGrace{20};

    SyncService(SessionServiceHost& core, SessionClock& clock, QObject* parent = nullptr);
    ~SyncService() override;

    // ---- the synchronised folder ----
    // A pass over the folder is running or asked for (tests, busy indicators).
    bool isSyncPassPending() const { return passRunning_ || passWanted_; }
    // Looks at the folder now, as a change there does.
    void checkSyncedFolder();

    // ---- the conflict copy offered ----
    // The conflict copy the store kept of the open version when another file
    // took the vault's place; its merge is offered until done or dismissed.
    const std::optional<std::filesystem::path>& offeredConflictCopy() const { return offered_; }
    // Merges the offered copy into the open vault on the worker: its toast,
    // or the error in the alert. Nothing while locked or without an offer.
    void mergeOfferedConflictCopy();
    void dismissOfferedConflictCopy();
    // The offered copy did not open with the vault key (another vault, or a
    // copy with key slots of its own): its merge asks for its own password.
    bool offeredConflictCopyNeedsOwnPassword() const { return offered_.has_value() && needsOwnPassword_; }
    // Opens the offered copy with its own password (and key file) on the
    // worker and merges all of it in one transaction; then the copy is
    // removed, the list reloaded, the merge's toast shown and the next copy
    // left for the same reason offered. Returns false, never calling done,
    // while locked, without such an offer, or while a derivation runs. Any
    // failure (a wrong password above all) goes to done only, for the sheet.
    bool mergeOfferedConflictCopyWithPassword(std::string password,
                                              std::optional<std::filesystem::path> keyfileURL,
                                              Completion done);

    // ---- what the core tells it ----
    // The vault was unlocked (on) or locked: the folder's watch starts or stops.
    void follow(bool on);
    // Another vault file is open: what was known of the last one goes.
    void vaultFileAdopted();
    // A conflict copy the store kept: offered, and said in the banner (while
    // locked) or the alert.
    void showConflictCopy(std::optional<std::filesystem::path> copy, bool intoBanner);
    // After an unlock: an offer still open is put before the user again.
    void reofferConflictCopy();

signals:
    void offeredConflictCopyChanged();

private:
    struct Pass;
    void offer(std::optional<std::filesystem::path> copy, bool needsOwnPassword = false);
    // Offers the first copy still there that did not open with the vault key, else none.
    void offerNextRefusedCopy();
    void runPass();
    void applyPass(const std::shared_ptr<Pass>& pass);

    SessionServiceHost& core_;
    SessionClock& clock_;
    std::optional<std::filesystem::path> offered_;
    bool needsOwnPassword_ = false;
    std::unique_ptr<VaultFolderWatch> watch_;
    bool passRunning_ = false;
    bool passWanted_ = false;
    // Device and inode of the vault file the store had open at the last pass,
    // and of this side's files under a copy's name not merged yet: the vault
    // file the tool moved away, a copy whose merge failed for a passing reason.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> ownFile_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ownCopies_;
    // Copies that did not open with the vault key: left alone, offered once.
    std::vector<std::filesystem::path> refused_;
    // Copies another computer made, with the monotonic time each was first seen.
    std::map<std::filesystem::path, std::chrono::milliseconds> foreignSeen_;
    std::unique_ptr<ScheduledCall> retry_;
    // The .stignore beside the vault was looked at since the unlock.
    bool scratchKeptOut_ = false;
};

}  // namespace pelisk
