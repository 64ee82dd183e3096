#include "model/SmallItemRecords.hpp"

namespace pelisk {

std::size_t hashValue(const AccountDependencyLink& link) {
    std::size_t h = 0;
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<Uuid>{}(link.id));
    mix(std::hash<Uuid>{}(link.targetItemID));
    mix(std::hash<std::string_view>{}(rawValue(link.relation)));
    mix(std::hash<std::string>{}(text::nfc(link.note)));
    return h;
}

}  // namespace pelisk
