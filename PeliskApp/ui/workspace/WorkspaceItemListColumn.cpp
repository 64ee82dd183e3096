/*
 * Builds the middle column once and then keeps it in step with the session. refresh() reads the
 * filtered list from the navigation, hands it to the row model, restores the selection, and then
 * picks one of three pages: rows, no-match rescue or empty state. User input goes the other way:
 * clicks, keys and menu actions call the items service or the one-click coordinator, and nothing
 * here edits the rows directly. The two directions meet in the list's selection, where the
 * syncing_ flag tells changes made by the program from those made by the user.
 */
#include "ui/workspace/WorkspaceItemListColumn.hpp"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "analysis/SmartLoginResolver.hpp"
#include "base/PeliskError.hpp"
#include "model/ItemKinds.hpp"
#include "session/ItemsService.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionCollaborators.hpp"
#include "session/SessionNavigation.hpp"
#include "text/Unicode.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/workspace/WorkspaceItemListModel.hpp"
#include "ui/workspace/WorkspaceItemRowDelegate.hpp"
#include "ui/workspace/WorkspaceRescueView.hpp"
#include "ui/workspace/WorkspaceSearchBar.hpp"
#include "ui/workspace/WorkspaceStyle.hpp"
#include "ui/workspace/WorkspaceText.hpp"

namespace pelisk {

using pelisk::SidebarFilter;
using pelisk::Uuid;
using pelisk::VaultItemCategory;
using pelisk::VaultItemSummary;

namespace {

// A plain HLine frame paints its line in the WindowText colour, so that role is the one faded to
// 12% opacity.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette pal = line->palette();
    pal.setColor(QPalette::WindowText, PeliskTheme::withAlpha(pal.color(QPalette::WindowText), 0.12));
    line->setPalette(pal);
    return line;
}

// The length is passed explicitly because a string_view need not end in a null byte.
QString symbolText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Gates both the private-window action and the submenu of other browsers in the context menu.
bool offersPrivateWindow(VaultItemCategory c) {
    return c == VaultItemCategory::login || c == VaultItemCategory::socialMedia ||
           c == VaultItemCategory::hosting;
}

}  // namespace

