/*
 * Chooses what the item pane shows, a blank, an editor, a step-up curtain, a spinner, an error or
 * the item page, from the session's draft, selection and secret. Session signals and user actions
 * end in refresh(), which resets per-item state when the item changes and queues rebuild(). That
 * compares a Shown snapshot with the last one and swaps the content only if they differ. Actions
 * look up the current summary and secret afresh, and answers that arrive later are matched by
 * generation, epoch or serial, so that a stale one does not touch what is shown now.
 */
#include "ui/item/ItemDetailAndEditorView.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "model/VaultItemWipe.hpp"
#include "session/SessionErrors.hpp"
#include "session/TransferService.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "ui/PeliskButtonStyle.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/editor/ItemEditorForm.hpp"
#include "ui/item/ItemDetailPage.hpp"
#include "ui/item/ItemRows.hpp"

namespace pelisk {

using namespace itempage;

namespace {

constexpr double toastSeconds = VaultSessionController::toastSeconds;
// 30 * 24 * 60 * 60 * 1000 milliseconds. That is more than a 32-bit int can hold, hence the 64-bit
// type.
constexpr std::int64_t thirtyDaysMs = 2'592'000'000;

// Gives the tags as one editable line: {"work", "bank"} becomes "work, bank". No tags give an
// empty text.
std::string joinTags(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& t : tags) {
        if (!out.empty()) out += ", ";
        out += t;
    }
    return out;
}

}  // namespace

// What the content was built from, to rebuild only when it changes.
struct ItemDetailAndEditorView::Shown {
    Mode mode;
    std::optional<Uuid> itemID;
    // A full copy, so that a change to any compared field of the summary brings new content. It
    // stays empty while a new item is being drafted.
    std::optional<VaultItemSummary> summary;
    // Stands in for the secret: the number changes whenever the session reports a new one, so no
    // second copy of the secret has to be kept here for comparing.
    std::uint64_t secretGeneration;
    bool reveal;
    bool fullNote;
    std::optional<std::string> breach;
    // The texts are translated while the content is built, so another locale needs new content.
    QString language;
    // Compares all members. State that a screen depends on has to be a member here and be filled
    // in rebuild(), otherwise a change to it leaves the old content standing.
    bool operator==(const Shown&) const = default;
};

namespace {

// The session's one-click coordinator as the page uses it.
class SessionOneClickLauncher final : public OneClickLauncher {
public:
    // Holds a reference, so the session has to outlive this launcher.
    explicit SessionOneClickLauncher(VaultSessionController& session) : session_(session) {}
    std::vector<InstalledBrowserTarget> installedBrowsers() const override {
        // The coordinator is looked up on every call and not stored, as the session may have none;
        // the page then gets an empty browser list.
        auto* coordinator = session_.oneClickLogin();
        return coordinator ? coordinator->installedBrowsers() : std::vector<InstalledBrowserTarget>{};
    }
    void executeResolvedLogin(const VaultItemSummary& summary, const VaultItemSecret& secret,
                              const std::optional<InstalledBrowserTarget>& preferredBrowser,
                              bool incognito) override {
        // Without a coordinator the request is dropped silently.
        if (auto* coordinator = session_.oneClickLogin()) {
            coordinator->executeResolvedLogin(summary, secret, preferredBrowser, incognito);
        }
    }

private:
    VaultSessionController& session_;
};

}  // namespace

ItemDetailAndEditorView::Parts ItemDetailAndEditorView::Parts::of(VaultSessionController& session) {
    return {session.navigation(), session.notices(),   session.clock(),
            session.clipboard(),  session.transfers(), session};
}

ItemDetailAndEditorView::ItemDetailAndEditorView(Parts parts, QWidget* parent)
    : ItemDetailAndEditorView(parts, defaultItemPageServices(), parent) {}

// The layout must exist before the closing refresh(), which puts the first content into it. The
// signals are connected before that as well, so no change after the first build is missed.
ItemDetailAndEditorView::ItemDetailAndEditorView(Parts parts, ItemPageServices services, QWidget* parent)
    : QWidget(parent), parts_(parts), services_(std::move(services)) {
    // A launcher supplied by the caller wins. The session's own is wrapped only when none was
    // given and the session has a coordinator.
    if (!services_.oneClick && parts_.core.oneClickLogin()) {
        services_.oneClick = std::make_shared<SessionOneClickLauncher>(parts_.core);
    }
    setObjectName(QStringLiteral("itemDetailAndEditorView"));
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    nowTick_ = parts_.clock.now();

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("itemPageClock"));
    timer_->setInterval(1000);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &ItemDetailAndEditorView::tick);
    timer_->start();

    // Only counts. The next refresh() leads to a comparison of this number with the one in Shown,
    // and that is what brings the rebuild.
    connect(&parts_.core, &VaultSessionController::decryptedCurrentSecretChanged, this,
            [this] { ++secretGeneration_; });
    connect(&parts_.core, &VaultSessionController::stateChanged, this, &ItemDetailAndEditorView::refresh);
    // Under a plain QCoreApplication the cast gives null and the connection is skipped.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Covers every state other than active, so merely switching to another program is
            // enough to conceal what was revealed.
            if (state != Qt::ApplicationActive) handleApplicationResignedActive();
        });
    }
    refresh();
}

