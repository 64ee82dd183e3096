#include "base/BackgroundRelease.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace pelisk {
namespace {

class Releaser {
public:
    static Releaser& releaser();
    Releaser() { ::pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild); }

    void hand(std::function<void()> release) {
        std::unique_lock lock(mutex_);
        if (!started_ && !start()) {
            // No thread: released here, outside the lock, since a release may hand on more.
            lock.unlock();
            release();
            return;
        }
        queue_.push_back(std::move(release));
        ++handed_;
        lock.unlock();
        wake_.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        const std::uint64_t target = handed_;
        done_.wait(lock, [&] { return released_ >= target; });
    }

private:
    // A fork copies only the thread that forks: the release thread is let
    // finish what it holds first, so no lock of its own or of the allocator is
    // copied held, and the child starts a thread of its own when it needs one.
    static void beforeFork() {
        Releaser& r = releaser();
        std::unique_lock lock(r.mutex_);
        r.done_.wait(lock, [&] { return r.released_ >= r.handed_; });
        lock.release();  // held across the fork
    }
    static void afterForkInParent() { releaser().mutex_.unlock(); }
    static void afterForkInChild() {
        Releaser& r = releaser();
        r.started_ = false;
        r.mutex_.unlock();
    }
    // Under mutex_.
    bool start() {
        try {
            std::thread([this] { run(); }).detach();
            started_ = true;
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            std::function<void()> next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            next();
            next = nullptr;
            lock.lock();
            ++released_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> queue_;
    std::uint64_t handed_ = 0;
    std::uint64_t released_ = 0;
    bool started_ = false;
};

// Never destroyed: a list may be dropped by a static's destructor at exit.
Releaser& Releaser::releaser() {
    static Releaser* const instance = new Releaser;
    return *instance;
}

}  // namespace

void releaseInBackground(std::function<void()> release) {
    if (release) Releaser::releaser().hand(std::move(release));
}

void waitForBackgroundReleases() {
    Releaser::releaser().wait();
}

}  // namespace pelisk
