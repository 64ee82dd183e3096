/*
 * Shows an open vault as a toolbar above three columns (sidebar, list or dashboard, detail), with
 * a toast and a clipboard countdown floating over them. Signals from the session lead to
 * refresh(), which reads the session again and brings columns, dialogs and alert into line with
 * it. User actions run the other way: they call session services, or set a flag that
 * refreshSheets() turns into an open or closed dialog. File choosers answer later, so their
 * callbacks check that the same vault is still open before they act.
 */
#include "ui/workspace/VaultWorkspaceView.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "base/PeliskError.hpp"
#include "platform/clipboard/ConcealedClipboard.hpp"
#include "session/SyncService.hpp"
#include "session/TransferService.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "ui/PeliskFloatingToastOverlay.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/item/PlaintextExportGate.hpp"
#include "ui/settings/SecuritySettingsSheetView.hpp"
#include "ui/workspace/ConflictCopyMergeSheet.hpp"
#include "ui/workspace/WorkspaceItemListColumn.hpp"
#include "ui/workspace/WorkspaceScreens.hpp"
#include "ui/workspace/WorkspaceSearchBar.hpp"
#include "ui/workspace/WorkspaceSidebar.hpp"
#include "ui/workspace/WorkspaceStyle.hpp"
#include "ui/workspace/WorkspaceText.hpp"
#include "ui/workspace/WorkspaceToolbar.hpp"

namespace pelisk {

using pelisk::SidebarFilter;

namespace {

// The navy capsule with a gold rim under the toast.
class CountdownCapsule final : public QWidget {
public:
    explicit CountdownCapsule(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1 px pen is centred on its path, so the path is moved in by half a pixel to keep the
        // rim inside the widget. A widget of 100 x 28 gets a path of 99 x 27 with a corner radius
        // of 13.5, which makes the ends full half circles.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(capsule, PeliskTheme::withAlpha(PeliskTheme::shieldNavyDark(), 0.9));
        p.setPen(QPen(PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.45), 1));
        p.drawPath(capsule);
    }
};

// Gives a dashboard's index in dashboards_, or -1 for filters that show the item list.
// SidebarFilter::isDashboard(), which the detail column and fitColumns() ask, has to agree with
// it. A new dashboard also needs a place in the loop and in the choice of factory in
// refreshContentColumn().
int dashboardSlot(SidebarFilter::Kind kind) {
    switch (kind) {
        case SidebarFilter::Kind::expiryRadar:
            return 0;
        case SidebarFilter::Kind::dependencyGraph:
            return 1;
        case SidebarFilter::Kind::securityAudit:
            return 2;
        default:
            return -1;
    }
}

}  // namespace

