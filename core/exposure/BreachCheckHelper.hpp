#pragma once
// The pure half of the exposure check against the public breached-password
// range service (k-anonymity): hashing and splitting a password, describing the
// one request, and reading the answer.
//
// Wire exchange (HTTPS only):
//   GET <service>/range/<prefix5>
//   User-Agent: Pelisk-kAnonymity/1.0
//   Add-Padding: true
// prefix5 is the first five upper-case hex digits of SHA-1(UTF-8 password);
// nothing else about the password leaves the machine. The answer is text, one
// entry per line: a 35-digit hex suffix, ":", its count. With Add-Padding the
// service mixes in entries of count 0 so the answer's size says nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelisk::BreachCheckHelper {

struct KAnonymityQuery {
    std::string prefix5;   // sent
    std::string suffix35;  // kept here, compared with the answer

    bool operator==(const KAnonymityQuery&) const = default;
};

// The public service; tests point the request elsewhere.
inline constexpr std::string_view defaultServiceURL = "https://api.pwnedpasswords.com";
inline constexpr long requestTimeoutSeconds = 10;
// A range answer is a few tens of KiB; a longer body is a bad answer.
inline constexpr std::size_t responseCapBytes = std::size_t{1} << 20;

// SHA-1 of the password's UTF-8 bytes as they are (no trimming, no
// normalisation), 40 upper-case hex digits split 5 and 35.
KAnonymityQuery prepareQuery(std::string_view password);

struct RangeRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value in order
};

// serviceURL is the scheme and authority without a trailing slash (one is
// tolerated); the path is "/range/" and the prefix, without a query.
RangeRequest rangeRequest(std::string_view serviceURL, const KAnonymityQuery& query);

// The count listed for the suffix, 0 when the body does not list it. Lines
// end at any line break; an entry is "suffix:count" with exactly two non-empty
// pieces, spaces and tabs around each piece and the suffix's letter case do
// not matter, and a count that is no signed 64-bit integer skips the line.
std::int64_t parseExposureCount(std::string_view rangeResponseBody, std::string_view expectedSuffix35);

// The whole answer: status exactly 200 and a UTF-8 body, else
// BreachCheckError::badServerResponse; then parseExposureCount.
std::int64_t exposureCountFromResponse(long httpStatus, std::string_view body,
                                       std::string_view expectedSuffix35);

}  // namespace pelisk::BreachCheckHelper