// The draft can hold a full copy of a secret, so it is wiped even when the view goes away in the
// middle of an edit.
ItemDetailAndEditorView::~ItemDetailAndEditorView() {
    draft_.wipe();
}

void ItemDetailAndEditorView::setOnTriggerAutoType(
    std::function<void(const VaultItemSummary&, const VaultItemSecret&)> action) {
    services_.onTriggerAutoType = std::move(action);
}

void ItemDetailAndEditorView::setOpenHandoverSheet(std::function<void(const FullVaultItem&, QWidget*)> open) {
    services_.openHandoverSheet = std::move(open);
}

// ---- root switch ----

const VaultItemSummary* ItemDetailAndEditorView::currentSummary() const {
    // Null when nothing is selected and also when the selected id is not in the list. The pointer
    // leads into the session's list, so the handlers below copy the id or the summary before work
    // that may change it or finish later.
    const auto& id = parts_.navigation.selectedItemID();
    if (!id) return nullptr;
    return parts_.core.summaryList()->find(*id);
}

const VaultItemSecret* ItemDetailAndEditorView::currentSecret() const {
    const auto* summary = currentSummary();
    // Null while the item is locked, still being decrypted or unreadable; decideMode() tells these
    // cases apart.
    return summary ? parts_.core.decryptedCurrentSecret(summary->id) : nullptr;
}

ItemDetailAndEditorView::Mode ItemDetailAndEditorView::decideMode() const {
    // The order of the tests matters. A new draft comes before everything else, and an edit in
    // progress comes before the state of the selected item.
    if (parts_.core.activeDraftNewItem()) return Mode::editor;
    if (isEditing_) return Mode::editor;
    const auto* summary = currentSummary();
    if (summary == nullptr) return Mode::empty;
    // Tested before the secret is looked at, so an item that needs step-up gets the curtain even
    // if a secret were already at hand.
    if (summary->requiresStepUpAuth && !parts_.core.isCurrentSecretAuthenticated())
        return Mode::stepUpCurtain;
    if (currentSecret() != nullptr) return Mode::page;
    // The session marks an item it tried to decrypt as authenticated; without
    // a secret after that, its record could not be read.
    if (parts_.core.isCurrentSecretAuthenticated()) return Mode::decryptionFailed;
    return Mode::decrypting;
}

// The entry point for every change of state. The reset for a new item happens at once, while the
// widgets are replaced later, so several calls in a row cost one rebuild.
void ItemDetailAndEditorView::refresh() {
    const FullVaultItem* draftItem = parts_.core.activeDraftNewItem();
    const std::optional<Uuid> itemID =
        draftItem ? std::optional<Uuid>(draftItem->summary.id) : parts_.navigation.selectedItemID();
    // A saved draft keeps its id as the stored item's, so the draft ending
    // counts as a change of item too: the page shows the saved item.
    const bool creating = draftItem != nullptr;
    // After a draft is saved its id equals the selected one, so the ids alone show no change; the
    // creating flag going from true to false does.
    if (itemID != shownItemID_ || creating != shownDraft_) {
        // On the first call the members still have their starting values and need no reset, but a
        // waiting draft has to be loaded even then.
        if (!firstAppearance_ || creating) onItemChanged(creating);
        shownItemID_ = itemID;
        shownDraft_ = creating;
    }
    firstAppearance_ = false;

    // The first content replaces nothing. Later ones are built from the event
    // loop: a refresh may come from inside a handler of the content it replaces.
    if (content_ == nullptr) {
        rebuild();
        return;
    }
    // A rebuild already waiting reads the state when it runs, so it covers this call too.
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    // The queued call is tied to this object and is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(this, &ItemDetailAndEditorView::rebuild, Qt::QueuedConnection);
}

