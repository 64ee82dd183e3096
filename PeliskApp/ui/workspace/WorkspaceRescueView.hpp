#pragma once
// Shown instead of the list when a search finds nothing in the group: names
// the search text, and either offers to look at the matches elsewhere in the
// vault (keeping the text) or says what the search understands; both ways it
// offers to clear the search.
//
// Children: "rescueSymbol", "rescueHeading", "rescueHint", "rescueMatchesText",
// "rescueJumpButton", "rescueClearButton".
#include <QWidget>

class QLabel;
class QPushButton;

namespace pelisk {

class SessionNavigation;

class WorkspaceRescueView final : public QWidget {
    Q_OBJECT

public:
    // navigation (the search text, the matches elsewhere) outlives the view.
    explicit WorkspaceRescueView(SessionNavigation& navigation, QWidget* parent = nullptr);
    void refresh();

private:
    SessionNavigation& navigation_;
    QLabel* heading_;
    QLabel* hint_;
    QLabel* matches_;
    QPushButton* jump_;
    QPushButton* clear_;
};

}  // namespace pelisk
