#include "base/BackgroundRelease.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using pelisk::releaseInBackground;
using pelisk::waitForBackgroundReleases;

namespace {

// Notes the thread and the order in which each one is destroyed.
struct Journal {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
};

struct Noted {
    Journal& journal;
    int number;
    ~Noted() {
        std::lock_guard lock(journal.mutex);
        journal.order.push_back(number);
        journal.threads.push_back(std::this_thread::get_id());
    }
};

}  // namespace

TEST(BackgroundRelease, ReleasesOffTheHandingThreadInOrderAndWaitsForAll) {
    Journal journal;
    for (int i = 0; i < 50; ++i) {
        auto* noted = new Noted{journal, i};
        releaseInBackground([noted] { delete noted; });
    }
    waitForBackgroundReleases();
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(journal.order, expected);
    for (const auto& id : journal.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(BackgroundRelease, AReleaseThatHandsOnMoreFinishesBeforeTheWaitEnds) {
    Journal journal;
    // As a list's index lets go of the list: a release that hands on another.
    auto inner = std::make_shared<Noted>(journal, 2);
    auto* outer = new Noted{journal, 1};
    releaseInBackground([outer, inner]() mutable {
        delete outer;
        releaseInBackground([inner = std::move(inner)]() mutable { inner.reset(); });
    });
    inner.reset();
    waitForBackgroundReleases();
    waitForBackgroundReleases();  // the second covers what the first release handed on
    EXPECT_EQ(journal.order, (std::vector<int>{1, 2}));
}
