#include "display/ItemDisplayFormatter.hpp"

#include <algorithm>
#include <initializer_list>
#include <variant>

#include "text/Unicode.hpp"
#include "text/Url.hpp"

namespace pelisk::ItemDisplayFormatter {
namespace {

constexpr std::string_view kSeparator = " \u00B7 ";
constexpr std::string_view kMaskedIPv4 = "\u2022\u2022.";
constexpr std::string_view kMaskedIPv6 = "\u2022\u2022:";
constexpr std::string_view kMaskedCard = "\u2022\u2022\u2022\u2022 ";
constexpr std::string_view kMaskedDocument = "\u2022\u2022\u2022";
constexpr std::string_view kEllipsis = "\u2026";

using text::trimWhitespace;

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The non-empty parts, in order, with " · " between them.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += kSeparator;
        out += part;
    }
    return out;
}

bool needsTitle(std::string_view title) {
    const std::string t = text::nfc(text::trimWhitespaceAndNewlines(title));
    return t.empty() || (startsWith(t, "M\u1EE5c ") && endsWith(t, " m\u1EDBi"));
}

bool isOctet(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return false;
    if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const std::size_t first = std::min(piece.find_first_not_of('0'), piece.size());
    const std::string_view digits = piece.substr(first);
    return digits.size() < 3 || (digits.size() == 3 && digits <= "255");
}

std::string optionalBadge(const std::optional<std::string>& address) {
    if (!address) return {};
    return maskedHostBadge(*address).value_or(std::string());
}

// The first / last characters of a text, around an ellipsis, when it is longer than `limit`.
std::string shortened(const std::string& s, std::size_t limit) {
    if (text::graphemeCount(s) <= limit) return s;
    return text::graphemePrefix(s, 6) + std::string(kEllipsis) + text::graphemeSuffix(s, 4);
}

struct Derived {
    std::string title;
    std::optional<std::string> subtitle;  // absent: the subtitle stays
};

Derived forLogin(const VaultItemSummary& s, const LoginDetails& d) {
    const std::string badge = optionalBadge(s.primaryURL);
    const std::string user = trimWhitespace(d.username);
    Derived r;
    r.title = !badge.empty() ? badge : (!user.empty() ? user : "T\u00E0i kho\u1EA3n Web");
    if (trimWhitespace(s.subtitle).empty()) r.subtitle = joined({user, badge});
    return r;
}

Derived forHosting(const VaultItemSummary& s, const HostingDetails& d) {
    std::optional<std::string> badge = maskedHostBadge(d.serverIP);
    if (!badge && s.primaryURL) badge = maskedHostBadge(*s.primaryURL);
    const std::string provider = trimWhitespace(d.providerName);
    const std::string panel = trimWhitespace(d.panelType);
    Derived r;
    if (!provider.empty())
        r.title = badge ? provider + " (" + *badge + ")" : "Hosting " + provider;
    else
        r.title = badge ? (panel.empty() ? "Hosting" : panel) + " " + *badge : "Hosting Web";
    r.subtitle = joined({panel, d.panelUsername, badge ? std::string_view(*badge) : ""});
    return r;
}

Derived forServer(const ServerSSHDetails& d) {
    const std::optional<std::string> badge =
        trimWhitespace(d.host).empty() ? std::nullopt : maskedHostBadge(d.host);
    const std::string user = trimWhitespace(d.username);
    const std::string port = (d.port == 22 || d.port < 1) ? "" : ":" + std::to_string(d.port);
    Derived r;
    if (badge) {
        r.title = "VPS " + *badge + port;
        r.subtitle = (user.empty() ? "" : user + " @ ") + *badge + port;
    } else {
        r.title = "Server SSH (" + (user.empty() ? std::string("root") : user) + ")";
        if (!user.empty()) r.subtitle = user + port;
    }
    return r;
}

Derived forDatabase(const DatabaseDetails& d) {
    const std::string hostPart = maskedHostBadge(d.host).value_or(d.host);
    const std::string engine = text::uppercase(rawValue(d.engine));
    const std::string name = trimWhitespace(d.databaseName);
    Derived r;
    r.title = name.empty() ? engine + " (" + hostPart + ")" : engine + std::string(kSeparator) + name;
    std::string where;
    if (!hostPart.empty()) where = d.username.empty() ? hostPart : d.username + "@" + hostPart;
    r.subtitle = joined({engine, name, where});
    return r;
}

