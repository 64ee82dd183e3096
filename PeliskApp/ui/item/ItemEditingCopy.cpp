#include "ui/item/ItemEditingCopy.hpp"

#include "model/VaultItemWipe.hpp"

namespace pelisk {

void ItemEditingCopy::wipe() {
    storewipe::wipe(secret);
}

}  // namespace pelisk
