#pragma once
// The sidebar column: every filter of the open vault (all items, favourites,
// the three dashboards, the twelve categories with their counts, the folders
// in use, the trash) in one list whose selection is the session's filter.
// Counts come from one pass over the session's summaries on every refresh().
//
// Children: "sidebarList" (QListWidget). Each filter row carries its filter's
// position in filters() under FilterRole, its symbol under SymbolRole, its
// trailing count under CountRole (empty for none) and, for the radar, whether
// the count is a gold badge under BadgeRole.
#include <QListWidget>
#include <QWidget>
#include <vector>

#include "session/SidebarFilter.hpp"

namespace pelisk {

class SessionNavigation;

class WorkspaceSidebar final : public QWidget {
    Q_OBJECT

public:
    enum Role { FilterRole = Qt::UserRole + 1, SymbolRole, CountRole, BadgeRole, HeaderRole };

    // navigation (the filter, the item list) outlives the sidebar.
    explicit WorkspaceSidebar(SessionNavigation& navigation, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    const std::vector<pelisk::SidebarFilter>& filters() const { return filters_; }
    // The row showing `filter`; nullptr when there is none.
    QListWidgetItem* rowFor(const pelisk::SidebarFilter& filter) const;
    // Re-reads the navigation: rows, counts, texts and the selected row.
    void refresh();

private:
    struct RowSpec {
        bool header = false;
        QString title;
        QString symbol;
        QString count;
        bool badge = false;
        int filter = -1;
        friend bool operator==(const RowSpec&, const RowSpec&) = default;
    };

    void chosen();

    SessionNavigation& navigation_;
    QListWidget* list_;
    std::vector<pelisk::SidebarFilter> filters_;
    std::vector<RowSpec> shown_;
    bool syncing_ = false;
};

}  // namespace pelisk
