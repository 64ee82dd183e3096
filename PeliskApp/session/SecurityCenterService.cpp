// What the security settings sheet asks of the vault: the decoy password and
// the codes of the recovery sheets.
#include <QMetaObject>
#include <QPointer>

#include "crypto/ShamirSecretSharing.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "session/SecurityCenterService.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionSecrets.hpp"
#include "session/SessionServiceHost.hpp"
#include "store/PXVaultStore.hpp"
#include "text/Unicode.hpp"

namespace pelisk {
namespace {

const char* const kRecoveryStepUpReason = "Xác nhận danh tính để xuất bộ 3 Phiếu PDF Di chúc số khẩn cấp";

}  // namespace

SecurityCenterService::SecurityCenterService(SessionServiceHost& core, QObject* parent)
    : QObject(parent), core_(core) {}

bool SecurityCenterService::isDecoySession() const {
    return core_.coreIsUnlocked() && core_.coreSharedStore()->isDecoySession();
}

bool SecurityCenterService::configureDecoyPassword(std::string decoyPassword,
                                                   std::string currentPrimaryPassword,
                                                   std::optional<std::filesystem::path> keyfileURL,
                                                   Completion done) {
    // Copied, then the arguments zeroed: a moved short string keeps its bytes
    // in the source's inline buffer.
    auto decoy = std::make_shared<WipedText>(decoyPassword);
    auto current = std::make_shared<WipedText>(currentPrimaryPassword);
    secureWipe(decoyPassword);
    secureWipe(currentPrimaryPassword);
    if (core_.coreIsUnlockInProgress()) return false;
    // The store's own checks on the two texts come first; only a request that
    // would go on to derive needs the key file.
    const bool wouldDerive = !decoy->text.empty() && !text::canonicallyEquivalent(decoy->text, current->text);
    const auto read = keyfileForDerivation(keyfileURL, wouldDerive && core_.coreUnlockedWithKeyfile(),
                                           std::make_exception_ptr(SessionError::keyfileRequired()), done);
    if (!read) return true;
    std::shared_ptr<WipedBytes> keyfile = *read;
    return core_.runStoreDerivation(
        [decoy, current, keyfile](PXVaultStore& store) {
            store.configureDecoyPassword(decoy->text, current->text, keyfileView(keyfile));
        },
        std::move(done));
}

void SecurityCenterService::prepareRecoverySheetCodes(RecoveryCodesCompletion done) {
    QPointer<SecurityCenterService> self(this);
    const auto epoch = core_.coreEpoch();
    const auto store = core_.coreSharedStore();
    core_.coreStepUp().requireStepUpAuthentication(
        core_.coreLocalizer().translate(kRecoveryStepUpReason),
        [self, epoch, store, done = std::move(done)](std::exception_ptr error) {
            SecurityCenterService* s = self.data();
            if (s == nullptr) return;
            if (error) {
                done(nullptr, error);
                return;
            }
            if (epoch != s->core_.coreEpoch() || store != s->core_.coreSharedStore() ||
                !s->core_.coreIsUnlocked() || store->isDecoySession()) {
                done(nullptr, std::make_exception_ptr(PXVaultError::vaultLocked()));
                return;
            }
            // Holds no store: a lock while the caller's dialog is open releases it.
            done([self, store, epoch] { return self ? self->makeRecoverySheetCodes(store, epoch) : nullptr; },
                 nullptr);
        });
}

std::shared_ptr<RecoverySheetCodes> SecurityCenterService::makeRecoverySheetCodes(
    const std::shared_ptr<PXVaultStore>& store, std::uint64_t epoch) {
    if (!core_.workerStillAt(epoch)) throw PXVaultError::vaultLocked();
    SecureBytesRef key = store->exportPrimaryMasterKeyForHardwareWrap();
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

void SecurityCenterService::writeRecoverySheets(const RecoveryCodesMaker& make, std::filesystem::path folder,
                                                RecoverySheetWriter write, RecoverySheetsCompletion done) {
    const auto epoch = core_.coreEpoch();
    QPointer<SecurityCenterService> self(this);
    // The destructor joins the worker, so `this` outlives the post.
    core_.startOnWorker([owner = this, self, epoch, make, name = core_.coreVaultFile().filename().string(),
                         folder = std::move(folder), write = std::move(write),
                         done = std::move(done)]() mutable {
        auto written = std::make_shared<std::vector<std::filesystem::path>>();
        std::exception_ptr error;
        try {
            // Made here, so the GUI thread never waits for the store.
            auto codes = make();
            if (!codes) throw PXVaultError::vaultLocked();
            *written = write(*codes, name, folder);
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            owner,
            [self, epoch, written, error, done] {
                const SecurityCenterService* session = self.data();
                if (session == nullptr || session->core_.coreEpoch() != epoch) {
                    done({}, std::make_exception_ptr(SessionError::superseded()));
                    return;
                }
                done(std::move(*written), error);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace pelisk
