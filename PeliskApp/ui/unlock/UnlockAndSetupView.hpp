#pragma once
// The locked window's screen: one glass card on the ambient backdrop with the
// mode tabs (unlock, create a vault, recover with two recovery codes), the
// vault pill with its menu of recent files and the open and save dialogs,
// the form of the current mode, the error and status banners; the program's
// emblem above, trust badges below, the language menu in the top-right corner.
//
// The screen keeps only its own view state (mode, typed texts, the chosen key
// file, busy flag, its own error) and acts through the unlock service. It is built
// afresh for every lock, so nothing typed survives an unlock. Unlock, creation
// and recovery run on the session's worker: the busy look is painted first,
// the window keeps painting meanwhile, and submits are ignored until the
// result is in. Vault paths and names are shown as plain text.
//
// Controls carry object names (see the .cpp files); tests find them by name
// and answer the file dialogs through setFilePicker().
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/unlock/UnlockFilePicker.hpp"

class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class QTimer;

namespace pelisk {

class SessionNotices;
class SessionPreferences;
class TouchIDService;
class TransferService;
class UnlockService;
class VaultSessionController;

class ElidedPathLabel;
class GlassMiniButton;
class GlassSegmentTab;
class GlassShapeButton;
class GlassShapeFrame;
class GlassToggleRow;
class LiquidAmbientBackdrop;
class LiquidGlassPasswordField;
class LiquidGlassPrimaryButton;
class LiquidGlassTextField;
class LiquidStrengthBar;
class PeliskSymbolView;

class UnlockAndSetupView : public QWidget {
    Q_OBJECT

public:
    enum class ScreenMode { unlock, createNew, shamirRecover };
    static constexpr std::array<ScreenMode, 3> allModes = {ScreenMode::unlock, ScreenMode::createNew,
                                                           ScreenMode::shamirRecover};
    // "unlock", "createNew", "shamirRecover".
    static QString rawValue(ScreenMode mode);

    // Every part outlives the screen.
    struct Parts {
        // The language and its menu.
        SessionPreferences& preferences;
        // The banner and the alert the screen shows.
        const SessionNotices& notices;
        // A new key file.
        TransferService& transfers;
        // Whether a fingerprint reader is there.
        TouchIDService& touchID;
        // The vault file and its recent list, the unlock, creation and
        // recovery and their state.
        UnlockService& unlock;

        // The parts of session (UnlockScreenParts.cpp).
        static Parts of(VaultSessionController& session);
    };

    explicit UnlockAndSetupView(Parts parts, QWidget* parent = nullptr);
    ~UnlockAndSetupView() override;

    // The open and save dialogs (default: QFileDialog, non-blocking).
    void setFilePicker(std::unique_ptr<UnlockFilePicker> picker);

    // ---- view state, as the forms see it ----
    ScreenMode mode() const { return mode_; }
    const std::optional<std::filesystem::path>& keyfileURL() const { return keyfileURL_; }
    bool isBusy() const { return isBusy_; }
    const std::optional<QString>& localError() const { return localError_; }

    // The key-file row's widgets (defined with the forms).
    struct KeyfileRow;

protected:
    void changeEvent(QEvent* event) override;

private:
    // screen frame
    QWidget* brandHeroSection();
    QWidget* modeSwitcherAndVaultPill();
    QWidget* trustFooterPills();
    QWidget* languageMenu();
    GlassSegmentTab* glassSegmentTab(const QString& title, const QString& icon, ScreenMode target);
    QWidget* trustBadge(const QString& icon, const QString& text);
    QWidget* errorBanner();
    QWidget* statusBanner();
    void rebuildVaultMenu();
    void rebuildLanguageMenu();
    void chooseExistingVaultFile();
    void chooseNewVaultLocation();
    void chooseRecentVault(const std::filesystem::path& url);
    void adoptPickedVault(const std::filesystem::path& url, ScreenMode mode);
    void selectMode(ScreenMode target);
    void chooseModeByFilePresence();
    void setMode(ScreenMode mode);

    // shared controls
    KeyfileRow* keyfileGlassPillRow(bool withGenerate);
    void pickExistingKeyfile();
    void generateNewKeyfile();
    void writeNewKeyfile(const std::filesystem::path& target);

