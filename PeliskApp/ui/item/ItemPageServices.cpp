#include "ui/item/ItemPageServices.hpp"

#include <QFileDialog>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

#include "base/Bytes.hpp"
#include "online/OnlineBreachCheckService.hpp"

namespace pelisk {

namespace {

class OnlineExposureCheck final : public ExposureCheckService {
public:
    void checkPasswordExposure(std::string password,
                               std::function<void(std::optional<std::int64_t>)> done) override {
        auto* watcher = new QFutureWatcher<std::optional<std::int64_t>>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
            done(watcher->result());
            watcher->deleteLater();
        });
        watcher->setFuture(QtConcurrent::run([password = std::move(password)]() mutable {
            std::optional<std::int64_t> count;
            try {
                count = OnlineBreachCheckService::checkPasswordExposure(password);
            } catch (...) {
            }
            secureWipe(password);
            return count;
        }));
    }
};

class DialogFilePicker final : public ItemFilePicker {
public:
    void chooseFileToOpen(QWidget* parent, const QString& message, Done done) override {
        auto* dialog = new QFileDialog(parent, message);
        dialog->setObjectName(QStringLiteral("itemOpenFileDialog"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        run(dialog, std::move(done));
    }
    void chooseFileToSave(QWidget* parent, const QString& proposedName, Done done) override {
        auto* dialog = new QFileDialog(parent);
        dialog->setObjectName(QStringLiteral("itemSaveFileDialog"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->selectFile(proposedName);
        run(dialog, std::move(done));
    }

private:
    static void run(QFileDialog* dialog, Done done) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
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

ItemPageServices defaultItemPageServices() {
    ItemPageServices services;
    services.exposure = std::make_shared<OnlineExposureCheck>();
    services.files = std::make_shared<DialogFilePicker>();
    return services;
}

}  // namespace pelisk