VaultWorkspaceView::VaultWorkspaceView(pelisk::VaultSessionController& session,
                                       AutoTypeHandler onTriggerAutoType,
                                       std::function<void()> onOpenQuickSpotlight, QWidget* parent)
    : QWidget(parent),
      session_(session),
      onTriggerAutoType_(std::move(onTriggerAutoType)),
      onOpenQuickSpotlight_(std::move(onOpenQuickSpotlight)),
      picker_(makeQtVaultFilePicker()) {
    setObjectName(QStringLiteral("vaultWorkspaceView"));
    // Set before the children are made, because child widgets inherit the locale and the text
    // lookups take a widget to find the language. Texts already written do not change with it, so
    // the language handler below also calls refresh().
    setLocale(PeliskViewText::localeOf(session_.preferences().appLanguage()));

    WorkspaceToolbar::Commands commands;
    commands.beginNewItemDraft = [this](VaultItemCategory category) {
        session_.items().beginNewItemDraft(category);
    };
    commands.lockNow = [this](const std::string& reason) { session_.unlock().lockNow(reason); };
    commands.openQuickSpotlight = [this] {
        if (onOpenQuickSpotlight_) onOpenQuickSpotlight_();
    };
    commands.showImportWizard = [this] { setShowImportWizardSheet(true); };
    commands.mergeFromExternalVault = [this] { mergeFromExternalVault(); };
    commands.exportEncryptedVaultCopy = [this] { exportEncryptedVaultCopy(); };
    commands.openPlaintextExportGate = [this](bool asCSV) { openPlaintextExportGate(asCSV); };
    commands.openSettings = [this] { openSettings(SettingsSheetTab::security); };
    toolbar_ = new WorkspaceToolbar(session_.navigation(), session_.preferences(), std::move(commands), this);

    // The columns' area: the toast and the countdown float over its corner,
    // below the toolbar.
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("workspaceBody"));
    splitter_ = new QSplitter(Qt::Horizontal, body_);
    splitter_->setObjectName(QStringLiteral("workspaceSplitter"));
    // Dragging a handle can then shrink a column to its minimum width but not fold it away.
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);

    sidebar_ = new WorkspaceSidebar(session_.navigation(), splitter_);
    sidebar_->setMinimumWidth(225);
    sidebar_->setMaximumWidth(295);

    content_ = new QStackedWidget(splitter_);
    content_->setObjectName(QStringLiteral("contentColumn"));
    WorkspaceItemListColumn::Actions actions;
    actions.confirmEmptyTrash = [this] { setConfirmEmptyTrash(true); };
    actions.showImportWizard = [this] { setShowImportWizardSheet(true); };
    itemList_ = new WorkspaceItemListColumn({session_.navigation(), session_.preferences(), session_.clock(),
                                             session_.oneClickLogin(), session_.items()},
                                            std::move(actions), content_);
    content_->addWidget(itemList_);

    detail_ = new QStackedWidget(splitter_);
    detail_->setObjectName(QStringLiteral("detailColumn"));
    emptyDetail_ = new WorkspaceStyle::Unavailable(QStringLiteral("detailEmptyPlaceholder"), detail_);
    detail_->addWidget(emptyDetail_);

    // The order sidebar, content, detail is fixed here; the stretch factors below and the size
    // lists in fitColumns() go by the same positions. Only the detail column has a stretch factor
    // above 0, so it takes the extra width when the window grows.
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(content_);
    splitter_->addWidget(detail_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 0);
    splitter_->setStretchFactor(2, 1);
    splitter_->setSizes({250, 330, 600});
    // A move outside fitColumns() counts as the user's own choice and ends the automatic fitting,
    // since nothing here sets the flag back. fittingColumns_ keeps the view's own size changes
    // from being taken for such a choice.
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        if (!fittingColumns_) columnsSizedByUser_ = true;
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar_);
    layout->addWidget(body_, 1);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(splitter_);
    // The countdown lies in no layout, so it has to be placed again whenever the body changes
    // size. eventFilter() does that and fits the columns too.
    body_->installEventFilter(this);

    toast_ =
        new PeliskFloatingToastOverlay(body_, std::nullopt, [this] { session_.notices().dismissToast(); });
    toast_->setObjectName(QStringLiteral("workspaceToast"));
    // At the bottom: the item page's "Sửa" and "Xóa" sit at the top corner.
    toast_->setBottomAnchored(true);
    countdown_ = new CountdownCapsule(body_);
    countdown_->setObjectName(QStringLiteral("clipboardCountdown"));
    auto* timer = new PeliskSymbolView(QStringLiteral("timer"), 12, PeliskTheme::bronzeLight(), countdown_);
    timer->setObjectName(QStringLiteral("clipboardCountdownSymbol"));
    countdownText_ = new QLabel(countdown_);
    countdownText_->setObjectName(QStringLiteral("clipboardCountdownText"));
    countdownText_->setTextFormat(Qt::PlainText);
    QFont digits = PeliskFonts::system(11.5, QFont::Medium);
    digits.setStyleHint(QFont::Monospace);
    countdownText_->setFont(digits);
    QPalette white = countdownText_->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    countdownText_->setPalette(white);
    auto* capsuleLayout = new QHBoxLayout(countdown_);
    capsuleLayout->setContentsMargins(12, 6, 12, 6);
    capsuleLayout->setSpacing(6);
    capsuleLayout->addWidget(timer);
    capsuleLayout->addWidget(countdownText_);
    countdown_->hide();

    connect(&session_, &pelisk::VaultSessionController::stateChanged, this, [this] { refresh(); });
    // Hands the toast the message even when its text equals the one on show, whereas refresh()
    // skips an equal text. The countdown is placed afterwards because it stands above the toast.
    connect(&session_.notices(), &pelisk::SessionNotices::statusBannerMessageChanged, this, [this] {
        const auto& message = session_.notices().statusBannerMessage();
        toast_->setMessage(message ? std::optional<QString>(PeliskViewText::lookupMessage(
                                         QString::fromStdString(*message), this))
                                   : std::nullopt,
                           true);
        placeCountdown();
    });
    connect(&session_.navigation(), &pelisk::SessionNavigation::searchFocusTriggerChanged, this,
            [this] { focusSearch(); });
    connect(&session_.preferences(), &pelisk::SessionPreferences::appLanguageChanged, this, [this] {
        setLocale(PeliskViewText::localeOf(session_.preferences().appLanguage()));
        refresh();
    });
    setClipboardCountdownSource(&pelisk::ConcealedClipboard::shared());
    refresh();
}

