#pragma once
// CSV exports (Apple Passwords, browsers, anything whose header uses a known
// column name) to items.
#include <string_view>
#include <vector>

#include "model/VaultItem.hpp"

namespace pelisk::interchange_detail {

std::vector<FullVaultItem> decodeCsv(std::string_view csvText);

}  // namespace pelisk::interchange_detail
