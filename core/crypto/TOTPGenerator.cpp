#include "crypto/TOTPGenerator.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <charconv>
#include <climits>

#include "crypto/ScopedWipe.hpp"
#include "text/Unicode.hpp"
#include "text/Url.hpp"

namespace pelisk {

std::string TOTPError::errorDescription() const {
    switch (kind_) {
        case Case::invalidBase32Secret:
            return "Mã bí mật 2FA (Base32) không hợp lệ.";
        case Case::invalidOTPAuthURI:
            return "Đường dẫn otpauth:// không đúng định dạng.";
        case Case::invalidParameters:
            return "Thông số TOTP (số chữ số hoặc chu kỳ) không hợp lệ.";
    }
    return {};
}

namespace TOTPGenerator {
namespace {

constexpr std::uint8_t invalidSymbol = 0xFF;

struct Base32Table {
    std::uint8_t value[256];
    constexpr Base32Table() : value() {
        constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
        for (auto& v : value) v = invalidSymbol;
        for (std::size_t i = 0; i < alphabet.size(); ++i) {
            value[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
        }
    }
};
constexpr Base32Table base32Table;

// Swift-style Int(text): optional sign, decimal digits, nothing else, in range.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

const EVP_MD* digestOf(TOTPAlgorithm algorithm) {
    switch (algorithm) {
        case TOTPAlgorithm::sha256:
            return EVP_sha256();
        case TOTPAlgorithm::sha512:
            return EVP_sha512();
        case TOTPAlgorithm::sha1:
            break;
    }
    return EVP_sha1();
}

bool validParameters(std::int64_t digits, std::int64_t period) {
    return digits >= 6 && digits <= 8 && period >= 1;
}

// The otpauth query item called `name` (first match, name in any case).
const text::UrlQueryItem* queryItem(const std::vector<text::UrlQueryItem>& items, std::string_view name) {
    for (const auto& item : items) {
        if (text::lowercase(item.name) == name) return &item;
    }
    return nullptr;
}

std::optional<std::int64_t> integerItem(const std::vector<text::UrlQueryItem>& items, std::string_view name) {
    const auto* item = queryItem(items, name);
    if (item == nullptr || !item->value) return std::nullopt;
    return parseInteger(*item->value);
}

// Whether the text begins with "otpauth://" in any letter case. Only the
// prefix is looked at: a lower-cased copy of the whole text would be one more
// unwiped copy of the key. No character outside ASCII lower-cases into this
// prefix, so comparing ASCII letters alone is the full test.
bool hasAddressScheme(std::string_view text) {
    constexpr std::string_view scheme = "otpauth://";
    if (text.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

TOTPConfig parseAddress(const std::string& address) {
    auto url = text::Url::parse(address);
    if (!url) throw TOTPError::invalidOTPAuthURI();
    // The query holds the key: keep it only in the items, wiped on the way out.
    std::vector<text::UrlQueryItem> items = url->queryItems();
    struct WipeItems {
        std::vector<text::UrlQueryItem>& items;
        ~WipeItems() {
            for (auto& item : items) {
                if (item.value) secureWipe(*item.value);
            }
        }
    } wipeItems{items};
    if (url->query) secureWipe(*url->query);
    if (!url->host || text::lowercase(*url->host) != "totp") throw TOTPError::invalidOTPAuthURI();

    TOTPConfig config;
    const auto* secretItem = queryItem(items, "secret");
    std::optional<Bytes> secret =
        secretItem && secretItem->value ? decodeBase32(*secretItem->value) : std::nullopt;
    if (!secret || secret->empty()) throw TOTPError::invalidBase32Secret();
    config.secret = std::move(*secret);

    config.digits = integerItem(items, "digits").value_or(6);
    config.period = integerItem(items, "period").value_or(30);
    const auto* algorithmItem = queryItem(items, "algorithm");
    const std::string algorithm =
        algorithmItem && algorithmItem->value ? text::uppercase(*algorithmItem->value) : "SHA1";
    config.algorithm = algorithm == "SHA256"   ? TOTPAlgorithm::sha256
                       : algorithm == "SHA512" ? TOTPAlgorithm::sha512
                                               : TOTPAlgorithm::sha1;
    if (!validParameters(config.digits, config.period)) {
        secureWipe(config.secret);
        throw TOTPError::invalidParameters();
    }

    const std::string label = text::trimCharacters(url->decodedPath(), U"/");
    const auto* issuerItem = queryItem(items, "issuer");
    if (issuerItem && issuerItem->value) config.issuer = *issuerItem->value;
    if (!label.empty()) config.accountName = label;
    if (const std::size_t colon = label.find(':'); colon != std::string::npos) {
        if (!config.issuer) config.issuer = text::trimWhitespace(std::string_view(label).substr(0, colon));
        config.accountName = text::trimWhitespace(std::string_view(label).substr(colon + 1));
    }
    return config;
}

}  // namespace

std::optional<Bytes> decodeBase32(std::string_view input) {
    std::string text = text::uppercase(input);
    ScopedWipe wipeText(text);
    std::erase(text, ' ');
    std::erase(text, '-');
    std::string trimmed = text::trimCharacters(text, U"=");
    ScopedWipe wipeTrimmed(trimmed);
    if (trimmed.empty()) return std::nullopt;

    Bytes out;
    out.reserve(trimmed.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : trimmed) {
        const std::uint8_t v = base32Table.value[static_cast<unsigned char>(c)];
        if (v == invalidSymbol) {
            secureWipe(out);
            buffer = 0;
            return std::nullopt;
        }
        buffer = (buffer << 5) | v;
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    plx_secure_zero(&buffer, sizeof buffer);
    return out;
}

TOTPConfig parse(std::string_view input) {
    std::string text = text::trimWhitespaceAndNewlines(input);
    ScopedWipe wipeText(text);
    if (text.empty()) throw TOTPError::invalidBase32Secret();
    if (hasAddressScheme(text)) return parseAddress(text);

    std::optional<Bytes> secret = decodeBase32(text);
    if (!secret || secret->empty()) throw TOTPError::invalidBase32Secret();
    TOTPConfig config;
    config.secret = std::move(*secret);
    return config;
}

TOTPSnapshot generate(const TOTPConfig& config, Date at) {
    if (!validParameters(config.digits, config.period) || config.secret.empty()) {
        throw TOTPError::invalidParameters();
    }
    const std::int64_t seconds = std::max<std::int64_t>(at.millisecondsSince1970, 0) / 1000;
    const std::int64_t counter = seconds / config.period;
    std::uint8_t message[8];
    for (int i = 0; i < 8; ++i)
        message[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(counter) >> (56 - 8 * i));

    std::uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    ScopedWipe wipeMac(mac, sizeof mac);
    if (HMAC(digestOf(config.algorithm), config.secret.data(),
             static_cast<int>(std::min<std::size_t>(config.secret.size(), INT_MAX)), message, sizeof message,
             mac, &macLength) == nullptr) {
        throw TOTPError::invalidParameters();
    }
    const unsigned offset = mac[macLength - 1] & 0x0Fu;
    std::uint32_t value = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                          (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                          (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    std::uint32_t modulus = 1;
    for (std::int64_t i = 0; i < config.digits; ++i) modulus *= 10;
    std::string code = std::to_string(value % modulus);
    code.insert(0, static_cast<std::size_t>(config.digits) - code.size(), '0');
    return {std::move(code), config.period * (counter + 1) - seconds, config.period};
}

TOTPSnapshot generate(std::string_view text, Date at) {
    TOTPConfig config = parse(text);
    ScopedWipe wipeSecret(config.secret);
    return generate(config, at);
}

}  // namespace TOTPGenerator
}  // namespace pelisk
