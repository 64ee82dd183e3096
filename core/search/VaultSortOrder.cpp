/*
 * Maps each sort order to its translated name and to a fixed symbol name that does not pass
 * through translation.
 */
#include "search/VaultSortOrder.hpp"

#include "base/Translate.hpp"

namespace pelisk {

std::string displayName(VaultSortOrder order) {
    switch (order) {
        case VaultSortOrder::recentlyUpdated:
            return translateText("Mới cập nhật");
        case VaultSortOrder::alphabeticalAZ:
            return translateText("Tên A → Z");
        case VaultSortOrder::favoritesFirst:
            return translateText("Ưu tiên Yêu thích");
    }
    // Reached only by a value that is none of the three enumerators, such as a cast integer; the
    // name is then empty.
    return {};
}

std::string_view sfSymbolName(VaultSortOrder order) {
    switch (order) {
        case VaultSortOrder::recentlyUpdated:
            return "clock.arrow.circlepath";
        case VaultSortOrder::alphabeticalAZ:
            return "textformat.abc";
        case VaultSortOrder::favoritesFirst:
            return "star.fill";
    }
    return {};
}

}  // namespace pelisk
