#pragma once
// Decides which one-click action an item gets (web sign-in page, SSH session,
// database shell, Wi-Fi join) and with which target, from its summary and
// decrypted secret; and, from the summary alone, the quick button of its list
// row. Pure functions: no files, no network.
#include <optional>
#include <string>
#include <string_view>

#include "analysis/SmartLoginAction.hpp"
#include "model/VaultItem.hpp"

namespace pelisk::SmartLoginResolver {

// Nothing when the item has no usable target.
std::optional<SmartLoginAction> resolve(const VaultItemSummary& summary, const VaultItemSecret& secret);

// The row's quick button; nothing for a trashed item, an identity document or
// a secure note. Shown for logins, hosting, social, SSH, database and Wi-Fi
// items without looking at the secret, so resolve may still give nothing.
std::optional<QuickRowActionMeta> quickRowActionMeta(const VaultItemSummary& summary);

// Text a user typed, as a web address: an http(s) address as typed, or a
// host-like text ("example.com/x", "localhost:8080") behind "https://".
// Connection addresses (ssh://, sftp://, postgres(ql)://, mysql://,
// mongodb://, redis://, wifi:) and single words give nothing.
std::optional<std::string> normalizeWebURL(std::string_view text);

// Lower case, without surrounding white space; the last two labels, or three
// under a two-level public suffix (shop.example.com.vn -> example.com.vn); an
// IPv4 address and a single label stay whole.
std::string canonicalRegistrableDomain(std::string_view host);

// Whether the host (already lower case) is, or is below, a sign-in host that
// asks for the account name and the password on separate pages.
bool isKnownTwoStepDomain(std::string_view host);

}  // namespace pelisk::SmartLoginResolver
