#pragma once
// The detail column's item view: the editor for a new-item draft or an item
// being edited, the step-up curtain, the read-only page, the decrypting
// placeholder, or the store's message with a retry when the item's record
// could not be decrypted.
//
// It observes the items service and rebuilds only when what it shows changed (the
// item, its summary, its released secret, the reveal toggle, the exposure
// line). The rebuild runs from the event loop, after the handler that asked
// for it, and deletes the content it replaces there and then, so no hidden
// part of it stays for a screen reader to ask about. A one-second clock
// updates the one-time code and the expiry banner in place; nothing is
// rebuilt by it, so selection, scroll position, open menus and the history
// group stay as they are.
//
// The view keeps no copy of the secret outside its widgets: copy actions read
// the items service's released secret when they run.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Date.hpp"
#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "ui/item/ItemEditingCopy.hpp"
#include "ui/item/ItemPageServices.hpp"

#include <QMessageBox>
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace pelisk {

class ConcealedClipboardService;
class ItemDetailPage;
class ItemsService;
class OneClickLoginService;
class SessionClock;
class SessionNavigation;
class SessionNotices;
class TransferService;
class VaultSessionController;

class ItemDetailAndEditorView : public QWidget {
    Q_OBJECT

public:
    enum class Mode { empty, editor, stepUpCurtain, page, decrypting, decryptionFailed };

    // Every part outlives the view.
    struct Parts {
        // The selected item.
        const SessionNavigation& navigation;
        // The copies' toasts.
        SessionNotices& notices;
        SessionClock& clock;
        ConcealedClipboardService& clipboard;
        // The attachments in and out.
        TransferService& transfers;
        // The selection's secret and its step-up, the draft, the item writes,
        // the unlock state and the epoch.
        ItemsService& items;
        // The one-click coordinator; none: its buttons do nothing.
        OneClickLoginService* oneClick;

        // The parts of session (ItemPageParts.cpp).
        static Parts of(VaultSessionController& session);
    };

    explicit ItemDetailAndEditorView(Parts parts, QWidget* parent = nullptr);
    ItemDetailAndEditorView(Parts parts, ItemPageServices services, QWidget* parent = nullptr);
    ~ItemDetailAndEditorView() override;

    void setOnTriggerAutoType(std::function<void(const VaultItemSummary&, const VaultItemSecret&)> action);
    void setOpenHandoverSheet(std::function<void(const FullVaultItem&, QWidget*)> open);

    Mode mode() const { return mode_; }
    bool isEditing() const { return isEditing_; }
    bool revealPassword() const { return revealPassword_; }
    const std::optional<std::string>& breachCheckStatus() const { return breachCheckStatus_; }
    // What the last exposure check found, while breachCheckStatus has a value;
    // the page colours its line by this, never by the line's words.
    enum class BreachCheckState { checking, unreachable, exposed, safe };
    BreachCheckState breachCheckState() const { return breachCheckState_; }
    std::int64_t breachCount() const { return breachCount_; }
    const ItemEditingCopy& draft() const { return draft_; }
    Date nowTick() const { return nowTick_; }
    // The page shown, if any.
    ItemDetailPage* page() const { return page_; }

    // What the one-second clock runs: the code and the banner move on.
    void tick();
    // The program lost focus: revealed values are masked again.
    void handleApplicationResignedActive();

    // ---- used by the page's parts ----
    const Parts& parts() const { return parts_; }
    ItemsService& items() const { return parts_.items; }
    const ItemPageServices& services() const { return services_; }
    void setRevealPassword(bool on);
    bool historyExpanded() const { return historyExpanded_; }
    void setHistoryExpanded(bool on) { historyExpanded_ = on; }
    // A long note shows its first part until the user asks for all of it.
    bool fullNoteShown() const { return fullNoteShown_; }
    void showFullNote();
    // Puts what pick reads from the item's released secret on the concealed
    // clipboard, then shows the toast. Nothing happens when the secret is gone.
    void copyFromSecret(const std::function<std::string(const VaultItemSecret&)>& pick, int ttlSeconds,
                        const std::string& toast);
    void copyPlain(const std::string& text, int ttlSeconds, const std::string& toast);
    void checkHIBP();
    void beginEditing();
    void deleteOrTrashCurrentItem();
    void askPermanentDelete();
    void restoreCurrentItem();
    void triggerAutoType();
    void openHandover();
    void runOneClick(const std::optional<InstalledBrowserTarget>& browser, bool incognito);
    void toggleBackupCodeUsed(const Uuid& codeID);
    void pickAndAttachFile();
    void exportAttachment(const VaultAttachmentMeta& attachment);
    void removeAttachment(const VaultAttachmentMeta& attachment);
    // Attaches the file at path (what the chooser's answer runs).
    void attachFile(const std::filesystem::path& path);
    // Writes the attachment to target (what the save chooser's answer runs),
    // unless the vault or item changed since the request.
    void saveAttachmentTo(const Uuid& itemID, const Uuid& attachmentID, std::uint64_t epoch,
                          const std::filesystem::path& target);
    QMessageBox* permanentDeleteDialog() const { return confirmDialog_; }

    // The attachment the session is sealing into the vault or writing out for
    // this view, shown on its item's page until the session reports the end.
    struct AttachmentTransfer {
        enum class Direction { adding, saving };
        Uuid itemID;
        Direction direction = Direction::adding;
        std::string fileName;
        std::int64_t done = 0;
        std::int64_t total = 0;  // 0 until the session knows the size
    };
    const std::optional<AttachmentTransfer>& attachmentTransfer() const { return attachmentTransfer_; }
    // Shows transfer on the page (none: the progress line goes); what the
    // session's progress and completion of a transfer run.
    void setAttachmentTransfer(std::optional<AttachmentTransfer> transfer);

signals:
    // After every rebuild of the shown content (tests and the workspace).
    void contentRebuilt();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Shown;

    // Notes a change of item and asks for the content to be rebuilt.
    void refresh();
    // Builds the content anew if what it shows changed.
    void rebuild();
    const VaultItemSummary* currentSummary() const;
    const VaultItemSecret* currentSecret() const;
    Mode decideMode() const;
    void onItemChanged(bool creating);
    void loadDraftForCreate();
    void setContent(QWidget* content);
    QWidget* buildCurtain(const VaultItemSummary& summary);
    QWidget* buildPlaceholder();
    QWidget* buildDecryptionFailed(const VaultItemSummary& summary);
    QWidget* buildEditor(bool creating);
    void finishEditing();
    // What a transfer numbered serial reports its progress and its end through.
    std::function<void(std::int64_t, std::int64_t)> attachmentProgress(std::uint64_t serial);
    std::function<void(std::exception_ptr)> attachmentTransferEnded(std::uint64_t serial);

    Parts parts_;
    ItemPageServices services_;
    QVBoxLayout* root_;
    QWidget* content_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ItemDetailPage* page_ = nullptr;
    QTimer* timer_;
    QPointer<QMessageBox> confirmDialog_;

    Mode mode_ = Mode::empty;
    bool isEditing_ = false;
    bool revealPassword_ = false;
    bool historyExpanded_ = false;
    bool fullNoteShown_ = false;
    std::optional<std::string> breachCheckStatus_;
    BreachCheckState breachCheckState_ = BreachCheckState::checking;
    std::int64_t breachCount_ = 0;
    Date nowTick_;
    ItemEditingCopy draft_;
    std::optional<Uuid> draftID_;
    std::optional<Uuid> shownItemID_;
    bool shownDraft_ = false;
    bool firstAppearance_ = true;
    bool rebuildQueued_ = false;
    // Bumped by every change of item: an exposure result of an older one is dropped.
    std::uint64_t itemGeneration_ = 0;
    std::uint64_t secretGeneration_ = 0;
    std::unique_ptr<Shown> shown_;
    std::string decryptionError_;
    std::optional<AttachmentTransfer> attachmentTransfer_;
    // Names the transfer shown: a finished earlier one does not end a later one's line.
    std::uint64_t attachmentTransferSerial_ = 0;
};

}  // namespace pelisk
