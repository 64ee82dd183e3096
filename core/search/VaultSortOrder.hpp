#pragma once
// The user's choice of list order. Stored in preferences and JSON as its raw
// value ("recent", "az", "favorites"; also its id), which never changes with
// the language: rawValue(), fromRawValue<VaultSortOrder>() (exact,
// case-sensitive), allCases<VaultSortOrder>() in menu order.
#include <array>
#include <string>
#include <string_view>

#include "json/JsonFields.hpp"

namespace pelisk {

enum class VaultSortOrder {
    recentlyUpdated,
    alphabeticalAZ,
    favoritesFirst,
};

template <>
struct JsonEnumTraits<VaultSortOrder> {
    static constexpr std::string_view typeName = "VaultSortOrder";
    static constexpr std::array<std::string_view, 3> rawValues = {"recent", "az", "favorites"};
};

constexpr std::string_view id(VaultSortOrder order) {
    return rawValue(order);
}

// The order's name in the active language, looked up on every call.
std::string displayName(VaultSortOrder order);
std::string_view sfSymbolName(VaultSortOrder order);

}  // namespace pelisk
