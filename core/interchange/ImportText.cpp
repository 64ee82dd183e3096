#include "interchange/ImportText.hpp"

#include <unicode/utf16.h>

#include <cstdint>
#include <optional>

#include "base/Utf8.hpp"
#include "text/Unicode.hpp"

namespace pelisk::interchange_detail {
namespace {

std::optional<std::string> decodeUtf16(ByteView bytes) {
    bool bigEndian = false;
    std::size_t start = 0;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        start = 2;
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        bigEndian = true;
        start = 2;
    }
    if ((bytes.size() - start) % 2 != 0) return std::nullopt;

    const auto unitAt = [&](std::size_t i) -> char16_t {
        const auto a = bytes[start + 2 * i];
        const auto b = bytes[start + 2 * i + 1];
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    const std::size_t units = (bytes.size() - start) / 2;
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = unitAt(i);
        char32_t c = unit;
        if (U16_IS_LEAD(unit)) {
            if (i + 1 >= units || !U16_IS_TRAIL(unitAt(i + 1))) return std::nullopt;
            c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, unitAt(i + 1)));
            ++i;
        } else if (U16_IS_TRAIL(unit)) {
            return std::nullopt;
        }
        text::appendUtf8(out, c);
    }
    return out;
}

}  // namespace

std::string decodeImportText(ByteView bytes) {
    std::string decoded;
    if (isValidUtf8(asText(bytes))) {
        decoded.assign(asText(bytes));
    } else if (auto utf16 = decodeUtf16(bytes)) {
        decoded = std::move(*utf16);
    }
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (decoded.starts_with(byteOrderMark)) decoded.erase(0, byteOrderMark.size());
    return decoded;
}

}  // namespace pelisk::interchange_detail
