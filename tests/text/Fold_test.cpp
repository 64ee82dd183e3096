#include "text/Fold.hpp"

#include <gtest/gtest.h>

using namespace pelisk::text;

TEST(Fold, FoldsCaseDiacriticsWidthAndDStroke) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"GitHub Work", "github work"},
        {"Đà Nẵng", "da nang"},
        {"ĐÀ NẴNG", "da nang"},
        {"đ Đ D d", "d d d d"},
        {"Ngân hàng Vietcombank", "ngan hang vietcombank"},
        {"Hosting - cPanel (VN)", "hosting - cpanel (vn)"},
        {"ＡＢＣ１２３", "abc123"},
        {"a\u3000b", "a b"},                                    // ideographic space
        {"\uFF76\uFF9E", "\u30AB"},                             // half-width ga -> ka
        {"e\u0302\u0301", "e"},                                 // decomposed ế
        {"Crème Brûlée", "creme brulee"},
        {"Straße", "strasse"},
        {"Ωμέγα", "ωμεγα"},
        {"日本語", "日本語"},
        {"한국어", "한국어"},                                   // Hangul stays composed
        {"\u1112\u1161\u11AB", "\uD55C"},                       // and jamo compose
        {"\U0001D400", "\U0001D400"},                           // not a width form: kept
        {"\u00BD", "\u00BD"},                                   // nor a fraction
    };
    for (const auto& [input, folded] : cases) EXPECT_EQ(foldForSearch(input), folded) << input;
}

TEST(Fold, PrecomposedAndDecomposedFoldAlike) {
    EXPECT_EQ(foldForSearch("Nẵng"), foldForSearch("Na\u0306\u0303ng"));
    EXPECT_EQ(foldForSearch("Ví Crypto"), "vi crypto");
}

TEST(Fold, InvalidUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(foldForSearch("A\xFF" "B"), "a\uFFFD" "b");
}
