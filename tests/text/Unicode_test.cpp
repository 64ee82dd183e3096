#include "text/Unicode.hpp"

#include <gtest/gtest.h>

using namespace pelisk::text;

TEST(Unicode, PrecomposedAndDecomposedAreEquivalent) {
    const std::string precomposed = "\xE1\xBA\xBF";      // ế
    const std::string decomposed = "e\xCC\x82\xCC\x81";  // e + circumflex + acute
    EXPECT_TRUE(canonicallyEquivalent(precomposed, decomposed));
    EXPECT_EQ(nfc(decomposed), precomposed);
    EXPECT_FALSE(canonicallyEquivalent("e", precomposed));
}

TEST(Unicode, CharacterClasses) {
    // Zs members and tab are horizontal; line breaks are not.
    for (char32_t c : {U' ', U'\t', U'\u00A0', U'\u2003', U'\u202F', U'\u3000'}) {
        EXPECT_TRUE(isHorizontalWhitespace(c)) << static_cast<unsigned>(c);
        EXPECT_TRUE(isWhitespace(c)) << static_cast<unsigned>(c);
        EXPECT_FALSE(isLineBreak(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'}) {
        EXPECT_FALSE(isHorizontalWhitespace(c)) << static_cast<unsigned>(c);
        EXPECT_TRUE(isWhitespace(c)) << static_cast<unsigned>(c);
        EXPECT_TRUE(isLineBreak(c)) << static_cast<unsigned>(c);
    }
    // Zero-width space and the Mongolian vowel separator are format characters.
    for (char32_t c : {U'\u200B', U'\u180E', U'x', U'\uFEFF'}) {
        EXPECT_FALSE(isWhitespace(c)) << static_cast<unsigned>(c);
    }
    EXPECT_TRUE(isLetter(U'\u0111'));  // đ
    EXPECT_TRUE(isLetter(U'\u65E5'));  // 日
    EXPECT_FALSE(isLetter(U'7'));
    EXPECT_TRUE(isNumber(U'\u0663'));  // Arabic-Indic three
    EXPECT_TRUE(isNumber(U'\u00BD'));  // ½
    EXPECT_TRUE(isNumber(U'\uFF15'));  // full-width 5
    EXPECT_FALSE(isNumber(U'-'));
}

struct TrimCase {
    const char* input;
    const char* whitespace;
    const char* whitespaceAndNewlines;
};

TEST(Unicode, TrimmingKeepsOrDropsLineBreaks) {
    const TrimCase cases[] = {
        {"", "", ""},
        {" \t ", "", ""},
        {"  a b  ", "a b", "a b"},
        {"\u00A0\u3000x\u2009", "x", "x"},
        {"\nx\n", "\nx\n", "x"},
        {" \r\n x \u2028", "\r\n x \u2028", "x"},
        {"\u0085a\t", "\u0085a", "a"},
        {"a\u200B", "a\u200B", "a\u200B"},
    };
    for (const TrimCase& c : cases) {
        EXPECT_EQ(trimWhitespace(c.input), c.whitespace) << c.input;
        EXPECT_EQ(trimWhitespaceAndNewlines(c.input), c.whitespaceAndNewlines) << c.input;
    }
    EXPECT_EQ(trimCharacters("([••.2.9])", U"()[]"), "••.2.9");
    EXPECT_EQ(trimCharacters("·root·", U"\u00B7"), "root");
    EXPECT_EQ(trimCharacters("()", U"()"), "");
}

TEST(Unicode, SplitOnWhitespaceDropsEmptyPieces) {
    EXPECT_EQ(splitOnWhitespace("  da \t\n nang\u3000x "), (std::vector<std::string>{"da", "nang", "x"}));
    EXPECT_TRUE(splitOnWhitespace(" \n\t").empty());
    EXPECT_TRUE(splitOnWhitespace("").empty());
}

TEST(Unicode, SplitLinesTreatsCrLfAsOneBreak) {
    EXPECT_EQ(splitLines("a\r\nb\rc\nd\u2028e\u0085f\u2029g\vh\fi"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    EXPECT_EQ(splitLines("\n\nx"), (std::vector<std::string>{"", "", "x"}));
    EXPECT_EQ(splitLines("x\r\n"), (std::vector<std::string>{"x", ""}));
    EXPECT_EQ(splitLines("\r\r\n"), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(splitLines(""), (std::vector<std::string>{""}));
}

TEST(Unicode, GraphemeClusters) {
    const std::string decomposed = "e\xCC\x82\xCC\x81";  // one character, three code points
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one emoji
    const std::string flag = "\U0001F1FB\U0001F1F3";                          // VN flag
    const std::string text = "a" + decomposed + family + flag + "\r\n" + "z";
    EXPECT_EQ(graphemeCount(text), 6u);
    const auto clusters = splitGraphemes(text);
    ASSERT_EQ(clusters.size(), 6u);
    EXPECT_EQ(clusters[1], decomposed);
    EXPECT_EQ(clusters[2], family);
    EXPECT_EQ(clusters[3], flag);
    EXPECT_EQ(clusters[4], "\r\n");
    EXPECT_EQ(graphemePrefix(text, 2), "a" + decomposed);
    EXPECT_EQ(graphemeSuffix(text, 3), flag + "\r\nz");
    EXPECT_EQ(graphemePrefix(text, 99), text);
    EXPECT_EQ(graphemeSuffix(text, 99), text);
    EXPECT_EQ(graphemePrefix(text, 0), "");
    EXPECT_EQ(graphemeSuffix(text, 0), "");
    EXPECT_EQ(graphemeCount("ab\r\ncd"), 5u);
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_TRUE(splitGraphemes("").empty());
}

// ASCII runs are split without the break iterator: the characters must be
// the same as its own wherever other characters stand among them.
TEST(Unicode, GraphemeClustersAmongAscii) {
    const std::string acute = "\xCC\x81";                    // combining, joins what precedes it
    const std::string flag = "\U0001F1FB\U0001F1F3";         // two regional indicators
    const std::string keycap = "1\xEF\xB8\x8F\xE2\x83\xA3";  // 1, VS16, combining keycap
    struct Case {
        std::string text;
        std::vector<std::string> clusters;
    };
    const std::vector<Case> cases = {
        {"ab,c\r\nd\re", {"a", "b", ",", "c", "\r\n", "d", "\r", "e"}},
        {"\"" + acute + ",x", {"\"" + acute, ",", "x"}},
        {"\r\n" + acute, {"\r\n", acute}},
        {"x" + flag + flag + "y", {"x", flag, flag, "y"}},
        {keycap + ",", {keycap, ","}},
        {"Ti\xC3\xAAu \xC4\x91\xE1\xBB\x81", {"T", "i", "\xC3\xAA", "u", " ", "\xC4\x91", "\xE1\xBB\x81"}},
    };
    for (const auto& c : cases) {
        const auto clusters = splitGraphemes(c.text);
        EXPECT_EQ(std::vector<std::string>(clusters.begin(), clusters.end()), c.clusters) << c.text;
    }
    // Marks at every distance from the stretches' shortest length.
    std::string text;
    for (int i = 1; i < 300; ++i) text += std::string(static_cast<std::size_t>(i % 71), 'a') + acute + "b";
    const auto clusters = splitGraphemes(text);
    std::string joined;
    for (const auto cluster : clusters) {
        joined += cluster;
        if (cluster.find(acute) != std::string_view::npos) {
            EXPECT_EQ(cluster.size(), 1 + acute.size());
        }
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(clusters.size(), graphemeCount(text));
}

TEST(Unicode, InvalidUtf8ReadsAsReplacementCharacter) {
    const std::string broken =
        "a\xFF"
        "b";
    EXPECT_EQ(firstCodePoint("\xC3"), U'\uFFFD');
    EXPECT_EQ(toCodePoints(broken), (std::u32string{U'a', U'\uFFFD', U'b'}));
    EXPECT_EQ(graphemeCount(broken), 3u);
    EXPECT_EQ(trimWhitespace(" \xFF "), "\xFF");
}

TEST(Unicode, CaseMappingIgnoresLocale) {
    EXPECT_EQ(lowercase("ĐÀ NẴNG ABC"), "đà nẵng abc");
    EXPECT_EQ(uppercase("postgresql"), "POSTGRESQL");
    EXPECT_EQ(uppercase("straße"), "STRASSE");
    // Root mapping, not Turkish: I lowers to i, dotted İ to i + combining dot.
    EXPECT_EQ(lowercase("I"), "i");
    EXPECT_EQ(lowercase("\u0130"), "i\u0307");
    EXPECT_EQ(lowercase("Mật Khẩu"), "mật khẩu");
}

TEST(Unicode, AppendUtf8) {
    std::string out;
    for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', char32_t{0xD800}}) appendUtf8(out, c);
    EXPECT_EQ(out, "a\u00E9\u20AC\U0001F600\uFFFD");
}

TEST(Unicode, SplitOnCharacterKeepsEmptyPiecesOnlyWhenAsked) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(splitOnCharacter("a..b.", '.'), (V{"a", "b"}));
    EXPECT_EQ(splitOnCharacter("a..b.", '.', true), (V{"a", "", "b", ""}));
    EXPECT_EQ(splitOnCharacter("", '.'), V{});
    EXPECT_EQ(splitOnCharacter("", '.', true), (V{""}));
    EXPECT_EQ(splitOnCharacter("2001:db8::1", ':'), (V{"2001", "db8", "1"}));
}
