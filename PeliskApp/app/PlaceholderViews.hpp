#pragma once
// Plain screens on the session that stand in for the unlock screen, the
// workspace and the tray's quick vault until those are wired in MainViews.cpp.
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace pelisk {

class VaultSessionController;

// Whether the vault is open, the items that expire soon, and a button that
// brings the main window forward.
class PlaceholderQuickVaultView final : public QWidget {
    Q_OBJECT
public:
    PlaceholderQuickVaultView(VaultSessionController& session, std::function<void()> onOpenMainWindow,
                              QWidget* parent = nullptr);

private:
    void refresh();

    VaultSessionController& session_;
    QLabel* state_;
};

}  // namespace pelisk
