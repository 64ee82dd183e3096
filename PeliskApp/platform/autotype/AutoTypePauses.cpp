#include "platform/autotype/AutoTypePauses.hpp"

#include <limits>

#include "base/SystemRandom.hpp"

namespace pelisk::AutoTypePauses {

std::uint32_t uniformInclusive(std::uint32_t maxInclusive) {
    if (maxInclusive == 0) return 0;
    if (maxInclusive == std::numeric_limits<std::uint32_t>::max()) {
        std::uint32_t v = 0;
        return systemRandomBytes(reinterpret_cast<std::uint8_t*>(&v), sizeof v) ? v : maxInclusive;
    }
    const std::uint64_t range = std::uint64_t{maxInclusive} + 1;
    // Largest multiple of range that fits in 2^32; draws at or above it are thrown back.
    const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % range);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::uint8_t b[4];
        if (!systemRandomBytes(b, sizeof b)) return maxInclusive;
        const std::uint64_t v = std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 |
                                std::uint64_t{b[3]} << 24;
        if (v < limit) return static_cast<std::uint32_t>(v % range);
    }
    return maxInclusive;
}

Micros afterCharacterDown() {
    return Micros{3500 + uniformInclusive(4000)};
}

Micros afterCharacterUp() {
    return Micros{2500 + uniformInclusive(3000)};
}

}  // namespace pelisk::AutoTypePauses
