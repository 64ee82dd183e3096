// What ICU keeps of a text after a grapheme walk: every block ICU allocates
// goes through the functions below, so the test can search the blocks still
// alive and the ones freed since for a password, as UTF-8 and as UTF-16.
#include <gtest/gtest.h>
#include <unicode/uclean.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "native/plx_native.h"
#include "text/Unicode.hpp"

namespace {

// A size word before every block, so that freed blocks can be copied aside.
struct IcuHeap {
    std::mutex mutex;
    std::set<char*> live;
    std::vector<std::string> freed;
    bool recording = false;
};
IcuHeap& heap() {
    static IcuHeap* h = new IcuHeap;
    return *h;
}
constexpr std::size_t header = 16;

void* U_CALLCONV icuAlloc(const void*, size_t size) {
    char* raw = static_cast<char*>(std::calloc(1, size + header));
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    std::lock_guard lock(heap().mutex);
    heap().live.insert(raw);
    return raw + header;
}
void U_CALLCONV icuFree(const void*, void* block) {
    if (block == nullptr) return;
    char* raw = static_cast<char*>(block) - header;
    std::size_t size = 0;
    std::memcpy(&size, raw, sizeof size);
    {
        std::lock_guard lock(heap().mutex);
        heap().live.erase(raw);
        if (heap().recording) heap().freed.emplace_back(raw + header, size);
    }
    std::free(raw);
}
void* U_CALLCONV icuRealloc(const void* context, void* block, size_t size) {
    if (block == nullptr) return icuAlloc(context, size);
    std::size_t old = 0;
    std::memcpy(&old, static_cast<char*>(block) - header, sizeof old);
    void* fresh = icuAlloc(context, size);
    if (fresh == nullptr) return nullptr;
    std::memcpy(fresh, block, std::min(old, size));
    icuFree(context, block);
    return fresh;
}

const bool installed = [] {
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, icuAlloc, icuRealloc, icuFree, &status);
    return U_SUCCESS(status);
}();

std::string utf16Bytes(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t at = i;
        // Enough for the test's texts: one- to three-byte sequences.
        char32_t c = static_cast<unsigned char>(utf8[i]);
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
        c = length == 1 ? c : length == 2 ? (c & 0x1F) : (c & 0x0F);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[at + k]) & 0x3F);
        i += length;
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// Blocks, alive or freed while recording, holding a run of 12 characters of
// the text in either encoding.
int blocksHolding(std::string_view utf8) {
    const std::string wide = utf16Bytes(utf8);
    const std::string needles[] = {std::string(utf8.substr(0, 12)), wide.substr(0, 24),
                                   wide.substr(wide.size() - 24)};
    int found = 0;
    const auto search = [&](std::string_view block) {
        for (const auto& needle : needles) {
            if (block.find(needle) != std::string_view::npos) return ++found, void();
        }
    };
    std::lock_guard lock(heap().mutex);
    for (char* raw : heap().live) {
        std::size_t size = 0;
        std::memcpy(&size, raw, sizeof size);
        search(std::string_view(raw + header, size));
    }
    for (const auto& block : heap().freed) search(block);
    return found;
}

}  // namespace

TEST(IcuHeap, AGraphemeWalkLeavesNothingOfThePasswordInICU) {
    ASSERT_TRUE(installed) << "ICU was in use before the test could see its heap";
    // Long enough for the heap, with letters outside ASCII as a master
    // password in Vietnamese would have.
    const std::string password = "Mật khẩu chính của tôi là ngựa-ô-đỏ-42 và không ai biết được";
    pelisk::text::graphemeCount("warm the iterator up");
    {
        std::lock_guard lock(heap().mutex);
        heap().recording = true;
    }
    EXPECT_GT(pelisk::text::graphemeCount(password), 40u);
    EXPECT_EQ(pelisk::text::splitGraphemes(password).size(), pelisk::text::graphemeCount(password));
    EXPECT_EQ(pelisk::text::graphemePrefix(password, 3), "Mật");
    {
        std::lock_guard lock(heap().mutex);
        heap().recording = false;
    }
    EXPECT_EQ(blocksHolding(password), 0);
    for (auto& block : heap().freed) plx_secure_zero(block.data(), block.size());
}