VaultWorkspaceView::~VaultWorkspaceView() = default;

// Replacing the picker destroys the one before. With a null picker the merge and backup commands
// do nothing, and so does the key-file button of the conflict copy sheet, which reads picker_ at
// each press.
void VaultWorkspaceView::setFilePicker(std::unique_ptr<VaultFilePicker> picker) {
    picker_ = std::move(picker);
}

void VaultWorkspaceView::setClipboardCountdownSource(pelisk::ConcealedClipboard* clipboard) {
    // Drops whatever connections the former source has to this view, so setting the same clipboard
    // twice does not connect it twice. A null source is allowed and hides the countdown.
    if (pelisk::ConcealedClipboard* old = clipboard_.data()) disconnect(old, nullptr, this, nullptr);
    clipboard_ = clipboard;
    if (clipboard)
        connect(clipboard, &pelisk::ConcealedClipboard::countdownSecondsChanged, this,
                [this] { refreshCountdown(); });
    refreshCountdown();
}

// Can run at any time and any number of times: each step compares the session with what is on show
// and changes what differs or writes it again. The countdown comes after the toast, whose height
// decides its place, and the alert comes last, so a box opened in this pass opens after the
// sheets.
void VaultWorkspaceView::refresh() {
    toolbar_->refresh();
    sidebar_->refresh();
    refreshContentColumn();
    refreshDetailColumn();
    const auto& message = session_.notices().statusBannerMessage();
    const std::optional<QString> shown =
        message
            ? std::optional<QString>(PeliskViewText::lookupMessage(QString::fromStdString(*message), this))
            : std::nullopt;
    if (toast_->message() != shown) toast_->setMessage(shown);
    refreshCountdown();
    refreshSheets();
    refreshAlert();
}

void VaultWorkspaceView::refreshContentColumn() {
    const SidebarFilter::Kind kind = session_.navigation().selectedFilter().kind();
    const int slot = dashboardSlot(kind);
    // A dashboard lives only while it is shown: its results and choices go with it.
    for (int i = 0; i < 3; ++i) {
        if (i == slot || !dashboards_[i]) continue;
        // The page leaves the stack at once but is deleted later, because this refresh may have
        // been set off by a signal from that very page, for example by a row that opens its item.
        // With the pointer cleared, the next visit builds a new dashboard.
        content_->removeWidget(dashboards_[i]);
        dashboards_[i]->deleteLater();
        dashboards_[i] = nullptr;
    }
    // A dashboard takes the list's and the detail's room while it shows: its
    // rows open their items in the list.
    detail_->setVisible(slot < 0);
    if (slot < 0) {
        itemList_->refresh();
        content_->setCurrentWidget(itemList_);
        // The width limits are set before fitColumns(), because the splitter keeps to them when it
        // is given sizes. The list may be 280 to 420 px wide.
        content_->setMinimumWidth(280);
        content_->setMaximumWidth(420);
        fitColumns();
        return;
    }
    // Slots run from 0 to 2, so the last branch stands for slot 2, the security audit. A dashboard
    // that is already on show is kept, so a refresh does not lose its state.
    if (!dashboards_[slot]) {
        QWidget* made = slot == 0   ? WorkspaceScreens::makeExpiryRadarDashboard(session_, content_)
                        : slot == 1 ? WorkspaceScreens::makeDependencyGraphDashboard(session_, content_)
                                    : WorkspaceScreens::makeSecurityAuditDashboard(session_, content_);
        dashboards_[slot] = made;
        content_->addWidget(made);
    }
    content_->setCurrentWidget(dashboards_[slot]);
    content_->setMinimumWidth(480);
    // Lifts the limit of 420 px that the list has left on the stack; otherwise the dashboard could
    // not fill the room of the hidden detail column.
    content_->setMaximumWidth(QWIDGETSIZE_MAX);
    fitColumns();
}

