/*
 * Turns an item into a one-click action by its category. Web categories try their address sources
 * in order of preference, and the first usable one goes through webLoginFrom, which adds the
 * registrable domain and the two-step flag. SSH, database and Wi-Fi items take their target from
 * the details in the secret and give nothing when those are of another kind. Typed addresses pass
 * through normalizeWebURL, which the row button shares, while a database's admin page has a
 * stricter check of its own. No state is kept between calls.
 */
#include "analysis/SmartLoginResolver.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "analysis/SignInServices.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "text/Unicode.hpp"
#include "text/Url.hpp"

namespace pelisk::SmartLoginResolver {
namespace {

using text::lowercase;
using text::trimWhitespace;
using text::trimWhitespaceAndNewlines;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The parser serves only as a check: the text comes back exactly as it was passed in, not rebuilt
// from its parsed parts.
std::optional<std::string> parsedAsURL(std::string text) {
    if (!text::Url::parse(text)) return std::nullopt;
    return text;
}

// The web address of a service row.
std::optional<std::string> firstMatchingPage(std::span<const SignInServices::KeywordRow> rows,
                                             std::string_view text) {
    for (const auto& row : rows) {
        const bool matches = std::any_of(row.keywords.begin(), row.keywords.end(),
                                         [&](std::string_view keyword) { return contains(text, keyword); });
        // The first matching row ends the search, even if its address were refused by the parser.
        if (matches) return parsedAsURL("https://" + std::string(row.host) + std::string(row.path));
    }
    return std::nullopt;
}

std::optional<std::string> normalizedPrimaryURL(const VaultItemSummary& summary) {
    if (!summary.primaryURL) return std::nullopt;
    return normalizeWebURL(*summary.primaryURL);
}

// A panel's own port, by the first name the panel type contains.
std::string_view panelPort(std::string_view panelType) {
    // Names are lower case, as the caller lower-cases the panel type, and order matters:
    // "whm/cpanel" contains two of them and gets :2087. An unlisted panel gets no port, which
    // leaves the https default.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> ports{{
        {"whm", ":2087"},
        {"cpanel", ":2083"},
        {"directadmin", ":2222"},
        {"plesk", ":8443"},
        {"cyberpanel", ":8090"},
        {"aapanel", ":7800"},
    }};
    for (const auto& [name, port] : ports) {
        if (contains(panelType, name)) return port;
    }
    return {};
}

// Sources in order: the stored address, the server IP, then the service table. A stored address
// that cannot be normalized counts as absent, so the next source is tried.
std::optional<std::string> resolveHostingURL(const VaultItemSummary& summary, const VaultItemSecret& secret) {
    if (auto url = normalizedPrimaryURL(summary)) return url;
    const auto* hosting = secret.details.as<HostingDetails>();
    if (hosting == nullptr) return std::nullopt;
    const std::string panel = lowercase(hosting->panelType);
    const std::string ip = trimWhitespaceAndNewlines(hosting->serverIP);
    if (!ip.empty()) return normalizeWebURL("https://" + ip + std::string(panelPort(panel)));
    return firstMatchingPage(SignInServices::hostingProviders(),
                             lowercase(hosting->providerName + " " + summary.title));
}

std::optional<std::string> resolveSocialURL(const VaultItemSummary& summary, const VaultItemSecret& secret) {
    if (auto url = normalizedPrimaryURL(summary)) return url;
    std::string text = lowercase(summary.title);
    const auto* social = secret.details.as<SocialMediaDetails>();
    // The title alone is searched when the platform is empty or the details are of another kind.
    if (social != nullptr && !social->platform.empty()) text += " " + lowercase(social->platform);
    return firstMatchingPage(SignInServices::socialPlatforms(), text);
}

std::optional<std::string> resolveGenericWebURL(const VaultItemSummary& summary,
                                                const VaultItemSecret& secret) {
    if (auto url = normalizedPrimaryURL(summary)) return url;
    const auto* login = secret.details.as<LoginDetails>();
    // Only the first additional address is tried; when it is no web address the title still may be.
    if (login != nullptr && !login->additionalURLs.empty()) {
        if (auto url = normalizeWebURL(login->additionalURLs.front())) return url;
    }
    const std::string title = trimWhitespaceAndNewlines(summary.title);
    if (contains(title, " ") || !contains(title, ".")) return std::nullopt;
    return normalizeWebURL(title);
}

