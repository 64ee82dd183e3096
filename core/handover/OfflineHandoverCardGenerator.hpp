#pragma once
// The offline hand-over card: chosen items sealed under a PIN into one HTML
// page that decrypts itself in a browser (format in HandoverCardPage.cpp).
// Writes no file; the caller saves htmlDocument.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Bytes.hpp"
#include "crypto/SecureBytes.hpp"
#include "handover/HandoverCard.hpp"
#include "model/VaultItem.hpp"

namespace pelisk::OfflineHandoverCardGenerator {

inline constexpr std::int64_t defaultIterations = 250000;

// One entry per item, in order: URL, account name, password, the category's
// own rows, then the custom fields.
std::vector<HandoverCardEntry> buildEntries(const std::vector<FullVaultItem>& items);

// customPIN is used when, trimmed of spaces and tabs, it is not empty; else
// the PIN is six random digits. iterations is 1 to 4294967295. Throws
// PLXCryptoError: randomGenerationFailed (PIN, salt, nonce), authenticationFailed
// (an iteration count the derivation refuses), keyWiped.
HandoverPackageResult generateHTMLCard(std::string_view recipientTitle,
                                       const std::vector<FullVaultItem>& items,
                                       const std::optional<std::string>& customPIN, std::int64_t iterations);

// The same for entries already built; generateHTMLCard ends here.
HandoverPackageResult sealCard(std::string_view recipientTitle, const std::vector<HandoverCardEntry>& entries,
                               const std::optional<std::string>& customPIN, std::int64_t iterations);

// PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes. Throws
// authenticationFailed for an iteration count outside 1 to 4294967295 or a
// key length below 1.
SecureBytesRef derivePBKDF2SHA256(std::string_view password, ByteView salt, std::int64_t iterations,
                                  std::int64_t keyByteCount);

// Opens a generated card as the page would. Throws authenticationFailed when
// the payload is missing or malformed or does not open under the PIN.
std::vector<HandoverCardEntry> verifyDecryptHTMLCard(std::string_view document, std::string_view pin);

}  // namespace pelisk::OfflineHandoverCardGenerator
