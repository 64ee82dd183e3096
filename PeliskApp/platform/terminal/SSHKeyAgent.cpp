#include "platform/terminal/SSHKeyAgent.hpp"

namespace pelisk {

SSHKeyAgent::~SSHKeyAgent() = default;

void FakeSSHKeyAgent::addKey(SecureBytesRef key, std::chrono::seconds lifetime, Done done) {
    requests.push_back(
        {key->withUnsafeBytes([](ByteView b) { return std::string(asText(b)); }), lifetime, std::move(done)});
    key->wipe();
}

void FakeSSHKeyAgent::answer(bool loaded) {
    if (requests.empty()) return;
    Done done = std::move(requests.front().done);
    requests.erase(requests.begin());
    done(loaded);
}

}  // namespace pelisk
