#pragma once
// Runs the real pelix against the real server while the test's thread keeps
// its Qt event loop turning, as the program's GUI thread would.
#include <sys/wait.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../cli/CliHarness.hpp"

namespace pelisk::testing {

// Turns the event loop until condition holds or the limit passes; whether it held.
inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer poll;
    bool held = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            held = true;
            loop.quit();
        }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    poll.start(1);
    loop.exec();
    return held;
}

// One pelix process, started at once and collected later.
class PelixRun {
public:
    PelixRun(const CliSandbox& box, const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& name = "pelix")
        : out_(box.root() / (name + ".out")), err_(box.root() / (name + ".err")) {
        pid_ = spawn(argv, env, out_, err_);
    }
    ~PelixRun() {
        if (pid_ > 0) waitWithin(pid_, std::chrono::seconds(5));
    }
    PelixRun(const PelixRun&) = delete;
    PelixRun& operator=(const PelixRun&) = delete;

    pid_t pid() const { return pid_; }
    bool finished() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        outcome_.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        pid_ = -1;
        return true;
    }
    // Turns the event loop until the process ends (killed after the limit).
    Outcome wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
        if (!pumpUntil([this] { return finished(); }, limit) && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitWithin(pid_, std::chrono::seconds(5));
            pid_ = -1;
        }
        outcome_.out = readFile(out_);
        outcome_.err = readFile(err_);
        return outcome_;
    }

private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    Outcome outcome_;
};

inline Outcome runPelix(const CliSandbox& box, const std::vector<std::string>& argv,
                        const std::vector<std::string>& env) {
    return PelixRun(box, argv, env).wait();
}

}  // namespace pelisk::testing
