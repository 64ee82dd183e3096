#pragma once
// Standard Base64 (RFC 4648 section 4) with padding, for byte fields in JSON.
#include <optional>
#include <string>
#include <string_view>

#include "base/Bytes.hpp"

namespace pelisk {

std::string base64Encode(ByteView bytes);
// Strict: only the standard alphabet, length a multiple of four, padding only
// at the end and unused bits zero; anything else gives nothing.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace pelisk
