#include "base/Uuid.hpp"

#include <gtest/gtest.h>

#include "base/PLXCryptoError.hpp"
#include "base/SystemRandom.hpp"

using pelisk::Uuid;

TEST(Uuid, TextFormIsUpperCaseAndRoundTrips) {
    const auto id = Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->uuidString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(id->raw()[0], 0x6B);
    EXPECT_EQ(id->raw()[15], 0xC8);
    EXPECT_EQ(Uuid::parse(id->uuidString()), id);
}

TEST(Uuid, RejectsMalformedText) {
    for (const char* text :
         {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b8109dad11d180b400c04fd430c8",
          "6ba7b810-9dad-11d1-80b4-00c04fd430cg", "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
          "6ba7b810-9dad-11d1-80b4_00c04fd430c8", " 6ba7b810-9dad-11d1-80b4-00c04fd430c8"}) {
        EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
    }
}

TEST(Uuid, RandomIsVersionFourAndFailsWithTheGenerator) {
    const Uuid a = Uuid::random();
    EXPECT_NE(a, Uuid::random());
    EXPECT_EQ(a.raw()[6] >> 4, 4);
    EXPECT_EQ(a.raw()[8] & 0xC0, 0x80);
    pelisk::ScopedRandomSource failing([](std::uint8_t*, std::size_t) { return false; });
    try {
        (void)Uuid::random();
        ADD_FAILURE() << "no error";
    } catch (const pelisk::PLXCryptoError& e) {
        EXPECT_EQ(e, pelisk::PLXCryptoError::randomGenerationFailed());
    }
}
