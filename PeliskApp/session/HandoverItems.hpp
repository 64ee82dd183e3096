#pragma once
// The items a hand-over card is made of, with their decrypted secrets, which
// are wiped when the last holder lets go (the sheet and the session's worker
// share one).
#include <memory>
#include <vector>

#include "model/VaultItem.hpp"

namespace pelisk {

class HandoverItems {
public:
    explicit HandoverItems(std::vector<FullVaultItem> items) : items_(std::move(items)) {}
    ~HandoverItems();
    HandoverItems(const HandoverItems&) = delete;
    HandoverItems& operator=(const HandoverItems&) = delete;

    const std::vector<FullVaultItem>& items() const { return items_; }

private:
    std::vector<FullVaultItem> items_;
};

}  // namespace pelisk
