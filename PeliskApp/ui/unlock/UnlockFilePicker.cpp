/*
 * Opens a Qt file dialog for an open or a save choice and passes the result to a callback as a
 * filesystem path, or as nullopt when nothing was chosen. Both choosers share one helper and
 * differ in accept mode and proposed name, while two converters carry paths between Qt strings and
 * the standard library.
 */
#include "ui/unlock/UnlockFilePicker.hpp"

#include <QFile>
#include <QFileDialog>

namespace {

void run(QWidget* parent, QFileDialog::AcceptMode mode, const QString& proposedName, const QString& message,
         UnlockFilePicker::Picked done) {
    auto* dialog = new QFileDialog(parent, message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!proposedName.isEmpty()) dialog->selectFile(proposedName);
    // finished fires on accept and on cancel alike, so the caller hears back in both cases, after
    // open() has already returned.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) {
            done(std::nullopt);
            return;
        }
        done(pathFromQString(files.first()));
    });
    dialog->open();
}

}  // namespace

QFileDialogFilePicker::QFileDialogFilePicker(QWidget* parent) : parent_(parent) {}

void QFileDialogFilePicker::chooseExistingFile(const QString& message, Picked done) {
    run(parent_, QFileDialog::AcceptOpen, {}, message, std::move(done));
}

void QFileDialogFilePicker::chooseNewFileLocation(const QString& proposedName, const QString& message, Picked done) {
    run(parent_, QFileDialog::AcceptSave, proposedName, message, std::move(done));
}

std::filesystem::path pathFromQString(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString qStringFromPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}