SmartLoginAction webLogin(std::string url, std::string_view title) {
    const auto parsed = text::Url::parse(url);
    const std::string host = lowercase(parsed && parsed->host ? *parsed->host : std::string());
    return SmartLoginAction::WebLogin{std::move(url), canonicalRegistrableDomain(host),
                                      isKnownTwoStepDomain(host), PLXLocalizer::tr(title)};
}

std::optional<SmartLoginAction> webLoginFrom(std::optional<std::string> url, std::string_view title) {
    if (!url) return std::nullopt;
    return webLogin(std::move(*url), title);
}

std::optional<std::string> webAdminURL(const VaultItemSummary& summary) {
    if (!summary.primaryURL) return std::nullopt;
    std::string url = trimWhitespaceAndNewlines(*summary.primaryURL);
    const std::string lower = lowercase(url);
    if (!startsWith(lower, "http://") && !startsWith(lower, "https://")) return std::nullopt;
    return parsedAsURL(std::move(url));
}

bool isIPv4Label(std::string_view label) {
    if (label.empty()) return false;
    int value = 0;
    for (char c : label) {
        if (c < '0' || c > '9') return false;
        // Capping at 256 keeps a long run of digits from overflowing int while still failing the
        // final test: "9999" goes 9, 99, 256, 256 and is refused, and "255" goes 2, 25, 255 and
        // passes.
        value = std::min(value * 10 + (c - '0'), 256);
    }
    return value <= 255;
}

}  // namespace

std::optional<SmartLoginAction> resolve(const VaultItemSummary& summary, const VaultItemSecret& secret) {
    switch (summary.category) {
        case VaultItemCategory::hosting:
            return webLoginFrom(resolveHostingURL(summary, secret), "1-Click Mở Panel");
        case VaultItemCategory::serverSSH: {
            const auto* ssh = secret.details.as<ServerSSHDetails>();
            if (ssh == nullptr) return std::nullopt;
            std::string host = trimWhitespace(ssh->host);
            if (host.empty()) return std::nullopt;
            // A port below 1 counts as unset and becomes 22; the database case below passes its
            // port on unchanged.
            return SmartLoginAction::SSHTerminal{std::move(host), ssh->port < 1 ? 22 : ssh->port,
                                                 trimWhitespace(ssh->username),
                                                 PLXLocalizer::tr("1-Click SSH")};
        }
        case VaultItemCategory::database: {
            const auto* database = secret.details.as<DatabaseDetails>();
            if (database == nullptr) return std::nullopt;
            std::string host = trimWhitespace(database->host);
            if (host.empty()) return std::nullopt;
            return SmartLoginAction::DatabaseCLI{database->engine,
                                                 std::move(host),
                                                 database->port,
                                                 trimWhitespace(database->databaseName),
                                                 trimWhitespace(database->username),
                                                 webAdminURL(summary),
                                                 PLXLocalizer::tr("1-Click Kết nối DB")};
        }
        case VaultItemCategory::socialMedia:
            return webLoginFrom(resolveSocialURL(summary, secret), "1-Click Đăng nhập");
        case VaultItemCategory::wifi: {
            const auto* wifi = secret.details.as<WifiDetails>();
            if (wifi == nullptr) return std::nullopt;
            std::string ssid = trimWhitespaceAndNewlines(wifi->ssid);
            // A blank network name falls back to the item's title; with both blank there is
            // nothing to join.
            if (ssid.empty()) ssid = trimWhitespaceAndNewlines(summary.title);
            if (ssid.empty()) return std::nullopt;
            return SmartLoginAction::WifiJoin{std::move(ssid), PLXLocalizer::tr("1-Click Vào Wi-Fi")};
        }
        // These share one path, but the additional addresses in it are read only from login
        // details; the others rely on the primary address or the title.
        case VaultItemCategory::login:
        case VaultItemCategory::apiEnv:
        case VaultItemCategory::bankCard:
        case VaultItemCategory::cryptoWallet:
        case VaultItemCategory::identityDoc:
        case VaultItemCategory::softwareLicense:
        case VaultItemCategory::secureNote:
            return webLoginFrom(resolveGenericWebURL(summary, secret), "1-Click Đăng nhập");
    }
    return std::nullopt;
}

