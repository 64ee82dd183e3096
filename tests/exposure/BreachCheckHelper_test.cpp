/*
 * Exercises the steps of a password exposure lookup on plain strings: hashing and splitting a
 * password, building the range request, and reading a count out of the answer. The tests follow
 * the order of a lookup, in which the five-character prefix goes into the URL while the other 35
 * characters are kept back and searched for in the body. Parameter tables feed the splitting,
 * parsing and bad-response tests, and the last two look for the same kSuffix. The parser passes
 * over lines it cannot read and gives 0 when nothing matches, whereas the response wrapper throws
 * on a wrong status or a body that is not UTF-8.
 */
#include "exposure/BreachCheckHelper.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "exposure/BreachCheckError.hpp"

namespace pelisk {
namespace {

using BreachCheckHelper::KAnonymityQuery;

// The digest is kept whole and cut by the test, so "5BAA61E4C9..." expects the prefix "5BAA6" and
// a suffix that starts with "1E4C9".
struct DigestCase {
    const char* password;
    const char* digest;  // SHA-1, upper case
};

class PrepareQueryTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(PrepareQueryTest, SplitsTheUpperCaseDigestFiveAndThirtyFive) {
    const auto& c = GetParam();
    const KAnonymityQuery q = BreachCheckHelper::prepareQuery(c.password);
    EXPECT_EQ(q.prefix5, std::string(c.digest).substr(0, 5));
    EXPECT_EQ(q.suffix35, std::string(c.digest).substr(5));
    // The two substr comparisons would also hold for a table digest of the wrong length, so the
    // total of 5 + 35 is pinned separately.
    ASSERT_EQ(q.prefix5.size() + q.suffix35.size(), 40u);
    for (char ch : q.prefix5 + q.suffix35) {
        // std::isdigit is undefined for negative values, hence the cast. A lower-case digit such
        // as 'a' fails both halves of the condition.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(ch)) || (ch >= 'A' && ch <= 'F')) << ch;
    }
}

// The empty password is hashed like any other and gives a full query, not an error.
INSTANTIATE_TEST_SUITE_P(KnownDigests, PrepareQueryTest,
                         ::testing::Values(DigestCase{"password", "5B471832015FA1C0345C6DCA049587F81D97175B"},
                                           DigestCase{"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
                                           // Hashed as UTF-8, not normalised or trimmed.
                                           DigestCase{"mật khẩu", "EBE99BB74AB702A581F2FC92D9E27909C020C4EA"},
                                           DigestCase{"P@ssw0rd",
                                                      "21BD12DC183F740EE76F27B78EB39C8AD972A757"}));

TEST(PrepareQuery, DoesNotTrimThePassword) {
    EXPECT_NE(BreachCheckHelper::prepareQuery(" password"), BreachCheckHelper::prepareQuery("password"));
}

// A base URL with or without a trailing slash has to give the same address, with neither a doubled
// nor a missing slash before "range".
TEST(RangeRequest, SendsOnlyThePrefixInThePath) {
    const auto q = BreachCheckHelper::prepareQuery("password");
    for (std::string_view base : {"https://api.example.test", "https://api.example.test/"}) {
        const auto r = BreachCheckHelper::rangeRequest(base, q);
        EXPECT_EQ(r.url, "https://api.example.test/range/5BAA6");
        EXPECT_EQ(r.url.find(q.suffix35), std::string::npos);
    }
    const auto r = BreachCheckHelper::rangeRequest(BreachCheckHelper::defaultServiceURL, q);
    EXPECT_EQ(r.url, std::string(BreachCheckHelper::defaultServiceURL) + "/range/5BAA6");
    // Vectors compare element by element, so the order of the headers is checked as well as their
    // text, and an extra header fails too.
    const std::vector<std::pair<std::string, std::string>> headers{{"User-Agent", "Pelisk-kAnonymity/1.0"},
                                                                   {"Add-Padding", "true"}};
    EXPECT_EQ(r.headers, headers);
}

// Characters 6 to 40 of the digest, without the prefix "5BAA6".
constexpr const char* kSuffix = "1EC41E8670B0E3FBB137F773CF1EC821A1D";  // of "password"

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores.
struct ParseCase {
    const char* name;
    std::string body;
    std::int64_t expected;
};

class ParseExposureCountTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseExposureCountTest, FindsTheCountOfTheSuffix) {
    EXPECT_EQ(BreachCheckHelper::parseExposureCount(GetParam().body, kSuffix), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ParseExposureCountTest,
    ::testing::Values(
        ParseCase{"Plain",
                  "0018A45C4D1DEF81644B54AB7F969B88D65:1\n1EC41E8670B0E3FBB137F773CF1EC821A1D:9545824\n",
                  9545824},
        ParseCase{"LowerCaseSuffix", "1e4c9b93f3f0682250b6cf8331b7ee68fd8:3", 3},
        ParseCase{"SpacesAndTabsAroundPieces", " \t1EC41E8670B0E3FBB137F773CF1EC821A1D : \t42 ", 42},
        ParseCase{"CarriageReturnLineFeed",
                  "0018A45C4D1DEF81644B54AB7F969B88D65:0\r\n1EC41E8670B0E3FBB137F773CF1EC821A1D:7\r\n", 7},
        ParseCase{"OtherLineBreaks", "AAAA:1\u20281EC41E8670B0E3FBB137F773CF1EC821A1D:8\u2029BBBB:2", 8},
        ParseCase{"VerticalTabAndFormFeed", "AAAA:1\v\f1EC41E8670B0E3FBB137F773CF1EC821A1D:5", 5},
        ParseCase{"NonNumericCountThenLaterMatch",
                  "1EC41E8670B0E3FBB137F773CF1EC821A1D:many\n1EC41E8670B0E3FBB137F773CF1EC821A1D:12", 12},
        ParseCase{"TwoColonsInARowAreOneSeparator", "1EC41E8670B0E3FBB137F773CF1EC821A1D::6", 6},
        ParseCase{"ThreePiecesSkipped", "1EC41E8670B0E3FBB137F773CF1EC821A1D:6:1\n", 0},
        ParseCase{"LeadingPlusSign", "1EC41E8670B0E3FBB137F773CF1EC821A1D:+15", 15},
        ParseCase{"SignAloneIsNoNumber",
                  "1EC41E8670B0E3FBB137F773CF1EC821A1D:+\n1EC41E8670B0E3FBB137F773CF1EC821A1D:-", 0},
        ParseCase{"DoubleSignIsNoNumber", "1EC41E8670B0E3FBB137F773CF1EC821A1D:+-3", 0},
        ParseCase{"NegativeCountIsReturned", "1EC41E8670B0E3FBB137F773CF1EC821A1D:-2", -2},
        ParseCase{"OverflowSkipped", "1EC41E8670B0E3FBB137F773CF1EC821A1D:9223372036854775808", 0},
        ParseCase{"LargestCount", "1EC41E8670B0E3FBB137F773CF1EC821A1D:9223372036854775807", INT64_MAX},
        ParseCase{"SpaceInsideCount", "1EC41E8670B0E3FBB137F773CF1EC821A1D:1 2", 0},
        ParseCase{"AbsentSuffix",
                  "0018A45C4D1DEF81644B54AB7F969B88D65:1\n00D4F6E8FA6EECAD2A3AA415EEC418D38EC:2", 0},
        ParseCase{"OnlyPaddingEntries",
                  "0018A45C4D1DEF81644B54AB7F969B88D65:0\n011053FD0102E94D6AE2F8B83D76FAF94F6:0", 0},
        ParseCase{"PrefixOfSuffixIsNoMatch", "1E4C9B93F3F0682250B6CF8331B7EE68FD:4", 0},
        ParseCase{"EmptyBody", "", 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The table passes the expected suffix in upper case throughout; here the body is upper case and
// the argument lower case, the reverse of the LowerCaseSuffix row.
TEST(ParseExposureCount, UpperCasesTheExpectedSuffix) {
    EXPECT_EQ(BreachCheckHelper::parseExposureCount("1EC41E8670B0E3FBB137F773CF1EC821A1D:4",
                                                    "1e4c9b93f3f0682250b6cf8331b7ee68fd8"),
              4);
}

struct ResponseCase {
    long status;
    std::string body;
};

class BadResponseTest : public ::testing::TestWithParam<ResponseCase> {};

// The error is caught by hand because its value is compared, not just its type. FAIL() leaves the
// test when nothing was thrown.
TEST_P(BadResponseTest, ThrowsBadServerResponse) {
    try {
        BreachCheckHelper::exposureCountFromResponse(GetParam().status, GetParam().body, kSuffix);
        FAIL() << "no error for status " << GetParam().status;
    } catch (const BreachCheckError& e) {
        EXPECT_EQ(e, BreachCheckError::badServerResponse());
        EXPECT_FALSE(e.errorDescription().empty());
    }
}

// The 429 and 201 rows carry a body that would parse to 3, so only the status can make them fail.
// In the first 200 row a good matching line comes before the bad bytes, which shows that the whole
// body must be valid UTF-8 before a count is returned. The last row is an overlong encoding of
// '/'.
INSTANTIATE_TEST_SUITE_P(
    StatusAndEncoding, BadResponseTest,
    ::testing::Values(ResponseCase{404, ""}, ResponseCase{429, "1EC41E8670B0E3FBB137F773CF1EC821A1D:3"},
                      ResponseCase{503, ""}, ResponseCase{201, "1EC41E8670B0E3FBB137F773CF1EC821A1D:3"},
                      ResponseCase{204, ""},
                      // Latin-1 and a lone surrogate encoded as UTF-8 are not UTF-8 text.
                      ResponseCase{200, "1EC41E8670B0E3FBB137F773CF1EC821A1D:3\n\xE9t\xE9"},
                      ResponseCase{200, "\xED\xA0\x80:1"}, ResponseCase{200, "\xC0\xAF"}));

TEST(ExposureCountFromResponse, ParsesAGoodAnswer) {
    EXPECT_EQ(
        BreachCheckHelper::exposureCountFromResponse(200, "1EC41E8670B0E3FBB137F773CF1EC821A1D:3\n", kSuffix),
        3);
    // An empty body with status 200 is a valid answer meaning no match, unlike the empty 204
    // above. The next line shows that valid non-ASCII text passes the encoding check.
    EXPECT_EQ(BreachCheckHelper::exposureCountFromResponse(200, "", kSuffix), 0);
    EXPECT_EQ(BreachCheckHelper::exposureCountFromResponse(200, "Đà Nẵng:1", kSuffix), 0);
}

}  // namespace
}  // namespace pelisk
