#pragma once
// Plain screens on the session that stand in for the unlock screen, the
// workspace and the tray's quick vault until those are wired in MainViews.cpp.
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pelisk {

class VaultSessionController;

// A password field and a button that unlocks the vault (or creates it when
// the file does not exist yet), with the banner and the last error.
class PlaceholderUnlockView final : public QWidget {
    Q_OBJECT
public:
    PlaceholderUnlockView(VaultSessionController& session, QWidget* parent = nullptr);

private:
    void submit();
    void refresh();

    VaultSessionController& session_;
    QLineEdit* password_;
    QPushButton* unlock_;
    QLabel* banner_;
    QLabel* error_;
};

// The number of items and a lock button.
class PlaceholderWorkspaceView final : public QWidget {
    Q_OBJECT
public:
    PlaceholderWorkspaceView(VaultSessionController& session, QWidget* parent = nullptr);

private:
    void refresh();

    VaultSessionController& session_;
    QLabel* count_;
};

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
