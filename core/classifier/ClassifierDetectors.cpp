#include "classifier/ClassifierDetectors.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "base/Uuid.hpp"
#include "classifier/ServiceTables.hpp"
#include "classifier/SmartItemClassifier.hpp"
#include "text/Unicode.hpp"
#include "text/Url.hpp"

namespace pelisk::classifier_detail {

namespace {

bool anyContained(std::string_view text, std::span<const std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(text, p); });
}

bool isDomainOrSubdomain(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

// Upper-cases the first letter of every word and lower-cases the rest; a word
// begins after anything that is neither a letter nor a number.
std::string capitalised(std::string_view text) {
    std::string out;
    bool inWord = false;
    for (char32_t c : text::toCodePoints(text)) {
        const auto cp = static_cast<UChar32>(c);
        text::appendUtf8(out, static_cast<char32_t>(inWord ? u_tolower(cp) : u_totitle(cp)));
        inWord = text::isLetter(c) || text::isNumber(c);
    }
    return out;
}

bool matchesRule(const ServiceTables::DatabaseRule& rule, std::string_view urlLow,
                 std::optional<std::int64_t> port, std::string_view hostLow) {
    if (!rule.scheme1.empty() && beginsWith(urlLow, rule.scheme1)) return true;
    if (!rule.scheme2.empty() && beginsWith(urlLow, rule.scheme2)) return true;
    if (rule.port && port == rule.port) return true;
    if (!rule.urlContains.empty() && contains(urlLow, rule.urlContains)) return true;
    return !rule.hostContains.empty() && contains(hostLow, rule.hostContains);
}

bool matchesToken(const ServiceTables::TokenRule& rule, std::string_view password) {
    const bool prefixed = (!rule.prefix1.empty() && beginsWith(password, rule.prefix1)) ||
                          (!rule.prefix2.empty() && beginsWith(password, rule.prefix2)) ||
                          (!rule.prefix3.empty() && beginsWith(password, rule.prefix3));
    if (!prefixed) return false;
    if (!rule.longerThan && !rule.exactLength) return true;
    const std::size_t length = text::graphemeCount(password);
    if (rule.longerThan && length <= *rule.longerThan) return false;
    return !rule.exactLength || length == *rule.exactLength;
}

bool isEnvKeyCharacter(std::string_view grapheme) {
    const char32_t c = text::firstCodePoint(grapheme);
    return c == U'_' || text::isNumber(c) || u_isUUppercase(static_cast<UChar32>(c));
}

}  // namespace

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool beginsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

std::vector<std::string> detectMnemonicWords(std::string_view text) {
    std::vector<std::string> words = text::splitOnWhitespace(text::trimWhitespaceAndNewlines(text));
    if (words.size() != 12 && words.size() != 24) return {};
    const bool allPlain = std::all_of(words.begin(), words.end(), [](const std::string& w) {
        return w.size() >= 3 && w.size() <= 9 &&
               std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    });
    return allPlain ? words : std::vector<std::string>{};
}

bool matchesAnyDomainOrKeyword(std::string_view host, std::string_view title,
                               std::span<const std::string_view> domains,
                               std::span<const std::string_view> keywords) {
    if (std::any_of(domains.begin(), domains.end(),
                    [&](std::string_view d) { return isDomainOrSubdomain(host, d); })) {
        return true;
    }
    return anyContained(title, keywords);
}

std::string inferBrandName(std::string_view host, std::string_view fallbackTitle,
                           std::string_view defaultName) {
    if (!fallbackTitle.empty() && !contains(fallbackTitle, "://")) return std::string(fallbackTitle);
    // A bare address names no provider; its octets are no brand.
    if (isIPv4Address(host)) return std::string(defaultName);
    const std::vector<std::string_view> labels = text::splitOnCharacter(host, '.');
    if (labels.size() < 2) return std::string(defaultName);
    std::string chosen(labels[labels.size() - 2]);
    if (chosen == "co" || chosen == "com") {
        if (labels.size() < 3) return std::string(defaultName);
        chosen = labels[labels.size() - 3];
    }
    return capitalised(chosen);
}

std::optional<DatabaseEngine> detectDatabaseEngine(std::string_view urlLow, std::optional<std::int64_t> port,
                                                   std::string_view hostLow) {
    for (const auto& rule : ServiceTables::databaseRules()) {
        if (matchesRule(rule, urlLow, port, hostLow)) return rule.engine;
    }
    return std::nullopt;
}

