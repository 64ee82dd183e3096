#pragma once
// Run-time messages with parameters: the Vietnamese template (the string-table
// key, with %1, %2 ...) goes through the translate hook, then the values are
// put in, so a translated message keeps its file names and numbers.
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/Translate.hpp"

namespace pelisk {

inline std::string fillMessage(std::string_view vietnameseTemplate,
                               std::initializer_list<std::string> values) {
    const std::string translated = translateText(vietnameseTemplate);
    std::string out;
    out.reserve(translated.size());
    for (std::size_t i = 0; i < translated.size(); ++i) {
        const char c = translated[i];
        if (c == '%' && i + 1 < translated.size() && translated[i + 1] >= '1' && translated[i + 1] <= '9') {
            const auto index = static_cast<std::size_t>(translated[i + 1] - '1');
            if (index < values.size()) {
                out += *(values.begin() + index);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace pelisk
