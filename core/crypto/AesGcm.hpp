#pragma once
// Raw AES-256-GCM with a 12-byte nonce and a 16-byte tag, over OpenSSL. Each
// thread keeps one cipher context and the cipher is fetched once, so a seal or
// open costs no allocation; the context is re-keyed with a zero key after each
// operation, so no key schedule outlives the call.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/Bytes.hpp"

namespace pelisk::aesgcm {

inline constexpr std::size_t keyLength = 32;
inline constexpr std::size_t nonceLength = 12;
inline constexpr std::size_t tagLength = 16;

// out must hold plaintext.size() + tagLength bytes: the ciphertext, then the tag.
// plaintext may lie at the start of out (sealed in place); out is zeroed on failure.
// Throws std::invalid_argument for a key, nonce or output of the wrong size.
void seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out);

// ciphertextAndTag ends in the tag; out must hold ciphertextAndTag.size() - 16
// bytes. False for any failure (wrong key, changed data, bad sizes); out is
// then zeroed.
bool open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertextAndTag, std::span<std::uint8_t> out);

}  // namespace pelisk::aesgcm
