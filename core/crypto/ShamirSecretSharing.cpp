#include "crypto/ShamirSecretSharing.hpp"

#include <openssl/sha.h>

#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "crypto/ScopedWipe.hpp"
#include "crypto/VaultCrypto.hpp"
#include "text/Unicode.hpp"

namespace pelisk::ShamirSecretSharing {
namespace {

constexpr std::string_view codePrefix = "PLX1";
constexpr std::size_t checkLength = 4;

std::array<std::uint8_t, checkLength> checkValue(std::uint8_t index, std::uint8_t threshold,
                                                 std::uint8_t total, ByteView payload) {
    Bytes message(3 + payload.size());
    ScopedWipe wipeMessage(message);
    message[0] = index;
    message[1] = threshold;
    message[2] = total;
    if (!payload.empty()) std::memcpy(message.data() + 3, payload.data(), payload.size());
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(message.data(), message.size(), digest);
    std::array<std::uint8_t, checkLength> check{};
    std::memcpy(check.data(), digest, checkLength);
    return check;
}

std::string upperHex(ByteView bytes) {
    std::string digits = toHex(bytes);
    for (char& c : digits) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return digits;
}

std::optional<std::uint8_t> parseByteNumber(std::string_view text) {
    unsigned value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

[[noreturn]] void badFormat() {
    throw PLXCryptoError::invalidShareFormat();
}

}  // namespace

std::uint8_t gfMul(std::uint8_t a, std::uint8_t b) {
    unsigned x = a, y = b, product = 0;
    for (int bit = 0; bit < 8; ++bit) {
        product ^= x & (0u - (y & 1u));
        y >>= 1;
        // x * 2, reduced by 0x1B when the top bit falls out.
        x = ((x << 1) ^ (0x1Bu & (0u - (x >> 7)))) & 0xFFu;
    }
    return static_cast<std::uint8_t>(product);
}

std::uint8_t gfInverse(std::uint8_t a) {
    // a^254 = a^(2+4+8+16+32+64+128), by repeated squaring.
    std::uint8_t square = gfMul(a, a);
    std::uint8_t result = square;
    for (int i = 0; i < 6; ++i) {
        square = gfMul(square, square);
        result = gfMul(result, square);
    }
    return result;
}

std::vector<Share> split(const SecureBytes& secret, std::uint8_t threshold, std::uint8_t total) {
    if (threshold < 2 || total < threshold)
        throw std::invalid_argument("Shamir split needs 2 <= threshold <= total");
    return secret.withUnsafeBytes([&](ByteView s) {
        const std::size_t length = s.size();
        const std::size_t degree = threshold - 1u;
        // Coefficients a1 ... ak of byte i are the random bytes i*k ... i*k + k - 1.
        Bytes coefficients = VaultCrypto::randomBytes(static_cast<std::int64_t>(length * degree));
        ScopedWipe wipeCoefficients(coefficients);

        std::vector<Share> shares;
        shares.reserve(total);
        for (unsigned j = 0; j < total; ++j) {
            const auto x = static_cast<std::uint8_t>(j + 1);
            Share share{x, threshold, total, Bytes(length)};
            for (std::size_t i = 0; i < length; ++i) {
                const std::uint8_t* a = coefficients.data() + i * degree;
                std::uint8_t v = a[degree - 1];
                for (std::size_t d = degree - 1; d > 0; --d)
                    v = static_cast<std::uint8_t>(gfMul(v, x) ^ a[d - 1]);
                share.payload[i] = static_cast<std::uint8_t>(gfMul(v, x) ^ s[i]);
            }
            shares.push_back(std::move(share));
        }
        return shares;
    });
}

SecureBytesRef combine(std::span<const Share> shares) {
    if (shares.empty()) throw PLXCryptoError::shareThresholdNotMet(2, 0);
    const std::uint8_t threshold = shares[0].threshold;
    if (shares.size() < threshold) {
        throw PLXCryptoError::shareThresholdNotMet(threshold, static_cast<long>(shares.size()));
    }
    const std::span<const Share> used = shares.first(threshold);
    const std::size_t length = used.empty() ? shares[0].payload.size() : used[0].payload.size();

    bool seen[256] = {};
    for (const Share& share : used) {
        if (share.threshold != threshold || share.payload.size() != length) {
            throw PLXCryptoError::mismatchedShareLengths();
        }
        if (share.index == 0 || seen[share.index]) throw PLXCryptoError::duplicateShareIndex();
        seen[share.index] = true;
    }

    // Lagrange basis at x = 0; it depends only on the public indexes.
    std::vector<std::uint8_t> basis(used.size(), 1);
    for (std::size_t j = 0; j < used.size(); ++j) {
        for (std::size_t m = 0; m < used.size(); ++m) {
            if (m == j) continue;
            const auto denominator = static_cast<std::uint8_t>(used[j].index ^ used[m].index);
            basis[j] = gfMul(basis[j], gfMul(used[m].index, gfInverse(denominator)));
        }
    }

    Bytes secret(length, 0);
    ScopedWipe wipeSecret(secret);
    for (std::size_t b = 0; b < length; ++b) {
        std::uint8_t value = 0;
        for (std::size_t j = 0; j < used.size(); ++j) value ^= gfMul(used[j].payload[b], basis[j]);
        secret[b] = value;
    }
    return SecureBytes::fromBytes(secret);
}

std::string Share::encodedString() const {
    std::string digits = upperHex(payload);
    ScopedWipe wipeDigits(digits);
    const std::string header =
        "-" + std::to_string(index) + "OF" + std::to_string(total) + "T" + std::to_string(threshold) + "-";
    // Reserved whole: growing the text would leave parts of the payload behind
    // in freed blocks.
    std::string code;
    code.reserve(codePrefix.size() + header.size() + digits.size() + digits.size() / 4 + 1 + 2 * checkLength);
    code += codePrefix;
    code += header;
    for (std::size_t i = 0; i < digits.size(); i += 4) {
        if (i > 0) code += '-';
        code.append(digits, i, 4);
    }
    const auto check = checkValue(index, threshold, total, payload);
    code += "-" + upperHex(check);
    return code;
}

std::string encodedString(const Share& share) {
    return share.encodedString();
}

Share decode(std::string_view code) {
    std::string upper = text::uppercase(code);
    ScopedWipe wipeUpper(upper);
    std::string text = text::trimWhitespaceAndNewlines(upper);
    ScopedWipe wipeText(text);
    std::erase(text, ' ');

    const std::vector<std::string_view> pieces = nonEmptyPieces(text, '-');
    if (pieces.size() < 4 || pieces[0] != codePrefix) badFormat();

    const std::string_view header = pieces[1];
    const std::size_t of = header.find("OF");
    const std::size_t t = header.find('T');
    if (of == std::string_view::npos || t == std::string_view::npos || t <= of + 2) badFormat();
    const auto index = parseByteNumber(header.substr(0, of));
    const auto total = parseByteNumber(header.substr(of + 2, t - of - 2));
    const auto threshold = parseByteNumber(header.substr(t + 1));
    if (!index || !total || !threshold) badFormat();
    if (*index < 1 || *threshold < 2 || *total < *threshold) badFormat();

    std::string payloadText;
    payloadText.reserve(text.size());  // no regrowth, which would leave pieces in freed blocks
    ScopedWipe wipePayloadText(payloadText);
    for (std::size_t i = 2; i + 1 < pieces.size(); ++i) payloadText += pieces[i];
    const std::string_view checkText = pieces.back();
    if (checkText.size() != 2 * checkLength || payloadText.size() < 2 || payloadText.size() % 2 != 0)
        badFormat();

    std::optional<Bytes> payload = bytesFromHexString(payloadText);
    const std::optional<Bytes> check = bytesFromHexString(checkText);
    if (!payload || !check) badFormat();
    ScopedWipe wipePayload(*payload);
    const auto expected = checkValue(*index, *threshold, *total, *payload);
    if (!std::equal(expected.begin(), expected.end(), check->begin(), check->end())) badFormat();
    Share share{*index, *threshold, *total, std::move(*payload)};
    return share;
}

std::string hexEncodedString(ByteView bytes) {
    return toHex(bytes);
}

std::optional<Bytes> bytesFromHexString(std::string_view input) {
    std::string text = text::trimWhitespaceAndNewlines(input);
    ScopedWipe wipeText(text);
    if (text.size() % 2 != 0) return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) {
            secureWipe(out);
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}

}  // namespace pelisk::ShamirSecretSharing
