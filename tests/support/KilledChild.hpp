#pragma once
// A child process killed while it works: body runs in a fork and calls
// announce() once it is under way; the parent waits for that, kills the child
// with SIGKILL after delay (never when delay is 0, letting it end) and reaps it.
// A child that never gets under way is killed after a minute: a failure, not a hang.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace pelisk::testing {

// Returns whether a signal ended the child (its own or ours).
inline bool runChildKilledAfter(std::chrono::microseconds delay,
                                const std::function<void(const std::function<void()>& announce)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(fds[0]);
        bool announced = false;
        const std::function<void()> announce = [&announced, fd = fds[1]] {
            if (announced) return;
            announced = true;
            const char started = 1;
            if (::write(fd, &started, 1) != 1) _exit(3);
        };
        try {
            body(announce);
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    ::close(fds[1]);
    char started = 0;
    pollfd ready{fds[0], POLLIN, 0};
    const bool running = ::poll(&ready, 1, 60'000) == 1 && ::read(fds[0], &started, 1) == 1;
    ::close(fds[0]);
    if (!running) ::kill(child, SIGKILL);
    if (running && delay.count() > 0) {
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}

}  // namespace pelisk::testing
