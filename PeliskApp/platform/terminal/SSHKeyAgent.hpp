#pragma once
// Hands a private key to the user's SSH agent for a limited time.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "crypto/SecureBytes.hpp"

namespace pelisk {

class SSHKeyAgent {
public:
    using Done = std::function<void(bool loaded)>;
    virtual ~SSHKeyAgent();
    // Asynchronous: done runs later on this thread, exactly once unless
    // cancelAll() came first. The key buffer is wiped once it was handed over.
    virtual void addKey(SecureBytesRef key, std::chrono::seconds lifetime, Done done) = 0;
    // Ends every pending request; their done callbacks never run.
    virtual void cancelAll() = 0;
};

// Test double: keeps the requests until the test answers them.
class FakeSSHKeyAgent final : public SSHKeyAgent {
public:
    struct Request {
        std::string key;
        std::chrono::seconds lifetime;
        Done done;
    };
    void addKey(SecureBytesRef key, std::chrono::seconds lifetime, Done done) override;
    void cancelAll() override { requests.clear(); }
    // Answers the oldest request.
    void answer(bool loaded);

    std::vector<Request> requests;
};

}  // namespace pelisk
