// Work done ahead of an unlock while the user types the password.
#include <QtConcurrent/QtConcurrentRun>

#include "crypto/VaultCrypto.hpp"
#include "session/VaultSessionController.hpp"

namespace pelisk {

void VaultSessionController::prepareForUnlock() {
    if (isUnlocked_) return;
    // Each call (keystroke) keeps the memory for another while.
    preparedMemoryRelease_ =
        services_.clock->callAfter(std::chrono::duration_cast<std::chrono::milliseconds>(preparedMemoryHold),
                                   [] { VaultCrypto::releasePreparedDerivationMemory(); });
    if (preparingMemory_->exchange(true)) return;
    // New vaults' cost is nearly every vault's; a vault of other costs simply
    // maps its own memory at derivation time. The task touches no session
    // state, so it may outlive the session.
    (void)QtConcurrent::run([params = services_.newVaultParams, running = preparingMemory_] {
        VaultCrypto::prepareDerivationMemory(params);
        running->store(false);
    });
}

}  // namespace pelisk
