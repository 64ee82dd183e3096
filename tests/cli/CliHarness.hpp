/*
 * Builds a private scratch tree, starts programs in it with a fully specified environment, and
 * gathers their exit status and output. A test makes a CliSandbox first, then a FakeServer on it,
 * and then runs the tool with the sandbox's environment, so that both programs share one runtime
 * folder. The server is ready once it has printed its line, and its record file is complete once
 * it has exited. Waits on children have a time limit, and a child that exceeds it is killed.
 */
#pragma once
// Runs the real pelix (and its fake desktop counterpart) as child processes,
// with a private XDG_RUNTIME_DIR, and collects their output and status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/PelixIPCMessages.hpp"
#include "json/Json.hpp"
#include "tests/support/TempDir.hpp"

namespace pelisk {
// Readable failures: records print as their JSON.
inline void PrintTo(const PelixIPCAction& v, std::ostream* os) {
    *os << encodeJson(v);
}
inline void PrintTo(const PelixIPCRequest& v, std::ostream* os) {
    *os << encodeJson(v);
}
inline void PrintTo(const PelixIPCResponse& v, std::ostream* os) {
    *os << encodeJson(v);
}
}  // namespace pelisk

namespace pelisk::testing {

namespace fs = std::filesystem;

// Put in front of an argv to run it as uid and gid 65534 without supplementary groups. The path is
// absolute because spawn does not search PATH.
inline const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                                  "--clear-groups"};

// A file that cannot be opened reads as "", the same as an empty one.
inline std::string readFile(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // mode changes. Setting the mode explicitly makes it independent of the umask.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, mode);
}

struct Outcome {
    // Stays -1 when the program could not be started, and is also -1 when it ran out of time.
    int status = -1;  // exit code, 128 + N for signal N
    std::string out;
    std::string err;
};

// Ends a child that outlives its time so a broken exchange fails the test
// instead of hanging it.
inline int waitWithin(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop can watch the clock
    // between polls.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The blocking wait above reaps the killed child. No exit code or signal maps to -1,
            // so a timeout cannot be mistaken for a normal end.
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A child ended by SIGTERM (15) gives 143.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Starts argv[0] with exactly env, adding nothing from the test process. outFD takes precedence
// over outFile, and an output given neither is inherited. Returns the pid, which the caller must
// wait for, or -1.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::optional<fs::path>& outFile, const std::optional<fs::path>& errFile,
                   int outFD = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input sees end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFD >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFD, 1);
    else if (outFile)
        posix_spawn_file_actions_addopen(&actions, 1, outFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errFile)
        posix_spawn_file_actions_addopen(&actions, 2, errFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // These arrays borrow the strings' storage, so argv and env must stay unchanged until
    // posix_spawn returns. Both need a closing null pointer.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int failure = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failure == 0 ? pid : -1;
}

// A scratch tree: bin/ for fake helper programs, run/ as XDG_RUNTIME_DIR.
class CliSandbox {
public:
    CliSandbox() {
        // Another uid must be able to pass through the root to reach the programs in bin/.
        fs::permissions(root(), fs::perms(0755));
        fs::create_directory(bin());
        fs::permissions(bin(), fs::perms(0755));
        fs::create_directory(runtime());
        fs::permissions(runtime(), fs::perms(0700));
    }

    const fs::path& root() const { return dir_.path(); }
    fs::path bin() const { return root() / "bin"; }
    fs::path runtime() const { return root() / "run"; }
    fs::path socket() const { return runtime() / "pelisk" / "pelix.sock"; }

