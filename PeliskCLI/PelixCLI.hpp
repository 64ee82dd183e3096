#pragma once
// pelix: asks the running desktop program, over the bridge socket, for one
// secret, a project's .env variables or an SSH server's connection data.
// One exchange per run; the results go to stdout, the messages to stderr.
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/PelixIPCMessages.hpp"

namespace pelisk {

class PelixCLI {
public:
    // Where the tool reaches the desktop program and its helper programs.
    // The program uses the defaults; tests point them at fakes.
    struct Setup {
        std::filesystem::path socketPath;
        std::string envTool = "/usr/bin/env";
        std::string sshAddTool = "/usr/bin/ssh-add";
        std::function<void()> onReplyReadable;  // see PelixUnixSocketTransport::sendRequest
    };

    PelixCLI(Setup setup, std::ostream& out, std::ostream& err);

    // The arguments after the program path; returns the exit status.
    int main(const std::vector<std::string>& args);

    static std::string usageText();

private:
    int status();
    int runWithInjectedEnv(const std::vector<std::string>& args);
    int fetchSecretCommand(const std::vector<std::string>& args);
    int connectSSHCommand(const std::vector<std::string>& args);

    PelixIPCResponse exchange(PelixIPCAction action, const char* callerName);
    void loadKeyIntoAgent(std::string& privateKeyPEM);
    int runThroughEnv(const std::vector<std::string>& words, std::vector<std::string> environment);

    Setup setup_;
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace pelisk
