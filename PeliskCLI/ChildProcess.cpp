#include "ChildProcess.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace pelisk {

std::string PelixLaunchError::errorDescription() const {
    return "Không thể khởi chạy " + path_ + " (errno " + std::to_string(number_) + ").";
}

namespace {

std::vector<char*> pointers(const std::vector<std::string>& texts, const std::string* first = nullptr) {
    std::vector<char*> out;
    if (first != nullptr) out.push_back(const_cast<char*>(first->c_str()));
    for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
    out.push_back(nullptr);
    return out;
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

pid_t startChild(const ChildLaunch& launch) {
    SpawnActions actions;
    if (launch.standardInput >= 0) posix_spawn_file_actions_adddup2(actions.get(), launch.standardInput, 0);
    if (launch.discardOutput) {
        posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv = pointers(launch.arguments, &launch.path);
    std::vector<char*> envp = pointers(launch.environment);
    pid_t pid = -1;
    int failure = posix_spawn(&pid, launch.path.c_str(), actions.get(), nullptr, argv.data(), envp.data());
    if (failure != 0) throw PelixLaunchError(launch.path, failure);
    return pid;
}

int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) out.emplace_back(*entry);
    return out;
}

}  // namespace pelisk
