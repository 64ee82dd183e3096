#pragma once
// What every dashboard does to open one of its items: the filter goes to all
// items first (which re-picks a selection), then the item is selected, so the
// chosen item wins.
#include "base/Uuid.hpp"

namespace pelisk {

class VaultSessionController;

namespace SecurityCenterActions {

// The dashboard that calls it may be gone once it returns.
void openItem(pelisk::VaultSessionController& session, const pelisk::Uuid& id);

}  // namespace SecurityCenterActions

}  // namespace pelisk
