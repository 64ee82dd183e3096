#pragma once
// The JSON trees of the system. Their texts live in zeroing strings and every
// node in zeroing memory, so a tree that held a password or a key leaves no
// copy of it behind when it goes, and neither does text written from it.
#include <cstdint>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/ZeroingAllocator.hpp"

namespace pelisk {

// Parsed input: members sorted by name.
using JsonValue = nlohmann::basic_json<std::map, std::vector, ZeroingString, bool, std::int64_t,
                                       std::uint64_t, double, ZeroingAllocator>;
// Written output: members in the order the encoder wrote them.
using OrderedJsonValue = nlohmann::basic_json<nlohmann::ordered_map, std::vector, ZeroingString, bool,
                                              std::int64_t, std::uint64_t, double, ZeroingAllocator>;

}  // namespace pelisk
