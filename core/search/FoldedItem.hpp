#pragma once
// The searched fields of one summary in folded form, and the scoring rules
// that run over them. Kept apart from the cache so that matchScore, which
// folds afresh, and filterAndSort, which reuses folds, score identically.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/VaultItem.hpp"

namespace pelisk::search_detail {

// The folded fields that scoring reads.
struct FoldedFields {
    std::string_view title;
    std::string_view subtitle;
    std::string_view primaryURL;
    std::string_view projectSlug;
    std::string_view folder;
    std::string_view tags;      // folded tags joined with one space
    std::string_view initials;  // first character of every letter-or-number run of the folded title
};

// Folds of the user's texts: wiped when it goes.
struct FoldedItem {
    ~FoldedItem();

    std::string title;
    std::string subtitle;
    std::string primaryURL;
    std::string projectSlug;
    std::string folder;
    std::string tags;
    std::string initials;

    FoldedFields fields() const { return {title, subtitle, primaryURL, projectSlug, folder, tags, initials}; }
};

FoldedItem foldItem(const VaultItemSummary& item);

// The folded words of a query; none when it is blank after trimming.
std::vector<std::string> queryTokens(std::string_view query);

// Folded display names of the categories, made at most once per search
// because they follow the active language.
class CategoryNameFolds {
public:
    std::string_view folded(VaultItemCategory category);

private:
    std::vector<std::pair<VaultItemCategory, std::string>> names_;
};

// Favourite bonus plus the points of the first rule each token meets; nothing
// when a token meets no rule.
std::optional<std::int64_t> scoreTokens(const FoldedFields& item, CategoryNameFolds& categoryNames,
                                        VaultItemCategory category, bool isFavorite,
                                        const std::vector<std::string>& tokens);

}  // namespace pelisk::search_detail
