#pragma once
// How an item looks in lists: a generated title when the user left none (or
// left the "Mục … mới" placeholder), the one-line subtitle rebuilt from the
// category details, and short host badges in which IP addresses are masked
// (••.2.7 for 192.0.2.7, ••:db8:1 for 2001:db8::1); host names are never
// masked. Counts are in user-perceived characters. The generated words are
// fixed and do not pass through the localizer.
#include <optional>
#include <string>
#include <string_view>

#include "model/VaultItem.hpp"

namespace pelisk::ItemDisplayFormatter {

// A copy of summary with title and subtitle (and, for SSH servers, an empty
// primaryURL) derived from secret.details; no other field changes.
VaultItemSummary normalizedSummary(const VaultItemSummary& summary, const VaultItemSecret& secret);

// The badge of the item's list row: that of its primary URL, else the first
// masked badge word of its subtitle.
std::optional<std::string> quickBadge(const VaultItemSummary& summary);

// The host of an address, without port, path or scheme, IP addresses masked.
std::optional<std::string> maskedHostBadge(std::string_view address);

}  // namespace pelisk::ItemDisplayFormatter
