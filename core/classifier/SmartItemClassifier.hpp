#pragma once
// Offline classification of imported items. Exports from browsers and other
// password managers hold web logins only; many of them are really database
// connections, SSH servers, hosting panels, API keys, Wi-Fi networks, wallets,
// bank accounts, licence keys, social accounts, identity documents or notes.
// classifyAndEnrich recognises those from the item's own values (no store, no
// network, no clock), moves the item to its category, fills the detail record
// from what it already holds and marks sensitive items for step-up.
//
// Everything here is a pure function and never fails; the only random values
// are the ids of generated .env pairs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/VaultItem.hpp"

namespace pelisk::SmartItemClassifier {

// The classified item: category, step-up flag, banking tag and details may
// change, then the summary is normalised for display. Password, TOTP secret,
// notes, custom fields, history and every other summary field pass through.
FullVaultItem classifyAndEnrich(const FullVaultItem& item);

// The key under which an import recognises an account already in the vault:
// "host:<host>[:<port>]|user:<user>" for an item with an address, else
// "cat:<category>|title:<title>|user:<user>" (all lower-cased and trimmed).
std::string accountIdentityKey(const FullVaultItem& item);

// The identity key followed by the password, TOTP secret and trimmed notes:
// equal signatures mean equal content. Holds secrets; callers wipe it.
std::string exactContentSignature(const FullVaultItem& item);

struct HostAndPort {
    std::string host;  // as written (letter case kept); empty when none
    std::optional<std::int64_t> port;
};
// The host and port of an address, read through "https://" when it has no
// scheme; text that is no address at all comes back whole as the host.
HostAndPort extractHostAndPort(std::string_view text);

}  // namespace pelisk::SmartItemClassifier
