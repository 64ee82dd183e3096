#include "crypto/SecureBytes.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/SystemRandom.hpp"
#include "native/plx_native.h"

namespace pelisk {
namespace {
std::size_t pageSize() {
    static const std::size_t size = [] {
        const long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<std::size_t>(s) : std::size_t{4096};
    }();
    return size;
}
}  // namespace

// Page-aligned whole pages: mlock works on pages, so two buffers sharing a page
// would unpin each other when one of them is wiped.
SecureBytes::SecureBytes(Token, std::size_t count) : count_(count) {
    const std::size_t page = pageSize();
    const std::size_t wanted = count == 0 ? 1 : count;
    capacity_ = (wanted + page - 1) / page * page;
    void* memory = std::aligned_alloc(page, capacity_);
    if (memory == nullptr) throw std::bad_alloc();
    pointer_ = static_cast<std::uint8_t*>(memory);
    plx_secure_zero(pointer_, capacity_);
    isLockedInRAM_ = plx_mlock(pointer_, capacity_) == 0;
}

SecureBytes::~SecureBytes() {
    wipe();
}

SecureBytesRef SecureBytes::fromBytes(ByteView bytes) {
    auto buffer = std::make_shared<SecureBytes>(Token{}, bytes.size());
    if (!bytes.empty()) std::memcpy(buffer->pointer_, bytes.data(), bytes.size());
    return buffer;
}

SecureBytesRef SecureBytes::generatingRandom(std::size_t count) {
    auto buffer = std::make_shared<SecureBytes>(Token{}, count);
    if (count > 0 && !systemRandomBytes(buffer->pointer_, count)) {
        buffer->wipe();
        throw PLXCryptoError::randomGenerationFailed();
    }
    return buffer;
}

bool SecureBytes::isWiped() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pointer_ == nullptr;
}

bool SecureBytes::isLockedInRAM() const {
    std::lock_guard<std::mutex> guard(lock_);
    return isLockedInRAM_;
}

Bytes SecureBytes::copyData() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (pointer_ == nullptr) throw PLXCryptoError::keyWiped();
    return Bytes(pointer_, pointer_ + count_);
}

void SecureBytes::wipe() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (pointer_ == nullptr) return;
    plx_secure_zero(pointer_, capacity_);
    if (isLockedInRAM_) {
        plx_munlock(pointer_, capacity_);
        isLockedInRAM_ = false;
    }
    std::free(pointer_);
    pointer_ = nullptr;
}

}  // namespace pelisk
