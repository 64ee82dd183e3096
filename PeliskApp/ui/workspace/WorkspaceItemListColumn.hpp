#pragma once
// The middle column for every filter but the dashboards: the pinned search
// bar, the trash header while the trash holds matches, and then the item list,
// the no-match rescue view or the empty state.
//
// Children: "categorySearchBar", "trashHeader" with "trashHeaderLabel" and
// "emptyTrashButton", "listContentStack" holding "itemList" (QListView over a
// WorkspaceItemListModel), "noMatchRescueView" and "emptyState" (with
// "emptyStateNewItemButton" and "emptyStateImportButton").
//
// The Delete key in the list moves the selected item to the trash, or deletes
// it for good when it is in the trash. Quick actions ignore a failure: the
// item stays as it was and nothing is shown.
#include <QWidget>
#include <functional>
#include <optional>

#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace pelisk {

class WorkspaceItemListModel;
class WorkspaceItemRowDelegate;
class WorkspaceRescueView;
class WorkspaceSearchBar;

namespace WorkspaceStyle {
class Unavailable;
}

class ItemsService;
class OneClickLoginService;
class SessionClock;
class SessionNavigation;
class SessionPreferences;

class WorkspaceItemListColumn final : public QWidget {
    Q_OBJECT

public:
    // Every part outlives the column.
    struct Parts {
        SessionNavigation& navigation;
        // The search bar's sort order.
        SessionPreferences& preferences;
        // The rows' relative dates.
        SessionClock& clock;
        // The rows' one-click actions; none without them.
        OneClickLoginService* oneClick;
        // The item writes (favourite, trash, restore), the selection and the
        // new-item draft.
        ItemsService& items;
    };
    struct Actions {
        std::function<void()> confirmEmptyTrash;
        std::function<void()> showImportWizard;
    };

    WorkspaceItemListColumn(Parts parts, Actions actions, QWidget* parent = nullptr);
    ~WorkspaceItemListColumn() override;

    WorkspaceSearchBar* searchBar() const { return searchBar_; }
    QListView* listView() const { return list_; }
    WorkspaceItemListModel* model() const { return model_; }
    WorkspaceItemRowDelegate* rowDelegate() const { return delegate_; }

    // Re-reads the navigation: list, counts, header, which content is shown.
    void refresh();
    // The row's context menu, built from the item's current values; the caller owns it.
    QMenu* buildContextMenu(const pelisk::VaultItemSummary& summary, QWidget* parent);
    // Return in the search field: the selected item if it is listed, else the
    // first match, gets its one-click action if it has one.
    void submitSearch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectionChangedByUser();
    void syncSelection();
    void triggerOneClick(const pelisk::Uuid& id, bool incognito,
                         const std::optional<std::string>& browserID = std::nullopt);
    // The import link on as many lines as the empty state's width needs.
    void fitEmptyImport();
    const pelisk::VaultItemSummary* listed(const pelisk::Uuid& id) const;

    Parts parts_;
    Actions actions_;
    WorkspaceSearchBar* searchBar_;
    QWidget* trashHeader_;
    QLabel* trashHeaderLabel_;
    QPushButton* emptyTrashButton_;
    QStackedWidget* stack_;
    QListView* list_;
    WorkspaceItemListModel* model_;
    WorkspaceItemRowDelegate* delegate_;
    WorkspaceRescueView* rescue_;
    QWidget* emptyState_;
    WorkspaceStyle::Unavailable* emptyInfo_;
    QPushButton* emptyNewItem_;
    QPushButton* emptyImport_;
    QString emptyImportText_;
    bool syncing_ = false;
};

}  // namespace pelisk