void ItemDetailAndEditorView::rebuild() {
    // Cleared first, so that a refresh() raised while the content is being built queues another
    // rebuild instead of being swallowed.
    rebuildQueued_ = false;
    // Read again and not handed over by refresh(), since draft and selection may have changed
    // while the call was queued.
    const FullVaultItem* draftItem = parts_.core.activeDraftNewItem();
    const std::optional<Uuid> itemID =
        draftItem ? std::optional<Uuid>(draftItem->summary.id) : parts_.navigation.selectedItemID();
    const Mode mode = decideMode();
    Shown shown{mode,
                itemID,
                std::nullopt,
                secretGeneration_,
                revealPassword_,
                fullNoteShown_,
                breachCheckStatus_,
                locale().name()};
    if (const auto* s = currentSummary(); s && !draftItem) shown.summary = *s;
    // Nothing visible changed: the widgets stay, and with them the scroll position and any rows
    // revealed one by one.
    if (shown_ && *shown_ == shown) return;
    // Has to be worked out before shown_ is overwritten below, as it compares the old snapshot
    // with the new state.
    const bool sameItemPage =
        shown_ && shown_->mode == Mode::page && mode == Mode::page && shown_->itemID == itemID;
    shown_ = std::make_unique<Shown>(std::move(shown));
    mode_ = mode;

    // Read while the old scroll area still exists; setContent() may delete it. Another item, or
    // another kind of screen, starts at the top.
    const int scrollValue = (sameItemPage && scroll_) ? scroll_->verticalScrollBar()->value() : 0;
    // Both point into the content about to be replaced. Cleared here, they keep tick() and the
    // progress updates from reaching a deleted page, and they stay null in the modes without a
    // page.
    page_ = nullptr;
    scroll_ = nullptr;
    switch (mode) {
        case Mode::empty: {
            auto* blank = new QWidget;
            blank->setObjectName(QStringLiteral("itemViewEmpty"));
            setContent(blank);
            break;
        }
        case Mode::editor:
            setContent(buildEditor(draftItem != nullptr));
            break;
        case Mode::stepUpCurtain:
            // Safe to dereference: decideMode() returns this mode only after it found a summary.
            // The same holds for the failure screen and the page below, and the page has its
            // secret as well.
            setContent(buildCurtain(*currentSummary()));
            break;
        case Mode::decrypting:
            setContent(buildPlaceholder());
            break;
        case Mode::decryptionFailed:
            setContent(buildDecryptionFailed(*currentSummary()));
            break;
        case Mode::page: {
            // Brings the time up to date first, so a new page does not start from the value of the
            // last tick.
            nowTick_ = parts_.clock.now();
            page_ = new ItemDetailPage(*this, *currentSummary(), *currentSecret());
            scroll_ = new QScrollArea;
            scroll_->setObjectName(QStringLiteral("itemPageScroll"));
            scroll_->setWidgetResizable(true);
            scroll_->setFrameShape(QFrame::NoFrame);
            scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            scroll_->setWidget(page_);
            setContent(scroll_);
            if (scrollValue > 0) {
                // The bar is also the context of the timer below, so the delayed scroll is dropped
                // if this page is replaced before it runs.
                QScrollBar* bar = scroll_->verticalScrollBar();
                // The range is known once the layout ran.
                QTimer::singleShot(0, bar, [bar, scrollValue] { bar->setValue(scrollValue); });
            }
            break;
        }
    }
    // Sent only when the content was really replaced, not for each refresh().
    emit contentRebuilt();
}

// Takes over the new content and disposes of the old. At loop level 0 or 1 the old widget is
// deleted at once; at 2 or more it is hidden now and deleted later.
void ItemDetailAndEditorView::setContent(QWidget* content) {
    if (content_) {
        root_->removeWidget(content_);
        if (QThread::currentThread()->loopLevel() > 1) {
            // A nested event loop (a drag from one of its fields, say) may be
            // running inside a handler of the old content: it goes once
            // control is back in the outer loop.
            content_->hide();
            content_->deleteLater();
        } else {
            // Nothing of it is on the stack here (the rebuild runs from the
            // event loop): gone at once, so no hidden part of it is left for
            // a screen reader to ask about.
            delete content_;
        }
    }
    content_ = content;
    root_->addWidget(content_);
}

// Resets what belongs to a single item, so that a reveal, an opened note or a breach result does
// not carry over to the next one. Moving to an existing item also leaves edit mode.
void ItemDetailAndEditorView::onItemChanged(bool creating) {
    if (creating) {
        loadDraftForCreate();
        isEditing_ = true;
    } else {
        isEditing_ = false;
    }
    revealPassword_ = false;
    fullNoteShown_ = false;
    breachCheckStatus_.reset();
    decryptionError_.clear();
    // Makes an answer to a breach check that is still under way count as stale, even if the user
    // returns to the same item.
    ++itemGeneration_;
}

void ItemDetailAndEditorView::loadDraftForCreate() {
    const FullVaultItem* item = parts_.core.activeDraftNewItem();
    if (!item) return;
    // Wiped before it is filled, so the secret of an earlier edit is cleared and not just assigned
    // over.
    draft_.wipe();
    draft_.summary = item->summary;
    draft_.secret = item->secret;
    draft_.tagsText.clear();
    draft_.hasExpiryDate = false;
    // Remembers which draft was loaded; buildEditor() compares it and loads again only for a
    // different one.
    draftID_ = item->summary.id;
}

