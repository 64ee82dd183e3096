// Formatting reads the secret but must not leave copies of it in freed memory.
// While a text is watched, every block the calling thread frees is searched
// for it first. Its own binary, so the other tests keep the sanitizer's
// new/delete checks.
#include "display/ItemDisplayFormatter.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

thread_local const char* watched = nullptr;
std::atomic<int> freedCopies{0};

void inspect(void* block) {
    const char* marker = watched;
    if (!marker || !block) return;
    if (memmem(block, malloc_usable_size(block), marker, std::strlen(marker))) ++freedCopies;
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    inspect(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    inspect(block);
    std::free(block);
}

using namespace pelisk;

TEST(ItemDisplayFormatter, SecureNoteLinesAreNotCopied) {
    const char* const secretLine = "seed: correct horse battery staple gravel";
    VaultItemSummary summary;
    VaultItemSecret secret;
    secret.details = VaultCategoryDetails::SecureNote{};
    secret.notes = std::string("\nShopping list for the weekend\n") + secretLine + "\r\n" + secretLine;

    watched = secretLine;
    const VaultItemSummary out = ItemDisplayFormatter::normalizedSummary(summary, secret);
    watched = nullptr;
    EXPECT_EQ(out.subtitle, "Shopping list for the weekend");
    EXPECT_EQ(freedCopies.load(), 0);
}
