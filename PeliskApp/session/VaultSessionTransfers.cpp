// The session's file operations: attachments in and out, plaintext exports,
// merging a copy, the encrypted backup, recovery with shares and new key
// files. The store and file work runs on the session's worker; the GUI thread
// only starts it and applies the outcome, under the epoch it began in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <QPointer>
#include <cerrno>
#include <system_error>

#include "base/Wiped.hpp"
#include "crypto/ShamirSecretSharing.hpp"
#include "crypto/VaultCrypto.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "interchange/VaultImporterExporter.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionSecrets.hpp"
#include "session/VaultFileSafety.hpp"
#include "session/VaultSessionController.hpp"
#include "session/VaultSessionInternals.hpp"
#include "store/PXVaultStore.hpp"
#include "store/PrivateFiles.hpp"

namespace pelisk {
namespace {

namespace fs = std::filesystem;

// Used as the key handed to localizer_->translate(), so changing the text here also changes what
// the localizer is asked for.
const char* const kExportStepUpPrompt = "Chạm vân tay lần cuối để phê duyệt xuất tệp văn bản rõ";
const char* const kRecoverySucceeded = "Khôi phục kho mật khẩu thành công bằng 2 phiếu Di chúc số!";
// The type is not worked out from the file: addAttachment() stores this one value whatever the
// extension or content.
const char* const kAttachmentMime = "application/octet-stream";
// Progress is posted at most once per this many bytes, and at the end.
constexpr std::int64_t kProgressStep = std::int64_t{1} << 20;

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Callers pass errno as an argument, so its value is taken at the failed call, before building the
// exception can change it.
[[noreturn]] void fileFailed(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// An open file descriptor, closed with the scope.
struct OpenFile {
    // -1 or any negative value means there is nothing to close, so a failed open() can sit here
    // while the error is thrown. Keep one owner per descriptor, since a copy would close it a
    // second time.
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Posts progress to the GUI thread, throttled, only while the session lives
// and is still at its epoch.
class ProgressPoster {
public:
    // A total of 0 stands for "not known yet": mergeFromCopy() starts that way and supplies the
    // real figure through reach().
    ProgressPoster(VaultSessionController* session, TransferProgress progress, std::int64_t total)
        : session_(session), progress_(std::move(progress)), total_(total) {}
    void advance(std::int64_t by) {
        done_ += by;
        // With a total of 2.5 MiB arriving in 1 MiB chunks, this posts at 1 MiB and 2 MiB because
        // of the step, and at 2.5 MiB because done_ equals total_.
        if (done_ - posted_ >= kProgressStep || done_ == total_) post();
    }
    void finish() {
        // Covers a transfer whose expected total was wrong or unknown, where advance() never met
        // done_ == total_, and an empty one, which still gets its one report of 0.
        if (posted_ != done_ || done_ == 0) post();
    }
    // For work that learns its total as it goes.
    void reach(std::int64_t done, std::int64_t total) {
        done_ = done;
        total_ = total;
        // Not throttled, unlike advance(): each call queues an event on the GUI thread, so the
        // caller sets the pace.
        post();
    }

private:
    void post() {
        // Recorded even when there is no callback, so the throttle counts the same way with or
        // without one.
        posted_ = done_;
        if (!progress_) return;
        // The callback runs later on the GUI thread, so the event carries its own copies of the
        // figures and a guarded pointer. The poster itself lives on the worker's stack and may be
        // gone by then.
        QPointer<VaultSessionController> guard(session_);
        QMetaObject::invokeMethod(
            session_,
            [guard, progress = progress_, done = done_, total = total_] {
                if (guard) progress(done, total);
            },
            Qt::QueuedConnection);
    }

    VaultSessionController* session_;
    TransferProgress progress_;
    std::int64_t total_;
    std::int64_t done_ = 0;
    // -1 means nothing has been posted, which keeps a count of 0 distinct from "already reported".
    // It also makes the first step due at 1048575 bytes, one short of kProgressStep.
    std::int64_t posted_ = -1;
};

}  // namespace

// ---- the worker ----

bool VaultSessionController::attempt(const std::function<void()>& operation) {
    try {
        operation();
    } catch (...) {
        // The exception ends here: the caller learns of it only through the false result, and the
        // user through the alert.
        setErrorAlertMessage(errorText(std::current_exception()));
        return false;
    }
    return true;
}

void VaultSessionController::reportFailure(const std::exception_ptr& error, const Completion& done) {
    // The alert is set before done runs, so a completion that sets its own message has the last
    // word. An empty done is allowed.
    setErrorAlertMessage(errorText(error));
    if (done) done(error);
}

void VaultSessionController::runFileWork(std::function<void(PXVaultStore&)> work,
                                         std::function<void()> applied, Completion done) {
    // Taken on the GUI thread, to be compared again when the result comes back. The shared pointer
    // also keeps this store alive for the work if the session adopts another one meanwhile.
    auto store = store_;
    const auto epoch = epoch_;
    // Raised before the work is queued and lowered first thing in the posted step, ahead of its
    // early returns, so success, failure and a lock all bring the count back.
    ++pendingFileOperations_;
    changed();
    // One worker runs them in order; the destructor joins it before `this` goes.
    workers_->start(
        [this, store, epoch, work = std::move(work), applied = std::move(applied), done = std::move(done)] {
            std::exception_ptr error;
            try {
                work(*store);
            } catch (...) {
                // The exception must not leave the worker's task, so it is carried as a value and
                // reported on the GUI thread.
                error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                this,
                [this, store, epoch, error, applied, done] {
                    --pendingFileOperations_;
                    changed();
                    // Both halves are needed: lockNow() bumps the epoch but keeps store_, while
                    // coreOpenVaultFile() called without a created store replaces store_ and does
                    // not bump the epoch itself. The test comes before the one for error, so work
                    // that broke off because of a lock is reported as a lock.
                    if (epoch != epoch_ || store != store_) {
                        // Locked or switched meanwhile: what it made is no longer asked for.
                        reportFailure(std::make_exception_ptr(PXVaultError::vaultLocked()), done);
                        return;
                    }
                    if (error) {
                        reportFailure(error, done);
                        return;
                    }
                    try {
                        // applied may throw to turn finished work into a failure.
                        // exportPlaintext() relies on this to report an incomplete export, and
                        // done then receives that error instead of nullptr.
                        if (applied) applied();
                    } catch (...) {
                        reportFailure(std::current_exception(), done);
                        return;
                    }
                    if (done) done(nullptr);
                },
                Qt::QueuedConnection);
        });
}

// ---- attachments ----

bool VaultSessionController::addAttachment(const Uuid& itemID, const fs::path& file,
                                           TransferProgress progress, Completion done) {
    // False means nothing was started and done will not be called. After true, the outcome arrives
    // through done, including failures such as a file that cannot be opened.
    if (!isUnlocked_) return false;
    const auto epoch = epoch_;
    const std::string fileName = file.filename().string();
    auto meta = std::make_shared<VaultAttachmentMeta>();
    runFileWork(
        [this, itemID, file, fileName, epoch, progress = std::move(progress), meta](PXVaultStore& store) {
            OpenFile in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
            if (in.fd < 0) fileFailed("open attachment", file, errno);
            // Asked of the open descriptor rather than the path, so the type and size belong to
            // the very file that is read below, even if the name is pointed elsewhere in between.
            struct stat st {};
            if (::fstat(in.fd, &st) != 0) fileFailed("open attachment", file, errno);
            // A directory opens read-only without an error, so it has to be turned away here.
            // Everything else that is not a regular file gets the same EISDIR.
            if (!S_ISREG(st.st_mode)) fileFailed("open attachment", file, EISDIR);
            // Refuses an oversized file before the store is asked to do anything. A file of
            // exactly maxAttachmentBytes passes.
            if (st.st_size > maxAttachmentBytes) throw SessionError::attachmentTooLarge(maxAttachmentBytes);
            ProgressPoster poster(this, progress, st.st_size);
            std::int64_t read = 0;
            *meta = store.addAttachmentStreamed(
                itemID, fileName, kAttachmentMime, [&](std::span<std::uint8_t> buffer) -> std::size_t {
                    // Between chunks: a lock or switch ends the add, and the store keeps nothing of it.
                    if (workerEpoch_.load() != epoch) throw PXVaultError::vaultLocked();
                    for (;;) {
                        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
                        // A signal that interrupts read() before it delivers data is no failure,
                        // so the same read is tried again.
                        if (got < 0 && errno == EINTR) continue;
                        if (got < 0) fileFailed("read attachment", file, errno);
                        read += got;
                        // A file that grew while it was read is held to the same cap.
                        if (read > maxAttachmentBytes)
                            throw SessionError::attachmentTooLarge(maxAttachmentBytes);
                        poster.advance(got);
                        // A short read is passed on as it is, and 0 tells the store that the file
                        // has ended.
                        return static_cast<std::size_t>(got);
                    }
                });
            poster.finish();
        },
        [this, fileName] {
            reloadSummaries();
            showToast("Đã mã hóa tệp đính kèm " + quoted(fileName), toastSeconds);
        },
        std::move(done));
    return true;
}

bool VaultSessionController::saveAttachment(const Uuid& itemID, const Uuid& attachmentID,
                                            const fs::path& target, TransferProgress progress,
                                            Completion done) {
    if (!isUnlocked_) return false;
    const auto epoch = epoch_;
    // Copied on the GUI thread so that the worker compares against the path as it was at the start
    // and does not read the session's field from another thread.
    const fs::path vaultFile = currentVaultURL_;
    // Serves the progress display only. It stays 0 when the summary does not list the attachment,
    // and the decryption goes ahead regardless.
    std::int64_t total = 0;
    if (const auto* summary = findSummary(itemID)) {
        for (const auto& a : summary->attachments) {
            if (a.id == attachmentID) total = a.byteSize;
        }
    }
    runFileWork(
        [this, itemID, attachmentID, target, vaultFile, epoch, total,
         progress = std::move(progress)](PXVaultStore& store) {
            // Has to stay ahead of PrivateFile: a refusal must end the work before any output is
            // set up at the target.
            refuseOpenVaultAsTarget(vaultFile, target);
            PrivateFile out(target);
            ProgressPoster poster(this, progress, total);
            store.decryptAttachmentStreamed(itemID, attachmentID, [&](ByteView chunk) {
                // Throwing from the sink is how a lock stops the decryption between chunks; out is
                // then left without its commit().
                if (workerEpoch_.load() != epoch) throw PXVaultError::vaultLocked();
                out.write(chunk);
                poster.advance(static_cast<std::int64_t>(chunk.size()));
            });
            // Shown under its name only once every chunk and the digest checked out.
            if (workerEpoch_.load() != epoch) throw PXVaultError::vaultLocked();
            out.commit();
            poster.finish();
        },
        [this, target] {
            showToast("Đã giải mã tệp ra " + quoted(target.filename().string()), toastSeconds);
        },
        std::move(done));
    return true;
}

bool VaultSessionController::removeAttachment(const Uuid& itemID, const Uuid& attachmentID, Completion done) {
    if (!isUnlocked_) return false;
    // On the worker, as the item writes: a file another program holds never stops the window.
    writeAndReload(
        [itemID, attachmentID](PXVaultStore& store) { store.removeAttachment(itemID, attachmentID); },
        "Đã gỡ tệp đính kèm", std::move(done));
    return true;
}

// ---- copies of the vault ----

bool VaultSessionController::mergeFromCopy(const fs::path& file, Completion done, TransferProgress progress) {
    if (!isUnlocked_) return false;
    // Filled by the worker and read by the GUI step. The two never overlap, because that step is
    // queued only after the work has returned.
    auto merged = std::make_shared<PXVaultStore::MergeOutcome>();
    runFileWork(
        [this, file, merged, progress = std::move(progress)](PXVaultStore& store) {
            ProgressPoster poster(this, progress, 0);
            *merged = store.mergeFromSyncedVault(
                file, [&poster](std::int64_t looked, std::int64_t total) { poster.reach(looked, total); });
        },
        [this, merged] {
            reloadSummaries();
            showToast(mergeToastText(merged->changed, merged->conflictCopies), toastSeconds);
        },
        std::move(done));
    return true;
}

bool VaultSessionController::backupVault(const fs::path& destination, Completion done) {
    if (!isUnlocked_) return false;
    const auto epoch = epoch_;
    runFileWork(
        [this, destination, epoch](PXVaultStore& store) {
            // The file stays readable after a lock; the copy is still only made for the session that asked.
            if (workerEpoch_.load() != epoch) throw PXVaultError::vaultLocked();
            store.writeBackupCopy(destination);
        },
        [this] { showToast("Đã lưu bản sao mã hóa AES-256-GCM an toàn!", toastSeconds); }, std::move(done));
    return true;
}

// ---- plaintext export ----

bool VaultSessionController::approvePlaintextExport(std::string password, std::optional<fs::path> keyfileURL,
                                                    Completion done) {
    // std::function needs captures it can copy, so the password lives in one shared Wiped holder
    // and copying the lambda copies a pointer, not the secret.
    auto typed = std::make_shared<Wiped<std::string>>(std::move(password));
    // Moving a string can leave characters behind in the source, as with a short one stored inside
    // the object itself, hence the wipe of the argument too.
    secureWipe(password);
    if (!isUnlocked_) return false;
    // The password alone would not match a vault opened with a key file, so the missing file is
    // named at once instead of ending as a wrong password after a slow derivation.
    if (unlockedWithKeyfile() && !keyfileURL) {
        done(std::make_exception_ptr(SessionError::exportKeyfileMissing()));
        return true;
    }
    std::shared_ptr<WipedBytes> keyfile;
    try {
        keyfile = readKeyfile(keyfileURL);
    } catch (...) {
        done(std::current_exception());
        return true;
    }
    auto matches = std::make_shared<bool>(false);
    QPointer<VaultSessionController> self(this);
    // Also false when another unlock or derivation is pending, and done is not called then. The
    // password is checked first on the worker; the step-up prompt follows only after a match.
    return runStoreDerivation(
        [typed, keyfile, matches](PXVaultStore& store) {
            *matches = store.verifyActiveMasterPassword(**typed, keyfileView(keyfile));
        },
        [self, matches, done](std::exception_ptr error) {
            VaultSessionController* s = self.data();
            if (s == nullptr) return;
            if (error) return done(error);
            // A mismatch is a normal result and not an exception from the store, so it gets an
            // error of its own here.
            if (!*matches) return done(std::make_exception_ptr(SessionError::wrongExportPassword()));
            if (!s->touchID().isBiometricsAvailable()) return done(nullptr);
            // Taken afresh because the prompt can stay open for a long time. runStoreDerivation()
            // has already compared the epoch up to this point.
            const auto epoch = s->epoch_;
            s->stepUpAuthenticator().requireStepUpAuthentication(
                s->localizer_->translate(kExportStepUpPrompt),
                [self, epoch, done](std::exception_ptr stepUpError) {
                    VaultSessionController* now = self.data();
                    if (now == nullptr) return;
                    // A lock while the prompt was showing voids the approval. An error from the
                    // prompt itself is kept and not replaced.
                    if (!stepUpError && (now->epoch_ != epoch || !now->isUnlocked_))
                        stepUpError = std::make_exception_ptr(SessionError::superseded());
                    done(stepUpError);
                });
        });
}

bool VaultSessionController::exportPlaintext(PlaintextExportFormat format, const fs::path& target,
                                             std::uint64_t approvedEpoch, Completion done) {
    // approvedEpoch ties the approval to one unlocked session: after a lock and a new unlock the
    // epoch differs, and the export must be approved again. The refusal goes through done, so the
    // call still returns true.
    if (approvedEpoch != epoch_ || !isUnlocked_) {
        reportFailure(std::make_exception_ptr(PXVaultError::vaultLocked()), done);
        return true;
    }
    // The list is fixed here on the GUI thread, without trashed items, and its size is what the
    // number written is later measured against.
    std::vector<Uuid> ids;
    for (const auto& s : activeNonTrashedSummaries()) ids.push_back(s.id);
    const fs::path vaultFile = currentVaultURL_;
    const auto epoch = epoch_;
    auto written = std::make_shared<std::int64_t>(0);
    runFileWork(
        [this, format, target, vaultFile, ids, epoch, written](PXVaultStore& store) {
            refuseOpenVaultAsTarget(vaultFile, target);
            std::vector<FullVaultItem> items;
            struct WipeItems {
                std::vector<FullVaultItem>& items;
                ~WipeItems() {
                    // Runs on every way out, exceptions included. wipeItems is declared after
                    // items, so it is destroyed first, while the secrets are still there to be
                    // wiped.
                    for (auto& i : items) storewipe::wipe(i.secret);
                }
            } wipeItems{items};
            // Room for all of them up front: a vector that grew would move its items and free the
            // old block, which could leave pieces of secrets in memory that WipeItems cannot
            // reach.
            items.reserve(ids.size());
            for (const auto& id : ids) {
                // Stands outside the inner try on purpose. Inside it, the lock would be swallowed
                // as one more unreadable item.
                if (workerEpoch_.load() != epoch) throw PXVaultError::vaultLocked();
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
                // The CSV is built as a string and then copied into content, so both hold
                // plaintext and each needs its own wipe.
                Wiped<std::string> text(VaultImporterExporter::exportAppleCompatibleCSV(items));
                content->assign(text->begin(), text->end());
            }
            PrivateFile out(target);
            out.write(*content);
            // Last look before the file appears under its name, as a lock may have come while the
            // content was being built or written.
            if (workerEpoch_.load() != epoch) throw PXVaultError::vaultLocked();
            out.commit();
            *written = static_cast<std::int64_t>(items.size());
        },
        [this, written, total = static_cast<std::int64_t>(ids.size())] {
            // With 10 ids of which 2 could not be loaded, written is 8 and this throws
            // partialExport(8, 10). The file with those 8 has been committed by then and stays on
            // disk.
            if (*written != total) throw SessionError::partialExport(*written, total);
            showToast(
                "Đã xuất " + std::to_string(*written) + " mục (hãy xóa tệp này ngay sau khi chuyển xong!)",
                toastSeconds);
        },
        std::move(done));
    return true;
}

// ---- the unlock screen's ----

bool VaultSessionController::recoverWithShares(std::vector<std::string> shareCodes,
                                               std::string newMasterPassword,
                                               std::optional<fs::path> keyfileURL, Completion done) {
    auto password = std::make_shared<Wiped<std::string>>(std::move(newMasterPassword));
    secureWipe(newMasterPassword);
    // Share payloads are key material: zeroed when the recovery is done with them.
    struct Shares {
        std::vector<ShamirSecretSharing::Share> list;
        ~Shares() {
            // Also covers a decode that fails partway: the shares decoded before the bad code are
            // wiped when the last holder lets go.
            for (auto& s : list) secureWipe(s.payload);
        }
    };
    auto shares = std::make_shared<Shares>();
    const auto wipeCodes = [&shareCodes] {
        for (auto& c : shareCodes) secureWipe(c);
    };
    // False means another unlock is running and done is not called, but the codes are wiped even
    // so.
    if (pendingUnlock_) {
        wipeCodes();
        return false;
    }
    // The banner shows the alert while locked: an earlier attempt's text goes first.
    closeErrorAlert();
    std::shared_ptr<WipedBytes> keyfile;
    try {
        for (const auto& code : shareCodes) shares->list.push_back(ShamirSecretSharing::decode(code));
        // The text codes carry the same secret as the shares, so they go as soon as decoding is
        // over. The catch wipes them as well, for a code that fails to decode.
        wipeCodes();
        keyfile = readKeyfile(keyfileURL);
    } catch (...) {
        wipeCodes();
        reportFailure(std::current_exception(), done);
        return true;
    }
    QPointer<VaultSessionController> self(this);
    auto store = store_;
    // A recovery that fails, or whose unlock is refused, leaves no key in the store.
    auto finish = [self, store, done](std::exception_ptr error) {
        VaultSessionController* s = self.data();
        if (s == nullptr) return;
        // An already unlocked session keeps its store open; only one that is still locked has the
        // store locked again.
        if (error && !s->isUnlocked_) store->lockVault();
        if (error)
            s->reportFailure(error, done);
        else if (done)
            done(nullptr);
    };
    return runStoreDerivation(
        [shares, password, keyfile](PXVaultStore& st) {
            st.recoverPrimaryPasswordWithShares(shares->list, **password, keyfileView(keyfile));
        },
        [self, password, keyfileURL, finish](std::exception_ptr error) {
            VaultSessionController* s = self.data();
            if (s == nullptr) return;
            if (error) return finish(error);
            // The recovery worked on the store alone, so the session now goes through the ordinary
            // unlock with the new password. runStoreDerivation() has called endPending() before
            // this callback, which leaves the way free for it.
            const bool unlocking = s->unlockWithPassword(
                std::string(**password), keyfileURL, [self, finish](std::exception_ptr e) {
                    VaultSessionController* now = self.data();
                    // Set once the unlock has succeeded, because coreBecomeUnlocked() clears the
                    // banner and an earlier text would be lost.
                    if (!e && now != nullptr) now->setStatusBannerMessage(std::string(kRecoverySucceeded));
                    finish(e);
                });
            // An unlock that was not started will not call its completion, so the failure is
            // reported from here and done still hears of it.
            if (!unlocking) finish(std::make_exception_ptr(SessionError::superseded()));
        });
}

bool VaultSessionController::generateKeyfile(const fs::path& target, Completion done) {
    closeErrorAlert();
    const fs::path vaultFile = currentVaultURL_;
    // There is no isUnlocked_ test, so a key file can be made while the vault is locked; the store
    // passed to the work goes unused.
    runFileWork(
        [target, vaultFile](PXVaultStore&) {
            refuseOpenVaultAsTarget(vaultFile, target);
            Wiped<Bytes> content(VaultCrypto::generateKeyfileData());
            // Owner-only from its first byte; unlike an export it belongs in the user's backups.
            writeFileAtomically(target, *content, 0600);
        },
        {}, std::move(done));
    return true;
}

// ---- reads for the bridge and the item page ----

VaultItemSecret VaultSessionController::decryptSecret(const Uuid& id) const {
    // Throws where the file operations return false. The caller owns the decrypted secret and
    // should wipe it after use, as secretDecryptionError() does.
    if (!isUnlocked_) throw PXVaultError::vaultLocked();
    return store_->decryptSecret(id);
}

std::string VaultSessionController::secretDecryptionError(const Uuid& id) const {
    // The selection's own read kept its failure: no second read waits for the store.
    if (releaseError_ && releaseError_->first == id) return releaseError_->second;
    try {
        // Decrypts only to see whether it works and wipes the result at once. An empty string
        // returned below means that it did.
        VaultItemSecret secret = decryptSecret(id);
        storewipe::wipe(secret);
    } catch (...) {
        return errorText(std::current_exception());
    }
    return {};
}

}  // namespace pelisk