// The event reaches the base class first. The locale name is part of Shown, so a changed locale
// makes the rebuild go through.
void ItemDetailAndEditorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::LanguageChange) refresh();
}

// ---- handlers ----

void ItemDetailAndEditorView::tick() {
    nowTick_ = parts_.clock.now();
    // The page updates its time-dependent parts in place; a rebuild every second would disturb
    // scrolling and revealed rows.
    if (page_) page_->tick(nowTick_);
}

void ItemDetailAndEditorView::handleApplicationResignedActive() {
    // Rows revealed one by one are known to the page alone and are concealed there directly. The
    // page-wide reveal is a member of this view and needs the refresh() further down.
    if (page_) page_->concealRevealedRows();
    if (!revealPassword_) return;
    revealPassword_ = false;
    refresh();
}

void ItemDetailAndEditorView::showFullNote() {
    // Stays set until another item is shown, so rebuilding the same item keeps the note open.
    fullNoteShown_ = true;
    refresh();
}

void ItemDetailAndEditorView::setRevealPassword(bool on) {
    // The flag is part of Shown: a new value rebuilds the page, while setting the same value again
    // changes nothing.
    revealPassword_ = on;
    refresh();
}

// ---- curtain, placeholder, failure ----

QWidget* ItemDetailAndEditorView::buildCurtain(const VaultItemSummary& summary) {
    auto* curtain = new QWidget;
    curtain->setObjectName(QStringLiteral("stepUpCurtain"));
    auto* column = new QVBoxLayout(curtain);
    column->setSpacing(16);
    column->addStretch(1);

    auto* symbol = new PeliskSymbolView(QStringLiteral("lock.trianglebadge.exclamationmark.fill"), 52,
                                        PeliskTheme::bronzeGold(), curtain);
    symbol->setObjectName(QStringLiteral("stepUpCurtainSymbol"));
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    QFont title = font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.35);
    auto* heading = plainLabel(viewText(this, QStringLiteral("Mục Bảo vệ 2 Lớp: %@"), qs(summary.title)),
                               title, QStringLiteral("stepUpCurtainTitle"), curtain);
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);

    auto* body =
        plainLabel(viewText(this, QStringLiteral("Mục này đang nằm ở trạng thái khóa mã hóa trên ổ đĩa. "
                                                 "Chạm vân tay để giải mã tạm thời trên RAM.")),
                   font(), QStringLiteral("stepUpCurtainMessage"), curtain);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter);
    body->setMaximumWidth(420);
    setTextColor(body, secondaryColor(this));
    auto* bodyRow = new QHBoxLayout;
    bodyRow->addStretch(1);
    // The factor 10 against 1 on either side lets the text take most of the width until its
    // maximum of 420 is reached; what remains goes to the margins and centres it.
    bodyRow->addWidget(body, 10);
    bodyRow->addStretch(1);
    column->addLayout(bodyRow);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    auto* unlock = actionButton(viewText(this, QStringLiteral("Xác thực vân tay để Xem")),
                                QStringLiteral("stepUpUnlockButton"), QStringLiteral("touchid"), curtain);
    QFont semibold = unlock->font();
    semibold.setWeight(QFont::DemiBold);
    unlock->setFont(semibold);
    PeliskButtonStyle::prominent(unlock);
    // Draws the symbol again in the text colour of the prominent style, which the button was given
    // after it was created.
    applySymbol(unlock, QStringLiteral("touchid"), 14, PeliskButtonStyle::prominentText());
    unlock->setDefault(true);
    // The result is not needed here: the curtain gives way when a later refresh() finds the item
    // authenticated.
    connect(unlock, &QPushButton::clicked, this,
            [this] { parts_.core.unlockStepUpForSelectedItem([](bool) {}); });
    row->addWidget(unlock);
    // The caption follows the same test as deleteOrTrashCurrentItem(), so it names what the click
    // will do. That path needs only the summary and therefore works while the secret is locked.
    auto* remove = actionButton(summary.isTrashed ? viewText(this, QStringLiteral("Xóa vĩnh viễn"))
                                                  : viewText(this, QStringLiteral("Chuyển vào Thùng rác")),
                                QStringLiteral("stepUpDeleteButton"), QStringLiteral("trash"), curtain);
    setTextColor(remove, QColor(0xd0, 0x3a, 0x30));
    connect(remove, &QPushButton::clicked, this, &ItemDetailAndEditorView::deleteOrTrashCurrentItem);
    row->addWidget(remove);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return curtain;
}

