#include "text/Unicode.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace pelisk::text {
namespace {
const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return *n;
}
const icu::Normalizer2& nfdNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return *n;
}
std::string normalize(const icu::Normalizer2& n, std::string_view utf8) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    if (n.isNormalized(source, status) && U_SUCCESS(status)) {
        std::string out;
        source.toUTF8String(out);
        return out;
    }
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = n.normalize(source, status);
    std::string out;
    result.toUTF8String(out);
    return out;
}
}  // namespace

std::string nfc(std::string_view utf8) { return normalize(nfcNormalizer(), utf8); }

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return normalize(nfdNormalizer(), a) == normalize(nfdNormalizer(), b);
}

}  // namespace pelisk::text
