#pragma once
// Plain byte strings and views shared by every area of the core.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelisk {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view asText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Zeroes a byte string's contents with the native wipe (never a plain store).
void secureWipe(Bytes& bytes);
void secureWipe(std::string& text);

// Lower-case hexadecimal.
std::string toHex(ByteView bytes);

}  // namespace pelisk
