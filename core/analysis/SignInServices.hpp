#pragma once
// The outside services one-click login knows by name: hosting providers,
// social platforms, and the sign-in hosts that ask for the account name and
// the password on separate pages. Every row is keyed on the service's public
// host; the tables live in SignInServices.cpp and nowhere else.
#include <span>
#include <string_view>

namespace pelisk::SignInServices {

// A row of a keyword table: the first row with a keyword contained in the
// (lower-cased) text gives the page https://<host><path>.
struct KeywordRow {
    std::span<const std::string_view> keywords;
    std::string_view host;
    std::string_view path;
};

// In matching order.
std::span<const KeywordRow> hostingProviders();
std::span<const KeywordRow> socialPlatforms();

// Hosts and domains whose sign-in takes two steps; a subdomain counts too.
std::span<const std::string_view> twoStepSignInHosts();

// Two-label public suffixes under which the registrable domain has three labels.
std::span<const std::string_view> twoLevelPublicSuffixes();

}  // namespace pelisk::SignInServices