void VaultWorkspaceView::refreshDetailColumn() {
    // A new draft always gets a fresh editor.
    if (const auto* draft = session_.items().activeDraftNewItem()) {
        // A draft goes before the selected item, and its page is bound to the draft's id. A
        // refresh for the same draft keeps the page and what has been typed there, while another
        // id replaces it.
        if (!draftPage_ || draftPageID_ != draft->summary.id) {
            if (draftPage_) draftPage_->deleteLater();
            draftPage_ = WorkspaceScreens::makeItemDetailPage(session_, onTriggerAutoType_, detail_);
            draftPageID_ = draft->summary.id;
            detail_->addWidget(draftPage_);
        }
        detail_->setCurrentWidget(draftPage_);
        return;
    }
    // No draft is left, so its editor goes, and the id with it. The next draft then finds no page
    // and gets a new one.
    if (draftPage_) {
        detail_->removeWidget(draftPage_);
        draftPage_->deleteLater();
        draftPage_ = nullptr;
        draftPageID_.reset();
    }
    if (session_.navigation().selectedFilter().isDashboard()) return;  // the column is hidden
    bool found = false;
    // The selection is only an id and may name an item that is no longer in the summaries, for
    // instance after a deletion. Such an id, like an empty selection, leads to the placeholder.
    if (const auto& id = session_.navigation().selectedItemID()) {
        for (const auto& s : session_.summaries()) {
            if (s.id == *id) {
                found = true;
                break;
            }
        }
    }
    if (found) {
        // Made at the first selection and then reused for each later one. It is given the session
        // and not an item, so the current item has to be read from there.
        if (!itemPage_) {
            itemPage_ = WorkspaceScreens::makeItemDetailPage(session_, onTriggerAutoType_, detail_);
            detail_->addWidget(itemPage_);
        }
        detail_->setCurrentWidget(itemPage_);
        return;
    }
    emptyDetail_->set(
        WorkspaceText::text(QStringLiteral("Chọn hoặc tạo mới một mục bảo mật"), this),
        QStringLiteral("lock.shield"),
        WorkspaceText::text(
            QStringLiteral(
                "Phím tắt toàn cục Ctrl+Shift+\\ mở nhanh bảng tự gõ Ghost Auto-Type ở mọi ứng dụng."),
            this));
    detail_->setCurrentWidget(emptyDetail_);
}

void VaultWorkspaceView::refreshCountdown() {
    const pelisk::ConcealedClipboard* clipboard = clipboard_.data();
    const int seconds = clipboard ? clipboard->countdownSeconds() : 0;
    // Zero stands both for a missing clipboard source and for a countdown that has run out, and
    // either way the capsule is hidden.
    if (seconds >= 1) {
        countdownText_->setText(
            WorkspaceText::counted(QStringLiteral("Clipboard ẩn tự xóa sau %llds"), this, seconds));
        countdown_->adjustSize();
        countdown_->show();
        countdown_->raise();
    } else {
        countdown_->hide();
    }
    placeCountdown();
}

void VaultWorkspaceView::placeCountdown() {
    // Both tests are needed: once the message is gone the capsule no longer keeps clear of a toast
    // that may still be on its way out.
    const bool toastShown = session_.notices().statusBannerMessage().has_value() && toast_->isShowingToast();
    // The text gets narrower as the digits go, so the size is taken afresh before the right edge
    // is worked out. In a body 1180 px wide, a capsule of 200 px starts at 1180 - 18 - 200 = 962.
    // A toast 44 px high moves it up by 44 + 6 = 50.
    countdown_->adjustSize();
    // Above the toast's resting place (it may still be sliding in).
    const int toastHeight = toastShown ? toast_->height() + 6 : 0;
    const int top =
        body_->height() - PeliskFloatingToastOverlay::topMargin - toastHeight - countdown_->height();
    countdown_->move(body_->width() - 18 - countdown_->width(), top);
}