Derived forSocial(const SocialMediaDetails& d) {
    const std::string platform = trimWhitespace(d.platform);
    std::string account = trimWhitespace(d.handleOrUsername);
    if (account.empty()) account = trimWhitespace(d.registeredEmail);
    Derived r;
    if (!platform.empty())
        r.title = account.empty() ? platform : platform + " (" + account + ")";
    else
        r.title = account.empty() ? "T\u00E0i kho\u1EA3n M\u1EA1ng x\u00E3 h\u1ED9i" : account;
    r.subtitle = joined({platform, account});
    return r;
}

Derived forApi(const VaultItemSummary& s, const ApiEnvDetails& d) {
    const std::string provider = trimWhitespace(d.provider);
    const std::string environment = text::uppercase(trimWhitespace(d.environment));
    const std::string slug = trimWhitespace(s.projectSlug.value_or(std::string()));
    Derived r;
    if (!slug.empty())
        r.title = slug + " [" + (environment.empty() ? std::string("ENV") : environment) + "]";
    else
        r.title = provider.empty() ? "API & .env" : provider + " API";
    const std::string envPart = environment.empty() ? "" : "[" + environment + "]";
    const std::string slugPart = slug.empty() ? "" : "slug: " + slug;
    const std::string countPart = d.envVars.empty() ? "" : std::to_string(d.envVars.size()) + " bi\u1EBFn";
    r.subtitle = joined({envPart, provider, slugPart, countPart});
    return r;
}

Derived forCard(const BankCardDetails& d) {
    std::vector<std::string_view> digits;
    const std::string number = trimWhitespace(d.cardNumber);
    for (std::string_view c : text::splitGraphemes(number))
        if (text::isNumber(text::firstCodePoint(c))) digits.push_back(c);
    std::string masked;
    if (digits.size() >= 4) {
        masked = kMaskedCard;
        for (std::size_t i = digits.size() - 4; i < digits.size(); ++i) masked += digits[i];
    }
    const std::string bank = trimWhitespace(d.bankName);
    Derived r;
    r.title = (bank.empty() ? std::string("Th\u1EBB Ng\u00E2n h\u00E0ng") : bank) +
              (masked.empty() ? "" : " " + masked);
    r.subtitle = joined({bank, masked, trimWhitespace(d.cardholderName)});
    return r;
}

Derived forWallet(const CryptoWalletDetails& d) {
    const std::string network = trimWhitespace(d.networkOrWalletName);
    const std::string address = shortened(trimWhitespace(d.publicAddress), 10);
    const std::string words = d.seedWords.empty() ? "" : std::to_string(d.seedWords.size()) + " t\u1EEB seed";
    Derived r;
    r.title = network.empty() ? "V\u00ED Crypto" : network;
    r.subtitle = joined({network, address, words});
    return r;
}

Derived forIdentity(const IdentityDocDetails& d) {
    std::string number = trimWhitespace(d.documentNumber);
    if (text::graphemeCount(number) >= 5)
        number = std::string(kMaskedDocument) + text::graphemeSuffix(number, 4);
    Derived r;
    r.title = trimWhitespace(d.documentType + " " + d.fullName);
    r.subtitle = joined({trimWhitespace(d.documentType), trimWhitespace(d.fullName), number});
    return r;
}

Derived forWifi(const WifiDetails& d) {
    const std::string ssid = trimWhitespace(d.ssid);
    Derived r;
    r.title = ssid.empty() ? "M\u1EA1ng Wi-Fi" : "Wi-Fi " + ssid;
    r.subtitle = ssid.empty() ? d.securityType : "SSID: " + ssid + std::string(kSeparator) + d.securityType;
    return r;
}

Derived forLicense(const SoftwareLicenseDetails& d) {
    const std::string name = trimWhitespace(d.softwareName);
    Derived r;
    r.title =
        name.empty() ? "B\u1EA3n quy\u1EC1n Ph\u1EA7n m\u1EC1m" : trimWhitespace(name + " " + d.version);
    r.subtitle = joined({name, trimWhitespace(d.version), trimWhitespace(d.licensedToEmail)});
    return r;
}

