#pragma once
// The detectors behind classifyAndEnrich, one per kind of item. Inputs named
// ...Low are already lower-cased; "contains" is a plain substring test on them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ItemKinds.hpp"
#include "model/SmallItemRecords.hpp"

namespace pelisk::classifier_detail {

bool contains(std::string_view text, std::string_view part);
bool beginsWith(std::string_view text, std::string_view prefix);

// Exactly 12 or 24 words of 3 to 9 letters a-z, else nothing.
std::vector<std::string> detectMnemonicWords(std::string_view text);

// host is one of the domains or below one, or title contains a keyword.
bool matchesAnyDomainOrKeyword(std::string_view host, std::string_view title,
                               std::span<const std::string_view> domains,
                               std::span<const std::string_view> keywords);

// The fallback title when it is not an address, else the capitalised second-
// level label of the host ("shop" for x.shop.com.vn), else defaultName (also
// for an IPv4 host).
std::string inferBrandName(std::string_view host, std::string_view fallbackTitle,
                           std::string_view defaultName);

std::optional<DatabaseEngine> detectDatabaseEngine(std::string_view urlLow, std::optional<std::int64_t> port,
                                                   std::string_view hostLow);

// The path of an address without its leading and trailing "/".
std::string extractURLPathComponent(std::string_view url);

std::string extractIPv4FromText(std::string_view text);
bool isIPv4Address(std::string_view text);

struct HostingMatch {
    std::string provider;
    std::string panel;
};
std::optional<HostingMatch> detectHostingAndPanel(std::string_view urlLow, std::string_view hostLow,
                                                  std::optional<std::int64_t> port,
                                                  std::string_view titleLow);

std::optional<std::string> detectAPITokenProvider(std::string_view password, std::string_view hostLow,
                                                  std::string_view titleLow);

// KEY=value lines with upper-case keys; comments and malformed lines dropped.
std::vector<EnvVarPair> parseDotEnvLines(std::string_view text);

bool isBankingDomain(std::string_view hostLow, std::string_view titleLow);
std::optional<std::string> detectSocialPlatform(std::string_view hostLow, std::string_view titleLow);

// First match of an ICU regular expression (default options), or nothing.
std::optional<std::string> firstRegexMatch(std::string_view pattern, std::string_view text);

}  // namespace pelisk::classifier_detail