void VaultWorkspaceView::fitColumns() {
    // Once the user has moved a handle the sizes are left alone. A width of 0 means that the
    // splitter has not been laid out yet, so there is nothing to share out.
    if (columnsSizedByUser_ || splitter_->width() <= 0) return;
    // Each column at its ideal width while the detail column keeps room for the
    // item page and the editor; in a narrower window the list and then the
    // sidebar give way, down to their minimum widths. A dashboard has all but
    // the sidebar.
    const bool dashboard = session_.navigation().selectedFilter().isDashboard();
    const int handles = 2 * splitter_->handleWidth();
    const int available = splitter_->width() - handles;
    int side = 250, middle = 330;
    const int sideMin = 225, middleMin = dashboard ? 480 : 280;
    QList<int> sizes;
    if (dashboard) {
        // The sidebar gets what is left beside the dashboard's 480 px, held between 225 and 250.
        // With 720 px available it gets 240 and the dashboard 480; with 1000 px it stays at 250
        // and the dashboard gets 750.
        side = std::clamp(available - middleMin, sideMin, side);
        sizes = {side, std::max(0, available - side), 0};
    } else {
        const int detailWanted = 540;
        // The deficit is what the detail column lacks of its 540 px. With 1100 px available it is
        // 540 - 520 = 20, so the list drops to 310 and the sidebar stays at 250. With 998 px it is
        // 122: the list gives 50, the sidebar its full 25, and the detail column ends at 998 - 225
        // - 280 = 493.
        int deficit = detailWanted - (available - side - middle);
        if (deficit > 0) {
            const int fromMiddle = std::min(deficit, middle - middleMin);
            middle -= fromMiddle;
            deficit -= fromMiddle;
            side -= std::min(deficit, side - sideMin);
        }
        sizes = {side, middle, std::max(0, available - side - middle)};
    }
    // This runs on every refresh and every resize of the body, and mostly the sizes already fit.
    if (splitter_->sizes() == sizes) return;
    fittingColumns_ = true;
    splitter_->setSizes(sizes);
    fittingColumns_ = false;
}

bool VaultWorkspaceView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::Resize) {
        fitColumns();
        placeCountdown();
    }
    // The event is only observed: the base class lets it through, so body_ still handles its own
    // resize.
    return QWidget::eventFilter(watched, event);
}

