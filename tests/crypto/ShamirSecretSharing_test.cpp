#include "crypto/ShamirSecretSharing.hpp"

#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "base/SystemRandom.hpp"
#include "json/Json.hpp"

namespace pelisk {
namespace {

namespace sss = ShamirSecretSharing;
using testing::cryptoErrorOf;
using testing::range;

using Shares = std::vector<sss::Share>;

Bytes combined(const Shares& list) {
    return sss::combine(list)->copyData();
}
std::optional<PLXCryptoError> combineError(const Shares& list) {
    return cryptoErrorOf([&] { sss::combine(list); });
}

TEST(ShamirField, MultiplicationAndInverse) {
    EXPECT_EQ(sss::gfMul(0x57, 0x83), 0xc1);  // the worked example of FIPS-197
    EXPECT_EQ(sss::gfMul(0x57, 0x13), 0xfe);
    EXPECT_EQ(sss::gfInverse(0), 0);
    for (unsigned a = 1; a < 256; ++a) {
        const auto x = static_cast<std::uint8_t>(a);
        ASSERT_EQ(sss::gfMul(x, sss::gfInverse(x)), 1) << a;
        ASSERT_EQ(sss::gfMul(x, 1), x);
    }
}

class ShamirTwoOfThree : public ::testing::Test {
protected:
    SecureBytesRef key = SecureBytes::fromBytes(range(100, 132));
    Shares shares = sss::split(*key, 2, 3);
};

TEST_F(ShamirTwoOfThree, EveryPairRebuildsTheKey) {
    ASSERT_EQ(shares.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(shares[j].index, j + 1);
        EXPECT_EQ(shares[j].threshold, 2);
        EXPECT_EQ(shares[j].total, 3);
        EXPECT_EQ(shares[j].payload.size(), 32u);
    }
    const Bytes secret = key->copyData();
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = 0; b < 3; ++b) {
            if (a == b) continue;
            EXPECT_EQ(combined({shares[a], shares[b]}), secret) << a << "," << b;
        }
    }
}

TEST_F(ShamirTwoOfThree, CombineErrors) {
    EXPECT_EQ(combineError({}), PLXCryptoError::shareThresholdNotMet(2, 0));
    EXPECT_EQ(combineError({shares[1]}), PLXCryptoError::shareThresholdNotMet(2, 1));
    EXPECT_EQ(combineError({shares[0], shares[0]}), PLXCryptoError::duplicateShareIndex());

    sss::Share zero = shares[1];
    zero.index = 0;
    EXPECT_EQ(combineError({shares[0], zero}), PLXCryptoError::duplicateShareIndex());

    sss::Share shorter = shares[0];
    shorter.payload.pop_back();
    // The length is checked before the index of the same share.
    EXPECT_EQ(combineError({shares[0], shorter}), PLXCryptoError::mismatchedShareLengths());
    sss::Share otherThreshold = shares[1];
    otherThreshold.threshold = 3;
    EXPECT_EQ(combineError({shares[0], otherThreshold}), PLXCryptoError::mismatchedShareLengths());

    sss::Share otherTotal = shares[1];
    otherTotal.total = 9;
    EXPECT_EQ(combined({shares[0], otherTotal}), key->copyData()) << "total is not compared";
}

TEST_F(ShamirTwoOfThree, OnlyTheFirstThresholdSharesAreUsed) {
    sss::Share odd = shares[2];
    odd.payload.resize(5);
    odd.index = 1;
    EXPECT_EQ(combined({shares[1], shares[0], odd}), key->copyData());
    // Shares of another split with the same shape combine, to another secret.
    const auto other = sss::split(*SecureBytes::fromBytes(Bytes(32, 9)), 2, 3);
    EXPECT_NE(combined({shares[0], other[1]}), key->copyData());
}

TEST(ShamirSplit, ThresholdFourOfSeven) {
    const auto key = SecureBytes::fromBytes(range(0, 17));
    const Shares shares = sss::split(*key, 4, 7);
    ASSERT_EQ(shares.size(), 7u);
    EXPECT_EQ(combined({shares[6], shares[1], shares[4], shares[0]}), key->copyData());
    EXPECT_EQ(combined({shares[2], shares[3], shares[5], shares[6]}), key->copyData());
    EXPECT_EQ(combineError({shares[6], shares[1], shares[4]}), PLXCryptoError::shareThresholdNotMet(4, 3));
}

TEST(ShamirSplit, CoefficientsInRisingDegree) {
    // Random bytes 1, 2, 1, 2 ...: f(x) = s + x + 2x^2, so f(1) = s ^ 3, f(2) = s ^ 2 ^ 8.
    ScopedRandomSource source([](std::uint8_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(1 + i % 2);
        return true;
    });
    const auto shares = sss::split(*SecureBytes::fromBytes(Bytes{0x00, 0xF0}), 3, 3);
    EXPECT_EQ(shares[0].payload, (Bytes{0x03, 0xF3}));
    EXPECT_EQ(shares[1].payload, (Bytes{0x0A, 0xFA}));
}

