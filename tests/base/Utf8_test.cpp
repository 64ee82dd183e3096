#include "base/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace pelisk;

TEST(Utf8, WellFormedSequencesOnly) {
    for (const std::string_view good :
         {"", "ascii", "Tiếng Việt", "\xF0\x9F\x94\x91", "\xF4\x8F\xBF\xBF", "\x7F"}) {
        EXPECT_TRUE(isValidUtf8(good)) << good;
    }
    // Stray continuation, overlong forms, a surrogate, above U+10FFFF, five
    // bytes, cut short, a lead without its continuation.
    for (const std::string_view bad : {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                       "\xF8\x88\x80\x80\x80", "ok\xE1\xBA", "\xC3("}) {
        EXPECT_FALSE(isValidUtf8(bad)) << ::testing::PrintToString(std::string(bad));
    }
}

TEST(Utf8, EncodingRoundTripsThroughTheReader) {
    for (const char32_t c :
         {U'\0', U'A', U'\u00E9', U'\u0111', U'\u20AC', U'\uFFFD', U'\U0001F511', U'\U0010FFFF'}) {
        char out[4];
        const std::size_t length = encodeUtf8(c, out);
        char32_t back = 0;
        EXPECT_EQ(utf8SequenceLength(std::string_view(out, length), &back), length);
        EXPECT_EQ(back, c);
    }
}
