#pragma once
// Bitwarden's unencrypted JSON export to items.
//
// Read: the root member "items", and of each item "type" (2 secure note,
// 3 card, anything else a login), "name", "notes", "favorite", "login"
// ("username", "password", "totp", "uris"[]."uri"), "card" ("cardholderName",
// "brand", "number", "expMonth", "expYear", "code") and "fields"[] ("name",
// "value", "type": 1 hidden). Missing and null members are absent; a member
// of another JSON type fails the file with the JSON reader's error.
#include <string_view>
#include <vector>

#include "model/VaultItem.hpp"

namespace pelisk::interchange_detail {

std::vector<FullVaultItem> decodeBitwardenJSON(std::string_view json);

}  // namespace pelisk::interchange_detail
