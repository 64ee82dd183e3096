#pragma once
// The fingerprint-unlock envelope file of one vault: where it lives, how it is
// named, read, written and destroyed. The format is described in
// TouchIDEnvelope.cpp, which writes it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/Bytes.hpp"
#include "base/Date.hpp"
#include "json/JsonFields.hpp"

namespace pelisk {

struct TouchIDEnvelope {
    Bytes seKeyRepresentation;
    Bytes ephemeralPublicKeyX963;
    Bytes hkdfSalt;
    Bytes nonce;
    Bytes ciphertextAndTag;
    Date enrolledAt;
    // Hex SHA-256 of the enrolled finger list at enrolment; readers of the six
    // keys above ignore it.
    std::optional<std::string> enrolledFingersDigest;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("seKeyRepresentation", &TouchIDEnvelope::seKeyRepresentation),
                          jsonField("ephemeralPublicKeyX963", &TouchIDEnvelope::ephemeralPublicKeyX963),
                          jsonField("hkdfSalt", &TouchIDEnvelope::hkdfSalt),
                          jsonField("nonce", &TouchIDEnvelope::nonce),
                          jsonField("ciphertextAndTag", &TouchIDEnvelope::ciphertextAndTag),
                          jsonField("enrolledAt", &TouchIDEnvelope::enrolledAt),
                          jsonField("enrolledFingersDigest", &TouchIDEnvelope::enrolledFingersDigest)};
    }
};

namespace TouchIDEnvelopeFile {

// HKDF info and AES-GCM additional data: each label, then the vault identifier.
inline constexpr std::string_view keyDerivationLabel = "Pelisk-TouchID-HKDF-v1.";
inline constexpr std::string_view associatedDataLabel = "Pelisk-SEP-AAD.";
static_assert(keyDerivationLabel.size() == 23 && associatedDataLabel.size() == 15);

// 64 lower-case hex digits: SHA-256 of the absolute, lexically normalised path
// (no ".", "..", doubled or trailing "/"; links are not resolved).
std::string vaultIdentifier(const std::filesystem::path& vaultPath);

// $XDG_DATA_HOME/Pelisk/SecureEnclaveTokens, by default under ~/.local/share.
std::filesystem::path defaultDirectory();

// Creates the folder (0700, excluded from backups) when nothing is there; an
// existing folder is left as it is. Failures are ignored.
void prepareDirectory(const std::filesystem::path& directory);

// directory / (identifier + ".sep")
std::filesystem::path path(const std::filesystem::path& directory, std::string_view identifier);

// The envelope, or nothing when the file is missing, unreadable, too large,
// not JSON, lacks one of the six keys or has a wrong type or bad Base64.
std::optional<TouchIDEnvelope> read(const std::filesystem::path& file);

// Atomic, 0600 from creation, excluded from backups. Throws
// BiometricAuthError::keychainFailure(-36).
void write(const std::filesystem::path& file, const TouchIDEnvelope& envelope);

// Overwrites the whole file in place with random bytes, then removes it.
// Never fails; a missing file is nothing to do.
void purge(const std::filesystem::path& file);

}  // namespace TouchIDEnvelopeFile
}  // namespace pelisk
