#include "text/Url.hpp"

#include <gtest/gtest.h>

using namespace pelisk::text;

namespace {
using Opt = std::optional<std::string>;

struct UrlCase {
    const char* input;
    const char* scheme;
    Opt user;
    Opt password;
    Opt host;
    std::optional<int> port;
    const char* path;
    Opt query;
    Opt fragment;
};

const UrlCase kValid[] = {
    {"https://example.com", "https", {}, {}, "example.com", {}, "", {}, {}},
    {"https://Example.COM:8443/a/b?x=1#top", "https", {}, {}, "Example.COM", 8443, "/a/b", "x=1", "top"},
    {"HTTPS://Host/", "HTTPS", {}, {}, "Host", {}, "/", {}, {}},
    {"ssh://deploy:s%40cret@192.0.2.7:2222", "ssh", "deploy", "s%40cret", "192.0.2.7", 2222, "", {}, {}},
    {"ftp://anon@files.example.org/pub", "ftp", "anon", {}, "files.example.org", {}, "/pub", {}, {}},
    {"ftp://:pw@h", "ftp", "", "pw", "h", {}, "", {}, {}},
    {"http://[2001:db8::1]:8080/x", "http", {}, {}, "2001:db8::1", 8080, "/x", {}, {}},
    {"http://[::ffff:192.0.2.1]", "http", {}, {}, "::ffff:192.0.2.1", {}, "", {}, {}},
    {"http://[v1.fe80::a+en1]/", "http", {}, {}, "v1.fe80::a+en1", {}, "/", {}, {}},
    {"http://host:/p", "http", {}, {}, "host", {}, "/p", {}, {}},
    {"http://h:0", "http", {}, {}, "h", 0, "", {}, {}},
    {"http://h:65535", "http", {}, {}, "h", 65535, "", {}, {}},
    {"file:///etc/hosts", "file", {}, {}, "", {}, "/etc/hosts", {}, {}},
    {"mailto:a@example.com", "mailto", {}, {}, {}, {}, "a@example.com", {}, {}},
    {"otpauth://totp/ACME%20Co:jane@example.com?secret=JBSW&issuer=ACME",
     "otpauth",
     {},
     {},
     "totp",
     {},
     "/ACME%20Co:jane@example.com",
     "secret=JBSW&issuer=ACME",
     {}},
    {"https://bücher.de/straße", "https", {}, {}, "bücher.de", {}, "/straße", {}, {}},
    {"example.com/path", "", {}, {}, {}, {}, "example.com/path", {}, {}},
    {"//cdn.example.com/lib.js", "", {}, {}, "cdn.example.com", {}, "/lib.js", {}, {}},
    {"/only/path?q#f", "", {}, {}, {}, {}, "/only/path", "q", "f"},
    {"192.0.2.1", "", {}, {}, {}, {}, "192.0.2.1", {}, {}},
    {"localhost:8080", "localhost", {}, {}, {}, {}, "8080", {}, {}},
    {"http://h?", "http", {}, {}, "h", {}, "", "", {}},
    {"http://h#a?b/c", "http", {}, {}, "h", {}, "", {}, "a?b/c"},
};

const char* const kInvalid[] = {
    "",
    "https://exa mple.com",
    "https://example.com/a b",
    "http://h\t/",
    "http://[2001:db8::1/x",
    "http://[2001:db8::g]/",
    "http://[2001:db8::1]x/",
    "http://[192.0.2.1]/",
    "http://h:80:90/",
    "http://h:65536/",
    "http://h:8a/",
    "http://h:123456/",
    "http://a@b@c/",
    "http://h/%zz",
    "http://h/%4",
    "http://h/<script>",
    "http://h/a#b#c",
    "1abc:def",
    "http://h/[x]",
};
}  // namespace

TEST(Url, SplitsComponentsAsWritten) {
    for (const UrlCase& c : kValid) {
        const auto url = Url::parse(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->scheme, c.scheme) << c.input;
        EXPECT_EQ(url->user, c.user) << c.input;
        EXPECT_EQ(url->password, c.password) << c.input;
        EXPECT_EQ(url->host, c.host) << c.input;
        EXPECT_EQ(url->port, c.port) << c.input;
        EXPECT_EQ(url->path, c.path) << c.input;
        EXPECT_EQ(url->query, c.query) << c.input;
        EXPECT_EQ(url->fragment, c.fragment) << c.input;
    }
}

TEST(Url, RejectsWhatAUriCannotHold) {
    for (const char* input : kInvalid) EXPECT_FALSE(Url::parse(input)) << input;
}

TEST(Url, MarksIpLiteralHosts) {
    EXPECT_TRUE(Url::parse("http://[::1]/")->hostIsIPLiteral);
    EXPECT_FALSE(Url::parse("http://192.0.2.1/")->hostIsIPLiteral);
}

TEST(Url, QueryItemsAreDecodedInOrder) {
    const auto url =
        Url::parse("otpauth://totp/ACME%20Co:jane?Secret=AB%3D&flag&issuer=&issuer=Two&a+b=c%2Bd");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->decodedPath(), "/ACME Co:jane");
    const std::vector<UrlQueryItem> expected = {
        {"Secret", "AB="}, {"flag", std::nullopt}, {"issuer", ""}, {"issuer", "Two"}, {"a+b", "c+d"}};
    EXPECT_EQ(url->queryItems(), expected);
    EXPECT_TRUE(Url::parse("http://h")->queryItems().empty());
    EXPECT_TRUE(Url::parse("http://h?")->queryItems().empty());
    EXPECT_EQ(Url::parse("http://h?a&&b")->queryItems().size(), 3u);
}

TEST(Url, PercentCoding) {
    EXPECT_EQ(percentDecode("a%20b%C3%A9"), "a b\u00E9");
    EXPECT_EQ(percentDecode("100%"), std::nullopt);
    EXPECT_EQ(percentDecode("%G0"), std::nullopt);
    EXPECT_EQ(percentDecode(""), "");
    const auto userSet = [](unsigned char c) { return isUnreserved(c) || isSubDelimiter(c); };
    EXPECT_EQ(percentEncode("p@ss:w/rd é!$&'()*+,;=-._~", userSet),
              "p%40ss%3Aw%2Frd%20%C3%A9!$&'()*+,;=-._~");
}
