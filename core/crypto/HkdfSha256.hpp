#pragma once
// HKDF-SHA256 (RFC 5869) split into its two steps, so the extract step runs
// once per input key and every expand after it costs three SHA-256 blocks.
// The object keeps the HMAC-SHA256 state keyed with the pseudorandom key (the
// hashed inner and outer pads) in a SecureBytes; copies share that buffer.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "base/Bytes.hpp"
#include "crypto/SecureBytes.hpp"

namespace pelisk {

class HkdfSha256 {
public:
    static constexpr std::size_t hashLength = 32;
    static constexpr std::size_t maxOutputLength = 255 * hashLength;

    // Extract: PRK = HMAC-SHA256(salt, inputKeyMaterial). An empty salt acts as
    // 32 zero bytes, as the RFC says.
    HkdfSha256(ByteView salt, ByteView inputKeyMaterial);

    // Expand: fills out with the first out.size() bytes of T(1) | T(2) | ...,
    // the info being the concatenation of infoParts (no copy is made of them).
    // Throws keyWiped after wipe(); std::length_error above maxOutputLength.
    void expand(std::initializer_list<ByteView> infoParts, std::span<std::uint8_t> out) const;

    void wipe() noexcept { keyedMac_->wipe(); }
    bool isWiped() const { return keyedMac_->isWiped(); }

private:
    SecureBytesRef keyedMac_;
};

// One-shot HMAC-SHA256 through the same code as HKDF.
void hmacSha256(ByteView key, std::initializer_list<ByteView> messageParts, std::uint8_t (&out)[32]);

}  // namespace pelisk
