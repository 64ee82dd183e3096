#include "crypto/SecureBytes.hpp"

#include <gtest/gtest.h>

#include "base/SystemRandom.hpp"

using pelisk::PLXCryptoError;
using pelisk::SecureBytes;

TEST(SecureBytes, EmptyBufferOwnsOneZeroByteAndReadsEmpty) {
    auto b = SecureBytes::fromBytes({});
    EXPECT_EQ(b->count(), 0u);
    EXPECT_TRUE(b->copyData().empty());
    EXPECT_EQ(b->withUnsafeBytes([](pelisk::ByteView v) { return v.size(); }), 0u);
}

TEST(SecureBytes, WipeIsFinalAndKeepsCount) {
    auto b = SecureBytes::fromUtf8("mật khẩu");
    const auto n = b->count();
    b->wipe();
    EXPECT_TRUE(b->isWiped());
    EXPECT_EQ(b->count(), n);
    EXPECT_THROW(b->copyData(), PLXCryptoError);
    try {
        b->withUnsafeBytes([](pelisk::ByteView) { return 0; });
        FAIL();
    } catch (const PLXCryptoError& e) {
        EXPECT_EQ(e, PLXCryptoError::keyWiped());
    }
    b->wipe();
}

TEST(SecureBytes, RandomGenerationDrawsAndFails) {
    EXPECT_EQ(SecureBytes::generatingRandom(0)->count(), 0u);
    EXPECT_NE(SecureBytes::generatingRandom(32)->copyData(), SecureBytes::generatingRandom(32)->copyData());
    pelisk::ScopedRandomSource failing([](std::uint8_t*, std::size_t) { return false; });
    EXPECT_THROW(SecureBytes::generatingRandom(16), PLXCryptoError);
}

TEST(PLXCryptoError, MessagesAndEquality) {
    EXPECT_EQ(PLXCryptoError::argon2Failed(-4).errorDescription(), "Lỗi dẫn xuất khóa Argon2id (mã -4).");
    EXPECT_EQ(PLXCryptoError::shareThresholdNotMet(2, 1).errorDescription(),
              "Cần ít nhất 2 phiếu cứu hộ hợp lệ (hiện có 1).");
    EXPECT_EQ(PLXCryptoError::shareThresholdNotMet(2, 1), PLXCryptoError::shareThresholdNotMet(2, 1));
    EXPECT_FALSE(PLXCryptoError::shareThresholdNotMet(2, 1) == PLXCryptoError::shareThresholdNotMet(2, 0));
    EXPECT_FALSE(PLXCryptoError::keyWiped() == PLXCryptoError::invalidNonce());
}
