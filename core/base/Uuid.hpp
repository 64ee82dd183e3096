#pragma once
// A 128-bit identifier (vault ids, item ids). Its text form is upper-case
// 8-4-4-4-12 hexadecimal; its raw form is the 16 bytes in text order.
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelisk {

class Uuid {
public:
    using Raw = std::array<std::uint8_t, 16>;

    constexpr Uuid() : raw_{} {}
    explicit constexpr Uuid(const Raw& raw) : raw_(raw) {}

    // Random version-4 identifier; throws std::runtime_error if the generator fails.
    static Uuid random();
    // Exactly 36 characters, hyphens at 8, 13, 18 and 23, hex digits of either case.
    static std::optional<Uuid> parse(std::string_view text);

    const Raw& raw() const { return raw_; }
    std::string uuidString() const;  // upper case

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Raw raw_;
};

}  // namespace pelisk

template <>
struct std::hash<pelisk::Uuid> {
    std::size_t operator()(const pelisk::Uuid& id) const noexcept {
        std::size_t h = 1469598103934665603ULL;
        for (auto b : id.raw()) h = (h ^ b) * 1099511628211ULL;
        return h;
    }
};
