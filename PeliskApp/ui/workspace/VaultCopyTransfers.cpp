#include "ui/workspace/VaultCopyTransfers.hpp"

#include <QFileDialog>
#include <QPointer>

#include "session/VaultSessionController.hpp"

namespace {

class QtVaultFilePicker final : public VaultFilePicker {
public:
    void chooseFileToOpen(QWidget* parent, const QString& message, Done done) override {
        auto* dialog = new QFileDialog(parent, message);
        dialog->setObjectName(QStringLiteral("mergeFileDialog"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        run(dialog, std::move(done));
    }
    void chooseFileToSave(QWidget* parent, const QString& message, const QString& proposedName, Done done) override {
        auto* dialog = new QFileDialog(parent, message);
        dialog->setObjectName(QStringLiteral("backupFileDialog"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(proposedName);
        run(dialog, std::move(done));
    }

private:
    static void run(QFileDialog* dialog, Done done) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        auto shared = std::make_shared<Done>(std::move(done));
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, shared](int result) {
            std::optional<std::filesystem::path> chosen;
            const QStringList files = dialog->selectedFiles();
            if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
                chosen = std::filesystem::path(files.first().toStdString());
            if (*shared) (*shared)(chosen);
            *shared = nullptr;
        });
        dialog->open();
    }
};

}  // namespace

std::unique_ptr<VaultFilePicker> makeQtVaultFilePicker() { return std::make_unique<QtVaultFilePicker>(); }

namespace VaultCopyTransfers {

void mergeFromFile(pelisk::VaultSessionController& session, const std::filesystem::path& file) {
    session.mergeFromCopy(file);
}

void backupToFile(pelisk::VaultSessionController& session, const std::filesystem::path& destination) {
    session.backupVault(destination);
}

}  // namespace VaultCopyTransfers
