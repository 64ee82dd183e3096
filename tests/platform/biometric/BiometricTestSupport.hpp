#pragma once
// Helpers of the fingerprint tests: a swtpm of its own on 127.0.0.1, a
// scripted fingerprint reader and device password, and a wait that spins the
// event loop until an asynchronous completion has run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/PeliskError.hpp"
#include "platform/biometric/DevicePasswordAuthenticator.hpp"
#include "platform/biometric/FingerprintReader.hpp"
#include "support/SpinUntil.hpp"

extern char** environ;

namespace pelisk::testing {

// Spins the event loop until done() or 30 s; false on time-out.
inline bool waitUntil(const std::function<bool()>& done) {
    return spinUntil(done, 30000);
}

inline std::string slurp(const std::filesystem::path& file) {
    std::string out;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        char chunk[4096];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
        std::fclose(f);
    }
    return out;
}

inline std::string messageOf(const std::exception_ptr& error) {
    if (!error) return "<no error>";
    try {
        std::rethrow_exception(error);
    } catch (const PeliskError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return std::string("<other> ") + e.what();
    }
}

template <class E>
const E* errorAs(const std::exception_ptr& error, E& holder) {
    if (!error) return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        holder = e;
        return &holder;
    } catch (...) {
        return nullptr;
    }
}

// swtpm (TPM 2.0 simulator) on 127.0.0.1 with its state in a folder; TCP
// ports are picked free and retried, since other tests run beside this one.
class Swtpm {
public:
    explicit Swtpm(std::filesystem::path stateDir) : state_(std::move(stateDir)) {
        std::filesystem::create_directories(state_);
        start();
    }
    ~Swtpm() { stop(); }
    Swtpm(const Swtpm&) = delete;
    Swtpm& operator=(const Swtpm&) = delete;

    std::string tcti() const { return "swtpm:host=127.0.0.1,port=" + std::to_string(port_); }

    void start() {
        for (int attempt = 0; attempt < 8 && pid_ <= 0; ++attempt) {
            port_ = freePortPair();
            if (port_ == 0) continue;
            const std::string server = "type=tcp,port=" + std::to_string(port_) + ",bindaddr=127.0.0.1";
            const std::string ctrl = "type=tcp,port=" + std::to_string(port_ + 1) + ",bindaddr=127.0.0.1";
            const std::string state = "dir=" + state_.string();
            std::vector<std::string> args = {"swtpm",
                                             "socket",
                                             "--tpm2",
                                             "--tpmstate",
                                             state,
                                             "--server",
                                             server,
                                             "--ctrl",
                                             ctrl,
                                             "--flags",
                                             "not-need-init,startup-clear"};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawnp(&pid, "swtpm", nullptr, nullptr, argv.data(), environ) != 0) {
                throw std::runtime_error("swtpm not found");
            }
            if (waitForPort(pid)) {
                pid_ = pid;
            } else {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        if (pid_ <= 0) throw std::runtime_error("swtpm did not start");
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    static int freePortPair() {
        for (int tries = 0; tries < 20; ++tries) {
            const int port = bindAndRelease(0);
            if (port > 0 && port < 65535 && bindAndRelease(port + 1) == port + 1) return port;
        }
        return 0;
    }

    static int bindAndRelease(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int result = -1;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            socklen_t length = sizeof address;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
            result = ntohs(address.sin_port);
        }
        ::close(fd);
        return result;
    }

    // Until swtpm accepts on its server port, or it has exited.
    bool waitForPort(pid_t pid) const {
        // Bounded only so that a server that never comes up fails; a loaded
        // machine may take seconds to start it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port_));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (up) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    std::filesystem::path state_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A reader whose answers the test sets; completions come from the event loop.
class ScriptedFingerprintReader final : public FingerprintReader {
public:
    bool usable = true;
    FingerprintOutcome next{FingerprintOutcome::Kind::matched, {}, "digest-1"};
    std::vector<std::string> reasons;

    void checkAvailability(std::function<void(bool)> done) override {
        QTimer::singleShot(0, [done, u = usable] { done(u); });
    }
    void verify(const std::string& reason, std::function<void(FingerprintOutcome)> done) override {
        reasons.push_back(reason);
        QTimer::singleShot(0, [done, o = next] { done(o); });
    }
};

class ScriptedDevicePassword final : public DevicePasswordAuthenticator {
public:
    DevicePasswordOutcome next{true, {}};
    std::vector<std::string> reasons;

    void authenticate(const std::string& reason, std::function<void(DevicePasswordOutcome)> done) override {
        reasons.push_back(reason);
        QTimer::singleShot(0, [done, o = next] { done(o); });
    }
};

}  // namespace pelisk::testing