QDialog* VaultWorkspaceView::sheetFrame(QWidget* parent, const QString& objectName, QWidget* content) {
    auto* sheet = new QDialog(
        parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sheet->setObjectName(objectName);
    // A dialog is a window of its own and does not inherit its parent's locale as a child widget
    // does, so the locale is passed on by hand.
    if (parent != nullptr) sheet->setLocale(parent->locale());
    auto* layout = new QVBoxLayout(sheet);
    content->setParent(sheet);
    layout->addWidget(content);
    return sheet;
}

QDialog* VaultWorkspaceView::makeSheet(const QString& objectName, QWidget* content,
                                       const std::function<void()>& onClosed) {
    QDialog* sheet = sheetFrame(this, objectName, content);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // QDialog sends finished for every way of closing, so the flag behind the sheet is cleared
    // even when the user closes the window directly. If it stayed set, the next refreshSheets()
    // would open the sheet again as soon as the old one was deleted.
    connect(sheet, &QDialog::finished, this, [onClosed] { onClosed(); });
    return sheet;
}

void VaultWorkspaceView::refreshSheets() {
    // Each dialog below follows the same pattern: a flag says whether it is wanted, a weak pointer
    // whether it exists. Wanted and missing opens it, present and unwanted closes it, and
    // otherwise nothing happens, so repeated calls do no harm. The pointer empties itself when the
    // closed dialog is deleted.
    if (settingsSheetPresented_ && !settingsSheet_) {
        SecuritySettingsSheetView* content = WorkspaceScreens::makeSecuritySettingsSheet(session_, this);
        content->setActiveTab(activeSettingsTab_);
        // A tab chosen inside the sheet is copied back, so a sheet shown again through
        // setIsSettingsSheetPresented() starts on the tab used last.
        connect(content, &SecuritySettingsSheetView::activeTabChanged, this,
                [this, content] { activeSettingsTab_ = content->activeTab(); });
        QDialog* sheet = makeSheet(QStringLiteral("securitySettingsDialog"), content,
                                   [this] { settingsSheetPresented_ = false; });
        sheet->layout()->setContentsMargins(0, 0, 0, 0);
        settingsSheet_ = sheet;
        settingsSheetView_ = content;
        sheet->open();
    } else if (QDialog* open = settingsSheet_.data(); open && !settingsSheetPresented_) {
        open->close();
    }
    if (showImportWizardSheet_ && !importSheet_) {
        QDialog* sheet = makeSheet(QStringLiteral("importWizardDialog"),
                                   WorkspaceScreens::makeImportWizardSheet(session_, this),
                                   [this] { showImportWizardSheet_ = false; });
        importSheet_ = sheet;
        sheet->open();
    } else if (QDialog* open = importSheet_.data(); open && !showImportWizardSheet_) {
        open->close();
    }
    // The optional has three states: empty means no gate, true means CSV and false means JSON. The
    // condition therefore tests whether a choice is present, not its value; the value is read
    // below to choose the format.
    if (pendingPlaintextExportCSV_ && !gateSheet_) {
        auto* gate =
            new pelisk::PlaintextExportGate(session_.transfers(),
                                            *pendingPlaintextExportCSV_ ? pelisk::PlaintextExportFormat::csv
                                                                        : pelisk::PlaintextExportFormat::json,
                                            nullptr, this);
        // However the gate ends (cancel, export written or failed), it is closed.
        connect(gate, &QDialog::finished, this, [this] { pendingPlaintextExportCSV_.reset(); });
        gateSheet_ = gate;
        gate->open();
    } else if (QDialog* open = gateSheet_.data(); open && !pendingPlaintextExportCSV_) {
        open->close();
    }
    if (confirmEmptyTrash_ && !emptyTrashDialog_) {
        auto* box = new QMessageBox(this);
        box->setObjectName(QStringLiteral("emptyTrashDialog"));
        box->setLocale(locale());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::Warning);
        box->setTextFormat(Qt::PlainText);
        // The number is taken when the box is made; a refresh while it is open leaves the box as
        // it is.
        box->setText(WorkspaceText::counted(
            QStringLiteral("Dọn sạch vĩnh viễn tất cả %lld mục trong Thùng rác?"), this,
            static_cast<std::int64_t>(session_.navigation().trashedSummaries().size())));
        box->setWindowTitle(box->text());
        QPushButton* erase = box->addButton(WorkspaceText::text(QStringLiteral("Xóa sạch vĩnh viễn"), this),
                                            QMessageBox::DestructiveRole);
        erase->setObjectName(QStringLiteral("confirmEmptyTrashButton"));
        // Red: nothing in the trash comes back after it.
        QPalette danger = erase->palette();
        danger.setColor(QPalette::ButtonText, destructiveRed);
        erase->setPalette(danger);
        QPushButton* cancel =
            box->addButton(WorkspaceText::text(QStringLiteral("Hủy"), this), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancelEmptyTrashButton"));
        // Cancel is the default, so pressing Enter without thinking erases nothing.
        box->setDefaultButton(cancel);
        connect(box, &QMessageBox::finished, this, [this, box, erase] {
            // The flag is cleared before the trash is emptied, so a refresh set off by the
            // deletions does not find the question still wanted. Closing by any means other than
            // the red button ends here.
            confirmEmptyTrash_ = false;
            if (box->clickedButton() != erase) return;
            // Items deleted before a failure stay deleted; the alert says what failed.
            session_.items().emptyTrash();
        });
        emptyTrashDialog_ = box;
        box->open();
    } else if (QMessageBox* open = emptyTrashDialog_.data(); open && !confirmEmptyTrash_) {
        open->close();
    }
}

void VaultWorkspaceView::refreshAlert() {
    const auto& message = session_.notices().errorAlertMessage();
    QMessageBox* shown = alert_.data();
    if (!message) {
        // The session has dropped the message, so the box still on show goes too.
        if (shown) shown->close();
        return;
    }
    const QString text = PeliskViewText::lookupMessage(QString::fromStdString(*message), this);
    // A box closed for an earlier alert may still wait for its deletion: a new one is made.
    if (shown && shown->isVisible()) {
        shown->setText(text);
        return;
    }
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("securityAlert"));
    box->setLocale(locale());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(WorkspaceText::text(QStringLiteral("Thông báo Bảo mật"), this));
    box->setText(text);
    if (session_.notices().showAccessibilitySettingsButtonInAlert()) {
        // No settings page to open on this desktop: the button closes the alert.
        QPushButton* a11y =
            box->addButton(WorkspaceText::text(QStringLiteral("Mở thẳng trang Accessibility"), this),
                           QMessageBox::AcceptRole);
        a11y->setObjectName(QStringLiteral("openAccessibilitySettingsButton"));
    }
    // The merge is offered only while the session has a copy to merge and the vault is open. A
    // copy that needs its own password goes to the sheet that asks for it; otherwise the merge
    // starts at once.
    if (session_.sync().offeredConflictCopy() && session_.unlock().isUnlocked()) {
        const QString mergeText = WorkspaceText::text(QStringLiteral("Gộp bản sao xung đột"), this);
        QPushButton* merge = box->addButton(mergeText, QMessageBox::AcceptRole);
        merge->setObjectName(QStringLiteral("mergeConflictCopyButton"));
        merge->setAccessibleName(mergeText);
        connect(merge, &QPushButton::clicked, this, [this] {
            // This box is closing: what the merge reports gets a box of its own.
            alert_ = nullptr;
            if (session_.sync().offeredConflictCopyNeedsOwnPassword()) {
                openConflictCopyMergeSheet();
            } else {
                session_.sync().mergeOfferedConflictCopy();
            }
        });
    }
    QPushButton* close =
        box->addButton(WorkspaceText::text(QStringLiteral("Đóng"), this), QMessageBox::RejectRole);
    close->setObjectName(QStringLiteral("closeAlertButton"));
    box->setDefaultButton(close);
    // The message lives in the session, not in the box. The session has to hear of the closing,
    // because a message still set there would make the next refreshAlert() open a new box.
    connect(box, &QMessageBox::finished, this, [this] { session_.notices().closeErrorAlert(); });
    alert_ = box;
    box->open();
}

