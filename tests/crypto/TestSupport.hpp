#pragma once
// Helpers shared by the crypto tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Bytes.hpp"
#include "crypto/PLXCryptoError.hpp"

namespace pelisk::testing {

inline Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

inline Bytes range(int from, int to) {
    Bytes out;
    for (int i = from; i < to; ++i) out.push_back(static_cast<std::uint8_t>(i));
    return out;
}

// The PLXCryptoError that body throws, or none when it throws nothing.
inline std::optional<PLXCryptoError> cryptoErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PLXCryptoError& e) {
        return e;
    }
    return std::nullopt;
}

// A deterministic random source (splitmix64) for statistical tests. The
// random hook is copied for every draw, so the state is shared.
class SeededSource {
public:
    explicit SeededSource(std::uint64_t seed) : state_(std::make_shared<State>(State{seed})) {}
    bool operator()(std::uint8_t* out, std::size_t count) const {
        State& s = *state_;
        for (std::size_t i = 0; i < count; ++i) {
            if (s.available == 0) {
                s.word = next(s.state);
                s.available = 8;
            }
            out[i] = static_cast<std::uint8_t>(s.word);
            s.word >>= 8;
            --s.available;
        }
        return true;
    }

private:
    struct State {
        std::uint64_t state;
        std::uint64_t word = 0;
        int available = 0;
    };
    static std::uint64_t next(std::uint64_t& state) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::shared_ptr<State> state_;
};

}  // namespace pelisk::testing
