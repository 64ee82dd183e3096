#pragma once
// The main window's content while the vault is unlocked: the toolbar over
// three columns (filters, item list or dashboard, item detail), the toast and
// the clipboard countdown in the top-trailing corner, the sheets (security
// settings, import wizard, plaintext-export gate), the empty-trash
// confirmation and the "Thông báo Bảo mật" alert.
//
// Everything shown is read from the session whenever it changes; the view
// keeps only its own flags. Ctrl+N (under a category), Ctrl+Shift+L and
// Ctrl+F are handled while the focus is inside the view.
//
// Children: "workspaceToolbar", "workspaceSplitter" holding "sidebarColumn",
// "contentColumn" (the item list column or a dashboard) and "detailColumn",
// the toast, "clipboardCountdown" with "clipboardCountdownText"; while shown,
// the dialogs "securitySettingsDialog", "importWizardDialog",
// "plaintextExportDialog", "emptyTrashDialog" and "securityAlert".
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "ui/settings/SettingsSheetTab.hpp"
#include "ui/workspace/VaultCopyTransfers.hpp"

class QDialog;
class QLabel;
class QMessageBox;
class QSplitter;
class QStackedWidget;

namespace pelisk {

class PeliskFloatingToastOverlay;
class SecuritySettingsSheetView;
class WorkspaceItemListColumn;
class WorkspaceSidebar;
class WorkspaceToolbar;

namespace WorkspaceStyle {
class Unavailable;
}

class ConcealedClipboard;
class VaultSessionController;

class VaultWorkspaceView final : public QWidget {
    Q_OBJECT

public:
    using AutoTypeHandler =
        std::function<void(const pelisk::VaultItemSummary&, const pelisk::VaultItemSecret&)>;

    VaultWorkspaceView(pelisk::VaultSessionController& session, AutoTypeHandler onTriggerAutoType,
                       std::function<void()> onOpenQuickSpotlight, QWidget* parent = nullptr);
    ~VaultWorkspaceView() override;

    // Seams: where merge and backup ask for a file (default: QFileDialog), and
    // whose countdown the capsule shows (default: the process's clipboard).
    void setFilePicker(std::unique_ptr<VaultFilePicker> picker);
    void setClipboardCountdownSource(pelisk::ConcealedClipboard* clipboard);

    // The vault-copy transfers: ask for a file, then merge or back up.
    void mergeFromExternalVault();
    void exportEncryptedVaultCopy();

    // View state.
    // The security settings sheet, and which of its tabs is shown; opening it
    // while it is open switches the tab.
    bool isSettingsSheetPresented() const { return settingsSheetPresented_; }
    void setIsSettingsSheetPresented(bool shown);
    SettingsSheetTab activeSettingsTab() const { return activeSettingsTab_; }
    void openSettings(SettingsSheetTab tab);
    bool showImportWizardSheet() const { return showImportWizardSheet_; }
    void setShowImportWizardSheet(bool shown);
    bool confirmEmptyTrash() const { return confirmEmptyTrash_; }
    void setConfirmEmptyTrash(bool shown);
    // nil: the gate is closed; false: open for JSON; true: open for CSV.
    std::optional<bool> pendingPlaintextExportCSV() const { return pendingPlaintextExportCSV_; }
    const std::optional<std::string>& exportAuthError() const { return exportAuthError_; }
    void openPlaintextExportGate(bool asCSV);
    void closePlaintextExportGate();

    WorkspaceToolbar* toolbar() const { return toolbar_; }
    WorkspaceSidebar* sidebar() const { return sidebar_; }
    WorkspaceItemListColumn* itemListColumn() const { return itemList_; }
    // A sheet's window: a dialog over parent holding content, without a
    // maximise button.
    // The label colour of a button that deletes for good (5.6:1 on white).
    static constexpr QColor destructiveRed = QColor(0xC6, 0x28, 0x28);
    static QDialog* sheetFrame(QWidget* parent, const QString& objectName, QWidget* content);
    QStackedWidget* contentColumn() const { return content_; }
    QStackedWidget* detailColumn() const { return detail_; }
    PeliskFloatingToastOverlay* toast() const { return toast_; }

    // Re-reads the session into every part.
    void refresh();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Shortcut { none, newItem, lock, search };
    Shortcut shortcutFor(const QKeyEvent* key) const;
    void runShortcut(Shortcut shortcut);

    void refreshContentColumn();
    void refreshDetailColumn();
    void refreshCountdown();
    void placeCountdown();
    void fitColumns();
    void refreshSheets();
    void refreshAlert();
    // The offered copy does not open with the vault key: its own password is asked.
    void openConflictCopyMergeSheet();
    void focusSearch();
    QDialog* makeSheet(const QString& objectName, QWidget* content, const std::function<void()>& onClosed);

    pelisk::VaultSessionController& session_;
    AutoTypeHandler onTriggerAutoType_;
    std::function<void()> onOpenQuickSpotlight_;
    std::unique_ptr<VaultFilePicker> picker_;
    QPointer<pelisk::ConcealedClipboard> clipboard_;

    bool settingsSheetPresented_ = false;
    SettingsSheetTab activeSettingsTab_ = SettingsSheetTab::security;
    bool showImportWizardSheet_ = false;
    bool confirmEmptyTrash_ = false;
    std::optional<bool> pendingPlaintextExportCSV_;
    std::optional<std::string> exportAuthError_;

    WorkspaceToolbar* toolbar_;
    QWidget* body_;
    QSplitter* splitter_;
    bool columnsSizedByUser_ = false;
    bool fittingColumns_ = false;
    WorkspaceSidebar* sidebar_;
    QStackedWidget* content_;
    WorkspaceItemListColumn* itemList_;
    QWidget* dashboards_[3] = {nullptr, nullptr, nullptr};
    QStackedWidget* detail_;
    WorkspaceStyle::Unavailable* emptyDetail_;
    QWidget* itemPage_ = nullptr;
    QWidget* draftPage_ = nullptr;
    std::optional<pelisk::Uuid> draftPageID_;
    PeliskFloatingToastOverlay* toast_;
    QWidget* countdown_;
    QLabel* countdownText_;

    QPointer<QDialog> settingsSheet_;
    QPointer<SecuritySettingsSheetView> settingsSheetView_;
    QPointer<QDialog> importSheet_;
    QPointer<QDialog> gateSheet_;
    QPointer<QDialog> copyMergeSheet_;
    QPointer<QMessageBox> emptyTrashDialog_;
    QPointer<QMessageBox> alert_;
};

}  // namespace pelisk