// Creates every child before the closing refresh(), which touches nearly all of them; a new child
// that refresh() uses must be created above that call. Qt parents own the widgets, so the raw
// member pointers are never deleted here.
WorkspaceItemListColumn::WorkspaceItemListColumn(Parts parts, Actions actions, QWidget* parent)
    : QWidget(parent), parts_(parts), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("itemListColumn"));
    searchBar_ = new WorkspaceSearchBar(
        parts_.navigation, parts_.preferences, [this] { submitSearch(); }, this);

    trashHeader_ = new QWidget(this);
    trashHeader_->setObjectName(QStringLiteral("trashHeader"));
    trashHeader_->setAutoFillBackground(true);
    trashHeaderLabel_ = new QLabel(trashHeader_);
    trashHeaderLabel_->setObjectName(QStringLiteral("trashHeaderLabel"));
    trashHeaderLabel_->setTextFormat(Qt::PlainText);
    trashHeaderLabel_->setFont(PeliskFonts::system(11, QFont::Bold));
    WorkspaceStyle::secondary(trashHeaderLabel_);
    emptyTrashButton_ = new QPushButton(trashHeader_);
    emptyTrashButton_->setObjectName(QStringLiteral("emptyTrashButton"));
    emptyTrashButton_->setFont(PeliskFonts::system(11));
    emptyTrashButton_->setStyleSheet(
        QStringLiteral("QPushButton#emptyTrashButton { color: rgb(215,58,50); padding: 2px 8px; }"));
    // The button only asks: emptying is left to the callback, which may be unset, and then a click
    // does nothing.
    connect(emptyTrashButton_, &QPushButton::clicked, this, [this] {
        if (actions_.confirmEmptyTrash) actions_.confirmEmptyTrash();
    });
    auto* headerLayout = new QHBoxLayout(trashHeader_);
    headerLayout->setContentsMargins(12, 8, 12, 8);
    headerLayout->addWidget(trashHeaderLabel_);
    headerLayout->addStretch(1);
    headerLayout->addWidget(emptyTrashButton_);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("listContentStack"));

    list_ = new QListView(stack_);
    list_->setObjectName(QStringLiteral("itemList"));
    list_->setFrameShape(QFrame::NoFrame);
    // With this on, the view may measure one row and use its size for all, so rows drawn by the
    // delegate have to share one height.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setMouseTracking(true);
    {
        // The selected row is tinted with a translucent gold, so its text keeps the ordinary text
        // colour instead of the platform's highlighted one.
        QPalette pal = list_->palette();
        pal.setColor(QPalette::Highlight, PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.26));
        pal.setColor(QPalette::HighlightedText, pal.color(QPalette::Text));
        list_->setPalette(pal);
    }
    model_ = new WorkspaceItemListModel(list_);
    // setModel() gives the view a new selection model, so it has to run before the
    // selectionChanged connection below. Setting another model later would leave that connection
    // on the old selection model.
    list_->setModel(model_);
    delegate_ = new WorkspaceItemRowDelegate(list_);
    list_->setItemDelegate(delegate_);
    // The filter sees key presses before the list does, which lets Delete and Backspace act on the
    // selected item.
    list_->installEventFilter(this);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChangedByUser(); });
    connect(delegate_, &WorkspaceItemRowDelegate::oneClickRequested, this,
            [this](const Uuid& id) { triggerOneClick(id, false); });
    connect(delegate_, &WorkspaceItemRowDelegate::trashRequested, this,
            [this](const Uuid& id) { parts_.items.trashOrDelete(id); });
    // The point is in viewport coordinates, hence the mapping through viewport(). Off the rows,
    // indexAt() gives an invalid index with row -1, and the handler relies on idAt() answering
    // that with no id.
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto id = model_->idAt(list_->indexAt(at).row());
        if (!id) return;
        const VaultItemSummary* s = listed(*id);
        if (!s) return;
        QMenu* menu = buildContextMenu(*s, list_);
        // popup() returns at once while the menu is still open, so the menu must live on the heap
        // and delete itself when it closes. As the caller of buildContextMenu(), this handler owns
        // it.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });

    rescue_ = new WorkspaceRescueView(parts_.navigation, stack_);

    emptyState_ = new QWidget(stack_);
    emptyState_->setObjectName(QStringLiteral("emptyState"));
    emptyInfo_ = new WorkspaceStyle::Unavailable(QStringLiteral("emptyStateInfo"), emptyState_);
    emptyNewItem_ = WorkspaceStyle::prominentButton(QStringLiteral("emptyStateNewItemButton"),
                                                    QStringLiteral("plus.circle.fill"), emptyState_);
    emptyImport_ = WorkspaceStyle::linkButton(QStringLiteral("emptyStateImportButton"), emptyState_);
    PeliskSymbols::apply(emptyImport_, QStringLiteral("wand.and.stars"), 12, PeliskTheme::bronzeDeep());
    // A filter without a category starts a login draft, the same fallback refresh() uses for the
    // button's label.
    connect(emptyNewItem_, &QPushButton::clicked, this, [this] {
        parts_.items.beginNewItemDraft(
            parts_.navigation.activeSidebarCategory().value_or(VaultItemCategory::login));
    });
    connect(emptyImport_, &QPushButton::clicked, this, [this] {
        if (actions_.showImportWizard) actions_.showImportWizard();
    });
    auto* emptyLayout = new QVBoxLayout(emptyState_);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(emptyInfo_);
    emptyLayout->addWidget(emptyNewItem_, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(emptyImport_, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    // Resizes of the empty state are watched because the import link's line breaks depend on its
    // width.
    emptyState_->installEventFilter(this);

    stack_->addWidget(list_);
    stack_->addWidget(rescue_);
    stack_->addWidget(emptyState_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(searchBar_);
    layout->addWidget(divider(this));
    layout->addWidget(trashHeader_);
    // refresh() finds this line by its object name and uses the result without a null check, so
    // the name here and the one there must change together.
    auto* trashDivider = divider(this);
    trashDivider->setObjectName(QStringLiteral("trashHeaderDivider"));
    layout->addWidget(trashDivider);
    layout->addWidget(stack_, 1);
    refresh();
}

WorkspaceItemListColumn::~WorkspaceItemListColumn() = default;

void WorkspaceItemListColumn::refresh() {
    // A copy of the two references: the list stays valid whatever the signals below do.
    const pelisk::FilteredSummaries filtered = parts_.navigation.filteredList();
    const std::int64_t totalCount = parts_.navigation.baseCountForCurrentFilter();
    // A query of only spaces or newlines does not count as filtering. With "  " typed and no
    // items, the empty state appears rather than the rescue view.
    const bool isFiltering =
        !pelisk::text::trimWhitespaceAndNewlines(parts_.navigation.searchQuery()).empty();
    const bool inTrash = parts_.navigation.selectedFilter().kind() == SidebarFilter::Kind::trash;

    // Replacing the rows can disturb the view's selection. The flag keeps selectionChangedByUser()
    // from sending that on to the session as if the user had deselected the item. It is a plain
    // bool, not a counter: syncSelection() sets it again and leaves it false, so the two guarded
    // spans must not be nested.
    syncing_ = true;
    model_->setItems(filtered, parts_.clock.now());
    syncing_ = false;
    // Must follow setItems(), since the selected id is looked up among the new rows.
    syncSelection();
    searchBar_->refresh(static_cast<std::int64_t>(filtered.size()), totalCount, isFiltering);

    // The header goes with visible rows. A search in the trash without matches hides it and shows
    // the rescue view instead.
    const bool header = inTrash && !filtered.empty();
    trashHeader_->setVisible(header);
    findChild<QFrame*>(QStringLiteral("trashHeaderDivider"))->setVisible(header);
    if (header) {
        // The number is that of the listed rows: with 12 items in the trash and a query that
        // matches 3, the label says 3.
        trashHeaderLabel_->setText(WorkspaceText::counted(QStringLiteral("Thùng rác (%lld mục)"), this,
                                                          static_cast<std::int64_t>(filtered.size())));
        emptyTrashButton_->setText(WorkspaceText::text(QStringLiteral("Dọn sạch Thùng rác"), this));
        emptyTrashButton_->setAccessibleName(emptyTrashButton_->text());
    }
    list_->setAccessibleName(WorkspaceText::text(QStringLiteral("Danh sách mục"), this));

    // Rows win whenever there are any. With none, a real query leads to the rescue view, in the
    // trash too, and only an unfiltered empty list reaches the empty state.
    if (!filtered.empty()) {
        stack_->setCurrentWidget(list_);
    } else if (isFiltering) {
        rescue_->refresh();
        stack_->setCurrentWidget(rescue_);
    } else {
        const auto category = parts_.navigation.activeSidebarCategory();
        if (inTrash) {
            emptyInfo_->set(
                WorkspaceText::text(QStringLiteral("Thùng rác đang trống"), this), QStringLiteral("trash"),
                WorkspaceText::text(
                    QStringLiteral("Các mục bạn xóa sẽ nằm tạm tại đây trước khi xóa vĩnh viễn."), this));
        } else {
            emptyInfo_->set(
                WorkspaceText::text(QStringLiteral("Chưa có mục nào trong nhóm này"), this),
                category ? symbolText(pelisk::sfSymbolName(*category))
                         : QStringLiteral("plus.square.on.square"),
                WorkspaceText::text(QStringLiteral("Bấm nút bên dưới để tạo mới hoặc chuyển toàn bộ mật khẩu "
                                                   "từ trình duyệt / trình quản lý mật khẩu sang."),
                                    this));
        }
        // Nothing can be created in or imported into the trash, so both buttons are hidden there;
        // their texts are still set below.
        emptyNewItem_->setVisible(!inTrash);
        emptyImport_->setVisible(!inTrash);
        const QString newItem = WorkspaceText::format(
            QStringLiteral("Thêm %@ mới"), this,
            {QString::fromStdString(pelisk::displayName(category.value_or(VaultItemCategory::login)))});
        emptyNewItem_->setText(PeliskViewText::shownLiterally(newItem));
        emptyNewItem_->setAccessibleName(newItem);
        const QString import = WorkspaceText::text(
            QStringLiteral("Tự động nhập 1-Chạm & phân loại từ trình duyệt / trình quản lý mật khẩu..."),
            this);
        // Qt reads an ampersand in button text as a shortcut marker, and this string contains one,
        // so the shown text goes through shownLiterally() while the accessible name keeps the
        // plain string. The unwrapped text is stored because each resize breaks it into lines
        // afresh, and it must be set before fitEmptyImport() runs.
        emptyImportText_ = PeliskViewText::shownLiterally(import);
        fitEmptyImport();
        emptyImport_->setAccessibleName(import);
        stack_->setCurrentWidget(emptyState_);
    }
}

// Carries the session's selection into the view. An id that the current filter or query hides has
// no index, so the view shows no selection while the session keeps the id; once the item is listed
// again, the next refresh reselects it.
void WorkspaceItemListColumn::syncSelection() {
    syncing_ = true;
    const auto& id = parts_.navigation.selectedItemID();
    const QModelIndex index = id ? model_->indexOf(*id) : QModelIndex();
    auto* selection = list_->selectionModel();
    if (!index.isValid()) {
        if (selection->hasSelection()) selection->clearSelection();
    } else if (!selection->isSelected(index) || selection->currentIndex() != index) {
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    }
    syncing_ = false;
}

// Carries the view's selection into the session. An emptied selection is passed on as no id, and a
// selection the session already has is dropped so that it causes no further work.
void WorkspaceItemListColumn::selectionChangedByUser() {
    if (syncing_) return;
    const QModelIndexList rows = list_->selectionModel()->selectedIndexes();
    const std::optional<Uuid> id = rows.isEmpty() ? std::nullopt : model_->idAt(rows.first().row());
    if (id == parts_.navigation.selectedItemID()) return;
    parts_.items.selectItem(id);
}

// Null means the item is no longer in the list, which callers must check. The pointer is for
// immediate use, as replacing the rows may invalidate it.
const VaultItemSummary* WorkspaceItemListColumn::listed(const Uuid& id) const {
    return model_->summaryAt(model_->rowOf(id));
}

// The item is looked up by id at the moment of the click, so a menu opened before a refresh acts
// on current values, or does nothing if the item has left the list.
void WorkspaceItemListColumn::triggerOneClick(const Uuid& id, bool incognito,
                                              const std::optional<std::string>& browserID) {
    auto* coordinator = parts_.oneClick;
    const VaultItemSummary* s = listed(id);
    if (!coordinator || !s) return;
    std::optional<pelisk::InstalledBrowserTarget> browser;
    // A named browser is matched against those installed now. If it has gone since the menu was
    // built, the call ends here instead of opening the login in a different browser; without a
    // browserID, the coordinator receives no browser.
    if (browserID) {
        for (const auto& b : coordinator->installedBrowsers()) {
            if (b.id == *browserID) browser = b;
        }
        if (!browser) return;
    }
    const VaultItemSummary copy = *s;  // the call may reload the list
    coordinator->triggerFromSummary(copy, browser, incognito);
}

void WorkspaceItemListColumn::submitSearch() {
    // This copy must stay in scope while target is used, because target points into the list it
    // refers to.
    const pelisk::FilteredSummaries filtered = parts_.navigation.filteredList();
    const VaultItemSummary* target = nullptr;
    if (const auto& selected = parts_.navigation.selectedItemID(); selected && filtered.contains(*selected))
        target = filtered.list->find(*selected);
    // Covers no selection as well as a selected item that the query hides. If the first match has
    // no one-click action, nothing happens; later matches are not tried.
    if (!target && !filtered.empty()) target = &filtered.front();
    if (!target || !pelisk::SmartLoginResolver::quickRowActionMeta(*target)) return;
    auto* coordinator = parts_.oneClick;
    if (!coordinator) return;
    const VaultItemSummary copy = *target;
    coordinator->triggerFromSummary(copy, std::nullopt, false);
}

// The actions capture the id by value, never the summary, because the menu can stay open after the
// summary has been replaced. Labels and the choice of actions are fixed when the menu is built.
QMenu* WorkspaceItemListColumn::buildContextMenu(const VaultItemSummary& summary, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("itemContextMenu"));
    auto t = [this](const char* key) { return WorkspaceText::text(QString::fromUtf8(key), this); };
    // Each action gets an object name to be found by. The symbol is optional; when given, its name
    // is also kept as a property, since a QIcon does not reveal which symbol it was made from.
    auto add = [&](QMenu* into, const QString& name, const QString& text, const QString& symbol = {}) {
        QAction* action = into->addAction(text);
        action->setObjectName(name);
        if (!symbol.isEmpty()) {
            action->setIcon(PeliskSymbols::icon(symbol, 14, palette().color(QPalette::Text)));
            action->setProperty(PeliskSymbols::symbolProperty, symbol);
        }
        return action;
    };
    const Uuid id = summary.id;
    // A trashed item offers only restore and permanent deletion, and the early return keeps the
    // login and favourite actions away from it.
    if (summary.isTrashed) {
        connect(add(menu, QStringLiteral("restoreFromTrashAction"), t("Khôi phục từ Thùng rác")),
                &QAction::triggered, this, [this, id] { parts_.items.restoreFromTrash(id); });
        menu->addSeparator();
        // The same trashOrDelete() call serves "move to trash" further down; the item's own state
        // decides which of the two happens.
        connect(add(menu, QStringLiteral("deletePermanentlyAction"), t("Xóa vĩnh viễn")), &QAction::triggered,
                this, [this, id] { parts_.items.trashOrDelete(id); });
        return menu;
    }
    // Items for which the resolver finds no quick action skip this whole block, including its
    // separator, so their menu starts with the favourite action.
    if (const auto meta = pelisk::SmartLoginResolver::quickRowActionMeta(summary)) {
        connect(add(menu, QStringLiteral("oneClickAction"),
                    WorkspaceText::format(QStringLiteral("1-Click %@"), this,
                                          {QString::fromStdString(meta->title)}),
                    QString::fromStdString(meta->icon)),
                &QAction::triggered, this, [this, id] { triggerOneClick(id, false); });
        if (offersPrivateWindow(summary.category)) {
            connect(add(menu, QStringLiteral("privateWindowAction"),
                        t("Đăng nhập Cửa sổ Ẩn danh (Đa tài khoản)"), QStringLiteral("eyeglasses")),
                    &QAction::triggered, this, [this, id] { triggerOneClick(id, true); });
            const auto* coordinator = parts_.oneClick;
            // Without a coordinator the list is empty, and the submenu is then left out rather
            // than shown with no entries.
            const auto browsers = coordinator ? coordinator->installedBrowsers()
                                              : std::vector<pelisk::InstalledBrowserTarget>{};
            if (!browsers.empty()) {
                QMenu* sub = menu->addMenu(t("Đăng nhập bằng Trình duyệt khác"));
                sub->setObjectName(QStringLiteral("otherBrowserMenu"));
                for (const auto& b : browsers) {
                    // The browser's id is copied into the lambda because the loop variable is gone
                    // by the time the action fires.
                    connect(add(sub, QStringLiteral("openWith_") + QString::fromStdString(b.id),
                                WorkspaceText::format(QStringLiteral("Mở bằng %@"), this,
                                                      {QString::fromStdString(b.name)})),
                            &QAction::triggered, this,
                            [this, id, bid = b.id] { triggerOneClick(id, false, bid); });
                }
            }
        }
        menu->addSeparator();
    }
    connect(add(menu, QStringLiteral("toggleFavoriteAction"),
                summary.isFavorite ? t("Bỏ Yêu thích") : t("Đánh dấu Yêu thích")),
            &QAction::triggered, this, [this, id] { parts_.items.toggleFavorite(id); });
    menu->addSeparator();
    connect(add(menu, QStringLiteral("moveToTrashAction"), t("Chuyển vào Thùng rác")), &QAction::triggered,
            this, [this, id] { parts_.items.trashOrDelete(id); });
    return menu;
}

bool WorkspaceItemListColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only the bare keys count. Combinations such as Shift+Delete or Ctrl+Backspace go on to
        // the list's own handling.
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) &&
            key->modifiers() == Qt::NoModifier) {
            if (const auto id = parts_.navigation.selectedItemID()) {
                const Uuid target = *id;
                parts_.items.trashOrDelete(target);
            }
            // The key is consumed even with nothing selected, so it does not travel on to the list
            // or its parents.
            return true;
        }
    }
    // The resize is only observed; the event still reaches the widget through the base class call.
    if (watched == emptyState_ && event->type() == QEvent::Resize) fitEmptyImport();
    return QWidget::eventFilter(watched, event);
}

// The usable width is what the layout margins leave: a 320-pixel empty state with margins of 10 on
// each side gives the link 300.
void WorkspaceItemListColumn::fitEmptyImport() {
    const QMargins margins = emptyState_->layout()->contentsMargins();
    WorkspaceStyle::setWrappedText(emptyImport_, emptyImportText_,
                                   emptyState_->width() - margins.left() - margins.right());
}

}  // namespace pelisk
