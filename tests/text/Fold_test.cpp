#include "text/Fold.hpp"
#include "text/Unicode.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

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
        {"a\u3000b", "a b"},         // ideographic space
        {"\uFF76\uFF9E", "\u30AB"},  // half-width ga -> ka
        {"e\u0302\u0301", "e"},      // decomposed ế
        {"Crème Brûlée", "creme brulee"},
        {"Straße", "strasse"},
        {"Ωμέγα", "ωμεγα"},
        {"日本語", "日本語"},
        {"한국어", "한국어"},              // Hangul stays composed
        {"\u1112\u1161\u11AB", "\uD55C"},  // and jamo compose
        {"\U0001D400", "\U0001D400"},      // not a width form: kept
        {"\u00BD", "\u00BD"},              // nor a fraction
    };
    for (const auto& [input, folded] : cases) EXPECT_EQ(foldForSearch(input), folded) << input;
}

TEST(Fold, PrecomposedAndDecomposedFoldAlike) {
    EXPECT_EQ(foldForSearch("Nẵng"), foldForSearch("Na\u0306\u0303ng"));
    EXPECT_EQ(foldForSearch("Ví Crypto"), "vi crypto");
}

TEST(Fold, InvalidUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(foldForSearch("A\xFF"
                            "B"),
              "a\uFFFD"
              "b");
}

TEST(Fold, ConcurrentFirstUseAgrees) {
    // Texts from many 256-code-point blocks, folded first by eight threads at once.
    std::vector<std::string> texts;
    for (char32_t base = 0xA0; base < 0xFFF0; base += 0x3F7) {
        std::string s;
        for (char32_t c = base; c < base + 8; ++c)
            if (c < 0xD800 || c > 0xDFFF) appendUtf8(s, c);
        texts.push_back(s);
    }
    std::vector<std::vector<std::string>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&texts, &results, t] {
            for (const auto& s : texts) results[t].push_back(foldForSearch(s));
        });
    for (auto& th : threads) th.join();
    for (std::size_t t = 1; t < results.size(); ++t) EXPECT_EQ(results[t], results[0]);
}
