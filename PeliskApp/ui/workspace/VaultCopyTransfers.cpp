#include "ui/workspace/VaultCopyTransfers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QPointer>
#include <cerrno>
#include <cstring>
#include <vector>

#include "session/SessionErrors.hpp"
#include "session/VaultFileSafety.hpp"
#include "session/VaultSessionController.hpp"
#include "store/AtomicFile.hpp"
#include "store/PXVaultStore.hpp"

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

class BackupError final : public pelisk::PeliskError {
public:
    explicit BackupError(std::string text) : text_(std::move(text)) {}
    std::string errorDescription() const override { return text_; }

private:
    std::string text_;
};

[[noreturn]] void failWith(const char* what, int error) {
    throw BackupError(std::string(what) + " (" + std::strerror(error) + ").");
}

}  // namespace

std::unique_ptr<VaultFilePicker> makeQtVaultFilePicker() { return std::make_unique<QtVaultFilePicker>(); }

namespace VaultCopyTransfers {

void mergeFromFile(pelisk::VaultSessionController& session, const std::filesystem::path& file) {
    try {
        const auto outcome = session.store().mergeFromSyncedVault(file);
        session.reloadSummaries();
        session.showToast(pelisk::mergeToastText(outcome.changed, outcome.conflictCopies),
                          pelisk::VaultSessionController::toastSeconds);
    } catch (...) {
        session.setErrorAlertMessage(pelisk::errorText(std::current_exception()));
    }
}

void backupToFile(pelisk::VaultSessionController& session, const std::filesystem::path& destination) {
    try {
        const std::filesystem::path& source = session.currentVaultURL();
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) failWith("Không thể đọc tệp kho đang mở", errno);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{in};
        struct stat from {}, to {};
        if (::fstat(in, &from) != 0) failWith("Không thể đọc tệp kho đang mở", errno);
        // The open vault itself, under any name, is never the destination.
        if (::stat(destination.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino)
            throw BackupError("Không thể lưu bản sao đè lên chính tệp kho đang mở. Hãy chọn tên hoặc thư mục khác.");

        pelisk::AtomicFile out(destination, 0600);
        std::vector<std::uint8_t> chunk(1 << 20);
        for (;;) {
            const ssize_t got = ::read(in, chunk.data(), chunk.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                failWith("Không thể đọc tệp kho đang mở", errno);
            }
            if (got == 0) break;
            out.write(pelisk::ByteView(chunk.data(), static_cast<std::size_t>(got)));
        }
        out.commit();
        session.showToast("Đã lưu bản sao mã hóa AES-256-GCM an toàn!", pelisk::VaultSessionController::toastSeconds);
    } catch (const std::filesystem::filesystem_error& e) {
        session.setErrorAlertMessage("Không thể lưu bản sao kho (" + e.code().message() + ").");
    } catch (...) {
        session.setErrorAlertMessage(pelisk::errorText(std::current_exception()));
    }
}

}  // namespace VaultCopyTransfers
