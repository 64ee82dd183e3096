#pragma once
// The four closed enumerations of the item model. Each case is stored and
// exchanged only as its fixed raw value: rawValue(), fromRawValue<E>() (exact,
// case-sensitive), allCases<E>() in declaration order, and JSON as a bare string.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/JsonFields.hpp"

namespace pelisk {

enum class VaultItemCategory : std::uint8_t {
    login,
    hosting,
    serverSSH,
    database,
    socialMedia,
    apiEnv,
    bankCard,
    cryptoWallet,
    identityDoc,
    wifi,
    softwareLicense,
    secureNote,
};

enum class DependencyRelationKind : std::uint8_t {
    registeredWithEmail,
    recoveryAccount,
    oauthLoginVia,
    paidWithCard,
    hostedOnServer,
    dnsManagedBy,
};

enum class DatabaseEngine : std::uint8_t { postgresql, mysql, mongodb, redis, mariadb, mssql };

enum class CustomFieldKind : std::uint8_t { concealed, text, url, multiline };

template <>
struct JsonEnumTraits<VaultItemCategory> {
    static constexpr std::string_view typeName = "VaultItemCategory";
    static constexpr std::array<std::string_view, 12> rawValues = {
        "login",     "hosting",       "server_ssh",   "database", "social_media",     "api_env",
        "bank_card", "crypto_wallet", "identity_doc", "wifi",     "software_license", "secure_note"};
};

template <>
struct JsonEnumTraits<DependencyRelationKind> {
    static constexpr std::string_view typeName = "DependencyRelationKind";
    static constexpr std::array<std::string_view, 6> rawValues = {"registered_email", "recovery_account",
                                                                  "oauth_login",      "paid_with_card",
                                                                  "hosted_on_server", "dns_managed_by"};
};

template <>
struct JsonEnumTraits<DatabaseEngine> {
    static constexpr std::string_view typeName = "DatabaseEngine";
    static constexpr std::array<std::string_view, 6> rawValues = {"postgresql", "mysql",   "mongodb",
                                                                  "redis",      "mariadb", "sqlserver"};
};

template <>
struct JsonEnumTraits<CustomFieldKind> {
    static constexpr std::string_view typeName = "CustomFieldKind";
    static constexpr std::array<std::string_view, 4> rawValues = {"concealed", "text", "url", "multiline"};
};

// Identity of categories and relation kinds: the raw value.
constexpr std::string_view id(VaultItemCategory c) {
    return rawValue(c);
}
constexpr std::string_view id(DependencyRelationKind k) {
    return rawValue(k);
}

// Translated on every call, so a language change shows at the next read.
std::string displayName(VaultItemCategory category);
std::string label(DependencyRelationKind kind);
// Name of the category's image in the built-in symbol set.
std::string_view sfSymbolName(VaultItemCategory category);

}  // namespace pelisk
