#pragma once
// Secret bytes must not outlive their use in freed heap blocks. Included by
// exactly one source of a test program, this replaces the global operator new
// and delete: every block the calling thread frees while a FreedBlockRecorder
// is alive is copied aside, and tests look for a secret in those copies.
// (Blocks of malloc itself, as SQLite's and OpenSSL's, are not seen.)
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "native/plx_native.h"

namespace pelisk::testing::freed_blocks {

// Freed blocks of the recording thread, each as a length and its bytes.
inline constexpr std::size_t arenaSize = std::size_t{1} << 25;
inline unsigned char arena[arenaSize];
inline std::size_t arenaUsed = 0;
inline bool arenaFull = false;
inline thread_local bool recording = false;

inline void record(void* block, std::size_t size) {
    if (!recording || block == nullptr) return;
    if (arenaUsed + sizeof size + size > arenaSize) {
        arenaFull = true;
        return;
    }
    std::memcpy(arena + arenaUsed, &size, sizeof size);
    std::memcpy(arena + arenaUsed + sizeof size, block, size);
    arenaUsed += sizeof size + size;
}

// Zeroed when handed out, so a recorded block shows only what was written into
// it while it was allocated, not what malloc's earlier users left there.
inline void* allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    std::memset(block, 0, malloc_usable_size(block));
    return block;
}

inline void* allocateOrNull(std::size_t size) noexcept {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) std::memset(block, 0, malloc_usable_size(block));
    return block;
}

inline void release(void* block, std::size_t size) {
    record(block, size);
    std::free(block);
}

}  // namespace pelisk::testing::freed_blocks

namespace pelisk::testing {

class FreedBlockRecorder {
public:
    FreedBlockRecorder() {
        freed_blocks::arenaUsed = 0;
        freed_blocks::arenaFull = false;
        freed_blocks::recording = true;
    }
    ~FreedBlockRecorder() {
        freed_blocks::recording = false;
        plx_secure_zero(freed_blocks::arena, freed_blocks::arenaUsed);
        freed_blocks::arenaUsed = 0;
    }
    FreedBlockRecorder(const FreedBlockRecorder&) = delete;
    FreedBlockRecorder& operator=(const FreedBlockRecorder&) = delete;

    // Stops recording; the copies stay until the recorder goes.
    void stop() { freed_blocks::recording = false; }

    // The number of recorded blocks that hold needle.
    int blocksHolding(std::string_view needle) const { return blocksHoldingSpread(needle, 1); }

    // The same with the needle's bytes `stride` bytes apart, as the characters
    // of short strings lie in the freed storage of a vector of strings.
    int blocksHoldingSpread(std::string_view needle, std::size_t stride) const {
        using namespace freed_blocks;
        EXPECT_FALSE(arenaFull);
        int found = 0;
        for (std::size_t at = 0; at < arenaUsed;) {
            std::size_t size = 0;
            std::memcpy(&size, arena + at, sizeof size);
            const unsigned char* block = arena + at + sizeof size;
            const std::size_t span = (needle.size() - 1) * stride + 1;
            for (std::size_t start = 0; start + span <= size; ++start) {
                std::size_t k = 0;
                while (k < needle.size() &&
                       block[start + k * stride] == static_cast<unsigned char>(needle[k]))
                    ++k;
                if (k == needle.size()) {
                    ++found;
                    break;
                }
            }
            at += sizeof size + size;
        }
        return found;
    }
};

}  // namespace pelisk::testing

void* operator new(std::size_t size) {
    return pelisk::testing::freed_blocks::allocate(size);
}
void* operator new[](std::size_t size) {
    return pelisk::testing::freed_blocks::allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return pelisk::testing::freed_blocks::allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return pelisk::testing::freed_blocks::allocateOrNull(size);
}
void operator delete(void* block) noexcept {
    pelisk::testing::freed_blocks::release(block, block ? malloc_usable_size(block) : 0);
}
void operator delete[](void* block) noexcept {
    pelisk::testing::freed_blocks::release(block, block ? malloc_usable_size(block) : 0);
}
void operator delete(void* block, std::size_t size) noexcept {
    pelisk::testing::freed_blocks::release(block, size);
}
void operator delete[](void* block, std::size_t size) noexcept {
    pelisk::testing::freed_blocks::release(block, size);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    pelisk::testing::freed_blocks::release(block, block ? malloc_usable_size(block) : 0);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    pelisk::testing::freed_blocks::release(block, block ? malloc_usable_size(block) : 0);
}
