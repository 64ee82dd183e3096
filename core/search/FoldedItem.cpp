/*
 * Folds the searched texts of one summary and scores folded fields against query tokens. foldItem
 * folds each text with foldVietnamese and takes the initials from the folded title, so the title
 * has to be folded before them. scoreTokens reads views of such fields, whether they come from a
 * FoldedItem or a cache entry, and asks CategoryNameFolds for the category name only when a token
 * has matched none of the item's own texts.
 */
#include "search/FoldedItem.hpp"

#include "base/Bytes.hpp"
#include "search/SmartVaultSearch.hpp"
#include "text/Unicode.hpp"

namespace pelisk::search_detail {
namespace {

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Takes the first character of each run of letters or digits: "my-bank 24" gives "mb2". Outside
// ASCII it steps by grapheme, so an initial keeps its combining marks.
std::string initialsOf(std::string_view foldedTitle) {
    std::string initials;
    bool inWord = false;
    if (isAscii(foldedTitle)) {
        // Every ASCII character is its own grapheme (CR LF is neither letter nor digit either way).
        for (char c : foldedTitle) {
            const bool wordCharacter = isAsciiLetterOrDigit(c);
            if (wordCharacter && !inWord) initials.push_back(c);
            inWord = wordCharacter;
        }
        return initials;
    }
    for (std::string_view character : text::splitGraphemes(foldedTitle)) {
        const char32_t first = text::firstCodePoint(character);
        const bool wordCharacter = text::isLetter(first) || text::isNumber(first);
        if (wordCharacter && !inWord) initials.append(character);
        inWord = wordCharacter;
    }
    return initials;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

// A string field added to FoldedItem must join this list, or its buffer is freed unwiped.
FoldedItem::~FoldedItem() {
    for (std::string* text : {&title, &subtitle, &primaryURL, &projectSlug, &folder, &tags, &initials}) {
        secureWipe(*text);
    }
}

FoldedItem foldItem(const VaultItemSummary& item) {
    using SmartVaultSearch::foldVietnamese;
    FoldedItem folded;
    folded.title = foldVietnamese(item.title);
    folded.subtitle = foldVietnamese(item.subtitle);
    folded.primaryURL = foldVietnamese(item.primaryURL.value_or(std::string()));
    folded.projectSlug = foldVietnamese(item.projectSlug.value_or(std::string()));
    folded.folder = foldVietnamese(item.folder.value_or(std::string()));
    for (std::size_t i = 0; i < item.tags.size(); ++i) {
        // Query tokens hold no whitespace, so this space stops "workshop" from matching the
        // separate tags "work" and "shop".
        if (i > 0) folded.tags.push_back(' ');
        folded.tags += foldVietnamese(item.tags[i]);
    }
    folded.initials = initialsOf(folded.title);
    return folded;
}

// The view points into names_, and adding another category can move the strings, so use it before
// the next call.
std::string_view CategoryNameFolds::folded(VaultItemCategory category) {
    for (const auto& [known, name] : names_) {
        if (known == category) return name;
    }
    names_.emplace_back(category, SmartVaultSearch::foldVietnamese(displayName(category)));
    return names_.back().second;
}

// A token earns only the first rule it meets, tried from most to fewest points. For a favourite
// titled "github work", the tokens "git" and "work" give 8 + 95 + 75 = 178. With no tokens the
// result is just the bonus.
std::optional<std::int64_t> scoreTokens(const FoldedFields& item, CategoryNameFolds& categoryNames,
                                        VaultItemCategory category, bool isFavorite,
                                        const std::vector<std::string>& tokens) {
    std::int64_t score = isFavorite ? 8 : 0;
    const std::string_view title = item.title;
    for (const std::string& token : tokens) {
        if (title == token) {
            score += 120;
        } else if (title.starts_with(token)) {
            score += 95;
        } else if (contains(title, token)) {
            score += 75;
        } else if (!item.initials.empty() && item.initials.starts_with(token)) {
            score += 65;
        } else if (contains(item.subtitle, token)) {
            score += 60;
        } else if (contains(item.primaryURL, token)) {
            score += 55;
        } else if (contains(item.tags, token)) {
            score += 45;
        } else if (contains(item.projectSlug, token) || contains(item.folder, token)) {
            score += 40;
        } else if (contains(categoryNames.folded(category), token)) {
            score += 25;
        } else {
            // One unmatched token rejects the item, whatever the others scored.
            return std::nullopt;
        }
    }
    return score;
}

}  // namespace pelisk::search_detail