    // Environment for a child: the sandbox's runtime folder, fake programs first on PATH.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> env = {"PATH=" + bin().string() + ":/usr/bin:/bin",
                                        "XDG_RUNTIME_DIR=" + runtime().string(), "HOME=" + root().string()};
        // The child does not inherit the test's environment, so sanitizer settings have to be
        // handed on by name.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
        }
        // Extras are appended: one that repeats a name above becomes a second entry, not a
        // replacement.
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    // A shell script in bin/ (fake ssh, ssh-add...).
    fs::path script(const std::string& name, const std::string& body) const {
        const fs::path path = bin() / name;
        writeFile(path, "#!/bin/sh\n" + body, fs::perms(0755));
        return path;
    }

    // Copies an executable into bin/ under another name, reachable by any user.
    fs::path copyProgram(const fs::path& from, const std::string& name) const {
        const fs::path to = bin() / name;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms(0755));
        return to;
    }

    // Hands the runtime folder to uid 65534, for runs where both ends are unprivileged.
    void giveRuntimeToNobody() const {
        // Changing the owner needs privilege. The folder has mode 0700, so after this an ordinary
        // test user could no longer enter it.
        if (::chown(runtime().c_str(), 65534, 65534) != 0) std::abort();
    }

    // Each run overwrites the same two capture files, so runs in one sandbox must follow one
    // another. The outcome holds copies and stays valid afterwards.
    Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& env) const {
        const fs::path out = root() / "stdout", err = root() / "stderr";
        Outcome outcome;
        const pid_t pid = spawn(argv, env, out, err);
        if (pid < 0) return outcome;
        outcome.status = waitWithin(pid, std::chrono::seconds(60));
        outcome.out = readFile(out);
        outcome.err = readFile(err);
        return outcome;
    }

private:
    TempDir dir_;
};

// The fake desktop program, running until it has served its connections.
class FakeServer {
public:
    // Returns once the server has announced itself or failed to; check ready() before connecting.
    // count should equal the connections the test will make, since the server exits only after
    // serving that many. prefix goes before the program, as with asNobody.
    FakeServer(const CliSandbox& box, const std::string& reply, std::vector<std::string> options = {},
               int count = 1, const std::vector<std::string>& prefix = {},
               const std::string& program = PELIX_FAKE_SERVER_PATH)
        : record_(box.runtime() / "record") {
        writeFile(box.root() / "reply.json", reply);
        // The server appends to its record, so lines from an earlier server in this sandbox would
        // otherwise be read as this one's.
        fs::remove(record_);
        std::vector<std::string> argv = prefix;
        argv.push_back(program);
        for (const std::string& a :
             {std::string("--reply"), (box.root() / "reply.json").string(), std::string("--record"),
              record_.string(), std::string("--count"), std::to_string(count)}) {
            argv.push_back(a);
        }
        argv.insert(argv.end(), options.begin(), options.end());
        int ends[2];
        // Close-on-exec leaves the child with only its standard output copy of the pipe. Once the
        // parent closes its write end, a server that dies early gives end of file here rather than
        // a long wait.
        if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
        pid_ = spawn(argv, box.environment(), std::nullopt, std::nullopt, ends[1]);
        ::close(ends[1]);
        std::string seen;
        char c;
        pollfd waiting{ends[0], POLLIN, 0};
        // Reading single bytes stops exactly at the ready line. The 20 second limit applies to
        // each byte, not to the whole wait.
        while (seen.find("ready\n") == std::string::npos && ::poll(&waiting, 1, 20000) == 1 &&
               ::read(ends[0], &c, 1) == 1) {
            seen.push_back(c);
        }
        ::close(ends[0]);
        // Any other output before the line counts as not ready.
        ready_ = seen == "ready\n";
    }
    ~FakeServer() {
        if (pid_ > 0) waitWithin(pid_, std::chrono::seconds(5));
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    bool ready() const { return ready_; }
    // Waits for the server to finish, then returns what it recorded.
    std::string record() {
        if (pid_ > 0) waitWithin(pid_, std::chrono::seconds(20));
        // Marks the child as reaped, so later calls just read the file again and the destructor
        // does not wait for it twice.
        pid_ = -1;
        return readFile(record_);
    }
    // The one request recorded.
    PelixIPCRequest request() {
        const std::string text = record();
        const auto at = text.find("request ");
        if (at == std::string::npos) return {};
        const auto end = text.find('\n', at);
        // The label "request " is 8 characters, so the JSON starts at at + 8 and runs for end - at
        // - 8 characters, up to the newline. A refused peer leaves no such line and gets the
        // default request above.
        return decodeJson<PelixIPCRequest>(text.substr(at + 8, end - at - 8));
    }

private:
    fs::path record_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

inline std::string replyJson(const PelixIPCResponse& response) {
    return encodeJson(response);
}

}  // namespace pelisk::testing