void VaultWorkspaceView::openConflictCopyMergeSheet() {
    if (copyMergeSheet_) return;
    // The chooser is passed as a function that reads picker_ when called, so a picker set after
    // the sheet was opened is the one it uses. The sheet is a child of this view, which keeps the
    // captured pointer valid.
    auto* sheet = new ConflictCopyMergeSheet(
        session_.unlock(), session_.sync(), [this]() -> FileChooser* { return picker_.get(); },
        session_.sync().offeredConflictCopy().value_or(std::filesystem::path{}), this);
    copyMergeSheet_ = sheet;
    sheet->open();
}

void VaultWorkspaceView::setIsSettingsSheetPresented(bool shown) {
    settingsSheetPresented_ = shown;
    refreshSheets();
}

void VaultWorkspaceView::openSettings(SettingsSheetTab tab) {
    // The tab is stored before the sheet is presented, since refreshSheets() reads it when it
    // builds a new one. A sheet that is already open is switched directly, because refreshSheets()
    // leaves it alone.
    activeSettingsTab_ = tab;
    if (settingsSheetView_) settingsSheetView_->setActiveTab(tab);
    setIsSettingsSheetPresented(true);
}

void VaultWorkspaceView::setShowImportWizardSheet(bool shown) {
    showImportWizardSheet_ = shown;
    refreshSheets();
}

void VaultWorkspaceView::setConfirmEmptyTrash(bool shown) {
    confirmEmptyTrash_ = shown;
    refreshSheets();
}

void VaultWorkspaceView::openPlaintextExportGate(bool asCSV) {
    exportAuthError_.reset();
    if (gateSheet_ && pendingPlaintextExportCSV_ != asCSV) {
        pendingPlaintextExportCSV_.reset();
        refreshSheets();
    }
    pendingPlaintextExportCSV_ = asCSV;
    refreshSheets();
}

void VaultWorkspaceView::closePlaintextExportGate() {
    // Emptying the choice is enough: refreshSheets() then finds a gate that is no longer wanted
    // and closes it.
    pendingPlaintextExportCSV_.reset();
    refreshSheets();
}

