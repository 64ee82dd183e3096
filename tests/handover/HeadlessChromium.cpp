#include "HeadlessChromium.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace pelisk::testing {
namespace {

constexpr int kReplyTimeoutMs = 60000;

// A pipe end moved above the low descriptors, so that placing the child's
// ends on 3 and 4 cannot overwrite one another.
int highDescriptor(int fd) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 100);
    close(fd);
    return moved;
}

}  // namespace

bool HeadlessChromium::installed() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && access((std::string(folder) + "/chromium").c_str(), X_OK) == 0) return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

HeadlessChromium::HeadlessChromium(const std::filesystem::path& profileDir) {
    // A browser that dies must fail the test, not kill it on the next write.
    signal(SIGPIPE, SIG_IGN);
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        error_ = "pipe";
        return;
    }
    const int childReads = highDescriptor(toChild[0]);
    toBrowser_ = highDescriptor(toChild[1]);
    fromBrowser_ = highDescriptor(fromChild[0]);
    const int childWrites = highDescriptor(fromChild[1]);

    std::vector<std::string> args{"chromium",
                                  "--headless",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--disable-dev-shm-usage",
                                  "--user-data-dir=" + profileDir.string(),
                                  "--remote-debugging-pipe",
                                  "about:blank"};
    if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childReads, 3);
    posix_spawn_file_actions_adddup2(&actions, childWrites, 4);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Its temporary folders go with the profile, not into /tmp for good.
    std::error_code made;
    std::filesystem::create_directories(profileDir, made);
    std::vector<std::string> env{"TMPDIR=" + profileDir.string()};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "chromium", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(childReads);
    close(childWrites);
    if (spawned != 0) {
        pid_ = 0;
        error_ = "chromium could not be started (scripts/install-deps.sh installs it)";
    }
}

HeadlessChromium::~HeadlessChromium() {
    if (pid_ > 0) {
        if (error_.empty()) send({{"id", nextId_++}, {"method", "Browser.close"}});
        close(toBrowser_);
        toBrowser_ = -1;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (toBrowser_ >= 0) close(toBrowser_);
    if (fromBrowser_ >= 0) close(fromBrowser_);
}

bool HeadlessChromium::send(const nlohmann::json& message) {
    std::string text = message.dump();
    text.push_back('\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(toBrowser_, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            error_ = "write to the browser failed";
            pipeBroken_ = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<nlohmann::json> HeadlessChromium::receive() {
    for (;;) {
        const std::size_t end = buffer_.find('\0');
        if (end != std::string::npos) {
            std::string message = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return nlohmann::json::parse(message, nullptr, false);
        }
        pollfd pfd{fromBrowser_, POLLIN, 0};
        const int ready = poll(&pfd, 1, kReplyTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1) {
            error_ = "no answer from the browser";
            pipeBroken_ = true;
            return std::nullopt;
        }
        char chunk[65536];
        const ssize_t n = read(fromBrowser_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = "the browser closed its pipe";
            pipeBroken_ = true;
            return std::nullopt;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<nlohmann::json> HeadlessChromium::call(const std::string& method, nlohmann::json params,
                                                     bool inSession) {
    const int id = nextId_++;
    nlohmann::json message{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (inSession) message["sessionId"] = sessionId_;
    if (!send(message)) return std::nullopt;
    for (;;) {
        auto reply = receive();
        if (!reply) return std::nullopt;
        if (reply->contains("id") && (*reply)["id"] == id) {
            if (reply->contains("error")) {
                error_ = method + ": " + (*reply)["error"].dump();
                return std::nullopt;
            }
            return (*reply)["result"];
        }
        // Events and other replies are not needed.
    }
}

bool HeadlessChromium::open(const std::string& url) {
    const auto target = call("Target.createTarget", {{"url", "about:blank"}}, false);
    if (!target) return false;
    const auto attached =
        call("Target.attachToTarget", {{"targetId", (*target)["targetId"]}, {"flatten", true}}, false);
    if (!attached) return false;
    sessionId_ = (*attached)["sessionId"].get<std::string>();
    if (!call("Page.navigate", {{"url", url}}, true)) return false;
    // A load event may still be the blank page's, so ask the page itself
    // until it is the requested document, fully loaded. While the document
    // changes an evaluation can fail; only a dead browser ends the wait.
    const nlohmann::json probe{{"expression", "location.href + ' ' + document.readyState"},
                               {"returnByValue", true}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto result = call("Runtime.evaluate", probe, true);
        if (pipeBroken_) return false;
        error_.clear();
        if (result && result->contains("result") &&
            (*result)["result"].value("value", "") == url + " complete") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "the page did not finish loading: " + url;
    return false;
}

std::optional<std::string> HeadlessChromium::evaluate(std::string_view expression) {
    const auto result = call(
        "Runtime.evaluate",
        {{"expression", std::string(expression)}, {"awaitPromise", true}, {"returnByValue", true}}, true);
    if (!result) return std::nullopt;
    if (result->contains("exceptionDetails")) {
        error_ = "script failed: " + (*result)["exceptionDetails"].dump();
        return std::nullopt;
    }
    const auto& value = (*result)["result"];
    if (!value.contains("value") || !value["value"].is_string()) {
        error_ = "script gave no text";
        return std::nullopt;
    }
    return value["value"].get<std::string>();
}

}  // namespace pelisk::testing