    // forms
    QWidget* unlockGlassForm();
    QWidget* createVaultGlassForm();
    QWidget* shamirRecoveryGlassForm();
    void triggerPasswordUnlock();
    void triggerTouchID();
    void triggerCreateVault();
    void triggerShamirRecovery();
    void finishAttempt(const std::exception_ptr& error, const std::function<void()>& onSuccess);
    void clearPasswords();
    bool canCreate() const;
    bool canRecover() const;
    // No unlock, creation or recovery runs: a submit may start one.
    bool canSubmit() const;

    // state to screen
    void setBusy(bool busy);
    void setLocalError(std::optional<QString> error);
    void refresh();
    void refreshUnlockForm();
    void refreshCreateForm();
    void refreshRecoveryForm();
    void retranslate();
    void followSessionLanguage();
    QString text(const char* key) const;
    // While the vault's file is missing: notices when it comes back (or goes).
    void watchVaultFile();
    QString vaultFileMissingText() const;
    // Keeps the one `password` of the unlock and create forms in both fields.
    void syncPassword(LiquidGlassPasswordField* from);

    Parts parts_;
    std::unique_ptr<UnlockFilePicker> picker_;

    // view state
    ScreenMode mode_ = ScreenMode::unlock;
    std::optional<std::filesystem::path> keyfileURL_;
    bool isBusy_ = false;
    std::optional<QString> localError_;
    bool showAdvancedCreationOptions_ = false;
    // The existing file the user is asked about before it is replaced, and
    // the one confirmed for the submit under way.
    std::optional<std::filesystem::path> replaceQuestionFor_;
    std::optional<std::filesystem::path> replaceConfirmedFor_;
    bool built_ = false;
    // Asked whenever a mode is chosen, not on every redraw: the service may
    // have to ask the fingerprint reader.
    bool biometricsAvailable_ = false;
    QTimer* fileWatch_ = nullptr;
    bool fileWasMissing_ = false;

    // screen
    LiquidAmbientBackdrop* backdrop_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    std::vector<std::pair<ScreenMode, GlassSegmentTab*>> tabs_;
    QLabel* vaultFileName_ = nullptr;
    ElidedPathLabel* vaultFolder_ = nullptr;
    GlassShapeButton* vaultMenuButton_ = nullptr;
    QLabel* vaultMenuTitle_ = nullptr;
    QMenu* vaultMenu_ = nullptr;
    GlassShapeButton* languageButton_ = nullptr;
    QLabel* languageTitle_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    QWidget* unlockForm_ = nullptr;
    QWidget* createForm_ = nullptr;
    QWidget* recoveryForm_ = nullptr;
    QWidget* errorBanner_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* statusBanner_ = nullptr;
    QLabel* statusText_ = nullptr;

    // unlock form
    GlassShapeButton* touchIDCard_ = nullptr;
    LiquidGlassPasswordField* unlockPassword_ = nullptr;
    GlassShapeButton* attachKeyfile_ = nullptr;
    KeyfileRow* unlockKeyfileRow_ = nullptr;
    LiquidGlassPrimaryButton* unlockButton_ = nullptr;

    // create form
    LiquidGlassPasswordField* masterPassword_ = nullptr;
    LiquidStrengthBar* strengthBar_ = nullptr;
    LiquidGlassPasswordField* confirmPassword_ = nullptr;
    GlassToggleRow* touchIDToggle_ = nullptr;
    QLabel* touchIDNote_ = nullptr;
    GlassShapeButton* advancedButton_ = nullptr;
    PeliskSymbolView* advancedSymbol_ = nullptr;
    GlassShapeFrame* advancedBox_ = nullptr;
    KeyfileRow* createKeyfileRow_ = nullptr;
    GlassToggleRow* decoyToggle_ = nullptr;
    LiquidGlassPasswordField* decoyPassword_ = nullptr;
    GlassShapeFrame* replaceQuestion_ = nullptr;
    QLabel* replaceQuestionText_ = nullptr;
    LiquidGlassPrimaryButton* createButton_ = nullptr;

    // recovery form
    LiquidGlassTextField* shareToken1_ = nullptr;
    LiquidGlassTextField* shareToken2_ = nullptr;
    LiquidGlassPasswordField* recoveryPassword_ = nullptr;
    LiquidGlassPrimaryButton* recoverButton_ = nullptr;

    std::vector<std::function<void()>> retranslators_;
    std::vector<std::unique_ptr<KeyfileRow>> keyfileRows_;
};

}  // namespace pelisk
