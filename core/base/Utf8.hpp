#pragma once
// Well-formed UTF-8, byte by byte, for readers of outside text of any length.
#include <cstddef>
#include <string_view>

namespace pelisk {

// The length (1 to 4) of the well-formed sequence at the start of bytes, or 0
// when it starts with none: no overlong forms, surrogates or code points
// above U+10FFFF. The code point goes to *codePoint when given.
std::size_t utf8SequenceLength(std::string_view bytes, char32_t* codePoint = nullptr);

// Every byte belongs to a well-formed sequence.
bool isValidUtf8(std::string_view bytes);

// The UTF-8 form of a code point below U+110000 that is no surrogate, into
// out; returns its length.
std::size_t encodeUtf8(char32_t codePoint, char out[4]);

}  // namespace pelisk
