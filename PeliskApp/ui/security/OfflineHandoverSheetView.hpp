#pragma once
// The offline hand-over sheet: packs the items it is given into a
// self-decrypting HTML card through the session (the PIN's key derivation
// runs on the session's worker), shows the PIN with a button that copies it
// through the concealed clipboard for 45 s, and saves the card where the user
// chooses, with mode 0600, through the atomic writer. It warns that the file
// is only as private as its PIN.
//
// Objects: "handoverTitle", "handoverDescription", "handoverTitleField",
// "handoverPrivacyNote", "handoverPinPanel" with "handoverPin",
// "handoverCopyPinButton" (property copied), "handoverSaveButton" and
// "handoverConfirmation"; "handoverError", "handoverBusy",
// "handoverCloseButton", "handoverCreateButton".
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "handover/HandoverCard.hpp"
#include "model/VaultItem.hpp"
#include "ui/security/SecurityCenterParts.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pelisk {

class HandoverItems;
class ScheduledCall;

class OfflineHandoverSheetView final : public QWidget {
    Q_OBJECT

public:
    using ChosenPath = std::function<void(std::optional<std::filesystem::path>)>;
    // Asks where to save (nothing: cancelled); must not run a nested loop.
    using SaveChooser = std::function<void(QWidget* parent, const QString& proposedName, ChosenPath done)>;

    static constexpr int pinClipboardSeconds = 45;
    static constexpr int copiedLookMilliseconds = 3500;
    static constexpr const char* proposedFileName = "BanGiao_BaoMat_Pelisk.html";

    OfflineHandoverSheetView(SecurityCenterParts parts, std::vector<FullVaultItem> items,
                             SaveChooser chooseSaveFile, QWidget* parent = nullptr);
    ~OfflineHandoverSheetView() override;

    // Closes the window the sheet sits in (the close button).
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

    bool hasPackage() const { return package_.has_value(); }
    bool isGenerating() const { return generating_; }

private:
    void create();
    void copyPIN();
    void saveHTML();
    void refresh();

    SecurityCenterParts parts_;
    std::shared_ptr<const HandoverItems> items_;
    SaveChooser chooseSaveFile_;
    std::function<void()> onClose_;
    std::optional<HandoverPackageResult> package_;
    std::optional<QString> errorMsg_;
    std::optional<QString> statusConfirmation_;
    bool didCopyPIN_ = false;
    bool generating_ = false;
    std::vector<std::unique_ptr<ScheduledCall>> copiedResets_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QLineEdit* titleField_ = nullptr;
    QWidget* pinPanel_ = nullptr;
    QLabel* pin_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QWidget* confirmationRow_ = nullptr;
    QLabel* confirmation_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* busy_ = nullptr;
    QPushButton* createButton_ = nullptr;
};

}  // namespace pelisk
