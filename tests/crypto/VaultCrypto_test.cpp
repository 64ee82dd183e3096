#include "crypto/VaultCrypto.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "TestSupport.hpp"
#include "base/SystemRandom.hpp"
#include "crypto/AesGcm.hpp"
#include "crypto/HkdfSha256.hpp"
#include "json/Json.hpp"
#include "native/plx_native.h"

namespace pelisk {
namespace {

using testing::cryptoErrorOf;
using testing::hex;
using testing::range;

SecureBytesRef testKey() {
    return SecureBytes::fromBytes(range(0, 32));
}

// ---- HKDF -----------------------------------------------------------------

struct HkdfCase {
    const char* name;
    Bytes ikm, salt, info;
    const char* okm;
};

TEST(HkdfSha256, Rfc5869KnownAnswers) {
    const HkdfCase cases[] = {
        {"basic", Bytes(22, 0x0b), range(0x00, 0x0d), range(0xf0, 0xfa),
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"long inputs", range(0x00, 0x50), range(0x60, 0xb0), range(0xb0, 0x100),
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3"
         "275600c"
         "2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"empty salt and info",
         Bytes(22, 0x0b),
         {},
         {},
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes expected = hex(c.okm);
        Bytes okm(expected.size());
        HkdfSha256(c.salt, c.ikm).expand({c.info}, okm);
        EXPECT_EQ(okm, expected);
        // The info may arrive in pieces; only their concatenation counts.
        if (c.info.size() > 3) {
            Bytes split(expected.size());
            const ByteView info(c.info);
            HkdfSha256(c.salt, c.ikm).expand({info.first(1), {}, info.subspan(1, 2), info.subspan(3)}, split);
            EXPECT_EQ(split, expected);
        }
    }
}

TEST(HkdfSha256, RefusesTooLongOutputAndWipedState) {
    HkdfSha256 hkdf({}, Bytes(32, 1));
    Bytes tooLong(HkdfSha256::maxOutputLength + 1);
    EXPECT_THROW(hkdf.expand({}, tooLong), std::length_error);
    Bytes longest(HkdfSha256::maxOutputLength);
    hkdf.expand({}, longest);
    hkdf.wipe();
    Bytes out(32);
    EXPECT_EQ(cryptoErrorOf([&] { hkdf.expand({}, out); }), PLXCryptoError::keyWiped());
}

// ---- Subkeys --------------------------------------------------------------

TEST(DeriveSubkey, FixedInfoFormatKnownAnswers) {
    // Pinned bytes: a change to the info prefix or layout would orphan every
    // record key of every existing vault.
    const auto key = testKey();
    EXPECT_EQ(VaultCrypto::deriveSubkey(*key, "record", Bytes(16, 0xaa))->copyData(),
              hex("df380f3d3393fa3daf33723684d329e0e9e32d569d2957571758e5e7d9a5462e"));
    EXPECT_EQ(VaultCrypto::deriveSubkey(*key, "record", {})->copyData(),
              hex("4df6494e9fef327be45cd9e7cf00cbb7f3b0cfff378b53d94b3bde4f9cf9b181"));
}

TEST(DeriveSubkey, SeparatorOnlyWithContext) {
    const auto key = testKey();
    const Bytes none = VaultCrypto::deriveSubkey(*key, "d", {})->copyData();
    const Bytes zeroByte = VaultCrypto::deriveSubkey(*key, "d", Bytes{0x00})->copyData();
    EXPECT_NE(none, zeroByte);
    EXPECT_NE(VaultCrypto::deriveSubkey(*key, "e", {})->copyData(), none);
    EXPECT_EQ(VaultCrypto::deriveSubkey(*key, "d", Bytes{0x00}, 64)->count(), 64u);
}

TEST(DeriveSubkey, DeriverMatchesOneShotAndWipes) {
    const auto key = testKey();
    VaultCrypto::SubkeyDeriver deriver(*key);
    const Bytes id = range(1, 17);
    EXPECT_EQ(deriver.derive("secret", id)->copyData(),
              VaultCrypto::deriveSubkey(*key, "secret", id)->copyData());
    deriver.wipe();
    EXPECT_TRUE(deriver.isWiped());
    EXPECT_EQ(cryptoErrorOf([&] { deriver.derive("secret", id); }), PLXCryptoError::keyWiped());

    key->wipe();
    EXPECT_EQ(cryptoErrorOf([&] { VaultCrypto::deriveSubkey(*key, "secret", id); }),
              PLXCryptoError::keyWiped());
    EXPECT_EQ(cryptoErrorOf([&] { VaultCrypto::SubkeyDeriver{*key}; }), PLXCryptoError::keyWiped());
}

TEST(DeriveSubkey, StackSubkeyWithRawKeySealAndOpen) {
    const auto key = testKey();
    const VaultCrypto::SubkeyDeriver deriver(*key);
    const Bytes id = range(1, 17);
    const auto subkey = deriver.derive("summary", id);
    Bytes seen;
    deriver.withSubkey("summary", id, [&](ByteView k) { seen.assign(k.begin(), k.end()); });
    EXPECT_EQ(seen, subkey->copyData());

    // Raw-key and SecureBytes forms seal and open each other's output.
    const Bytes record = {'r', 'e', 'c'};
    const auto box = deriver.withSubkey(
        "summary", id, [&](ByteView k) { return VaultCrypto::encryptAESGCM(record, k, asBytes("a"), 1024); });
    EXPECT_EQ(box.ciphertextAndTag.size(), 1040u);
    EXPECT_EQ(VaultCrypto::decryptAESGCM(box.nonce, box.ciphertextAndTag, *subkey, asBytes("a"), true),
              record);
    const auto back = VaultCrypto::encryptAESGCM(record, *subkey, {}, std::nullopt);
    EXPECT_EQ(deriver.withSubkey("summary", id,
                                 [&](ByteView k) {
                                     return VaultCrypto::decryptAESGCM(back.nonce, back.ciphertextAndTag, k,
                                                                       {}, false);
                                 }),
              record);
    EXPECT_EQ(cryptoErrorOf([&] {
                  VaultCrypto::decryptAESGCM(back.nonce, back.ciphertextAndTag, Bytes(32, 0), {}, false);
              }),
              PLXCryptoError::authenticationFailed());
}

// ---- Raw AES-GCM ----------------------------------------------------------

struct GcmVector {
    const char* name;
    const char *key, *nonce, *plaintext, *aad, *ciphertext, *tag;
};

// AES-256 cases with 96-bit nonces from the GCM test vectors (cases 13-16).
const GcmVector gcmVectors[] = {
    {"empty", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"one zero block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"four blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf"
     "5aa0de"
     "657ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6"
     "393ba7"
     "a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"partial block with aad", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf"
     "5aa0de"
     "657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6"
     "393ba7"
     "a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(AesGcm, NistKnownAnswersSealAndOpen) {
    for (const auto& v : gcmVectors) {
        SCOPED_TRACE(v.name);
        const Bytes key = hex(v.key), nonce = hex(v.nonce), plaintext = hex(v.plaintext), aad = hex(v.aad);
        Bytes expected = hex(v.ciphertext);
        const Bytes tag = hex(v.tag);
        expected.insert(expected.end(), tag.begin(), tag.end());

        Bytes sealed(plaintext.size() + aesgcm::tagLength);
        aesgcm::seal(key, nonce, aad, plaintext, sealed);
        EXPECT_EQ(sealed, expected);

        Bytes opened(plaintext.size());
        EXPECT_TRUE(aesgcm::open(key, nonce, aad, sealed, opened));
        EXPECT_EQ(opened, plaintext);

        sealed.back() ^= 0x01;
        EXPECT_FALSE(aesgcm::open(key, nonce, aad, sealed, opened));
        EXPECT_EQ(opened, Bytes(plaintext.size(), 0)) << "unauthenticated plaintext must not be left behind";
    }
}

// ---- Padded seal and open -------------------------------------------------

TEST(EncryptAESGCM, PaddingSizes) {
    const auto key = testKey();
    struct Case {
        std::size_t plaintext;
        std::optional<std::int64_t> block;
        std::size_t sealed;
    };
    const Case cases[] = {
        {100, 1024, 1040}, {1020, 1024, 1040},    {1021, 1024, 2064}, {0, 1024, 1040},
        {0, 256, 272},     {252, 256, 272},       {253, 256, 528},    {7, 1, 27},
        {7, 0, 23},        {7, std::nullopt, 23}, {7, -3, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.plaintext << " bytes, block " << c.block.value_or(-99));
        const Bytes plaintext(c.plaintext, 0x5a);
        const auto box = VaultCrypto::encryptAESGCM(plaintext, *key, asBytes("aad"), c.block);
        EXPECT_EQ(box.nonce.size(), 12u);
        EXPECT_EQ(box.ciphertextAndTag.size(), c.sealed);
        const bool padded = c.block && *c.block >= 1;
        EXPECT_EQ(VaultCrypto::decryptAESGCM(box.nonce, box.ciphertextAndTag, *key, asBytes("aad"), padded),
                  plaintext);
    }
}

TEST(EncryptAESGCM, PaddedMessageLayout) {
    // Open without unpadding to see the message itself: LE32 length, text, filler.
    const auto key = testKey();
    const Bytes plaintext = range(1, 101);
    const auto box = VaultCrypto::encryptAESGCM(plaintext, *key, {}, 1024);
    const Bytes message = VaultCrypto::decryptAESGCM(box.nonce, box.ciphertextAndTag, *key, {}, false);
    ASSERT_EQ(message.size(), 1024u);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 4), (Bytes{100, 0, 0, 0}));
    EXPECT_EQ(Bytes(message.begin() + 4, message.begin() + 104), plaintext);
    EXPECT_NE(Bytes(message.begin() + 104, message.end()), Bytes(920, 0)) << "filler is random";
}

TEST(EncryptAESGCM, FreshNonceEachSeal) {
    const auto key = testKey();
    const auto a = VaultCrypto::encryptAESGCM(asBytes("x"), *key, {}, std::nullopt);
    const auto b = VaultCrypto::encryptAESGCM(asBytes("x"), *key, {}, std::nullopt);
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.ciphertextAndTag, b.ciphertextAndTag);
}

TEST(EncryptAESGCM, Failures) {
    const auto key = testKey();
    {
        // Filler, then nonce: every draw goes through the one door.
        ScopedRandomSource failing([](std::uint8_t*, std::size_t) { return false; });
        EXPECT_EQ(cryptoErrorOf([&] { VaultCrypto::encryptAESGCM(asBytes("x"), *key, {}, 1024); }),
                  PLXCryptoError::randomGenerationFailed());
        EXPECT_EQ(cryptoErrorOf([&] { VaultCrypto::encryptAESGCM(asBytes("x"), *key, {}, std::nullopt); }),
                  PLXCryptoError::randomGenerationFailed());
    }
    key->wipe();
    EXPECT_EQ(cryptoErrorOf([&] { VaultCrypto::encryptAESGCM(asBytes("x"), *key, {}, 1024); }),
              PLXCryptoError::keyWiped());
}

TEST(DecryptAESGCM, FailuresInOrder) {
    const auto key = testKey();
    const Bytes aad = {1, 2, 3, 4};
    const auto box = VaultCrypto::encryptAESGCM(asBytes("secret"), *key, aad, 256);
    const auto open = [&](ByteView nonce, ByteView sealed, ByteView withAad, bool padded) {
        return cryptoErrorOf([&] { VaultCrypto::decryptAESGCM(nonce, sealed, *key, withAad, padded); });
    };
    const ByteView nonce(box.nonce), sealed(box.ciphertextAndTag);

    // A bad nonce is reported before anything else is looked at.
    EXPECT_EQ(open(nonce.first(11), sealed.first(15), aad, true), PLXCryptoError::invalidNonce());
    EXPECT_EQ(open(Bytes(13, 0), sealed, aad, true), PLXCryptoError::invalidNonce());
    EXPECT_EQ(open(nonce, sealed.first(15), aad, true), PLXCryptoError::authenticationFailed());
    EXPECT_EQ(open(nonce, sealed.first(16), aad, true), PLXCryptoError::authenticationFailed());

    Bytes flippedAad = aad;
    flippedAad[2] ^= 0x10;
    EXPECT_EQ(open(nonce, sealed, flippedAad, true), PLXCryptoError::authenticationFailed());
    Bytes flippedText(sealed.begin(), sealed.end());
    flippedText[0] ^= 0x80;
    EXPECT_EQ(open(nonce, flippedText, aad, true), PLXCryptoError::authenticationFailed());
    Bytes flippedNonce(nonce.begin(), nonce.end());
    flippedNonce[11] ^= 0x01;
    EXPECT_EQ(open(flippedNonce, sealed, aad, true), PLXCryptoError::authenticationFailed());
    EXPECT_EQ(open(nonce, sealed, aad, true), std::nullopt);

    const auto otherKey = SecureBytes::fromBytes(Bytes(32, 7));
    EXPECT_EQ(cryptoErrorOf([&] { VaultCrypto::decryptAESGCM(nonce, sealed, *otherKey, aad, true); }),
              PLXCryptoError::authenticationFailed());

    // Opening with a wiped key is an authentication failure, not keyWiped.
    key->wipe();
    EXPECT_EQ(open(nonce, sealed, aad, true), PLXCryptoError::authenticationFailed());
}

TEST(DecryptAESGCM, CorruptedPadding) {
    const auto key = testKey();
    struct Case {
        const char* name;
        Bytes message;  // sealed without padding, opened as padded
        std::optional<Bytes> result;
    };
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"three bytes", {0, 0, 0}, std::nullopt},
        {"prefix says one more", {3, 0, 0, 0, 'a', 'b'}, std::nullopt},
        {"prefix near 2^32", {0xff, 0xff, 0xff, 0xff, 'a'}, std::nullopt},
        {"exact", {2, 0, 0, 0, 'a', 'b'}, Bytes{'a', 'b'}},
        {"free filler", {1, 0, 0, 0, 'a', 'b', 'c'}, Bytes{'a'}},
        {"zero length", {0, 0, 0, 0}, Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto box = VaultCrypto::encryptAESGCM(c.message, *key, {}, std::nullopt);
        if (c.result) {
            EXPECT_EQ(VaultCrypto::decryptAESGCM(box.nonce, box.ciphertextAndTag, *key, {}, true), *c.result);
        } else {
            EXPECT_EQ(cryptoErrorOf([&] {
                          VaultCrypto::decryptAESGCM(box.nonce, box.ciphertextAndTag, *key, {}, true);
                      }),
                      PLXCryptoError::corruptedPadding());
        }
    }
}

