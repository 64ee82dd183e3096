// A derivation's memory prepared ahead of it: the next derivation of that size
// takes it and derives the same key; another size leaves it; releasing it
// unmaps it.
#include <gtest/gtest.h>

#include "crypto/VaultCrypto.hpp"

using namespace pelisk;

TEST(DerivationMemory, APreparedAreaIsTakenByTheNextDerivationOfItsSize) {
    const Bytes salt(16, 3);
    const Argon2idParams params{2, 4096, 2};
    const Argon2idParams other{2, 2048, 2};
    const auto derive = [&](const Argon2idParams& p) {
        return VaultCrypto::deriveKeyArgon2id("password", salt, std::nullopt, p, 32)->copyData();
    };
    VaultCrypto::releasePreparedDerivationMemory();
    const Bytes expected = derive(params);

    ASSERT_TRUE(VaultCrypto::prepareDerivationMemory(params));
    EXPECT_EQ(VaultCrypto::preparedDerivationMemoryBytes(), 4096u * 1024u);
    EXPECT_TRUE(VaultCrypto::prepareDerivationMemory(params)) << "a second call keeps the spare";
    derive(other);
    EXPECT_EQ(VaultCrypto::preparedDerivationMemoryBytes(), 4096u * 1024u) << "another size maps its own";
    EXPECT_EQ(derive(params), expected);
    EXPECT_EQ(VaultCrypto::preparedDerivationMemoryBytes(), 0u) << "the derivation took it";

    ASSERT_TRUE(VaultCrypto::prepareDerivationMemory(other));
    VaultCrypto::releasePreparedDerivationMemory();
    EXPECT_EQ(VaultCrypto::preparedDerivationMemoryBytes(), 0u);
    EXPECT_FALSE(VaultCrypto::prepareDerivationMemory(Argon2idParams{1, 4, 1}))
        << "below eight blocks a lane";
}
