#include "text/Collation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace pelisk::text;

TEST(Collation, CaseInsensitiveButAccentSensitive) {
    EXPECT_EQ(compareCaseInsensitive("github", "GitHub", "en"), std::weak_ordering::equivalent);
    EXPECT_EQ(compareCaseInsensitive("Đà Nẵng", "đà nẵng", "vi"), std::weak_ordering::equivalent);
    EXPECT_NE(compareCaseInsensitive("Da Nang", "Đà Nẵng", "vi"), std::weak_ordering::equivalent);
    EXPECT_EQ(compareCaseInsensitive("apple", "Banana", "en"), std::weak_ordering::less);
    // Canonically equivalent spellings collate the same.
    EXPECT_EQ(compareCaseInsensitive("Nẵng", "Na\u0306\u0303ng", "vi"), std::weak_ordering::equivalent);
}

TEST(Collation, LanguageRulesApply) {
    // Vietnamese puts đ after every d; root order treats it as a d variant.
    EXPECT_EQ(compareCaseInsensitive("đa", "dz", "vi"), std::weak_ordering::greater);
    EXPECT_EQ(compareCaseInsensitive("đa", "dz", "en"), std::weak_ordering::less);
    // Swedish sorts ä after z.
    EXPECT_EQ(compareCaseInsensitive("ä", "z", "sv"), std::weak_ordering::greater);
    EXPECT_EQ(compareCaseInsensitive("ä", "z", "de"), std::weak_ordering::less);
}

TEST(Collation, StandardComparesNumbersByValue) {
    EXPECT_EQ(compareStandard("Item 2", "Item 10", "en"), std::weak_ordering::less);
    EXPECT_EQ(compareCaseInsensitive("Item 2", "Item 10", "en"), std::weak_ordering::greater);
    EXPECT_EQ(compareStandard("item 10", "ITEM 10", "vi"), std::weak_ordering::equivalent);
    std::vector<std::string> titles = {"Item 10", "item 1", "Item 2", "Bank", "ábc"};
    std::stable_sort(titles.begin(), titles.end(),
                     [](const auto& a, const auto& b) { return compareStandard(a, b, "en") < 0; });
    EXPECT_EQ(titles, (std::vector<std::string>{"ábc", "Bank", "item 1", "Item 2", "Item 10"}));
}

TEST(Collation, SortKeysOrderLikeComparison) {
    const std::vector<std::string> texts = {"Item 10", "item 2", "Item 02", "Đà Nẵng", "da nang",
                                            "Zeta",    "ＡＢＣ", "",        "abc"};
    using Compare = std::weak_ordering (*)(std::string_view, std::string_view, std::string_view);
    using Key = std::string (*)(std::string_view, std::string_view);
    const std::pair<Compare, Key> kinds[] = {{compareStandard, standardSortKey},
                                             {compareCaseInsensitive, caseInsensitiveSortKey}};
    for (const auto& [compare, key] : kinds)
        for (const auto& a : texts)
            for (const auto& b : texts) {
                const auto expected = compare(a, b, "vi");
                const std::string ka = key(a, "vi");
                const std::string kb = key(b, "vi");
                EXPECT_EQ(ka <=> kb == 0, expected == 0) << a << " / " << b;
                EXPECT_EQ(ka < kb, expected < 0) << a << " / " << b;
            }
    // "Item 02" and "Item 2" are one number to the standard order only.
    EXPECT_EQ(standardSortKey("Item 02", "vi"), standardSortKey("Item 2", "vi"));
    EXPECT_NE(caseInsensitiveSortKey("Item 02", "vi"), caseInsensitiveSortKey("Item 2", "vi"));
}

TEST(Collation, DefaultLocaleFollowsSetting) {
    const std::string saved = collationLocale();
    setCollationLocale("vi");
    EXPECT_EQ(compareCaseInsensitive("đa", "dz"), std::weak_ordering::greater);
    std::thread([] { EXPECT_EQ(compareStandard("đa", "dz"), std::weak_ordering::greater); }).join();
    setCollationLocale("en");
    EXPECT_EQ(compareCaseInsensitive("đa", "dz"), std::weak_ordering::less);
    EXPECT_EQ(standardSortKey("x"), standardSortKey("x", "en"));
    setCollationLocale(saved);
}

TEST(Collation, UnknownLocaleStillCompares) {
    EXPECT_EQ(compareStandard("a2", "a10", "xx_NOPE"), std::weak_ordering::less);
    EXPECT_EQ(compareStandard("a", "A", ""), std::weak_ordering::equivalent);
}
