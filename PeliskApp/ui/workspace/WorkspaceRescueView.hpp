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

class VaultSessionController;

class WorkspaceRescueView final : public QWidget {
    Q_OBJECT

public:
    explicit WorkspaceRescueView(pelisk::VaultSessionController& session, QWidget* parent = nullptr);
    void refresh();

private:
    pelisk::VaultSessionController& session_;
    QLabel* heading_;
    QLabel* hint_;
    QLabel* matches_;
    QPushButton* jump_;
    QPushButton* clear_;
};

}  // namespace pelisk
