/*
 * Splits a URL into its components, checks the characters of each, and converts between raw and
 * percent-encoded bytes. Url::parse peels off the scheme, then the fragment, the query and the
 * authority, and what is left is the path; one bad component refuses the whole text. Components
 * are stored as written, still encoded. decodedPath and queryItems decode on demand, after the
 * delimiters have done their work.
 */
#include "text/Url.hpp"

#include <arpa/inet.h>

#include <algorithm>

namespace pelisk::text {
namespace {

bool isAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool isHex(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Meant for bytes that passed isHex; any other byte gives a meaningless number.
int hexValue(unsigned char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Every byte passes `allowed`, bytes outside ASCII pass, "%" only as %XX.
template <typename Allowed>
bool validComponent(std::string_view s, Allowed allowed) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            // The length test comes first so that the two reads stay inside the text: "%4" fails
            // on it, "%41" goes on to the digit checks.
            if (i + 2 >= s.size() || !isHex(static_cast<unsigned char>(s[i + 1])) ||
                !isHex(static_cast<unsigned char>(s[i + 2])))
                return false;
            i += 2;
        } else if (c < 0x80 && !allowed(c)) {
            return false;
        }
    }
    return true;
}

bool isPchar(unsigned char c) {
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@';
}
bool isPathChar(unsigned char c) {
    return isPchar(c) || c == '/';
}
// Also used for fragments, where a second "#" is therefore refused.
bool isQueryChar(unsigned char c) {
    return isPchar(c) || c == '/' || c == '?';
}
bool isUserinfoChar(unsigned char c) {
    return isUnreserved(c) || isSubDelimiter(c) || c == ':';
}
// Leaves out ":", which starts the port, so an IPv6 address is accepted only in brackets.
bool isRegNameChar(unsigned char c) {
    return isUnreserved(c) || isSubDelimiter(c);
}

bool validIPLiteral(std::string_view inside) {
    if (!inside.empty() && (inside[0] == 'v' || inside[0] == 'V')) {
        // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
        const std::size_t dot = inside.find('.');
        // Requires at least one digit after the "v" and one character after the dot: "v1.x" passes
        // this test, "v.x" and "v1." do not.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 >= inside.size()) return false;
        for (std::size_t i = 1; i < dot; ++i)
            if (!isHex(static_cast<unsigned char>(inside[i]))) return false;
        return std::all_of(inside.begin() + static_cast<std::ptrdiff_t>(dot) + 1, inside.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return isUnreserved(c) || isSubDelimiter(c) || c == ':';
        });
    }
    if (inside.size() > 45) return false;
    // inet_pton expects a zero-terminated string, which a view does not promise.
    const std::string copy(inside);
    in6_addr address{};
    return inet_pton(AF_INET6, copy.c_str(), &address) == 1;
}

