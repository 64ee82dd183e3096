// What the security settings sheet asks of the vault: the decoy password and
// the codes of the recovery sheets.
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "crypto/ShamirSecretSharing.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionSecrets.hpp"
#include "session/VaultSessionController.hpp"
#include "store/PXVaultStore.hpp"
#include "text/Unicode.hpp"

namespace pelisk {
namespace {

const char* const kRecoveryStepUpReason = "Xác nhận danh tính để xuất bộ 3 Phiếu PDF Di chúc số khẩn cấp";

}  // namespace

bool VaultSessionController::isDecoySession() const {
    return isUnlocked_ && store_->isDecoySession();
}

bool VaultSessionController::configureDecoyPassword(std::string decoyPassword,
                                                    std::string currentPrimaryPassword,
                                                    std::optional<std::filesystem::path> keyfileURL,
                                                    Completion done) {
    // Copied, then the arguments zeroed: a moved short string keeps its bytes
    // in the source's inline buffer.
    auto decoy = std::make_shared<WipedText>(decoyPassword);
    auto current = std::make_shared<WipedText>(currentPrimaryPassword);
    secureWipe(decoyPassword);
    secureWipe(currentPrimaryPassword);
    if (pendingUnlock_) return false;
    // The store's own checks on the two texts come first; only a request that
    // would go on to derive needs the key file.
    const bool wouldDerive = !decoy->text.empty() && !text::canonicallyEquivalent(decoy->text, current->text);
    const auto read = keyfileForDerivation(keyfileURL, wouldDerive && isUnlocked_ && unlockedWithKeyfile_,
                                           std::make_exception_ptr(SessionError::keyfileRequired()), done);
    if (!read) return true;
    std::shared_ptr<WipedBytes> keyfile = *read;
    return runStoreDerivation(
        [decoy, current, keyfile](PXVaultStore& store) {
            store.configureDecoyPassword(decoy->text, current->text, keyfileView(keyfile));
        },
        std::move(done));
}

void VaultSessionController::prepareRecoverySheetCodes(RecoveryCodesCompletion done) {
    QPointer<VaultSessionController> self(this);
    const auto epoch = epoch_;
    const auto store = store_;
    services_.stepUp->requireStepUpAuthentication(
        localizer_->translate(kRecoveryStepUpReason),
        [self, epoch, store, done = std::move(done)](std::exception_ptr error) {
            VaultSessionController* s = self.data();
            if (s == nullptr) return;
            if (error) {
                done(nullptr, error);
                return;
            }
            if (epoch != s->epoch_ || store != s->store_ || !s->isUnlocked_ || store->isDecoySession()) {
                done(nullptr, std::make_exception_ptr(PXVaultError::vaultLocked()));
                return;
            }
            // Holds no store: a lock while the caller's dialog is open releases it.
            done([self, epoch] { return self ? self->makeRecoverySheetCodes(epoch) : nullptr; }, nullptr);
        });
}

std::shared_ptr<RecoverySheetCodes> VaultSessionController::makeRecoverySheetCodes(std::uint64_t epoch) {
    if (epoch != epoch_ || !isUnlocked_ || !store_) throw PXVaultError::vaultLocked();
    SecureBytesRef key = store_->exportPrimaryMasterKeyForHardwareWrap();
    std::vector<ShamirSecretSharing::Share> shares;
    try {
        shares = ShamirSecretSharing::split(*key, 2, 3);
    } catch (...) {
        key->wipe();
        throw;
    }
    key->wipe();
    auto codes = std::make_shared<RecoverySheetCodes>();
    for (auto& share : shares) {
        codes->sheets.push_back({share.index, share.threshold, share.total, share.encodedString()});
        secureWipe(share.payload);
    }
    return codes;
}

void VaultSessionController::writeRecoverySheets(const RecoveryCodesMaker& make, std::filesystem::path folder,
                                                 RecoverySheetWriter write, RecoverySheetsCompletion done) {
    std::shared_ptr<RecoverySheetCodes> codes;
    try {
        codes = make();
    } catch (...) {
        done({}, std::current_exception());
        return;
    }
    const auto epoch = epoch_;
    QPointer<VaultSessionController> self(this);
    // The destructor joins the worker, so `this` outlives the post.
    static_cast<void>(QtConcurrent::run(
        workers_.get(),
        [owner = this, self, epoch, codes = std::move(codes), name = currentVaultURL_.filename().string(),
         folder = std::move(folder), write = std::move(write), done = std::move(done)]() mutable {
            auto written = std::make_shared<std::vector<std::filesystem::path>>();
            std::exception_ptr error;
            try {
                *written = write(*codes, name, folder);
            } catch (...) {
                error = std::current_exception();
            }
            codes.reset();
            QMetaObject::invokeMethod(
                owner,
                [self, epoch, written, error, done] {
                    const VaultSessionController* session = self.data();
                    if (session == nullptr || session->epoch_ != epoch) {
                        done({}, std::make_exception_ptr(SessionError::superseded()));
                        return;
                    }
                    done(std::move(*written), error);
                },
                Qt::QueuedConnection);
        }));
}

}  // namespace pelisk
