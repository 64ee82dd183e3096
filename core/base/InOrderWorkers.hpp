#pragma once
// Works out items [0, count) on a few threads while the calling thread
// consumes them in order: the threads take small chunks in index order, so
// the first results are there early and the caller's own serial work on them
// overlaps the work on the later ones. The caller releases items as they
// become ready to work on, then awaits each in order. Below a few items per
// thread, or when no thread can be started, await works its item out itself.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace pelisk {

template <class Work>
class InOrderWorkers {
public:
    // work(worker, k) must not throw; worker is below threadCount(), or
    // inlineWorker when the awaiting thread runs it.
    static constexpr std::size_t inlineWorker = std::numeric_limits<std::size_t>::max();

    InOrderWorkers(std::size_t count, Work work, std::size_t maxThreads = 8)
        : count_(count), work_(std::move(work)), done_(std::make_unique<std::atomic<bool>[]>(count)) {
        const std::size_t hardware = std::max(2u, std::thread::hardware_concurrency());
        const std::size_t threads = std::min({maxThreads, hardware - 1, count / kMinPerThread});
        workers_.reserve(threads);
        for (std::size_t t = 0; t < threads; ++t) {
            try {
                workers_.emplace_back([this, t] { run(t); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~InOrderWorkers() { stop(); }
    InOrderWorkers(const InOrderWorkers&) = delete;
    InOrderWorkers& operator=(const InOrderWorkers&) = delete;

    std::size_t threadCount() const { return workers_.size(); }

    // Items below upTo may be worked on from now.
    void release(std::size_t upTo) {
        ready_.store(upTo, std::memory_order_release);
        ready_.notify_all();
    }

    // Returns once item k (released) is worked out; each k once, in order.
    void await(std::size_t k) {
        if (workers_.empty()) {
            work_(inlineWorker, k);
            return;
        }
        while (!done_[k].load(std::memory_order_acquire)) done_[k].wait(false, std::memory_order_acquire);
    }

    // The threads take nothing more; returns once they have ended.
    void stop() {
        stopped_.store(true, std::memory_order_release);
        release(std::numeric_limits<std::size_t>::max());
        workers_.clear();
    }

private:
    static constexpr std::size_t kChunk = 8, kMinPerThread = 32;

    void run(std::size_t worker) {
        for (;;) {
            const std::size_t begin = next_.fetch_add(kChunk, std::memory_order_relaxed);
            if (begin >= count_) return;
            const std::size_t end = std::min(count_, begin + kChunk);
            for (std::size_t ready = ready_.load(std::memory_order_acquire); ready < end;
                 ready = ready_.load(std::memory_order_acquire))
                ready_.wait(ready, std::memory_order_acquire);
            if (stopped_.load(std::memory_order_acquire)) return;
            for (std::size_t k = begin; k < end; ++k) {
                work_(worker, k);
                done_[k].store(true, std::memory_order_release);
                done_[k].notify_all();
            }
        }
    }

    const std::size_t count_;
    Work work_;
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::atomic<std::size_t> next_{0}, ready_{0};
    std::atomic<bool> stopped_{false};
    // Last, so the threads end before anything they use goes.
    std::vector<std::jthread> workers_;
};

}  // namespace pelisk
