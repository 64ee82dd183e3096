#include "session/BridgeServerSwitch.hpp"

#include "session/SessionErrors.hpp"
#include "session/VaultSessionController.hpp"

namespace pelisk {

BridgeServerSwitch::BridgeServerSwitch(VaultSessionController& session, Factory makeServer)
    : session_(session), makeServer_(std::move(makeServer)) {
    session_.preferences().setOnCLISocketToggle([this](bool on) { syncIPCServerState(on); });
}

BridgeServerSwitch::~BridgeServerSwitch() {
    session_.preferences().setOnCLISocketToggle(nullptr);
    stop();
}

void BridgeServerSwitch::syncIPCServerState(bool enabled) {
    if (!enabled) {
        stop();
        return;
    }
    if (server_) return;
    auto server = makeServer_();
    try {
        server->start();
    } catch (...) {
        session_.notices().setErrorAlertMessage(errorText(std::current_exception()));
        // The switch shows what runs; turning it on again retries.
        session_.preferences().setIsCLISocketEnabled(false);
        return;
    }
    server_ = std::move(server);
}

void BridgeServerSwitch::stop() {
    if (!server_) return;
    server_->stop();
    server_.reset();
}

}  // namespace pelisk
