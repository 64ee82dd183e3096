#pragma once
// The workspace's toolbar: new item (a button under a category filter, else
// a menu of the twelve categories), quick auto-type, import and export,
// language, settings and lock.
//
// Children: "newItemButton" (with the menu "newItemMenu" while no category
// is chosen), "quickAutoTypeButton", "importExportButton" with
// "importExportMenu", "languageButton" with "languageMenu", "settingsButton",
// "lockButton". Menu actions are named too (see the .cpp).
#include <QToolBar>
#include <functional>
#include <string>

#include "model/ItemKinds.hpp"

class QMenu;
class QToolButton;

namespace pelisk {

class SessionNavigation;
class SessionPreferences;

class WorkspaceToolbar final : public QToolBar {
    Q_OBJECT

public:
    // What the buttons run beyond the navigation and the preferences.
    struct Commands {
        std::function<void(VaultItemCategory)> beginNewItemDraft;
        std::function<void(const std::string& reason)> lockNow;
        std::function<void()> openQuickSpotlight;
        std::function<void()> showImportWizard;
        std::function<void()> mergeFromExternalVault;
        std::function<void()> exportEncryptedVaultCopy;
        std::function<void(bool asCSV)> openPlaintextExportGate;
        std::function<void()> openSettings;
    };

    static constexpr const char* lockReason = "Đã khóa kho chủ động.";

    // navigation (the category filter) and preferences (the language) outlive the toolbar.
    WorkspaceToolbar(SessionNavigation& navigation, SessionPreferences& preferences, Commands commands,
                     QWidget* parent = nullptr);

    // Re-reads the navigation and the preferences: the new-item control's form, texts, the language.
    void refresh();

private:
    QToolButton* button(const QString& name, const QString& symbol);

    SessionNavigation& navigation_;
    SessionPreferences& preferences_;
    Commands commands_;
    QToolButton* newItem_;
    QMenu* newItemMenu_;
    QToolButton* quickAutoType_;
    QToolButton* importExport_;
    QMenu* importExportMenu_;
    QToolButton* language_;
    QMenu* languageMenu_;
    QToolButton* settings_;
    QToolButton* lock_;
};

}  // namespace pelisk
