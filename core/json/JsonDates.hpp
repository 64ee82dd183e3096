#pragma once
// Text forms of dates used by the JSON coders.
#include <optional>
#include <string>
#include <string_view>

#include "base/Date.hpp"

namespace pelisk {

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; the sub-second part is dropped (rounded down).
std::string formatIso8601(Date date);

// Exactly "YYYY-MM-DDTHH:MM:SS" followed by "Z", "+hh:mm" or "-hh:mm"; any
// other layout (fractional seconds, lower-case letters, no zone) is refused.
std::optional<Date> parseIso8601(std::string_view text);

}  // namespace pelisk
