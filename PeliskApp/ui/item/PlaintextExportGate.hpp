#pragma once
// The sheet in front of the plaintext exports (JSON, or the CSV the Passwords
// app reads). It warns, asks for the vault's master password again (and the
// key file on a vault opened with one), confirms with a step-up prompt where
// biometrics exist, closes, and only then asks where the file goes. The session
// does the re-check and writes the file (0600 from creation, atomically,
// excluded from backups) only while the vault is still the one the export was
// approved for; it reports the outcome itself.
//
// The workspace opens it with
//   auto* gate = new PlaintextExportGate(session.transfers(), PlaintextExportFormat::csv, files, window);
//   gate->open();   // window-modal, deletes itself when closed
#include <QDialog>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "session/SessionTransfers.hpp"
#include "ui/item/ItemPageServices.hpp"

class QLabel;
class QPushButton;

namespace pelisk {

class PeliskLabeledSecretField;
class TransferService;

class PlaintextExportGate : public QDialog {
    Q_OBJECT

public:
    // transfers outlives the gate; files: the save (and key-file) chooser,
    // none gives the program's dialogs.
    PlaintextExportGate(TransferService& transfers, PlaintextExportFormat format,
                        std::shared_ptr<ItemFilePicker> files = nullptr, QWidget* parent = nullptr);
    ~PlaintextExportGate() override;

    PlaintextExportFormat format() const { return format_; }
    const std::optional<std::string>& exportAuthError() const { return exportAuthError_; }
    PeliskLabeledSecretField* passwordField() const { return password_; }
    QPushButton* confirmButton() const { return confirm_; }
    const std::optional<std::filesystem::path>& keyfilePath() const { return keyfile_; }
    void setKeyfilePath(std::optional<std::filesystem::path> path);

    static QString proposedFileName(PlaintextExportFormat format);

    // What the confirm button runs.
    void verifyMasterPasswordAndExportPlaintext();
    // Writes the export to target (what the save chooser's answer runs);
    // nothing when the vault changed since the approval.
    void writeExport(const std::filesystem::path& target, std::uint64_t approvedEpoch);

signals:
    // The export has been written (count of items) or has failed; for tests.
    void exportFinished();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void setError(std::optional<std::string> text);
    void approved();

    TransferService& transfers_;
    PlaintextExportFormat format_;
    std::shared_ptr<ItemFilePicker> files_;
    PeliskLabeledSecretField* password_;
    QLabel* error_;
    QLabel* keyfileLabel_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* chooseKey_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_;
    std::optional<std::string> exportAuthError_;
    std::optional<std::filesystem::path> keyfile_;
    bool verifying_ = false;
};

}  // namespace pelisk
