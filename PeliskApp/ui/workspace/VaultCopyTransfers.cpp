/*
 * Hands a chosen path to the session's TransferService for a merge or a backup, and makes the
 * dialog chooser with which the workspace asks for such paths.
 */
#include "ui/workspace/VaultCopyTransfers.hpp"

#include "session/TransferService.hpp"

namespace pelisk {

std::unique_ptr<VaultFilePicker> makeQtVaultFilePicker() {
    return std::make_unique<pelisk::DialogFileChooser>();
}

namespace VaultCopyTransfers {

void mergeFromFile(pelisk::TransferService& transfers, const std::filesystem::path& file) {
    transfers.mergeFromCopy(file);
}

void backupToFile(pelisk::TransferService& transfers, const std::filesystem::path& destination) {
    transfers.backupVault(destination);
}

}  // namespace VaultCopyTransfers

}  // namespace pelisk
