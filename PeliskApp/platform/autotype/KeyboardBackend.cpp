#include "platform/autotype/KeyboardBackend.hpp"

namespace pelisk {

std::uint32_t keysymForCodepoint(char32_t cp) {
    if (cp == U'\t') return 0xff09;                 // Tab
    if (cp == U'\n' || cp == U'\r') return 0xff0d;  // Return
    if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return static_cast<std::uint32_t>(cp);
    return 0x01000000u | static_cast<std::uint32_t>(cp);
}

}  // namespace pelisk
