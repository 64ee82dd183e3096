// Formatting reads the secret but must not leave copies of it in freed memory.
// Every block this binary frees is searched for a watched text first.
#include "display/ItemDisplayFormatter.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Null switches the search off. Set it just around the call under test, because operator delete
// runs for the whole binary, including the test framework.
std::atomic<const char*> watched{nullptr};
std::atomic<int> freedCopies{0};

// Has to run before free, while the block may still be read. The search covers the usable size,
// which can exceed the size asked for, and needs no terminator.
void inspect(void* block) {
    const char* marker = watched.load();
    if (!marker || !block) return;
    if (memmem(block, malloc_usable_size(block), marker, std::strlen(marker))) ++freedCopies;
}

}  // namespace

void* operator new(std::size_t size) {
    // malloc(0) may return null, which would be mistaken for running out of memory.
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
    // The first non-empty line becomes the subtitle; the secret line follows twice, once before a
    // line break and once at the end.
    secret.notes = std::string("\nShopping list for the weekend\n") + secretLine + "\r\n" + secretLine;

    // Set after the notes are joined and cleared before they are destroyed, so neither counts.
    watched = secretLine;
    const VaultItemSummary out = ItemDisplayFormatter::normalizedSummary(summary, secret);
    watched = nullptr;
    EXPECT_EQ(out.subtitle, "Shopping list for the weekend");
    EXPECT_EQ(freedCopies.load(), 0);
}
