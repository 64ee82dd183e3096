#pragma once
// Shamir's threshold scheme over GF(2^8) (the AES field, x^8 + x^4 + x^3 + x + 1)
// for recovery sheets, and the printable code of one share.
//
// Recovery code, pieces joined by "-":
//   "PLX1" | <index>OF<total>T<threshold> (decimal) | payload in upper-case hex,
//   in groups of 4 digits (the last may have 2) | check
// where check is the first 4 bytes of SHA-256(index, threshold, total, payload)
// in 8 upper-case hex digits. A 32-byte key gives a 100-character code:
//   PLX1-1OF3T2-89AB-...-CDEF-0123ABCD
// Reading is tolerant: any letter case, spaces anywhere, doubled dashes, any
// grouping of the payload, white space around the code.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Bytes.hpp"
#include "crypto/SecureBytes.hpp"
#include "json/JsonFields.hpp"

namespace pelisk {
namespace ShamirSecretSharing {

struct Share {
    std::uint8_t index = 0;      // x coordinate, 1 to 255
    std::uint8_t threshold = 0;  // shares needed
    std::uint8_t total = 0;      // shares made
    Bytes payload;               // one y value per secret byte

    // The printable recovery code.
    std::string encodedString() const;

    // {"index", "threshold", "total", "payload" (Base64)}; all four required.
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("index", &Share::index), jsonField("threshold", &Share::threshold),
                          jsonField("total", &Share::total), jsonField("payload", &Share::payload)};
    }

    friend bool operator==(const Share&, const Share&) = default;
};

// total shares with indexes 1 ... total. Requires 2 <= threshold <= total
// (std::invalid_argument otherwise). Throws keyWiped, randomGenerationFailed.
std::vector<Share> split(const SecureBytes& secret, std::uint8_t threshold, std::uint8_t total);

// Rebuilds the secret from the first `threshold` shares (of the first share);
// later shares are not looked at. Throws shareThresholdNotMet,
// mismatchedShareLengths, duplicateShareIndex.
SecureBytesRef combine(std::span<const Share> shares);

// Same as share.encodedString().
std::string encodedString(const Share& share);
// Reads a recovery code; every fault is invalidShareFormat.
Share decode(std::string_view code);

// Lower-case hexadecimal, two digits per byte.
std::string hexEncodedString(ByteView bytes);
// White space around the text is ignored; none for an odd length or a
// non-hex pair; empty text gives empty bytes.
std::optional<Bytes> bytesFromHexString(std::string_view text);

// Field arithmetic, in constant time (no tables, no branches on the operands).
std::uint8_t gfMul(std::uint8_t a, std::uint8_t b);
std::uint8_t gfInverse(std::uint8_t a);  // a^254; 0 for 0

}  // namespace ShamirSecretSharing
}  // namespace pelisk