void VaultWorkspaceView::mergeFromExternalVault() {
    if (!picker_) return;
    // The choice of a file may take long, and in that time the vault may be locked or another
    // session begun. The epoch noted here is compared when the answer comes, and an answer for
    // another epoch, a locked vault or a cancelled choice is dropped.
    const std::uint64_t epoch = session_.sessionEpoch();
    QPointer<VaultWorkspaceView> self(this);
    picker_->chooseFileToOpen(this, QString::fromUtf8(VaultCopyTransfers::mergePanelMessage),
                              [self, epoch](std::optional<std::filesystem::path> chosen) {
                                  // Only for the vault the question was asked about.
                                  VaultWorkspaceView* view = self.data();
                                  if (!view || !chosen || view->session_.sessionEpoch() != epoch ||
                                      !view->session_.unlock().isUnlocked())
                                      return;
                                  VaultCopyTransfers::mergeFromFile(view->session_.transfers(), *chosen);
                              });
}

void VaultWorkspaceView::exportEncryptedVaultCopy() {
    if (!picker_) return;
    // The same check as for the merge: without it, a destination chosen for one vault could
    // receive the backup of the vault opened after it.
    const std::uint64_t epoch = session_.sessionEpoch();
    QPointer<VaultWorkspaceView> self(this);
    picker_->chooseFileToSave(this, QString::fromUtf8(VaultCopyTransfers::backupPanelMessage),
                              QString::fromUtf8(VaultCopyTransfers::backupProposedName),
                              [self, epoch](std::optional<std::filesystem::path> chosen) {
                                  VaultWorkspaceView* view = self.data();
                                  if (!view || !chosen || view->session_.sessionEpoch() != epoch ||
                                      !view->session_.unlock().isUnlocked())
                                      return;
                                  VaultCopyTransfers::backupToFile(view->session_.transfers(), *chosen);
                              });
}

void VaultWorkspaceView::focusSearch() {
    refreshContentColumn();  // a dashboard may just have given way to the list
    itemList_->searchBar()->focusField();
}

VaultWorkspaceView::Shortcut VaultWorkspaceView::shortcutFor(const QKeyEvent* key) const {
    // Other bits, such as the keypad's, are masked out, and the four that remain must match
    // exactly: Ctrl+Shift+F is not the search. Ctrl+N counts only while the sidebar has an active
    // category; otherwise the key is left to others.
    const auto mods =
        key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key->key() == Qt::Key_L && mods == (Qt::ControlModifier | Qt::ShiftModifier)) return Shortcut::lock;
    if (key->key() == Qt::Key_F && mods == Qt::ControlModifier) return Shortcut::search;
    if (key->key() == Qt::Key_N && mods == Qt::ControlModifier &&
        session_.navigation().activeSidebarCategory())
        return Shortcut::newItem;
    return Shortcut::none;
}

void VaultWorkspaceView::runShortcut(Shortcut shortcut) {
    switch (shortcut) {
        case Shortcut::lock:
            session_.unlock().lockNow(std::string(WorkspaceToolbar::lockReason));
            break;
        case Shortcut::search:
            // Goes through the navigation, not straight to focusSearch(), which this view runs
            // when searchFocusTriggerChanged arrives.
            session_.navigation().focusCategorySearch();
            break;
        case Shortcut::newItem:
            if (const auto c = session_.navigation().activeSidebarCategory())
                session_.items().beginNewItemDraft(*c);
            break;
        case Shortcut::none:
            break;
    }
}

bool VaultWorkspaceView::event(QEvent* event) {
    // Claimed before the window's own shortcuts, so the same keys in the
    // program's menu never make them ambiguous while the workspace has focus.
    if (event->type() == QEvent::ShortcutOverride &&
        shortcutFor(static_cast<QKeyEvent*>(event)) != Shortcut::none) {
        // Accepting the override only claims the keys: Qt then delivers them as an ordinary key
        // press, and keyPressEvent() runs the command. Running it here as well would carry it out
        // twice.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void VaultWorkspaceView::keyPressEvent(QKeyEvent* event) {
    const Shortcut s = shortcutFor(event);
    if (s == Shortcut::none) {
        // Keys that are not ours go to the base class, which ignores them so that they can travel
        // on to the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    runShortcut(s);
}

}  // namespace pelisk
