#pragma once
// The security settings sheet, 620 x 540: the tab "Bảo mật & Cứu hộ" (Touch
// ID, screen guard, auto-lock, purge after failed passwords, recovery sheets,
// the command-line bridge) and the tab "Hầm Mồi nhử" (the decoy password),
// over a footer with the status line and "Đóng". The view that hosts the
// sheet keeps which tab is shown; every setting is written to the session when it changes, so
// closing saves nothing.
//
// Children by object name: "settingsTabs" with "securityTab" and "decoyTab";
// "touchIDStatusTitle", "touchIDBadge", "touchIDToggleButton";
// "screenGuardToggle", "autoLockPicker", "purgeBioToggle", "cliSocketToggle";
// "recoveryExportButton"; "decoyCurrentPasswordField", "decoyNewPasswordField",
// "decoyKeyfileButton", "decoyKeyfileName", "decoySaveButton", "decoyBusyLabel";
// "settingsStatusLine", "settingsCloseButton".
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/settings/SettingsSheetTab.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace pelisk {

class PeliskLabeledSecretField;

class FileChooser;
class SecurityCenterService;
class SessionPreferences;
class TouchIDService;
class UnlockService;
class VaultSessionController;
struct RecoverySheetCodes;

// What the sheet writes to and reads: the preferences, the security center
// (decoy password, recovery sheets), the unlock service (the fingerprint
// unlock's enrolment, the unlock state and epoch around the recovery sheets)
// and the fingerprint seam (whether a reader is there). Every part outlives
// the sheet.
struct SettingsSheetParts {
    SessionPreferences& preferences;
    SecurityCenterService& securityCenter;
    UnlockService& unlock;
    TouchIDService& touchID;

    // The parts of session (SettingsSheetParts.cpp).
    static SettingsSheetParts of(VaultSessionController& session);
};

class SecuritySettingsSheetView final : public QWidget {
    Q_OBJECT

public:
    // Writes the sheets of one export into folder on the session's worker;
    // returns the files written or throws the error to show. The default is
    // the PDF renderer.
    using SheetWriter = std::function<std::vector<std::filesystem::path>(
        const RecoverySheetCodes& codes, const std::string& vaultFileName,
        const std::filesystem::path& folder)>;

    // files: the key-file and folder chooser; none gives the program's dialogs.
    explicit SecuritySettingsSheetView(SettingsSheetParts parts, std::shared_ptr<FileChooser> files = nullptr,
                                       QWidget* parent = nullptr);
    ~SecuritySettingsSheetView() override;

    void setSheetWriter(SheetWriter writer) { writeSheets_ = std::move(writer); }

    SettingsSheetTab activeTab() const;
    void setActiveTab(SettingsSheetTab tab);

    // The status line: none hides it.
    const std::optional<std::string>& msg() const { return msg_; }
    bool isError() const { return isError_; }
    bool isDecoySaveInProgress() const { return savingDecoy_; }

    // What the buttons run.
    void toggleTouchID();
    void saveDecoyPassword();
    void exportRecoverySheets();

signals:
    // The user picked another tab.
    void activeTabChanged();
    // "Đóng" outside a dialog: the host closes the sheet.
    void closeRequested();
    // The decoy save or the recovery export has finished (either way); for tests.
    void decoySaveFinished();
    void recoveryExportFinished();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildSecurityTab();
    QWidget* buildDecoyTab();
    QWidget* buildFooter();
    QWidget* explainerHeader(const QString& icon, const QString& title, const QString& description);
    QWidget* sectionBox(const QString& objectName, const QString& title, QWidget* content);
    QWidget* touchIDSection();
    QWidget* protectionSection();
    QWidget* recoverySection();
    QWidget* bridgeSection();
    QWidget* decoyExplanation();
    QWidget* decoyForm();
    QWidget* toggleRow(QCheckBox* toggle, const QString& titleKey, const QString& descriptionKey);
    QLabel* textLabel(const QString& key, bool rich, QWidget* parent);

    void setStatus(std::string text, bool error);
    void refresh();
    void refreshDecoyButton();
    void retranslate();
    QString viewText(const QString& key) const;

    SettingsSheetParts parts_;
    std::shared_ptr<FileChooser> files_;
    SheetWriter writeSheets_;
    std::optional<std::string> msg_;
    bool isError_ = false;
    bool enrolling_ = false;
    bool savingDecoy_ = false;
    bool exporting_ = false;
    std::optional<std::filesystem::path> decoyKeyfile_;

    // Texts re-applied when the language changes.
    std::vector<std::function<void()>> texts_;

    QTabWidget* tabs_ = nullptr;
    QLabel* touchTitle_ = nullptr;
    QWidget* touchBadge_ = nullptr;
    QLabel* touchExplanation_ = nullptr;
    QPushButton* touchButton_ = nullptr;
    QCheckBox* screenGuard_ = nullptr;
    QComboBox* autoLock_ = nullptr;
    QCheckBox* purgeBio_ = nullptr;
    QCheckBox* cliSocket_ = nullptr;
    QPushButton* recoveryButton_ = nullptr;
    PeliskLabeledSecretField* currentPass_ = nullptr;
    PeliskLabeledSecretField* newDecoyPass_ = nullptr;
    QPushButton* keyfileButton_ = nullptr;
    QLabel* keyfileName_ = nullptr;
    QPushButton* saveDecoy_ = nullptr;
    QLabel* decoyBusy_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace pelisk
