#pragma once
// The search strip pinned above the item list: the workspace's one search
// field (bound to the session's search text), the m/t counter and clear
// button while a search is active, and the sort menu.
//
// Return runs onSubmit. Esc clears a non-empty text and keeps the focus, and
// on an empty field takes the focus away.
//
// Children: "searchSymbol" (PeliskSymbolView), "searchField" (QLineEdit),
// "searchCounter" (QLabel), "clearSearchButton", "sortMenuButton" with the
// menu "sortMenu" whose actions are "sortOrder_<raw value>".
#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class QMenu;
class QToolButton;

namespace pelisk {

class PeliskSymbolView;
class SessionNavigation;
class SessionPreferences;

class WorkspaceSearchBar final : public QWidget {
    Q_OBJECT

public:
    // navigation (the search text, the filter) and preferences (the sort order) outlive the bar.
    WorkspaceSearchBar(SessionNavigation& navigation, SessionPreferences& preferences,
                       std::function<void()> onSubmit, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    // Re-reads the navigation with the list column's counts.
    void refresh(std::int64_t matchCount, std::int64_t totalCount, bool isFiltering);
    // The placeholder for the navigation's filter and this item count.
    QString placeholderText(std::int64_t totalCount) const;
    void focusField();
    void leaveField();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class FieldBox;

    void refreshSortMenu();

    SessionNavigation& navigation_;
    SessionPreferences& preferences_;
    std::function<void()> onSubmit_;
    FieldBox* box_;
    PeliskSymbolView* symbol_;
    QLineEdit* field_;
    QLabel* counter_;
    QToolButton* clear_;
    QToolButton* sort_;
    QMenu* sortMenu_;
    bool filtering_ = false;
};

}  // namespace pelisk
