#include "base/Bytes.hpp"

#include "native/plx_native.h"

namespace pelisk {

// The whole capacity: a text that once was longer keeps old bytes past its end.
void secureWipe(Bytes& bytes) {
    bytes.resize(bytes.capacity());
    plx_secure_zero(bytes.data(), bytes.size());
    bytes.clear();
}

void secureWipe(std::string& text) {
    text.resize(text.capacity());
    plx_secure_zero(text.data(), text.size());
    text.clear();
}

std::string toHex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

}  // namespace pelisk
