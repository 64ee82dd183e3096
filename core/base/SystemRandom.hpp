#pragma once
// The one door to the system's cryptographic random generator (OpenSSL
// RAND_bytes). Every draw in the core goes through systemRandomBytes, so tests
// can make the generator fail or become deterministic.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace pelisk {

// Fills count bytes; false when the generator failed (the buffer is then zeroed).
bool systemRandomBytes(std::uint8_t* out, std::size_t count);

// The same for small draws made very often (nonces, padding filler): served
// from a few pages of the generator's output that the calling thread draws at
// once, so most draws cost no call into the generator. The pages are locked
// in RAM, left out of core dumps and emptied in a forked child, and each byte
// handed out is wiped from them. Draws above randomPoolMaxDraw, and every draw while
// the test hook is set, go straight to systemRandomBytes.
inline constexpr std::size_t randomPoolMaxDraw = 2048;
bool pooledRandomBytes(std::uint8_t* out, std::size_t count);

// Test hook: while set, every draw calls it instead of the generator.
using RandomSource = std::function<bool(std::uint8_t*, std::size_t)>;
void setRandomSourceForTesting(RandomSource source);

// RAII form of the hook; restores the system generator when it goes.
class ScopedRandomSource {
public:
    explicit ScopedRandomSource(RandomSource source) { setRandomSourceForTesting(std::move(source)); }
    ~ScopedRandomSource() { setRandomSourceForTesting(nullptr); }
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;
};

}  // namespace pelisk
