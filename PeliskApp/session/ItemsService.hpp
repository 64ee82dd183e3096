#pragma once
// The session's items: the writes (save, favourite, trash, deletion, restore,
// emptying the trash), the new-item draft, the selected item's released
// secret with its step-up, a secret handed out for one use, and one-click SSH.
//
// The writes run on the session's worker, so a file another program holds
// never stops the window: each applies its result under the epoch rule, its
// toast on success, else the error in the alert; then done. A secret never
// leaves through a signal: the released one is read with
// decryptedCurrentSecret(forItem), which answers only for its own item, and is
// wiped when it goes. It reaches the core only through SessionServiceHost.
#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "session/OncePerTurn.hpp"
#include "session/SessionCollaborators.hpp"

namespace pelisk {

class SessionClock;
class SessionNavigation;
class SessionServiceHost;

class ItemsService final : public QObject {
    Q_OBJECT

public:
    using Completion = SessionCompletion;
    using StepUpCompletion = std::function<void(bool released)>;

    static constexpr double toastSeconds = 3.2;
    static constexpr double favoriteToastSeconds = 2.2;

    // Every part outlives the service; it writes the navigation's selection.
    ItemsService(SessionServiceHost& core, SessionNavigation& navigation, const SessionClock& clock,
                 OneClickSSHService& ssh, QObject* parent = nullptr);
    ~ItemsService() override;

    // The core's unlock state and epoch, for what a view checks before it
    // acts on an answer that came late (a chooser closed, a prompt answered).
    bool isUnlocked() const;
    std::uint64_t sessionEpoch() const;

    // ---- the item writes ----
    void saveItem(const VaultItemSummary& summary, const VaultItemSecret& secret, Completion done = {});
    void toggleFavorite(const Uuid& id, Completion done = {});
    // To the trash, or deleted for good when it is there already.
    void trashOrDelete(const Uuid& id, Completion done = {});
    void permanentlyDeleteImmediately(const Uuid& id, Completion done = {});
    void emptyTrash(Completion done = {});
    void restoreFromTrash(const Uuid& id, Completion done = {});

    // ---- the new-item draft ----
    const FullVaultItem* activeDraftNewItem() const {
        return activeDraftNewItem_ ? &*activeDraftNewItem_ : nullptr;
    }
    void setActiveDraftNewItem(std::optional<FullVaultItem> draft);
    // A draft of category in the current folder; nothing stays selected.
    void beginNewItemDraft(VaultItemCategory category);
    void cancelNewItemDraft();

    // ---- the selection and its secret ----
    // Selects the item (dropping a draft) and releases its secret when it
    // needs no step-up.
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
    // The program lost focus: a step-up item's released secret is dropped.
    void handleApplicationResignedActive();
    // The store's message when the item's secret cannot be decrypted, else empty.
    std::string secretDecryptionError(const Uuid& id) const;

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
    // Opens ssh to a server item in a terminal: its toast once the terminal
    // started, or the error in the alert; nothing for another kind of item or
    // once the vault locked. Throws the refusal of a value that could pass
    // for an option.
    void launchOneClickSSH(const VaultItemSummary& summary, const VaultItemSecret& secret);

    // ---- what the core tells it ----
    // A filter was written, or a lock: an open draft goes.
    void dropDraft();
    void clearReleasedSecret();
    // The session locked: the draft, the released secret and its step-up go.
    void sessionLocked();

signals:
    void activeDraftNewItemChanged();
    void decryptedCurrentSecretChanged();
    void isCurrentSecretAuthenticatedChanged();
    // The core's item list was replaced.
    void summariesChanged();
    // Once per event-loop turn after a change of the list, the selection, the
    // draft, the released secret or the unlock state, for views that redraw
    // what they show of the selected item as a whole.
    void itemsChanged();

private:
    struct ReleasedSecret;
    void setIsCurrentSecretAuthenticated(bool on);
    void releaseSecret(const Uuid& id, const VaultItemSecret& secret);
    // Reads the secret on the core's reader, which waits for the store's lock
    // while a write holds it; apply runs on the GUI thread with the secret, or
    // with the error (superseded when the session moved on meanwhile).
    using SecretReadAnswer = std::function<void(const VaultItemSecret* secret, std::exception_ptr error)>;
    void readSecretAside(const Uuid& id, SecretReadAnswer apply);
    std::string titleOr(const Uuid& id, const std::string& fallback) const;
    void changed();

    SessionServiceHost& core_;
    SessionNavigation& navigation_;
    const SessionClock& clock_;
    OneClickSSHService& ssh_;
    std::optional<FullVaultItem> activeDraftNewItem_;
    std::unique_ptr<ReleasedSecret> releasedSecret_;
    // Why the selected item's secret could not be read, for the item page.
    std::optional<std::pair<Uuid, std::string>> releaseError_;
    bool isCurrentSecretAuthenticated_ = false;
    OncePerTurn changes_;
};

}  // namespace pelisk
