#pragma once
// Shared by the fuzz targets and the seed generator: the fixed key and cost
// of the seed vaults, the sample items the seeds are made of, and the rule
// that only the system's own errors may leave a parser.
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/PeliskError.hpp"
#include "crypto/Argon2idParams.hpp"
#include "crypto/SecureBytes.hpp"
#include "model/VaultItem.hpp"

namespace pelisk::fuzz {

// Every seed vault opens with this vault key (no derivation needed) and with
// this password at the lightest cost the header accepts, so an input spends
// its time in the readers rather than in Argon2id.
SecureBytesRef seedVaultKey();
inline constexpr std::string_view kSeedPassword = "fuzz-password";
inline constexpr std::string_view kSeedDecoyPassword = "fuzz-decoy";
inline constexpr Argon2idParams kSeedCost{1, 64, 1};
// The password path runs only on files whose stored cost is this light.
bool isLightCost(const Argon2idParams& params);

// Filled-in items of several categories, one of them trashed.
std::vector<FullVaultItem> sampleItems();

// A complete vault file at path: header, the primary slot for kSeedPassword
// (and a decoy slot when asked, else chaff), sentinels, chaff records, the
// items saved through the store and one attachment on the first item.
void writeSeedVault(const std::filesystem::path& path, const std::vector<FullVaultItem>& items,
                    bool withDecoy, bool withAttachment);

// Runs body; errors of the system (PeliskError) are the expected answer to
// bad input. Anything else escapes and is a finding.
template <class Body>
void tolerating(Body&& body) {
    try {
        body();
    } catch (const PeliskError&) {
    }
}

// Stops the run with a message on a broken property.
[[noreturn]] void violated(const char* what);

}  // namespace pelisk::fuzz
