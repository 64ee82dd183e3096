#pragma once
// ICU-backed text toolkit shared by the whole core. All texts are UTF-8.
#include <string>
#include <string_view>

namespace pelisk::text {

// Canonical composition (NFC). Invalid UTF-8 is replaced by U+FFFD.
std::string nfc(std::string_view utf8);

// Unicode canonical equivalence: equal after canonical decomposition.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

}  // namespace pelisk::text
