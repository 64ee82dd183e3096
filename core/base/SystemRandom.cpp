#include "base/SystemRandom.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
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
std::atomic<bool> hookIsSet{false};

// OpenSSL's own clean-up at exit would free the state of threads still running
// then (a worker ending its last task, the release thread), which later use it
// or lose it: it is left to the system, as every other library's state is.
[[maybe_unused]] const bool openSslLeftToTheSystem =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

bool drawFromGenerator(std::uint8_t* out, std::size_t count) {
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < count) {
        const std::size_t step = std::min<std::size_t>(count - done, INT_MAX);
        ok = RAND_bytes(out + done, static_cast<int>(step)) == 1;
        done += step;
    }
    return ok;
}

// Four pages per thread: the count of unused bytes at their start, the bytes
// after it. Wipe-on-fork zeroes the count too, so a child never hands out a byte its
// parent may also hand out (two seals with one nonce).
class ThreadRandomPool {
public:
    ~ThreadRandomPool() {
        if (page_ == nullptr) return;
        plx_secure_zero(page_, size_);
        plx_munlock(page_, size_);
        ::munmap(page_, size_);
    }

    // False when the pool cannot be used here (the caller draws directly).
    bool usable() {
        if (page_ == nullptr && !refused_) map();
        return page_ != nullptr;
    }

    bool take(std::uint8_t* out, std::size_t count) {
        std::size_t& available = *reinterpret_cast<std::size_t*>(page_);
        std::uint8_t* bytes = page_ + headerSize;
        if (available < count) {
            available = 0;
            if (!drawFromGenerator(bytes, size_ - headerSize)) {
                plx_secure_zero(bytes, size_ - headerSize);
                return false;
            }
            available = size_ - headerSize;
        }
        available -= count;
        std::memcpy(out, bytes + available, count);
        plx_secure_zero(bytes + available, count);
        return true;
    }

private:
    static constexpr std::size_t headerSize = 64;

    void map() {
        const long page = ::sysconf(_SC_PAGESIZE);
        size_ = 4 * (page > 0 ? static_cast<std::size_t>(page) : 4096);
        void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            refused_ = true;
            return;
        }
        // Without wipe-on-fork there is no pool: a forked child would repeat its draws.
        if (::madvise(memory, size_, MADV_WIPEONFORK) != 0) {
            ::munmap(memory, size_);
            refused_ = true;
            return;
        }
        (void)::madvise(memory, size_, MADV_DONTDUMP);
        (void)plx_mlock(memory, size_);
        page_ = static_cast<std::uint8_t*>(memory);  // a fresh mapping is zero: nothing available
    }

    std::uint8_t* page_ = nullptr;
    std::size_t size_ = 0;
    bool refused_ = false;
};

}  // namespace

bool systemRandomBytes(std::uint8_t* out, std::size_t count) {
    if (count == 0) return true;
    RandomSource source;
    {
        std::lock_guard<std::mutex> guard(hookMutex());
        source = hook();
    }
    const bool ok = source ? source(out, count) : drawFromGenerator(out, count);
    if (!ok) plx_secure_zero(out, count);
    return ok;
}

bool pooledRandomBytes(std::uint8_t* out, std::size_t count) {
    if (count == 0) return true;
    if (count > randomPoolMaxDraw || hookIsSet.load(std::memory_order_acquire))
        return systemRandomBytes(out, count);
    thread_local ThreadRandomPool pool;
    if (!pool.usable()) return systemRandomBytes(out, count);
    const bool ok = pool.take(out, count);
    if (!ok) plx_secure_zero(out, count);
    return ok;
}

void setRandomSourceForTesting(RandomSource source) {
    std::lock_guard<std::mutex> guard(hookMutex());
    hookIsSet.store(static_cast<bool>(source), std::memory_order_release);
    hook() = std::move(source);
}

}  // namespace pelisk
