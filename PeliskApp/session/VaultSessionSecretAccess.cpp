// One item's secret for the one-click actions and the tray's quick vault.
#include "session/VaultSessionController.hpp"
#include "store/PXVaultError.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {

VaultItemSecret VaultSessionController::decryptSecret(const Uuid& id) const {
    if (!isUnlocked_) throw PXVaultError::vaultLocked();
    return store_->decryptSecret(id);
}

}  // namespace pelisk
