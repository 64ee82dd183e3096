#pragma once
// What a successful unlock reports to its caller.
#include <cstdint>

#include "base/Uuid.hpp"

namespace pelisk {

struct VaultUnlockOutcome {
    bool isDecoySession = false;
    std::int64_t itemCount = 0;  // summaries of the opened partition outside the trash
    Uuid vaultUUID;

    friend bool operator==(const VaultUnlockOutcome&, const VaultUnlockOutcome&) = default;
};

}  // namespace pelisk
