// What the client leaves in freed memory. This program replaces the global
// allocation functions: while a thread watches for a marker, every block it
// frees is searched for it before it goes back to malloc.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>

#include "bridge/PelixUnixSocketTransport.hpp"
#include "tests/support/TempDir.hpp"

namespace {

constexpr char marker[] = "c0ffee-reply-marker-5a17";
thread_local bool watching = false;
thread_local int freedWithMarker = 0;

void inspect(void* block, std::size_t size) {
    if (watching && block != nullptr && ::memmem(block, size, marker, sizeof(marker) - 1) != nullptr) {
        ++freedWithMarker;
    }
}

}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept {
    if (block != nullptr) inspect(block, ::malloc_usable_size(block));
    std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept {
    inspect(block, size);
    std::free(block);
}
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t size) noexcept { ::operator delete(block, size); }

using namespace pelisk;
namespace transport = pelisk::PelixUnixSocketTransport;

TEST(PelixClientMemory, ReplyBytesAreNotLeftInFreedBuffers) {
    // Many chunks, so the buffer that holds the reply has to grow; the first
    // byte already fails decoding, so the JSON reader keeps no copy.
    // Reserved at once: an outgrown buffer of the test's own would leave
    // markers in blocks that malloc hands out again.
    std::string reply;
    reply.reserve(70 * 1024);
    reply = "!";
    while (reply.size() < 64 * 1024) reply += marker;

    pelisk::testing::TempDir dir;
    const std::filesystem::path path = dir.path() / "pelisk" / "pelix.sock";
    const int listenFD = transport::createListeningSocket(path);
    std::thread server([&] {
        const int fd = ::accept(listenFD, nullptr, nullptr);
        (void)transport::readLineFrame(fd, transport::requestCapBytes);
        transport::writeAll(fd, asBytes(reply));
        ::close(fd);
    });

    watching = true;
    bool malformed = false;
    try {
        (void)transport::sendRequest({PelixIPCAction::ping(), "pelix status", 1}, path);
    } catch (const PelixIPCError& e) {
        malformed = e == PelixIPCError::malformedPayload();
    }
    watching = false;
    server.join();
    transport::closeListeningSocket(listenFD);

    EXPECT_TRUE(malformed);
    EXPECT_EQ(freedWithMarker, 0);
}
