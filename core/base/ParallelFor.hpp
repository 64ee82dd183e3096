#pragma once
// Runs body(begin, end) over [0, count) in contiguous shares on a few
// threads, the calling thread taking the first share. Below minPerThread
// items a share costs more in thread start-up than it saves, so short ranges
// run inline. The first exception of any share is rethrown once all have
// ended; when no thread can be started, the caller runs that share itself.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace pelisk {

inline std::size_t parallelShareCount(std::size_t count, std::size_t minPerThread,
                                      std::size_t maxThreads = 8) {
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    return std::max<std::size_t>(
        1, std::min({maxThreads, hardware, count / std::max<std::size_t>(1, minPerThread)}));
}

template <class Body>
void parallelFor(std::size_t count, std::size_t minPerThread, Body&& body, std::size_t maxThreads = 8) {
    const std::size_t threads = parallelShareCount(count, minPerThread, maxThreads);
    if (threads <= 1) {
        body(std::size_t{0}, count);
        return;
    }
    const std::size_t share = (count + threads - 1) / threads;
    std::vector<std::exception_ptr> errors(threads);
    const auto run = [&](std::size_t t) {
        try {
            const std::size_t begin = std::min(count, t * share);
            body(begin, std::min(count, begin + share));
        } catch (...) {
            errors[t] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t) {
            try {
                workers.emplace_back(run, t);
            } catch (const std::system_error&) {
                run(t);
            }
        }
        run(0);
    }
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace pelisk