bool parsePort(std::string_view digits, std::optional<int>& port) {
    // A colon with nothing after it is accepted and leaves the port unset, just as no colon does.
    if (digits.empty()) return true;
    // Five digits at most keep value within 99999, so it cannot overflow. Leading zeros count as
    // digits, so "000080" is refused.
    if (digits.size() > 5) return false;
    int value = 0;
    for (char ch : digits) {
        if (!isDigit(static_cast<unsigned char>(ch))) return false;
        value = value * 10 + (ch - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

// Fills url as it goes, so after a false return some fields may already be set and the caller must
// discard it, as Url::parse does.
bool parseAuthority(std::string_view authority, Url& url) {
    const std::size_t at = authority.find('@');
    std::string_view hostPort = authority;
    if (at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        if (hostPort.find('@') != std::string_view::npos) return false;
        if (!validComponent(userinfo, isUserinfoChar)) return false;
        const std::size_t colon = userinfo.find(':');
        url.user = std::string(userinfo.substr(0, colon));
        // Set only when a colon is there: "u:@h" assigns an empty password, "u@h" assigns none.
        if (colon != std::string_view::npos) url.password = std::string(userinfo.substr(colon + 1));
    }
    std::string_view portText;
    // Brackets are handled first because the colons inside them do not start a port. "[::1]:8080"
    // gives host "::1", without brackets, and port 8080; only a colon may follow the closing
    // bracket.
    if (!hostPort.empty() && hostPort[0] == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view inside = hostPort.substr(1, close - 1);
        if (!validIPLiteral(inside)) return false;
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty() && after[0] != ':') return false;
        if (!after.empty()) portText = after.substr(1);
        url.host = std::string(inside);
        url.hostIsIPLiteral = true;
    } else {
        const std::size_t colon = hostPort.find(':');
        const std::string_view host = hostPort.substr(0, colon);
        if (!validComponent(host, isRegNameChar)) return false;
        if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
        url.host = std::string(host);
    }
    return parsePort(portText, url.port);
}

}  // namespace

bool isUnreserved(unsigned char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    Url url;
    std::string_view rest = text;

    // A scheme counts only if the colon comes before any "/", "?" or "#", so "a/b:c" has none.
    // "localhost:80" on the other hand reads as scheme "localhost" with path "80".
    const std::size_t schemeEnd = rest.find_first_of(":/?#");
    if (schemeEnd != std::string_view::npos && schemeEnd > 0 && rest[schemeEnd] == ':' &&
        isAlpha(static_cast<unsigned char>(rest[0])) &&
        std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(schemeEnd), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
        })) {
        url.scheme = std::string(rest.substr(0, schemeEnd));
        rest = rest.substr(schemeEnd + 1);
    }

    // The fragment goes first because a "?" after the "#" belongs to it: "a#b?c" has fragment
    // "b?c" and no query. With both cut off, the authority below can end only at a "/" or the end
    // of the text.
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        const std::string_view fragment = rest.substr(hash + 1);
        if (!validComponent(fragment, isQueryChar)) return std::nullopt;
        url.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        if (!validComponent(query, isQueryChar)) return std::nullopt;
        url.query = std::string(query);
        rest = rest.substr(0, question);
    }

    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        const std::size_t slash = rest.find('/');
        if (!parseAuthority(rest.substr(0, slash), url)) return std::nullopt;
        // The path keeps its leading slash, and is empty when nothing follows the authority.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    } else if (url.scheme.empty()) {
        // Without a scheme a colon in the first segment would have read as one.
        if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) return std::nullopt;
    }
    if (!validComponent(rest, isPathChar)) return std::nullopt;
    url.path = std::string(rest);
    return url;
}

std::string Url::decodedPath() const {
    // Url::parse refuses malformed escapes, so the raw path comes back only for a path set in
    // another way. Once decoded, "%2F" can no longer be told from a separator.
    return percentDecode(path).value_or(path);
}

std::vector<UrlQueryItem> Url::queryItems() const {
    std::vector<UrlQueryItem> items;
    // The loop would turn an empty query into one item with an empty name.
    if (!query || query->empty()) return items;
    std::string_view rest = *query;
    while (true) {
        // Split before decoding, so an encoded "%26" or "%3D" stays part of its name or value.
        // "a=1&b&c=x=y" gives a with "1", b with no value set, and c with "x=y". A "+" is left as
        // it is.
        const std::size_t amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        const std::size_t eq = item.find('=');
        UrlQueryItem parsed;
        const std::string_view name = item.substr(0, eq);
        // No throw-away copy of the raw text: query values can be secrets (otpauth keys).
        auto decodedName = percentDecode(name);
        parsed.name = decodedName ? std::move(*decodedName) : std::string(name);
        if (eq != std::string_view::npos) {
            const std::string_view value = item.substr(eq + 1);
            auto decodedValue = percentDecode(value);
            parsed.value = decodedValue ? std::move(*decodedValue) : std::string(value);
        }
        items.push_back(std::move(parsed));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return items;
}

// One malformed escape refuses the whole text. The decoded bytes are not checked, so the result
// need not be valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const auto hi = static_cast<unsigned char>(text[i + 1]);
        const auto lo = static_cast<unsigned char>(text[i + 2]);
        if (!isHex(hi) || !isHex(lo)) return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, "A".
        out.push_back(static_cast<char>(hexValue(hi) * 16 + hexValue(lo)));
        i += 2;
    }
    return out;
}

// Unless allowed accepts "%", text that is already encoded gets encoded again: "%20" becomes
// "%2520".
std::string percentEncode(std::string_view text, bool (*allowed)(unsigned char)) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Taken as unsigned so that the shift gives an index from 0 to 15: byte 0xE9 splits into
        // 14 and 9 and is written "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (allowed(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace pelisk::text
