#pragma once
// The sheet that merges a conflict copy the vault key does not open (another
// vault beside this one, or a copy with a password of its own): it names the
// copy, asks for that copy's password and, when it uses one, its key file.
// The session opens the copy and merges it on its worker; a wrong password is
// said on the sheet, which stays open for another try.
//
// The workspace opens it with
//   auto* sheet = new ConflictCopyMergeSheet(session.unlock(), session.sync(), files, copy, window);
//   sheet->open();   // window-modal, deletes itself when closed
#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace pelisk {

class FileChooser;
class PeliskLabeledSecretField;
class SyncService;
class UnlockService;

class ConflictCopyMergeSheet : public QDialog {
    Q_OBJECT

public:
    // unlock: a lock closes the sheet; sync: the merge; files: the key-file
    // chooser, asked for when the button is pressed; copy: the offered copy
    // the sheet names. unlock and sync outlive the sheet.
    ConflictCopyMergeSheet(UnlockService& unlock, SyncService& sync, std::function<FileChooser*()> files,
                           std::filesystem::path copy, QWidget* parent = nullptr);
    ~ConflictCopyMergeSheet() override;

    PeliskLabeledSecretField* passwordField() const { return password_; }
    QPushButton* confirmButton() const { return confirm_; }
    const std::optional<std::string>& mergeError() const { return error_; }
    void setKeyfilePath(std::optional<std::filesystem::path> path);

    // What the confirm button runs.
    void mergeWithPassword();

signals:
    // The merge ended, merged or refused; for tests.
    void mergeFinished();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void setError(std::optional<std::string> text);

    UnlockService& unlock_;
    SyncService& sync_;
    std::function<FileChooser*()> files_;
    std::filesystem::path copy_;
    QLabel* title_;
    QLabel* explanation_;
    PeliskLabeledSecretField* password_;
    QLabel* keyfileLabel_;
    QPushButton* chooseKey_;
    QLabel* errorLabel_;
    QPushButton* cancel_;
    QPushButton* confirm_;
    std::optional<std::filesystem::path> keyfile_;
    std::optional<std::string> error_;
    bool merging_ = false;
};

}  // namespace pelisk