QWidget* ItemDetailAndEditorView::buildPlaceholder() {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("decryptingPlaceholder"));
    auto* column = new QVBoxLayout(holder);
    column->addStretch(1);
    auto* spinner = new QProgressBar(holder);
    spinner->setObjectName(QStringLiteral("decryptingSpinner"));
    // An equal minimum and maximum of 0 put QProgressBar into its busy state, as the duration is
    // not known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = plainLabel(viewText(this, QStringLiteral("Đang giải mã mục...")), font(),
                             QStringLiteral("decryptingLabel"), holder);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

QWidget* ItemDetailAndEditorView::buildDecryptionFailed(const VaultItemSummary& summary) {
    // The session keeps no error; one more read gives the store's message.
    if (decryptionError_.empty()) decryptionError_ = parts_.core.secretDecryptionError(summary.id);
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("decryptionFailed"));
    auto* column = new QVBoxLayout(holder);
    column->setSpacing(12);
    column->addStretch(1);
    auto* symbol = new PeliskSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 36,
                                        QColor(0xe0, 0x8a, 0x1e), holder);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* message =
        plainLabel(qs(decryptionError_), font(), QStringLiteral("decryptionFailedMessage"), holder);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    column->addWidget(message);
    auto* retry =
        actionButton(viewText(this, QStringLiteral("Thử lại")), QStringLiteral("decryptionRetryButton"),
                     QStringLiteral("arrow.clockwise"), holder);
    // Copied, since the handler runs long after the summary reference passed in may have ended.
    const Uuid id = summary.id;
    connect(retry, &QPushButton::clicked, this, [this, id] {
        decryptionError_.clear();
        // Forgets the last snapshot. If the retry fails the same way, the new state could equal
        // the old one, and rebuild() would then skip the work and leave the old message standing.
        shown_.reset();
        parts_.core.selectItem(id);
        refresh();
    });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

// ---- editing ----

QWidget* ItemDetailAndEditorView::buildEditor(bool creating) {
    // Reloads only if draft_ does not belong to the current draft. The dereference relies on
    // rebuild(), which passes creating = true only while the session has a draft.
    if (creating && (!draftID_ || *draftID_ != parts_.core.activeDraftNewItem()->summary.id))
        loadDraftForCreate();
    const ItemEditorForm::Parts editorParts{parts_.navigation, parts_.clock, parts_.core};
    // A new item is handled by a form made for the session's draft. An existing one is edited on
    // the copies in draft_, so the session's own data stays untouched until a save.
    ItemEditorForm* form =
        creating ? ItemEditorForm::forNewItemDraft(editorParts)
                 : new ItemEditorForm(editorParts, draft_.summary, draft_.secret, ItemEditorForm::Mode::edit);
    // An empty widget takes the place of the form, because setContent() needs something to put
    // into the layout.
    if (!form) return new QWidget;
    // The form (it scrolls its own body) is dropped on the next switch, never inside its own signal.
    connect(form, &ItemEditorForm::saved, this, [this] { finishEditing(); });
    connect(form, &ItemEditorForm::cancelled, this, [this, creating] {
        // While a new item is being drafted, the mode depends on the session's draft and not on
        // isEditing_, so there is nothing to end here.
        if (!creating) finishEditing();
    });
    connect(form, &ItemEditorForm::deleteRequested, this, [this] { deleteOrTrashCurrentItem(); });
    return form;
}

// Wipes the edited copy and forces a rebuild even if the snapshot would be equal. The rebuild is
// queued, so the form whose signal led here is not deleted while that signal is still running.
void ItemDetailAndEditorView::finishEditing() {
    isEditing_ = false;
    draft_.wipe();
    shown_.reset();
    refresh();
}

void ItemDetailAndEditorView::beginEditing() {
    const auto* summary = currentSummary();
    const auto* secret = currentSecret();
    // Editing needs the decrypted secret; without one the form would start from empty fields.
    if (!summary || !secret) return;
    draft_.wipe();
    draft_.summary = *summary;
    draft_.secret = *secret;
    draft_.tagsText = joinTags(summary->tags);
    draft_.hasExpiryDate = summary->expiresAt.has_value();
    // Without an expiry date the field is prepared with now plus thirty days, for instance
    // 1700000000000 becomes 1702592000000. hasExpiryDate stays false, so this is a suggestion and
    // not yet a value of the item.
    draft_.expiryDateValue =
        summary->expiresAt ? *summary->expiresAt
                           : Date::fromMilliseconds(parts_.clock.now().millisecondsSince1970 + thirtyDaysMs);
    isEditing_ = true;
    refresh();
}

// ---- trash, delete, restore ----

