/*
 * Checks the plx_blake2b functions against a fixed digest of "abc", against OpenSSL's BLAKE2b-512
 * and against themselves at two output lengths. One helper drives init, update and final over an
 * input cut into pieces, the other gets the 64-byte reference in a single call, and the tests
 * compare the byte vectors.
 */
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "native/blake2b.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// chunk must not be 0, or the loop never advances on a non-empty input. An empty input makes no
// update call, so final follows init directly.
Bytes ours(const Bytes& input, std::size_t outlen, std::size_t chunk) {
    plx_blake2b_state state;
    plx_blake2b_init(&state, outlen);
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        // The last piece is cut to what is left: 129 bytes at chunk 63 go in as 63, 63 and 3.
        plx_blake2b_update(&state, input.data() + at, std::min(chunk, input.size() - at));
    }
    Bytes out(outlen, 0);
    plx_blake2b_final(&state, out.data());
    return out;
}

Bytes openssl512(const Bytes& input) {
    Bytes out(64, 0);
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(input.data(), input.size(), out.data(), &length, EVP_blake2b512(), nullptr), 1);
    EXPECT_EQ(length, 64u);
    return out;
}

TEST(Blake2b, Rfc7693Abc) {
    const Bytes expected = {0xba, 0x80, 0xa5, 0x3f, 0x98, 0x1c, 0x4d, 0x0d, 0x6a, 0x27, 0x97, 0xb6, 0x9f,
                            0x12, 0xf6, 0xe9, 0x4c, 0x21, 0x2f, 0x14, 0x68, 0x5a, 0xc4, 0xb7, 0x4b, 0x12,
                            0xbb, 0x6f, 0xdb, 0xff, 0xa2, 0xd1, 0x7d, 0x87, 0xc5, 0x39, 0x2a, 0xab, 0x79,
                            0x2d, 0xc2, 0x52, 0xd5, 0xde, 0x45, 0x33, 0xcc, 0x95, 0x18, 0xd3, 0x8a, 0xa8,
                            0xdb, 0xf1, 0x92, 0x5a, 0xb9, 0x23, 0x86, 0xed, 0xd4, 0x00, 0x99, 0x23};
    EXPECT_EQ(ours(Bytes{'a', 'b', 'c'}, 64, 1), expected);
}

// Block boundaries decide which block carries the final flag; inputs are fed
// whole and in uneven pieces.
TEST(Blake2b, MatchesOpenSslAcrossBlockBoundaries) {
    for (const std::size_t length : {0u, 1u, 127u, 128u, 129u, 255u, 256u, 257u, 1000u}) {
        Bytes input(length);
        for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::uint8_t>(i * 7 + 3);
        const Bytes expected = openssl512(input);
        // length + 1 feeds the input whole and stays above 0 for length 0.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{63}, std::size_t{128}, length + 1}) {
            SCOPED_TRACE(testing::Message() << "length " << length << " chunk " << chunk);
            EXPECT_EQ(ours(input, 64, chunk), expected);
        }
    }
}

TEST(Blake2b, DigestLengthIsPartOfTheHash) {
    const Bytes input = {1, 2, 3};
    const Bytes short32 = ours(input, 32, 3);
    const Bytes long64 = ours(input, 64, 3);
    // Equal bytes here would mean that outlen merely truncates the 64-byte digest.
    EXPECT_NE(short32, Bytes(long64.begin(), long64.begin() + 32));
}

}  // namespace
