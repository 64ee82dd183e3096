#include "base/SystemRandom.hpp"

#include <openssl/rand.h>

#include <climits>
#include <mutex>

#include "native/plx_native.h"

namespace pelisk {
namespace {
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
RandomSource& hook() {
    static RandomSource h;
    return h;
}
}  // namespace

bool systemRandomBytes(std::uint8_t* out, std::size_t count) {
    if (count == 0) return true;
    RandomSource source;
    {
        std::lock_guard<std::mutex> guard(hookMutex());
        source = hook();
    }
    bool ok = true;
    if (source) {
        ok = source(out, count);
    } else {
        std::size_t done = 0;
        while (ok && done < count) {
            const std::size_t step = std::min<std::size_t>(count - done, INT_MAX);
            ok = RAND_bytes(out + done, static_cast<int>(step)) == 1;
            done += step;
        }
    }
    if (!ok) plx_secure_zero(out, count);
    return ok;
}

void setRandomSourceForTesting(RandomSource source) {
    std::lock_guard<std::mutex> guard(hookMutex());
    hook() = std::move(source);
}

}  // namespace pelisk