void ItemDetailAndEditorView::deleteOrTrashCurrentItem() {
    const auto* summary = currentSummary();
    if (!summary) return;
    // An item already in the trash would be lost for good, so this path goes through a question;
    // moving to the trash can be undone and does not.
    if (summary->isTrashed) {
        askPermanentDelete();
        return;
    }
    // The callback may run after the view is gone; the guarded pointer is null then.
    QPointer<ItemDetailAndEditorView> alive(this);
    parts_.core.trashOrDelete(summary->id, [alive](std::exception_ptr error) {
        ItemDetailAndEditorView* view = alive.data();
        // On an error edit mode is left as it is, so a form with unsaved input is not closed by a
        // move that failed.
        if (view == nullptr || error) return;
        view->isEditing_ = false;
        view->refresh();
    });
}

void ItemDetailAndEditorView::askPermanentDelete() {
    const auto* summary = currentSummary();
    // While a question is still open, a second request is ignored and no other dialog is stacked
    // on it.
    if (!summary || confirmDialog_) return;
    // The dialog stays bound to this item. If the selection changes while it is open, the item it
    // names is the one deleted.
    const Uuid id = summary->id;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("permanentDeleteDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The title is free text from the user; as plain text, any markup in it is shown literally.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setText(viewText(this, QStringLiteral("Xóa vĩnh viễn \"%@\" khỏi kho mật mã?"), qs(summary->title)));
    box->setInformativeText(
        viewText(this, QStringLiteral("Toàn bộ mật khẩu, lịch sử cũ và tệp đính kèm của mục này "
                                      "sẽ bị ghi đè xóa sạch khỏi tệp .pxvault.")));
    auto* confirm = box->addButton(viewText(this, QStringLiteral("Xóa vĩnh viễn (Không thể hoàn tác)")),
                                   QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("permanentDeleteConfirmButton"));
    confirm->setAccessibleName(confirm->text());
    auto* cancel = box->addButton(viewText(this, QStringLiteral("Hủy")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("permanentDeleteCancelButton"));
    cancel->setAccessibleName(cancel->text());
    // Cancel is the default, so pressing Return out of habit does not delete anything.
    box->setDefaultButton(qobject_cast<QPushButton*>(cancel));
    connect(confirm, &QAbstractButton::clicked, this,
            [this, id] { parts_.core.permanentlyDeleteImmediately(id); });
    confirmDialog_ = box;
    // open() returns at once and does not run an event loop of its own. Deletion hangs on the
    // confirm button alone, so cancelling needs no handler.
    box->open();
}

void ItemDetailAndEditorView::restoreCurrentItem() {
    const auto* summary = currentSummary();
    if (!summary) return;
    // Taken out of the summary first, because restoring may change the list the pointer leads
    // into.
    const Uuid id = summary->id;
    parts_.core.restoreFromTrash(id);
}

// ---- actions of the page ----

void ItemDetailAndEditorView::copyFromSecret(const std::function<std::string(const VaultItemSecret&)>& pick,
                                             int ttlSeconds, const std::string& toast) {
    // Only from a page that shows the item: its step-up, if any, has passed.
    const auto* summary = currentSummary();
    if (!summary || !currentSecret()) return;
    // The callback keeps the two services and not the view, so it does not depend on this widget
    // once the request is made.
    ConcealedClipboardService* clipboard = &parts_.clipboard;
    SessionNotices* notices = &parts_.notices;
    parts_.core.useSecretOnce(*summary, {},
                              [clipboard, notices, pick, ttlSeconds, toast](const VaultItemSecret& secret) {
                                  // The picked text lives in this local only until the clipboard
                                  // has been given it, then it is wiped. The toast comes last, so
                                  // it does not appear if no secret was handed over.
                                  std::string value = pick(secret);
                                  clipboard->copyConcealed(value, ttlSeconds);
                                  secureWipe(value);
                                  notices->showToast(toast, toastSeconds);
                              });
}

// For text the caller already holds. It takes the same concealed clipboard path, with a time to
// live, but needs no secret.
void ItemDetailAndEditorView::copyPlain(const std::string& text, int ttlSeconds, const std::string& toast) {
    parts_.clipboard.copyConcealed(text, ttlSeconds);
    parts_.notices.showToast(toast, toastSeconds);
}

