// A writer killed at random moments never leaves a torn item: after every kill
// the vault unlocks and each item is wholly its old or its new version.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "StoreTestSupport.hpp"

using namespace pelisk;
using namespace pelisk::storetest;

namespace {

constexpr int kItems = 6;

std::string titleFor(int item, long round) {
    return "item-" + std::to_string(item) + " #" + std::to_string(round);
}
std::string passwordFor(int item, long round) {
    return "pw-" + std::to_string(item) + "-" + std::to_string(round);
}

long roundOf(const std::string& title) {
    return std::stol(title.substr(title.find('#') + 1));
}

[[noreturn]] void runWriter(const std::filesystem::path& path, long firstRound, int readyFd) {
    try {
        PXVaultStore store(path);
        store.unlock("pw", std::nullopt);
        auto list = store.allSummaries(true);
        bool announced = false;
        for (long round = firstRound;; ++round) {
            for (auto& s : list) {
                const int item = std::stoi(s.title.substr(5, s.title.find(' ') - 5));
                s.title = titleFor(item, round);
                s = store.saveItem(s, testSecret(passwordFor(item, round)));
                // The kill may land only once a save has gone through.
                if (!announced) {
                    const char ready = 1;
                    if (::write(readyFd, &ready, 1) != 1) _exit(3);
                    announced = true;
                }
            }
        }
    } catch (...) {
        _exit(2);
    }
}

TEST(CrashSafety, KilledWriterLeavesEveryItemOldOrNew) {
    TempDir dir;
    const auto path = dir / "v.pxvault";
    {
        auto store = PXVaultStore::createNewVault(path, "pw", std::nullopt, std::nullopt, kLight);
        for (int i = 0; i < kItems; ++i)
            store->saveItem(testSummary(titleFor(i, 0)), testSecret(passwordFor(i, 0)));
    }
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> delayMs(1, 60);
    long lastRound = 0;
    std::map<int, long> rounds;
    for (int i = 0; i < kItems; ++i) rounds[i] = 0;
    for (int kill = 0; kill < 20; ++kill) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            runWriter(path, lastRound + 1, fds[1]);
        }
        ::close(fds[1]);
        char ready = 0;
        ASSERT_EQ(::read(fds[0], &ready, 1), 1) << "writer did not start";
        ::close(fds[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with " << status;

        PXVaultStore store(path);
        ASSERT_NO_THROW(store.unlock("pw", std::nullopt)) << "after kill " << kill;
        const auto list = store.allSummaries(true);
        ASSERT_EQ(list.size(), static_cast<std::size_t>(kItems));
        const long firstNew = lastRound + 1;
        for (const auto& s : list) {
            const long round = roundOf(s.title);
            const int item = std::stoi(s.title.substr(5, s.title.find(' ') - 5));
            // Summary and secret are one row: they always agree.
            EXPECT_EQ(store.decryptSecret(s.id).password, passwordFor(item, round));
            // The version before this writer, or one the writer made.
            EXPECT_TRUE(round == rounds[item] || round >= firstNew) << item << " at " << round;
            rounds[item] = round;
            lastRound = std::max(lastRound, round);
        }
    }
    // The writers did get to save between the kills.
    EXPECT_GT(lastRound, 0);
}

}  // namespace
