#pragma once
// The tables that recognise outside services by their public domains and
// hosts, and the vendors' published token prefixes. Every table of the
// classifier and of the import's link step lives in ServiceTables.cpp, so a
// domain that moves is changed in one place. Order matters: the first row
// that applies wins.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/ItemKinds.hpp"

namespace pelisk::ServiceTables {

// ---- crypto wallets and exchanges ----
std::span<const std::string_view> walletDomains();
std::span<const std::string_view> walletKeywords();

// ---- databases ----
// One rule: the URL begins with one of the schemes, or the port is `port`, or
// the lower-cased URL contains `urlContains`, or the lower-cased host
// contains `hostContains` (empty texts and an absent port never match).
struct DatabaseRule {
    std::string_view scheme1;
    std::string_view scheme2;
    std::optional<std::int64_t> port;
    std::string_view urlContains;
    std::string_view hostContains;
    DatabaseEngine engine;
};
std::span<const DatabaseRule> databaseRules();
std::int64_t defaultPort(DatabaseEngine engine);

// ---- SSH servers ----
std::span<const std::string_view> serverUserNames();
std::span<const std::int64_t> panelPorts();  // ports that keep an IPv4 login with a server user off SSH
std::span<const std::string_view> sshTitleKeywords();
inline constexpr std::string_view kPrivateKeyMarker = "PRIVATE KEY-----";

// ---- hosting panels and providers ----
struct PanelPortRow {
    std::int64_t port;
    bool needsHttpURL;  // only when the URL begins with "http"
    std::string_view defaultName;
    std::string_view panel;
};
std::span<const PanelPortRow> panelPortTable();
struct ProviderRow {
    std::string_view hostContains;
    std::string_view provider;
    std::string_view panel;
};
std::span<const ProviderRow> hostingProviders();

// ---- API keys ----
// The password begins with one of the prefixes and, where set, is longer than
// `longerThan` or exactly `exactLength` characters.
struct TokenRule {
    std::string_view prefix1;
    std::string_view prefix2;
    std::string_view prefix3;
    std::optional<std::size_t> longerThan;
    std::optional<std::size_t> exactLength;
    std::string_view provider;
};
std::span<const TokenRule> apiTokenRules();
struct HostProviderRow {
    std::string_view hostContains;
    std::string_view provider;
};
std::span<const HostProviderRow> apiDashboardHosts();
std::span<const std::string_view> apiTitleKeywords();

// ---- banks and e-wallets: names and domains looked for in host and title ----
std::span<const std::string_view> bankingKeys();

// ---- social platforms ----
// Keys holding "." are domains (the host or a subdomain of it); other keys
// are words looked for in the title.
struct SocialRow {
    std::span<const std::string_view> keys;
    std::string_view platform;
};
std::span<const SocialRow> socialPlatforms();

// ---- software licences and identity documents ----
std::span<const std::string_view> licenceKeywords();
std::span<const std::string_view> identityKeywords();

// ---- mail providers (the import's e-mail links) ----
std::span<const std::string_view> mailProviderHostKeys();
std::span<const std::string_view> mailProviderTitleKeys();

}  // namespace pelisk::ServiceTables
