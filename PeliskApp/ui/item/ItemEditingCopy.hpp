#pragma once
// The item view's copy of the item it opens in the editor (the form keeps its
// own working copies from it).
#include <string>

#include "base/Date.hpp"
#include "model/VaultItem.hpp"

namespace pelisk {

struct ItemEditingCopy {
    VaultItemSummary summary;
    VaultItemSecret secret;
    std::string tagsText;
    bool hasExpiryDate = false;
    Date expiryDateValue;

    // Wipes the secret texts of the working copy.
    void wipe();
};

}  // namespace pelisk
