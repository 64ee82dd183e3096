/*
 * Asks the user for a path through Qt file dialogs and opens a folder in the desktop's file
 * manager. The two choose methods set up a dialog for their case and hand it to a shared run,
 * which returns at once. The answer comes later through the caller's callback, so nothing about
 * the choice is known when a choose method returns.
 */
#include "ui/settings/SettingsFileChooser.hpp"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace pelisk {
namespace {

class DialogChooser final : public SettingsFileChooser {
public:
    void chooseKeyfile(QWidget* parent, Done done) override {
        auto* dialog = new QFileDialog(parent);
        dialog->setObjectName(QStringLiteral("settingsKeyfileDialog"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        run(dialog, std::move(done));
    }
    void chooseFolder(QWidget* parent, const QString& confirmText, Done done) override {
        auto* dialog = new QFileDialog(parent);
        dialog->setObjectName(QStringLiteral("settingsFolderDialog"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setLabelText(QFileDialog::Accept, confirmText);
        run(dialog, std::move(done));
    }
    void revealFiles(const std::vector<std::filesystem::path>& files) override {
        if (files.empty()) return;
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QString::fromStdString(files.front().parent_path().string())));
    }

private:
    // Both handlers hold copies of done, and the dialog is their context object, so the
    // connections end with it. The dialog deletes itself on closing; callers must not keep the
    // pointer.
    static void run(QFileDialog* dialog, Done done) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        // Shared by the two handlers so that a rejection arriving after a selection cannot report
        // a second, empty answer.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& file) {
            *answered = true;
            done(std::filesystem::path(file.toStdString()));
        });
        QObject::connect(dialog, &QDialog::rejected, dialog, [done, answered] {
            if (!*answered) done(std::nullopt);
        });
        dialog->open();
    }
};

}  // namespace

std::shared_ptr<SettingsFileChooser> makeQtSettingsFileChooser() {
    return std::make_shared<DialogChooser>();
}

}  // namespace pelisk