std::string extractURLPathComponent(std::string_view url) {
    // Read like the host and port: an address without a scheme goes through
    // "https://", so "db.example.com:5432/shop" names the database "shop"
    // rather than taking "db.example.com" for a scheme.
    const std::string trimmed = text::trimWhitespaceAndNewlines(url);
    if (trimmed.empty()) return {};
    const std::optional<text::Url> parsed =
        text::Url::parse(contains(trimmed, "://") ? trimmed : "https://" + trimmed);
    if (!parsed) return {};
    const std::string decoded = parsed->decodedPath();
    std::string_view path = decoded;
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);
    return std::string(path);
}

std::string extractIPv4FromText(std::string_view text) {
    const auto found = firstRegexMatch(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)", text);
    return found && isIPv4Address(*found) ? *found : std::string();
}

bool isIPv4Address(std::string_view text) {
    int pieces = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string_view piece = text.substr(start, end - start);
        if (piece.empty()) return false;
        unsigned value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 255) return false;
        }
        ++pieces;
        if (end == text.size()) break;
        start = end + 1;
    }
    return pieces == 4;
}

std::optional<HostingMatch> detectHostingAndPanel(std::string_view urlLow, std::string_view hostLow,
                                                  std::optional<std::int64_t> port,
                                                  std::string_view titleLow) {
    if (port) {
        for (const auto& row : ServiceTables::panelPortTable()) {
            if (row.port != *port || (row.needsHttpURL && !beginsWith(urlLow, "http"))) continue;
            return HostingMatch{inferBrandName(hostLow, titleLow, row.defaultName), std::string(row.panel)};
        }
    }
    if (contains(urlLow, "/wp-admin") || contains(urlLow, "/wp-login.php")) {
        return HostingMatch{hostLow.empty() ? std::string("WordPress") : std::string(hostLow), "WordPress"};
    }
    if (beginsWith(hostLow, "cpanel.") || contains(titleLow, "cpanel")) {
        return HostingMatch{std::string(hostLow), "cPanel"};
    }
    if (contains(titleLow, "directadmin")) return HostingMatch{std::string(hostLow), "DirectAdmin"};
    for (const auto& row : ServiceTables::hostingProviders()) {
        if (contains(hostLow, row.hostContains))
            return HostingMatch{std::string(row.provider), std::string(row.panel)};
    }
    return std::nullopt;
}

std::optional<std::string> detectAPITokenProvider(std::string_view password, std::string_view hostLow,
                                                  std::string_view titleLow) {
    for (const auto& rule : ServiceTables::apiTokenRules()) {
        if (matchesToken(rule, password)) return std::string(rule.provider);
    }
    for (const auto& row : ServiceTables::apiDashboardHosts()) {
        if (contains(hostLow, row.hostContains)) return std::string(row.provider);
    }
    if (anyContained(titleLow, ServiceTables::apiTitleKeywords())) {
        return inferBrandName(hostLow, titleLow, "API Service");
    }
    return std::nullopt;
}

std::vector<EnvVarPair> parseDotEnvLines(std::string_view text) {
    std::vector<EnvVarPair> pairs;
    for (const std::string& rawLine : text::splitLines(text)) {
        const std::string line = text::trimWhitespace(rawLine);
        if (line.empty() || line.starts_with('#')) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = text::trimWhitespace(std::string_view(line).substr(0, eq));
        const auto graphemes = text::splitGraphemes(key);
        if (graphemes.empty() || !std::all_of(graphemes.begin(), graphemes.end(), isEnvKeyCharacter))
            continue;
        EnvVarPair pair;
        pair.id = Uuid::random();
        pair.key = std::move(key);
        pair.value = text::trimCharacters(std::string_view(line).substr(eq + 1), U" \"'");
        pair.isSecret = true;
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

bool isBankingDomain(std::string_view hostLow, std::string_view titleLow) {
    const auto keys = ServiceTables::bankingKeys();
    return std::any_of(keys.begin(), keys.end(),
                       [&](std::string_view k) { return contains(hostLow, k) || contains(titleLow, k); });
}

std::optional<std::string> detectSocialPlatform(std::string_view hostLow, std::string_view titleLow) {
    for (const auto& row : ServiceTables::socialPlatforms()) {
        for (std::string_view key : row.keys) {
            const bool matched = contains(key, ".")
                                     ? isDomainOrSubdomain(hostLow, key)
                                     : (titleLow == key || (hostLow.empty() && contains(titleLow, key)));
            if (matched) return std::string(row.platform);
        }
    }
    return std::nullopt;
}

std::optional<std::string> firstRegexMatch(std::string_view pattern, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto toUnicode = [](std::string_view s) {
        return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
    };
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toUnicode(pattern), 0, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    const icu::UnicodeString input = toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString group = matcher->group(status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    group.toUTF8String(out);
    return out;
}

}  // namespace pelisk::classifier_detail
