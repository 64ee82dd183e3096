#pragma once
// The item search of the whole program: accent-, case- and width-insensitive
// matching of a query against item summaries (never secrets), best match
// first, ties and empty queries ordered by the chosen VaultSortOrder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/VaultItem.hpp"
#include "search/VaultSortOrder.hpp"

namespace pelisk::SmartVaultSearch {

// đ and Đ become d, then case, diacritics and width are folded away.
std::string foldVietnamese(std::string_view text);

// The matching summaries, best first. A query that is empty after trimming
// returns every item, only sorted. Results are exactly those of scoring every
// item afresh; folded fields are kept between calls purely as a speed-up.
std::vector<VaultItemSummary> filterAndSort(const std::vector<VaultItemSummary>& items, std::string_view query,
                                            VaultSortOrder sortOrder);

// Score of one summary against already folded tokens, or nothing when some
// token matches none of its fields.
std::optional<std::int64_t> matchScore(const VaultItemSummary& item, const std::vector<std::string>& queryTokens);

}  // namespace pelisk::SmartVaultSearch
