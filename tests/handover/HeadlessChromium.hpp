#pragma once
// Drives a headless Chromium over the DevTools protocol on a pipe (fds 3 and
// 4 of the child): opens one page, waits for its load event, and evaluates a
// script that may return a promise. For browser tests only.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelisk::testing {

class HeadlessChromium {
public:
    // Whether a "chromium" executable is on PATH.
    static bool installed();

    // Starts the browser with a fresh profile under profileDir. Check ok().
    explicit HeadlessChromium(const std::filesystem::path& profileDir);
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    bool ok() const { return pid_ > 0 && error_.empty(); }
    const std::string& error() const { return error_; }

    // Opens url in a new page and waits until that document has loaded.
    bool open(const std::string& url);
    // The string the expression (or the promise it gives) resolves to.
    std::optional<std::string> evaluate(std::string_view expression);

private:
    std::optional<nlohmann::json> call(const std::string& method, nlohmann::json params, bool inSession);
    bool send(const nlohmann::json& message);
    std::optional<nlohmann::json> receive();

    pid_t pid_ = 0;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int nextId_ = 1;
    bool pipeBroken_ = false;  // the browser is gone or stopped answering
    std::string sessionId_;
    std::string buffer_;
    std::string error_;
};

}  // namespace pelisk::testing
