#include "exposure/BreachCheckHelper.hpp"

#include <openssl/sha.h>
#include <unicode/ustring.h>

#include <array>
#include <charconv>
#include <climits>

#include "base/Bytes.hpp"
#include "base/Utf8.hpp"
#include "exposure/BreachCheckError.hpp"
#include "native/plx_native.h"
#include "text/Unicode.hpp"

namespace pelisk::BreachCheckHelper {
namespace {

// A decimal integer as a whole, with an optional sign, that fits in 64 bits.
bool parseSignedDecimal(std::string_view text, std::int64_t& out) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, out);
    return error == std::errc{} && ptr == end;
}

std::vector<std::string_view> nonEmptyPieces(std::string_view line, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t stop = line.find(separator, start);
        if (stop == std::string_view::npos) stop = line.size();
        if (stop > start) pieces.push_back(line.substr(start, stop - start));
        start = stop + 1;
    }
    return pieces;
}

}  // namespace

KAnonymityQuery prepareQuery(std::string_view password) {
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest.data());
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string hex(2 * digest.size(), '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        hex[2 * i] = hexDigits[digest[i] >> 4];
        hex[2 * i + 1] = hexDigits[digest[i] & 0x0F];
    }
    plx_secure_zero(digest.data(), digest.size());
    KAnonymityQuery query{hex.substr(0, 5), hex.substr(5)};
    secureWipe(hex);
    return query;
}

RangeRequest rangeRequest(std::string_view serviceURL, const KAnonymityQuery& query) {
    if (!serviceURL.empty() && serviceURL.back() == '/') serviceURL.remove_suffix(1);
    RangeRequest request;
    request.url.append(serviceURL).append("/range/").append(query.prefix5);
    request.headers = {{"User-Agent", "Pelisk-kAnonymity/1.0"}, {"Add-Padding", "true"}};
    return request;
}

std::int64_t parseExposureCount(std::string_view rangeResponseBody, std::string_view expectedSuffix35) {
    const std::string expected = text::uppercase(expectedSuffix35);
    for (const std::string& line : text::splitLines(rangeResponseBody)) {
        if (line.empty()) continue;
        const auto pieces = nonEmptyPieces(line, ':');
        if (pieces.size() != 2) continue;
        if (text::uppercase(text::trimWhitespace(pieces[0])) != expected) continue;
        std::int64_t count = 0;
        if (parseSignedDecimal(text::trimWhitespace(pieces[1]), count)) return count;
    }
    return 0;
}

std::int64_t exposureCountFromResponse(long httpStatus, std::string_view body,
                                       std::string_view expectedSuffix35) {
    if (httpStatus != 200 || !isValidUtf8(body)) throw BreachCheckError::badServerResponse();
    return parseExposureCount(body, expectedSuffix35);
}

}  // namespace pelisk::BreachCheckHelper
