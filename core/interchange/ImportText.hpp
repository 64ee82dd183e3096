#pragma once
// Turns the bytes of an export file into text before any format is looked at.
#include <string>

#include "base/Bytes.hpp"

namespace pelisk::interchange_detail {

// UTF-8 when the bytes are valid UTF-8; otherwise UTF-16 in the byte order of
// a leading byte-order mark (little-endian without one, as Windows tools
// write it); the empty text when neither decodes. One leading U+FEFF is
// dropped from the result.
std::string decodeImportText(ByteView bytes);

}  // namespace pelisk::interchange_detail
