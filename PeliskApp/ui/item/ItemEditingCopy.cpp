#include "ui/item/ItemEditingCopy.hpp"

#include "store/SecretWipe.hpp"

namespace pelisk {

void ItemEditingCopy::wipe() {
    storewipe::wipe(secret);
}

}  // namespace pelisk