TEST(VaultCryptoThreads, SharedDeriverAndPerThreadContexts) {
    // Every thread seals with its own cipher context; the deriver is shared.
    const auto key = testKey();
    const VaultCrypto::SubkeyDeriver deriver(*key);
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const Bytes id = {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(i)};
                const Bytes plaintext(static_cast<std::size_t>(i) * 7, static_cast<std::uint8_t>(t));
                const auto subkey = deriver.derive("summary", id);
                const auto box = VaultCrypto::encryptAESGCM(plaintext, *subkey, id, 1024);
                const Bytes opened = deriver.withSubkey("summary", id, [&](ByteView k) {
                    return VaultCrypto::decryptAESGCM(box.nonce, box.ciphertextAndTag, k, id, true);
                });
                if (opened != plaintext) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

// ---- Random bytes and key files -------------------------------------------

TEST(VaultCryptoRandom, CountsAndFailure) {
    EXPECT_TRUE(VaultCrypto::randomBytes(0).empty());
    EXPECT_TRUE(VaultCrypto::randomBytes(-5).empty());
    EXPECT_EQ(VaultCrypto::randomBytes(33).size(), 33u);
    EXPECT_EQ(VaultCrypto::generateKeyfileData().size(), 64u);
    EXPECT_NE(VaultCrypto::generateKeyfileData(), VaultCrypto::generateKeyfileData());

    int draws = 0;
    ScopedRandomSource failing([&](std::uint8_t*, std::size_t) {
        ++draws;
        return false;
    });
    EXPECT_TRUE(VaultCrypto::randomBytes(0).empty());
    EXPECT_EQ(draws, 0) << "an empty draw never touches the generator";
    EXPECT_EQ(cryptoErrorOf([] { VaultCrypto::randomBytes(8); }), PLXCryptoError::randomGenerationFailed());
    EXPECT_EQ(cryptoErrorOf([] { VaultCrypto::generateKeyfileData(); }),
              PLXCryptoError::randomGenerationFailed());
}

TEST(VaultCryptoKeyfile, Digest) {
    EXPECT_EQ(VaultCrypto::normalizeKeyfileSecret(std::nullopt), std::nullopt);
    EXPECT_EQ(VaultCrypto::normalizeKeyfileSecret(Bytes{}), std::nullopt);
    EXPECT_EQ(VaultCrypto::normalizeKeyfileSecret(asBytes("abc")),
              hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// ---- Argon2id -------------------------------------------------------------

class DeriveKeyArgon2id : public ::testing::Test {
protected:
    const Argon2idParams light = Argon2idParams::interactiveTest();
    const Bytes salt = range(0, 16);
};

TEST_F(DeriveKeyArgon2id, ArgumentErrorsCarryTheNativeCode) {
    EXPECT_EQ(cryptoErrorOf([&] { VaultCrypto::deriveKeyArgon2id("pw", {}, std::nullopt, light); }),
              PLXCryptoError::argon2Failed(-2));
    EXPECT_EQ(cryptoErrorOf([&] { VaultCrypto::deriveKeyArgon2id("pw", salt, std::nullopt, light, 3); }),
              PLXCryptoError::argon2Failed(-1));
    EXPECT_EQ(cryptoErrorOf([&] {
                  VaultCrypto::deriveKeyArgon2id("pw", salt, std::nullopt, {1, 7, 1});
              }),
              PLXCryptoError::argon2Failed(-3));
}

TEST_F(DeriveKeyArgon2id, SecretInputIsTheKeyfileDigest) {
    const auto plain = VaultCrypto::deriveKeyArgon2id("mật khẩu", salt, std::nullopt, light)->copyData();
    EXPECT_EQ(plain.size(), 32u);
    EXPECT_EQ(VaultCrypto::deriveKeyArgon2id("mật khẩu", salt, std::nullopt, light)->copyData(), plain);
    EXPECT_EQ(VaultCrypto::deriveKeyArgon2id("mật khẩu", salt, Bytes{}, light)->copyData(), plain)
        << "an empty key file counts as none";

    const Bytes keyfile = range(0, 64);
    const Bytes sameContent = range(0, 64);
    const auto withFile = VaultCrypto::deriveKeyArgon2id("mật khẩu", salt, keyfile, light)->copyData();
    EXPECT_NE(withFile, plain);
    EXPECT_EQ(VaultCrypto::deriveKeyArgon2id("mật khẩu", salt, sameContent, light)->copyData(), withFile);

    // Same as the native routine given the digest directly, and the password
    // bytes exactly as given (no normalisation).
    const Bytes digest = *VaultCrypto::normalizeKeyfileSecret(keyfile);
    const std::string_view password = "mật khẩu";
    Bytes direct(32);
    ASSERT_EQ(plx_argon2id_hash(password.data(), password.size(), salt.data(), salt.size(), digest.data(),
                                digest.size(), light.iterations, light.memoryKiB, light.lanes, direct.data(),
                                direct.size()),
              0);
    EXPECT_EQ(withFile, direct);
    const std::string_view decomposed =
        "ma\xcc\xa3\xcc\x82"
        "t khẩu";
    EXPECT_NE(VaultCrypto::deriveKeyArgon2id(decomposed, salt, keyfile, light)->copyData(), withFile);
    EXPECT_EQ(VaultCrypto::deriveKeyArgon2id("", salt, std::nullopt, light)->count(), 32u);
}

TEST_F(DeriveKeyArgon2id, ProductionParameters) {
    const auto key =
        VaultCrypto::deriveKeyArgon2id("correct horse", salt, std::nullopt, Argon2idParams::production());
    EXPECT_EQ(key->count(), 32u);
    EXPECT_NE(key->copyData(),
              VaultCrypto::deriveKeyArgon2id("correct horse", salt, std::nullopt, light)->copyData());
}

TEST(Argon2idParamsJson, RoundTripAndStrictKeys) {
    EXPECT_EQ(encodeJson(Argon2idParams::production()), R"({"iterations":3,"memoryKiB":131072,"lanes":4})");
    EXPECT_EQ(decodeJson<Argon2idParams>(R"({"lanes":2,"memoryKiB":4096,"iterations":2,"extra":1})"),
              Argon2idParams::interactiveTest());
    EXPECT_EQ(decodeJson<Argon2idParams>(R"({"iterations":4294967295,"memoryKiB":0,"lanes":1})").iterations,
              4294967295u);
    const char* refused[] = {
        R"({"memoryKiB":1,"lanes":1})",
        R"({"iterations":1,"memoryKiB":4294967296,"lanes":1})",
        R"({"iterations":-1,"memoryKiB":1,"lanes":1})",
        R"({"iterations":1.5,"memoryKiB":1,"lanes":1})",
        R"({"iterations":"1","memoryKiB":1,"lanes":1})",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodeJson<Argon2idParams>(text), JsonError);
    }
}

}  // namespace
}  // namespace pelisk