Derived forNote(const VaultItemSummary& s, const VaultItemSecret& secret) {
    Derived r;
    r.title = "Ghi ch\u00FA B\u1EA3o m\u1EADt";
    if (!trimWhitespace(s.subtitle).empty()) return r;
    r.subtitle = std::string();
    for (std::string_view line : text::splitLineViews(secret.notes)) {
        if (line.empty()) continue;
        r.subtitle = text::graphemePrefix(line, 48);
        break;
    }
    return r;
}

Derived derive(const VaultItemSummary& s, const VaultItemSecret& secret) {
    return std::visit(
        [&](const auto& d) -> Derived {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, LoginDetails>)
                return forLogin(s, d);
            else if constexpr (std::is_same_v<D, HostingDetails>)
                return forHosting(s, d);
            else if constexpr (std::is_same_v<D, ServerSSHDetails>)
                return forServer(d);
            else if constexpr (std::is_same_v<D, DatabaseDetails>)
                return forDatabase(d);
            else if constexpr (std::is_same_v<D, SocialMediaDetails>)
                return forSocial(d);
            else if constexpr (std::is_same_v<D, ApiEnvDetails>)
                return forApi(s, d);
            else if constexpr (std::is_same_v<D, BankCardDetails>)
                return forCard(d);
            else if constexpr (std::is_same_v<D, CryptoWalletDetails>)
                return forWallet(d);
            else if constexpr (std::is_same_v<D, IdentityDocDetails>)
                return forIdentity(d);
            else if constexpr (std::is_same_v<D, WifiDetails>)
                return forWifi(d);
            else if constexpr (std::is_same_v<D, SoftwareLicenseDetails>)
                return forLicense(d);
            else
                return forNote(s, secret);
        },
        secret.details.payload());
}

}  // namespace

VaultItemSummary normalizedSummary(const VaultItemSummary& summary, const VaultItemSecret& secret) {
    VaultItemSummary out = summary;
    Derived derived = derive(summary, secret);
    if (needsTitle(summary.title)) out.title = std::move(derived.title);
    if (derived.subtitle) out.subtitle = std::move(*derived.subtitle);
    if (const auto* ssh = secret.details.as<ServerSSHDetails>()) {
        if ((!out.primaryURL || out.primaryURL->empty()) && !ssh->host.empty()) out.primaryURL = ssh->host;
    }
    return out;
}

std::optional<std::string> quickBadge(const VaultItemSummary& summary) {
    if (summary.primaryURL)
        if (auto badge = maskedHostBadge(*summary.primaryURL)) return badge;
    for (std::string_view word : text::splitOnCharacter(summary.subtitle, ' ')) {
        const std::string piece = text::trimCharacters(word, U"()[]\u00B7");
        if (startsWith(piece, kMaskedIPv4) || startsWith(piece, kMaskedIPv6)) return piece;
    }
    return std::nullopt;
}

std::optional<std::string> maskedHostBadge(std::string_view address) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(address);
    if (trimmed.empty()) return std::nullopt;

    std::string host;
    std::optional<text::Url> url;
    if (trimmed.find("://") != std::string::npos) url = text::Url::parse(trimmed);
    if (url && url->host && !url->host->empty())
        host = *url->host;
    else
        host = trimmed.substr(0, trimmed.find('/'));

    const auto colons = static_cast<std::size_t>(std::count(host.begin(), host.end(), ':'));
    if (colons == 1) host.resize(host.find(':'));

    const std::vector<std::string_view> octets = text::splitOnCharacter(host, '.', true);
    std::string badge;
    if (octets.size() == 4 && std::all_of(octets.begin(), octets.end(), isOctet)) {
        badge = std::string(kMaskedIPv4) + std::string(octets[2]) + "." + std::string(octets[3]);
    } else if (colons >= 2) {
        const std::vector<std::string_view> groups = text::splitOnCharacter(host, ':');
        std::string tail;
        for (std::size_t i = groups.size() > 2 ? groups.size() - 2 : 0; i < groups.size(); ++i) {
            if (!tail.empty()) tail += ':';
            tail += groups[i];
        }
        badge = tail.empty() ? host : std::string(kMaskedIPv6) + tail;
    } else {
        badge = host;
    }
    // A text that leaves no host ("/path", ":8080") has no badge.
    if (badge.empty()) return std::nullopt;
    return badge;
}

}  // namespace pelisk::ItemDisplayFormatter
