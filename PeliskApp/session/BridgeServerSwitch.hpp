#pragma once
// Keeps the command-line bridge server in step with the session's switch: on
// creates and starts a server, off stops and releases it. A server that fails
// to start is not kept: its error goes to the session's error alert, the
// switch is turned off again, and the next switch-on tries again.
#include <functional>
#include <memory>

#include "session/SessionCollaborators.hpp"

namespace pelisk {

class VaultSessionController;

class BridgeServerSwitch {
public:
    using Factory = std::function<std::unique_ptr<BridgeServerService>()>;

    // Installs itself as the session's bridge callback; the session must
    // outlive it or be given another callback first.
    BridgeServerSwitch(VaultSessionController& session, Factory makeServer);
    ~BridgeServerSwitch();
    BridgeServerSwitch(const BridgeServerSwitch&) = delete;
    BridgeServerSwitch& operator=(const BridgeServerSwitch&) = delete;

    void syncIPCServerState(bool enabled);
    bool isRunning() const { return server_ != nullptr; }
    // Stops the server (program end) without touching the setting.
    void stop();

private:
    VaultSessionController& session_;
    Factory makeServer_;
    std::unique_ptr<BridgeServerService> server_;
};

}  // namespace pelisk