TEST(ShamirSplit, Failures) {
    const auto key = SecureBytes::fromBytes(range(0, 32));
    EXPECT_THROW(sss::split(*key, 1, 3), std::invalid_argument);
    EXPECT_THROW(sss::split(*key, 3, 2), std::invalid_argument);
    {
        ScopedRandomSource failing([](std::uint8_t*, std::size_t) { return false; });
        EXPECT_EQ(cryptoErrorOf([&] { sss::split(*key, 2, 3); }), PLXCryptoError::randomGenerationFailed());
    }
    key->wipe();
    EXPECT_EQ(cryptoErrorOf([&] { sss::split(*key, 2, 3); }), PLXCryptoError::keyWiped());
}

// ---- Recovery codes -------------------------------------------------------

const sss::Share knownShare{1, 2, 3, range(0, 32)};
const std::string knownCode =
    "PLX1-1OF3T2-0001-0203-0405-0607-0809-0A0B-0C0D-0E0F-1011-1213-1415-1617-1819-1A1B-1C1D-1E1F-F3E26178";

TEST(ShamirCode, EncodedForm) {
    EXPECT_EQ(knownShare.encodedString(), knownCode);
    EXPECT_EQ(knownCode.size(), 100u);
    EXPECT_EQ(sss::encodedString(sss::Share{7, 3, 9, range(0, 5)}), "PLX1-7OF9T3-0001-0203-04-9A159618");
}

TEST(ShamirCode, RoundTripOfASplit) {
    const auto shares = sss::split(*SecureBytes::fromBytes(range(0, 32)), 2, 3);
    for (const auto& share : shares) EXPECT_EQ(sss::decode(share.encodedString()), share);
}

TEST(ShamirCode, TolerantDecoding) {
    std::string lower = knownCode;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string variants[] = {
        lower,
        "  \n" + knownCode + "\r\n",
        "PLX1 - 1OF3T2 - 0001 0203-0405-0607-0809-0A0B-0C0D-0E0F-1011-1213-1415-1617-1819-1A1B-1C1D-1E1F - "
        "F3E26178",
        "PLX1--1OF3T2---000102030405060708090A0B0C0D0E0F-101112131415161718191A1B1C1D1E1F--F3E26178-",
        "PLX1-1OF3T2-00-0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F-F3E26178",
    };
    for (const auto& text : variants) {
        SCOPED_TRACE(text);
        EXPECT_EQ(sss::decode(text), knownShare);
    }
}

TEST(ShamirCode, RejectedCodes) {
    const auto withHeader = [](std::string header, std::string check = "F3E26178") {
        return "PLX1-" + header +
               "-0001-0203-0405-0607-0809-0A0B-0C0D-0E0F-1011-1213-1415-1617-1819-1A1B-1C1D-1E1F-" + check;
    };
    const std::string rejected[] = {
        withHeader("1OF3T2", "F3E26179"),  // check value one digit off
        withHeader("1OF3T2", "F3E2617"),
        withHeader("1OF3T2", "F3E261780"),
        withHeader("1OF3T1"),    // threshold 1
        withHeader("1OF1T2"),    // total below threshold
        withHeader("0OF3T2"),    // index 0
        withHeader("1OF3T256"),  // above 255
        withHeader("1OFT2"),     // nothing between OF and T
        withHeader("1O3T2"),
        withHeader("1OF32"),
        withHeader("OF3T2"),
        withHeader("1OF3T"),
        withHeader("1OF3T-2"),
        "PLX2-1OF3T2-0001-F3E26178",
        "PLX1-1OF3T2-F3E26178",
        "PLX1-1OF3T2-000-F3E26178",   // odd number of digits
        "PLX1-1OF3T2-00ZZ-F3E26178",  // not hexadecimal
        "PLX1-1OF3T2-00\t01-F3E26178",
        "",
        "PLX1",
    };
    for (const auto& text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_EQ(cryptoErrorOf([&] { sss::decode(text); }), PLXCryptoError::invalidShareFormat());
    }
    // A code whose index is above its total is read (the header is checked, not the set).
    const sss::Share high{5, 2, 3, Bytes{1, 2}};
    EXPECT_EQ(sss::decode(high.encodedString()), high);
}

TEST(ShamirHex, EncodeAndDecode) {
    EXPECT_EQ(sss::hexEncodedString(Bytes{0x0A, 0xFF}), "0aff");
    EXPECT_EQ(sss::bytesFromHexString("0aFF"), (Bytes{0x0A, 0xFF}));
    EXPECT_EQ(sss::bytesFromHexString(" 0aff\n"), (Bytes{0x0A, 0xFF}));
    EXPECT_EQ(sss::bytesFromHexString(""), Bytes{});
    EXPECT_EQ(sss::bytesFromHexString("0af"), std::nullopt);
    EXPECT_EQ(sss::bytesFromHexString("zz"), std::nullopt);
    EXPECT_EQ(sss::bytesFromHexString("0 af"), std::nullopt);
}

TEST(ShamirJson, RoundTripAndRequiredKeys) {
    const sss::Share share{2, 2, 3, Bytes{0xDE, 0xAD}};
    const std::string json = encodeJson(share);
    EXPECT_EQ(json, R"({"index":2,"threshold":2,"total":3,"payload":"3q0="})");
    EXPECT_EQ(decodeJson<sss::Share>(json), share);
    EXPECT_THROW(decodeJson<sss::Share>(R"({"index":2,"threshold":2,"total":3})"), JsonError);
    EXPECT_THROW(decodeJson<sss::Share>(R"({"index":256,"threshold":2,"total":3,"payload":""})"), JsonError);
}

}  // namespace
}  // namespace pelisk
