#include "text/Unicode.hpp"

#include <gtest/gtest.h>

using namespace pelisk::text;

TEST(Unicode, PrecomposedAndDecomposedAreEquivalent) {
    const std::string precomposed = "\xE1\xBA\xBF";        // ế
    const std::string decomposed = "e\xCC\x82\xCC\x81";    // e + circumflex + acute
    EXPECT_TRUE(canonicallyEquivalent(precomposed, decomposed));
    EXPECT_EQ(nfc(decomposed), precomposed);
    EXPECT_FALSE(canonicallyEquivalent("e", precomposed));
}
