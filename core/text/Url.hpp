#pragma once
// RFC 3986 URI-reference splitter. Components are kept as written: the host
// keeps its letter case and is never converted to or from IDNA, nothing is
// percent-decoded unless asked for. Bytes outside ASCII are accepted in every
// component, as in an IRI.
//
//   foo://user:pw@example.com:8042/over/there?name=ferret#nose
//   \_/   \_____/ \_________/ \__/\_________/ \_________/ \__/
//  scheme userinfo   host     port   path        query   fragment
//
// A reference without a scheme (example.com/x, //host/x, /x) parses as a
// relative reference. A literal IPv6 host in square brackets is reported
// without the brackets.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelisk::text {

struct UrlQueryItem {
    std::string name;
    std::optional<std::string> value;  // absent when the item has no "="
    bool operator==(const UrlQueryItem&) const = default;
};

struct Url {
    // Empty input, a character a URI cannot hold (controls, space, "<>\"{}|\\^`"),
    // a malformed percent escape, a malformed IP literal or a port that is not
    // a number up to 65535 gives nothing.
    static std::optional<Url> parse(std::string_view text);

    std::string scheme;                   // empty for a relative reference
    std::optional<std::string> user;      // present when there is userinfo
    std::optional<std::string> password;  // present when the userinfo holds ":"
    std::optional<std::string> host;      // present when there is an authority (maybe empty)
    bool hostIsIPLiteral = false;         // written in square brackets
    std::optional<int> port;              // absent when not written or empty
    std::string path;
    std::optional<std::string> query;     // without the "?"
    std::optional<std::string> fragment;  // without the "#"

    // The path with percent escapes decoded (bytes as decoded).
    std::string decodedPath() const;
    // The query split at "&", each item at its first "=", names and values
    // percent-decoded ("+" stays "+"). No query, or an empty one, gives none.
    std::vector<UrlQueryItem> queryItems() const;
};

// Decodes %XX escapes; a malformed escape gives nothing.
std::optional<std::string> percentDecode(std::string_view text);

// Writes every byte outside `allowed` as %XX (upper-case hexadecimal).
std::string percentEncode(std::string_view text, bool (*allowed)(unsigned char));

// RFC 3986 classes for the `allowed` predicate.
bool isUnreserved(unsigned char c);
bool isSubDelimiter(unsigned char c);

}  // namespace pelisk::text
