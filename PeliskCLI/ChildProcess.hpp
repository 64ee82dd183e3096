#pragma once
// Starting and waiting for the tool's child processes (env, ssh-add).
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/PeliskError.hpp"

namespace pelisk {

class PelixLaunchError final : public PeliskError {
public:
    PelixLaunchError(std::string path, int number) : path_(std::move(path)), number_(number) {}
    std::string errorDescription() const override;

private:
    std::string path_;
    int number_;
};

struct ChildLaunch {
    std::string path;                      // executable, also its argv[0]
    std::vector<std::string> arguments;    // after argv[0]
    std::vector<std::string> environment;  // "NAME=value" entries
    int standardInput = -1;                // -1: inherit
    bool discardOutput = false;            // stdout and stderr to /dev/null
};

// Throws PelixLaunchError when the program cannot be started.
pid_t startChild(const ChildLaunch& launch);

// The child's exit code, or 128 + N when signal N ended it, as shells report it.
int waitForChild(pid_t pid);

// This process's own environment, as "NAME=value" entries.
std::vector<std::string> currentEnvironment();

}  // namespace pelisk
