#pragma once
// Cost of the password stretching, stored in every vault file.
#include <cstdint>
#include <tuple>

#include "json/JsonFields.hpp"

namespace pelisk {

struct Argon2idParams {
    std::uint32_t iterations = 0;  // passes (t)
    std::uint32_t memoryKiB = 0;   // memory in KiB (m)
    std::uint32_t lanes = 0;       // lanes (p)

    // Every new vault.
    static constexpr Argon2idParams production() { return {3, 131072, 4}; }
    // Light preset for tests; no vault flow uses it.
    static constexpr Argon2idParams interactiveTest() { return {2, 4096, 2}; }

    // {"iterations": t, "memoryKiB": m, "lanes": p}; all three required.
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("iterations", &Argon2idParams::iterations),
                          jsonField("memoryKiB", &Argon2idParams::memoryKiB),
                          jsonField("lanes", &Argon2idParams::lanes)};
    }

    friend constexpr bool operator==(const Argon2idParams&, const Argon2idParams&) = default;
};

}  // namespace pelisk