std::optional<QuickRowActionMeta> quickRowActionMeta(const VaultItemSummary& summary) {
    if (summary.isTrashed) return std::nullopt;
    const auto meta = [](std::string_view title, std::string_view icon) {
        return QuickRowActionMeta{PLXLocalizer::tr(title), std::string(icon)};
    };
    switch (summary.category) {
        case VaultItemCategory::serverSSH:
            return meta("1-Click SSH", "terminal.fill");
        case VaultItemCategory::database:
            return meta("Kết nối DB", "cylinder.split.1x2.fill");
        case VaultItemCategory::wifi:
            return meta("Vào Wi-Fi", "wifi");
        case VaultItemCategory::login:
        case VaultItemCategory::hosting:
        case VaultItemCategory::socialMedia:
            return meta("Đăng nhập", "arrow.up.right.square.fill");
        case VaultItemCategory::identityDoc:
        case VaultItemCategory::secureNote:
            return std::nullopt;
        case VaultItemCategory::apiEnv:
        case VaultItemCategory::bankCard:
        case VaultItemCategory::cryptoWallet:
        case VaultItemCategory::softwareLicense:
            // These categories often have no page to open, so the button depends on a primary
            // address that normalizes. The title, which resolve would also try, is not considered
            // here. The test for a missing address comes first because the later ones dereference
            // it.
            if (!summary.primaryURL || trimWhitespaceAndNewlines(*summary.primaryURL).empty() ||
                !normalizeWebURL(*summary.primaryURL)) {
                return std::nullopt;
            }
            return meta("Đăng nhập", "arrow.up.right.square.fill");
    }
    return std::nullopt;
}

std::optional<std::string> normalizeWebURL(std::string_view typed) {
    std::string text = trimWhitespaceAndNewlines(typed);
    if (text.empty()) return std::nullopt;
    const std::string lower = lowercase(text);
    static constexpr std::array<std::string_view, 8> connectionSchemes{
        "ssh://", "sftp://", "postgres://", "postgresql://", "mysql://", "mongodb://", "redis://", "wifi:"};
    for (std::string_view scheme : connectionSchemes) {
        if (startsWith(lower, scheme)) return std::nullopt;
    }
    // The scheme is compared in lower case, but the text keeps its typed letters, as paths can be
    // case-sensitive.
    if (startsWith(lower, "http://") || startsWith(lower, "https://")) return parsedAsURL(std::move(text));
    // "localhost" needs its own test, having neither dot nor colon; a single word such as "router"
    // fails all three.
    if (contains(text, ".") || contains(text, ":") || startsWith(text, "localhost")) {
        return parsedAsURL("https://" + text);
    }
    return std::nullopt;
}

std::string canonicalRegistrableDomain(std::string_view host) {
    const std::string cleaned = lowercase(trimWhitespaceAndNewlines(host));
    const auto labels = text::splitOnCharacter(cleaned, '.');
    if (labels.size() <= 1) return cleaned;
    if (labels.size() == 4 && std::all_of(labels.begin(), labels.end(), isIPv4Label)) return cleaned;
    const std::string tail = std::string(labels[labels.size() - 2]) + "." + std::string(labels.back());
    const auto suffixes = SignInServices::twoLevelPublicSuffixes();
    // The size test keeps the third label from the end in range: "com.vn" by itself is returned as
    // it is.
    if (labels.size() > 2 && std::find(suffixes.begin(), suffixes.end(), tail) != suffixes.end()) {
        return std::string(labels[labels.size() - 3]) + "." + tail;
    }
    return tail;
}

bool isKnownTwoStepDomain(std::string_view host) {
    for (std::string_view entry : SignInServices::twoStepSignInHosts()) {
        if (host == entry) return true;
        // The dot test keeps out hosts that merely end in the same letters: for the entry "x.com",
        // "mobile.x.com" counts, but "netflix.com" has an "i" before the match. The length test
        // comes first so that the unsigned subtractions cannot wrap.
        if (host.size() > entry.size() && host.substr(host.size() - entry.size()) == entry &&
            host[host.size() - entry.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

}  // namespace pelisk::SmartLoginResolver
