// What the session tells the user when the vault file is not what the store
// left there: another file renamed over it (the store kept a conflict copy),
// an item changed by another program (reloaded, nothing overwritten), the
// file missing at its path.
#include <filesystem>

#include "base/MessageTemplate.hpp"
#include "session/SessionErrors.hpp"
#include "session/SyncService.hpp"
#include "session/VaultFileSafety.hpp"
#include "session/VaultSessionController.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {

std::string mergeToastText(std::int64_t changed, std::int64_t conflictCopies) {
    // The toast is the workspace's own fixed text, as the merge always said it.
    std::string text = "Đã đồng bộ gộp " + std::to_string(changed) + " thay đổi thành công!";
    if (conflictCopies > 0) {
        text += " Đã giữ lại " + std::to_string(conflictCopies) +
                " bản xung đột (mục được sửa ở cả hai bản sao).";
    }
    return text;
}

std::string conflictCopyKeptText(const std::filesystem::path& copy) {
    return fillMessage(
        "Tệp kho vừa bị một tệp khác thay thế (có thể do công cụ đồng bộ). Phiên bản đang mở đã được giữ lại "
        "thành bản sao xung đột \"%1\" bên cạnh tệp kho. Hãy gộp bản sao đó để không mất thay đổi nào.",
        {copy.filename().string()});
}

std::string conflictCopyNeedsOwnPasswordText(const std::filesystem::path& copy) {
    return fillMessage(
        "Bản sao \"%1\" bên cạnh tệp kho không mở được bằng khóa của kho đang mở: đó là một kho khác, hoặc "
        "một bản sao có mật khẩu riêng. Bản sao được giữ nguyên; hãy gộp nó bằng mật khẩu của chính nó.",
        {copy.filename().string()});
}

void VaultSessionController::afterStoreWrite(const std::exception_ptr& error,
                                             std::optional<std::filesystem::path> conflictCopy) {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const PXVaultError& e) {
            if (e.kind() == PXVaultError::Case::itemChangedElsewhere) {
                // The store holds the other program's version now: show it.
                try {
                    reloadSummaries();
                } catch (...) {
                }
                notices_->setErrorAlertMessage(e.errorDescription());
            } else if (e.kind() == PXVaultError::Case::vaultFileReplaced) {
                // The store could not go on over the new file and locked itself.
                lockNow(e.errorDescription());
                sync_->showConflictCopy(std::move(conflictCopy), true);
            }
        } catch (...) {
        }
    }
    sync_->showConflictCopy(std::move(conflictCopy), false);
}

void VaultSessionController::runStoreWriteOnWorker(std::function<void(PXVaultStore&)> work,
                                                   std::function<void()> applied, Completion done) {
    if (!isUnlocked_) {
        reportFailure(std::make_exception_ptr(PXVaultError::vaultLocked()), done);
        return;
    }
    const auto epoch = epoch_;
    // Taken with the write, before a later job (the folder's sync pass) can take it.
    auto conflictCopy = std::make_shared<std::optional<std::filesystem::path>>();
    runFileWork(
        [work = std::move(work), conflictCopy](PXVaultStore& store) {
            try {
                work(store);
            } catch (...) {
                *conflictCopy = store.takeConflictCopy();
                throw;
            }
            *conflictCopy = store.takeConflictCopy();
        },
        [this, conflictCopy, applied = std::move(applied)] {
            afterStoreWrite(nullptr, std::move(*conflictCopy));
            if (applied) applied();
        },
        [this, epoch, conflictCopy, done = std::move(done)](std::exception_ptr error) {
            // A result from before a lock or switch says nothing of this store.
            if (error && epoch == epoch_) {
                afterStoreWrite(error, std::move(*conflictCopy));
                notices_->setErrorAlertMessage(errorText(error));
            }
            if (done) done(error);
        });
}

}  // namespace pelisk