void ItemDetailAndEditorView::checkHIBP() {
    const auto* secret = currentSecret();
    if (!secret || !services_.exposure) return;
    breachCheckStatus_ = "Đang kiểm tra ẩn danh (chỉ gửi 5 ký tự đầu SHA-1)...";
    breachCheckState_ = BreachCheckState::checking;
    // The id alone would not do: after going from item A to B and back to A it matches again,
    // while the generation has grown by two and the old answer is dropped.
    const auto generation = itemGeneration_;
    const auto item = shownItemID_;
    // The request gets a copy of its own, taken before refresh(), and moves it into the service.
    std::string password = secret->password;
    QPointer<ItemDetailAndEditorView> guard(this);
    refresh();
    services_.exposure->checkPasswordExposure(
        std::move(password), [guard, generation, item](std::optional<std::int64_t> count) {
            ItemDetailAndEditorView* self = guard.data();
            // Only for the item the check was started for.
            if (self == nullptr || self->itemGeneration_ != generation || self->shownItemID_ != item) return;
            // Three outcomes: no count means the service could not be asked, a count above zero
            // says how often the password was found, and 0 means it was not found. Failure must
            // not be taken for 0.
            if (!count) {
                self->breachCheckStatus_ = "Không thể kết nối máy chủ kiểm tra ẩn danh.";
                self->breachCheckState_ = BreachCheckState::unreachable;
            } else if (*count != 0) {
                self->breachCheckStatus_ = "NGUY HIỂM: Mật khẩu này đã bị lộ " + std::to_string(*count) +
                                           " lần trên Internet — hãy đổi ngay!";
                self->breachCheckState_ = BreachCheckState::exposed;
                self->breachCount_ = *count;
            } else {
                self->breachCheckStatus_ = "AN TOÀN: Chưa từng xuất hiện trong các vụ lộ dữ liệu công khai.";
                self->breachCheckState_ = BreachCheckState::safe;
            }
            self->refresh();
        });
}

void ItemDetailAndEditorView::triggerAutoType() {
    const auto* summary = currentSummary();
    const auto* secret = currentSecret();
    // All three have to be there; on a page without a secret, or with no action installed, the
    // call does nothing.
    if (summary && secret && services_.onTriggerAutoType) services_.onTriggerAutoType(*summary, *secret);
}

void ItemDetailAndEditorView::openHandover() {
    const auto* summary = currentSummary();
    const auto* secret = currentSecret();
    if (!summary || !secret || !services_.openHandoverSheet) return;
    // The sheet works on a copy, which is wiped as soon as the call returns. The handler must
    // therefore copy whatever it needs for longer.
    FullVaultItem item{*summary, *secret};
    services_.openHandoverSheet(item, this);
    storewipe::wipe(item.secret);
}

void ItemDetailAndEditorView::runOneClick(const std::optional<InstalledBrowserTarget>& browser,
                                          bool incognito) {
    const auto* summary = currentSummary();
    const auto* secret = currentSecret();
    // Without a launcher, a selection or a secret, nothing is started.
    if (!summary || !secret || !services_.oneClick) return;
    services_.oneClick->executeResolvedLogin(*summary, *secret, browser, incognito);
}

// Flips one code in a copy of the secret and saves the whole item with it. The id comes from a
// button that may be older than the record, so a code that no longer exists ends the call without
// a save.
void ItemDetailAndEditorView::toggleBackupCodeUsed(const Uuid& codeID) {
    const auto* summaryPtr = currentSummary();
    const auto* secretPtr = currentSecret();
    if (!summaryPtr || !secretPtr) return;
    const auto* social = secretPtr->details.as<SocialMediaDetails>();
    if (!social) return;
    VaultItemSecret changed = *secretPtr;
    // Bound to the copy, so its contents are wiped on every way out, the early returns included.
    storewipe::WipedSecret wipe{changed};
    auto* changedSocial = changed.details.as<SocialMediaDetails>();
    if (changedSocial == nullptr) return;
    auto& codes = changedSocial->backupCodes;
    auto it = std::find_if(codes.begin(), codes.end(),
                           [&codeID](const BackupCodeItem& c) { return c.id == codeID; });
    if (it == codes.end()) return;
    it->isUsed = !it->isUsed;
    // The time goes with the flag: marking a code sets it to now, unmarking removes it.
    it->usedAt = it->isUsed ? std::optional<Date>(parts_.clock.now()) : std::nullopt;
    // A copy, because saving may replace the list entry the pointer leads to.
    const VaultItemSummary summary = *summaryPtr;
    // On failure the page keeps the secret it had and the alert says why.
    parts_.core.saveItem(summary, changed);
}

// ---- attachments ----

void ItemDetailAndEditorView::pickAndAttachFile() {
    const auto* summary = currentSummary();
    if (!summary || !services_.files) return;
    const Uuid id = summary->id;
    // Noted before the chooser opens, so that the callback can tell whether it is still the same
    // unlocked session.
    const auto epoch = parts_.core.sessionEpoch();
    QPointer<ItemDetailAndEditorView> guard(this);
    services_.files->chooseFileToOpen(
        this,
        QStringLiteral("Chọn tệp nhạy cảm (.pem, .ppk, .crt, ảnh CCCD...) để mã hóa vào trong kho .pxvault"),
        [guard, id, epoch](std::optional<std::filesystem::path> path) {
            ItemDetailAndEditorView* self = guard.data();
            // No path means the user cancelled.
            if (self == nullptr || !path) return;
            // The vault or the item moved on while the chooser was open.
            if (self->parts_.core.sessionEpoch() != epoch || !self->parts_.core.unlock().isUnlocked() ||
                self->parts_.navigation.selectedItemID() != id)
                return;
            self->attachFile(*path);
        });
}

