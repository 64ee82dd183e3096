#pragma once
// Zeroes a buffer that held secret bytes when the scope ends, on every path,
// also when an exception leaves it.
#include <cstddef>
#include <cstdint>

#include "native/plx_native.h"

namespace pelisk {

class ScopedWipe {
public:
    ScopedWipe(void* address, std::size_t count) : address_(address), count_(count) {}
    // A contiguous container (Bytes, std::string, std::u32string): its whole
    // capacity at the end of the scope is zeroed, so a short string moved out
    // of it leaves no copy in its inline buffer either.
    template <typename Container>
    explicit ScopedWipe(Container& c) : container_(&c), zeroContainer_(&zeroContainer<Container>) {}
    ~ScopedWipe() {
        if (zeroContainer_ != nullptr) {
            zeroContainer_(container_);
        } else {
            plx_secure_zero(address_, count_);
        }
    }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

private:
    template <typename Container>
    static void zeroContainer(void* c) {
        auto& container = *static_cast<Container*>(c);
        plx_secure_zero(container.data(), container.capacity() * sizeof(*container.data()));
    }

    void* address_ = nullptr;
    std::size_t count_ = 0;
    void* container_ = nullptr;
    void (*zeroContainer_)(void*) = nullptr;
};

}  // namespace pelisk
