// The transfers: attachments in and out, plaintext exports, merging a copy,
// the encrypted backup and new key files. The store and file work runs on the
// session's worker; the GUI thread only starts it and applies the outcome,
// under the epoch it began in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <QPointer>
#include <cerrno>
#include <system_error>

#include "base/Wiped.hpp"
#include "crypto/VaultCrypto.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "interchange/VaultImporterExporter.hpp"
#include "model/VaultItemWipe.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionNavigation.hpp"
#include "session/SessionNotices.hpp"
#include "session/SessionSecrets.hpp"
#include "session/SessionServiceHost.hpp"
#include "session/TransferService.hpp"
#include "session/VaultFileSafety.hpp"
#include "session/VaultSessionController.hpp"
#include "store/PXVaultStore.hpp"
#include "store/PrivateFiles.hpp"

namespace pelisk {
namespace {

namespace fs = std::filesystem;

const char* const kExportStepUpPrompt = "Chạm vân tay lần cuối để phê duyệt xuất tệp văn bản rõ";
const char* const kAttachmentMime = "application/octet-stream";
// Progress is posted at most once per this many bytes, and at the end.
constexpr std::int64_t kProgressStep = std::int64_t{1} << 20;
constexpr double toastSeconds = VaultSessionController::toastSeconds;

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

[[noreturn]] void fileFailed(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// An open file descriptor, closed with the scope.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Posts progress to the GUI thread, throttled, only while the session lives
// and is still at its epoch.
class ProgressPoster {
public:
    ProgressPoster(QObject* receiver, TransferProgress progress, std::int64_t total)
        : receiver_(receiver), progress_(std::move(progress)), total_(total) {}
    void advance(std::int64_t by) {
        done_ += by;
        if (done_ - posted_ >= kProgressStep || done_ == total_) post();
    }
    void finish() {
        if (posted_ != done_ || done_ == 0) post();
    }
    // For work that learns its total as it goes.
    void reach(std::int64_t done, std::int64_t total) {
        done_ = done;
        total_ = total;
        post();
    }

private:
    void post() {
        posted_ = done_;
        if (!progress_) return;
        QPointer<QObject> guard(receiver_);
        QMetaObject::invokeMethod(
            receiver_,
            [guard, progress = progress_, done = done_, total = total_] {
                if (guard) progress(done, total);
            },
            Qt::QueuedConnection);
    }

    QObject* receiver_;
    TransferProgress progress_;
    std::int64_t total_;
    std::int64_t done_ = 0;
    std::int64_t posted_ = -1;
};

}  // namespace

TransferService::TransferService(SessionServiceHost& core, QObject* parent) : QObject(parent), core_(core) {}

std::uint64_t TransferService::sessionEpoch() const {
    return core_.coreEpoch();
}

// ---- attachments ----

bool TransferService::addAttachment(const Uuid& itemID, const fs::path& file, TransferProgress progress,
                                    Completion done) {
    if (!core_.coreIsUnlocked()) return false;
    const auto epoch = core_.coreEpoch();
    const std::string fileName = file.filename().string();
    auto meta = std::make_shared<VaultAttachmentMeta>();
    core_.runFileWork(
        [this, itemID, file, fileName, epoch, progress = std::move(progress), meta](PXVaultStore& store) {
            OpenFile in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
            if (in.fd < 0) fileFailed("open attachment", file, errno);
            struct stat st {};
            if (::fstat(in.fd, &st) != 0) fileFailed("open attachment", file, errno);
            if (!S_ISREG(st.st_mode)) fileFailed("open attachment", file, EISDIR);
            if (st.st_size > maxAttachmentBytes) throw SessionError::attachmentTooLarge(maxAttachmentBytes);
            ProgressPoster poster(this, progress, st.st_size);
            std::int64_t read = 0;
            *meta = store.addAttachmentStreamed(
                itemID, fileName, kAttachmentMime, [&](std::span<std::uint8_t> buffer) -> std::size_t {
                    // Between chunks: a lock or switch ends the add, and the store keeps nothing of it.
                    if (!core_.workerStillAt(epoch)) throw PXVaultError::vaultLocked();
                    for (;;) {
                        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
                        if (got < 0 && errno == EINTR) continue;
                        if (got < 0) fileFailed("read attachment", file, errno);
                        read += got;
                        // A file that grew while it was read is held to the same cap.
                        if (read > maxAttachmentBytes)
                            throw SessionError::attachmentTooLarge(maxAttachmentBytes);
                        poster.advance(got);
                        return static_cast<std::size_t>(got);
                    }
                });
            poster.finish();
        },
        [this, fileName] {
            core_.coreReloadSummaries();
            core_.coreNotices().showToast("Đã mã hóa tệp đính kèm " + quoted(fileName), toastSeconds);
        },
        std::move(done));
    return true;
}

bool TransferService::saveAttachment(const Uuid& itemID, const Uuid& attachmentID, const fs::path& target,
                                     TransferProgress progress, Completion done) {
    if (!core_.coreIsUnlocked()) return false;
    const auto epoch = core_.coreEpoch();
    const fs::path vaultFile = core_.coreVaultFile();
    std::int64_t total = 0;
    if (const auto* summary = core_.coreNavigation().findSummary(itemID)) {
        for (const auto& a : summary->attachments) {
            if (a.id == attachmentID) total = a.byteSize;
        }
    }
    core_.runFileWork(
        [this, itemID, attachmentID, target, vaultFile, epoch, total,
         progress = std::move(progress)](PXVaultStore& store) {
            refuseOpenVaultAsTarget(vaultFile, target);
            PrivateFile out(target);
            ProgressPoster poster(this, progress, total);
            store.decryptAttachmentStreamed(itemID, attachmentID, [&](ByteView chunk) {
                if (!core_.workerStillAt(epoch)) throw PXVaultError::vaultLocked();
                out.write(chunk);
                poster.advance(static_cast<std::int64_t>(chunk.size()));
            });
            // Shown under its name only once every chunk and the digest checked out.
            if (!core_.workerStillAt(epoch)) throw PXVaultError::vaultLocked();
            out.commit();
            poster.finish();
        },
        [this, target] {
            core_.coreNotices().showToast("Đã giải mã tệp ra " + quoted(target.filename().string()),
                                          toastSeconds);
        },
        std::move(done));
    return true;
}

bool TransferService::removeAttachment(const Uuid& itemID, const Uuid& attachmentID, Completion done) {
    if (!core_.coreIsUnlocked()) return false;
    // On the worker, as the item writes: a file another program holds never stops the window.
    core_.writeAndReload(
        [itemID, attachmentID](PXVaultStore& store) { store.removeAttachment(itemID, attachmentID); },
        "Đã gỡ tệp đính kèm", std::move(done));
    return true;
}

// ---- copies of the vault ----

bool TransferService::mergeFromCopy(const fs::path& file, Completion done, TransferProgress progress) {
    if (!core_.coreIsUnlocked()) return false;
    auto merged = std::make_shared<PXVaultStore::MergeOutcome>();
    core_.runFileWork(
        [this, file, merged, progress = std::move(progress)](PXVaultStore& store) {
            ProgressPoster poster(this, progress, 0);
            *merged = store.mergeFromSyncedVault(
                file, [&poster](std::int64_t looked, std::int64_t total) { poster.reach(looked, total); });
        },
        [this, merged] {
            core_.coreReloadSummaries();
            core_.coreNotices().showToast(mergeToastText(merged->changed, merged->conflictCopies),
                                          toastSeconds);
        },
        std::move(done));
    return true;
}

bool TransferService::backupVault(const fs::path& destination, Completion done) {
    if (!core_.coreIsUnlocked()) return false;
    const auto epoch = core_.coreEpoch();
    core_.runFileWork(
        [this, destination, epoch](PXVaultStore& store) {
            // The file stays readable after a lock; the copy is still only made for the session that asked.
            if (!core_.workerStillAt(epoch)) throw PXVaultError::vaultLocked();
            store.writeBackupCopy(destination);
        },
        [this] { core_.coreNotices().showToast("Đã lưu bản sao mã hóa AES-256-GCM an toàn!", toastSeconds); },
        std::move(done));
    return true;
}

// ---- plaintext export ----

bool TransferService::approvePlaintextExport(std::string password, std::optional<fs::path> keyfileURL,
                                             Completion done) {
    auto typed = std::make_shared<Wiped<std::string>>(std::move(password));
    secureWipe(password);
    if (!core_.coreIsUnlocked()) return false;
    const auto read =
        keyfileForDerivation(keyfileURL, core_.coreUnlockedWithKeyfile(),
                             std::make_exception_ptr(SessionError::exportKeyfileMissing()), done);
    if (!read) return true;
    std::shared_ptr<WipedBytes> keyfile = *read;
    auto matches = std::make_shared<bool>(false);
    QPointer<TransferService> self(this);
    return core_.runStoreDerivation(
        [typed, keyfile, matches](PXVaultStore& store) {
            *matches = store.verifyActiveMasterPassword(**typed, keyfileView(keyfile));
        },
        [self, matches, done](std::exception_ptr error) {
            TransferService* s = self.data();
            if (s == nullptr) return;
            if (error) return done(error);
            if (!*matches) return done(std::make_exception_ptr(SessionError::wrongExportPassword()));
            if (!s->core_.coreTouchID().isBiometricsAvailable()) return done(nullptr);
            const auto epoch = s->core_.coreEpoch();
            s->core_.coreStepUp().requireStepUpAuthentication(
                s->core_.coreLocalizer().translate(kExportStepUpPrompt),
                [self, epoch, done](std::exception_ptr stepUpError) {
                    TransferService* now = self.data();
                    if (now == nullptr) return;
                    if (!stepUpError && (now->core_.coreEpoch() != epoch || !now->core_.coreIsUnlocked()))
                        stepUpError = std::make_exception_ptr(SessionError::superseded());
                    done(stepUpError);
                });
        });
}

bool TransferService::exportPlaintext(PlaintextExportFormat format, const fs::path& target,
                                      std::uint64_t approvedEpoch, Completion done) {
    if (approvedEpoch != core_.coreEpoch() || !core_.coreIsUnlocked()) {
        core_.reportFailure(std::make_exception_ptr(PXVaultError::vaultLocked()), done);
        return true;
    }
    std::vector<Uuid> ids;
    for (const auto& s : core_.coreNavigation().activeNonTrashedSummaries()) ids.push_back(s.id);
    const fs::path vaultFile = core_.coreVaultFile();
    const auto epoch = core_.coreEpoch();
    auto written = std::make_shared<std::int64_t>(0);
    core_.runFileWork(
        [this, format, target, vaultFile, ids, epoch, written](PXVaultStore& store) {
            refuseOpenVaultAsTarget(vaultFile, target);
            std::vector<FullVaultItem> items;
            struct WipeItems {
                std::vector<FullVaultItem>& items;
                ~WipeItems() {
                    for (auto& i : items) storewipe::wipe(i.secret);
                }
            } wipeItems{items};
            items.reserve(ids.size());
            for (const auto& id : ids) {
                if (!core_.workerStillAt(epoch)) throw PXVaultError::vaultLocked();
                try {
                    items.push_back(store.loadFullItem(id));
                } catch (...) {
                    // Counted below: a partial export is not announced as a success.
                }
            }
            Wiped<Bytes> content;
            if (format == PlaintextExportFormat::json) {
                *content = VaultImporterExporter::exportPeliskJSON(items);
            } else {
                Wiped<std::string> text(VaultImporterExporter::exportAppleCompatibleCSV(items));
                content->assign(text->begin(), text->end());
            }
            PrivateFile out(target);
            out.write(*content);
            if (!core_.workerStillAt(epoch)) throw PXVaultError::vaultLocked();
            out.commit();
            *written = static_cast<std::int64_t>(items.size());
        },
        [this, written, total = static_cast<std::int64_t>(ids.size())] {
            if (*written != total) throw SessionError::partialExport(*written, total);
            core_.coreNotices().showToast(
                "Đã xuất " + std::to_string(*written) + " mục (hãy xóa tệp này ngay sau khi chuyển xong!)",
                toastSeconds);
        },
        std::move(done));
    return true;
}

bool TransferService::generateKeyfile(const fs::path& target, Completion done) {
    core_.coreNotices().closeErrorAlert();
    const fs::path vaultFile = core_.coreVaultFile();
    core_.runFileWork(
        [target, vaultFile](PXVaultStore&) {
            refuseOpenVaultAsTarget(vaultFile, target);
            Wiped<Bytes> content(VaultCrypto::generateKeyfileData());
            // Owner-only from its first byte; unlike an export it belongs in the user's backups.
            writeFileAtomically(target, *content, 0600);
        },
        {}, std::move(done));
    return true;
}

}  // namespace pelisk