void ItemDetailAndEditorView::attachFile(const std::filesystem::path& path) {
    const auto* summary = currentSummary();
    if (!summary) return;
    // Read, sealed and reported by the session, off the GUI thread; the page
    // shows how far it came.
    const std::uint64_t serial = ++attachmentTransferSerial_;
    // Set before the transfer starts, so that a report arriving during the call below already
    // finds it. The two zeros mean that the size is not known yet.
    setAttachmentTransfer(AttachmentTransfer{summary->id, AttachmentTransfer::Direction::adding,
                                             path.filename().string(), 0, 0});
    const bool started = parts_.transfers.addAttachment(summary->id, path, attachmentProgress(serial),
                                                        attachmentTransferEnded(serial));
    // A refused start takes its line away again, unless a newer transfer has claimed it in the
    // meantime.
    if (!started && attachmentTransferSerial_ == serial) setAttachmentTransfer(std::nullopt);
}

std::function<void(std::int64_t, std::int64_t)> ItemDetailAndEditorView::attachmentProgress(
    std::uint64_t serial) {
    return [guard = QPointer<ItemDetailAndEditorView>(this), serial](std::int64_t done, std::int64_t total) {
        ItemDetailAndEditorView* self = guard.data();
        // The last test covers a report that comes in after the line was taken down; it must not
        // bring it back.
        if (self == nullptr || self->attachmentTransferSerial_ != serial || !self->attachmentTransfer_)
            return;
        auto transfer = *self->attachmentTransfer_;
        transfer.done = done;
        transfer.total = total;
        self->setAttachmentTransfer(std::move(transfer));
    };
}

std::function<void(std::exception_ptr)> ItemDetailAndEditorView::attachmentTransferEnded(
    std::uint64_t serial) {
    // The session has told the outcome itself; the line just goes.
    return [guard = QPointer<ItemDetailAndEditorView>(this), serial](std::exception_ptr) {
        ItemDetailAndEditorView* self = guard.data();
        // The end of an older transfer must not remove the line of a newer one.
        if (self != nullptr && self->attachmentTransferSerial_ == serial)
            self->setAttachmentTransfer(std::nullopt);
    };
}

// Stored even while no page is shown, so that a page built later can show the transfer from where
// it stands.
void ItemDetailAndEditorView::setAttachmentTransfer(std::optional<AttachmentTransfer> transfer) {
    attachmentTransfer_ = std::move(transfer);
    if (page_ != nullptr) page_->showAttachmentTransfer(attachmentTransfer_);
}

void ItemDetailAndEditorView::exportAttachment(const VaultAttachmentMeta& attachment) {
    const auto* summary = currentSummary();
    if (!summary || !services_.files) return;
    // The ids are copied for the callback, because both the summary and the attachment reference
    // may be gone before the user has chosen a target.
    const Uuid itemID = summary->id;
    const Uuid attachmentID = attachment.id;
    const auto epoch = parts_.core.sessionEpoch();
    QPointer<ItemDetailAndEditorView> guard(this);
    services_.files->chooseFileToSave(
        this, {}, qs(attachment.fileName),
        [guard, itemID, attachmentID, epoch](std::optional<std::filesystem::path> path) {
            ItemDetailAndEditorView* self = guard.data();
            // Unlike attaching, saving does not require the item to be selected still: the ids say
            // exactly what is to be written.
            if (self != nullptr && path) self->saveAttachmentTo(itemID, attachmentID, epoch, *path);
        });
}

void ItemDetailAndEditorView::saveAttachmentTo(const Uuid& itemID, const Uuid& attachmentID,
                                               std::uint64_t epoch, const std::filesystem::path& target) {
    // A vault locked (or switched) while the chooser was open gives nothing out.
    if (parts_.core.sessionEpoch() != epoch || !parts_.core.unlock().isUnlocked()) return;
    // Saving and adding draw on the same counter, as they share the one progress line.
    const std::uint64_t serial = ++attachmentTransferSerial_;
    setAttachmentTransfer(
        AttachmentTransfer{itemID, AttachmentTransfer::Direction::saving, target.filename().string(), 0, 0});
    const bool started = parts_.transfers.saveAttachment(
        itemID, attachmentID, target, attachmentProgress(serial), attachmentTransferEnded(serial));
    if (!started && attachmentTransferSerial_ == serial) setAttachmentTransfer(std::nullopt);
}

void ItemDetailAndEditorView::removeAttachment(const VaultAttachmentMeta& attachment) {
    const auto* summary = currentSummary();
    if (!summary) return;
    // Removal goes straight to the transfer service and does not use the progress line.
    parts_.transfers.removeAttachment(summary->id, attachment.id);
}

}  // namespace pelisk
