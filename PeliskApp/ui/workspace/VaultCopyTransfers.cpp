#include "ui/workspace/VaultCopyTransfers.hpp"

#include "session/VaultSessionController.hpp"

namespace pelisk {

std::unique_ptr<VaultFilePicker> makeQtVaultFilePicker() {
    return std::make_unique<pelisk::DialogFileChooser>();
}

namespace VaultCopyTransfers {

void mergeFromFile(pelisk::VaultSessionController& session, const std::filesystem::path& file) {
    session.mergeFromCopy(file);
}

void backupToFile(pelisk::VaultSessionController& session, const std::filesystem::path& destination) {
    session.backupVault(destination);
}

}  // namespace VaultCopyTransfers

}  // namespace pelisk
