#pragma once
// An allocator that zeroes every block before it goes back to the heap, and
// the text type built on it: a string that holds a secret leaves no copy in
// freed memory, also when it grows.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "native/plx_native.h"

namespace pelisk {

template <class T>
struct ZeroingAllocator {
    using value_type = T;

    ZeroingAllocator() noexcept = default;
    template <class U>
    ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* block, std::size_t count) noexcept {
        plx_secure_zero(block, count * sizeof(T));
        std::allocator<T>().deallocate(block, count);
    }

    template <class U>
    friend bool operator==(const ZeroingAllocator&, const ZeroingAllocator<U>&) noexcept {
        return true;
    }
};

using ZeroingString = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

inline std::string_view asView(const ZeroingString& text) {
    return {text.data(), text.size()};
}

}  // namespace pelisk
