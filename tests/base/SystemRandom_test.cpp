/*
 * Checks that pooled random bytes are not handed out twice, be it across refills, between threads
 * or between a parent and its forked child. Draws are 32 bytes long and compared whole, so an
 * equal pair means reused bytes rather than chance. The last test replaces the source through a
 * scoped object and then checks that the pool serves again.
 */
#include "base/SystemRandom.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace pelisk {
namespace {

using Draw = std::array<std::uint8_t, 32>;

Draw pooledDraw() {
    Draw d{};
    EXPECT_TRUE(pooledRandomBytes(d.data(), d.size()));
    return d;
}

TEST(PooledRandomBytes, DrawsNeverRepeatAcrossRefillsAndThreads) {
    std::set<Draw> seen;
    // Enough draws to empty and refill the pool several times.
    for (int i = 0; i < 4000; ++i)
        EXPECT_TRUE(seen.insert(pooledDraw()).second) << "draw " << i << " repeated";
    std::vector<Draw> other(500);
    std::thread([&] {
        // The thread writes only to its own vector and is joined before that is read, so the set
        // needs no lock.
        for (auto& d : other) d = pooledDraw();
    }).join();
    for (const auto& d : other) EXPECT_TRUE(seen.insert(d).second) << "another thread repeated a draw";
    Draw big{};
    // One byte above the limit for a pooled draw; its first 32 bytes must be new as well.
    std::vector<std::uint8_t> large(randomPoolMaxDraw + 1);
    ASSERT_TRUE(pooledRandomBytes(large.data(), large.size()));
    std::memcpy(big.data(), large.data(), big.size());
    EXPECT_TRUE(seen.insert(big).second);
}

// A forked child starts with an empty pool: were the parent's buffered bytes
// copied into it, both would hand out the same nonces.
TEST(PooledRandomBytes, ForkedChildDoesNotRepeatTheParentsBytes) {
    (void)pooledDraw();  // the parent's pool holds bytes now
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child answers through the pipe and its exit status, and leaves by _exit() so that it
    // never runs the remaining tests.
    if (pid == 0) {
        Draw d{};
        const bool ok = pooledRandomBytes(d.data(), d.size());
        const bool written = ::write(fds[1], d.data(), d.size()) == static_cast<ssize_t>(d.size());
        ::_exit(ok && written ? 0 : 1);
    }
    ::close(fds[1]);
    Draw child{};
    const bool read = ::read(fds[0], child.data(), child.size()) == static_cast<ssize_t>(child.size());
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(read && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(child, pooledDraw());
}

TEST(PooledRandomBytes, TestHookReplacesThePoolWhileSet) {
    (void)pooledDraw();
    {
        ScopedRandomSource failing([](std::uint8_t*, std::size_t) { return false; });
        Draw d;
        // Filled with another value first, so the zeros found below must come from the failed
        // call.
        d.fill(0xaa);
        EXPECT_FALSE(pooledRandomBytes(d.data(), d.size()));
        EXPECT_EQ(d, Draw{}) << "a failed draw leaves zeros";
    }
    {
        ScopedRandomSource fixed([](std::uint8_t* out, std::size_t n) {
            std::memset(out, 0x5c, n);
            return true;
        });
        Draw expected;
        expected.fill(0x5c);
        EXPECT_EQ(pooledDraw(), expected);
    }
    const Draw a = pooledDraw(), b = pooledDraw();
    EXPECT_NE(a, b);
    EXPECT_NE(a, Draw{});
}

}  // namespace
}  // namespace pelisk
