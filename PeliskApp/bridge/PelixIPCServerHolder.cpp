#include "bridge/PelixIPCServerHolder.hpp"

#include "base/PeliskError.hpp"

namespace pelisk {

std::optional<std::string> PelixIPCServerHolder::syncIPCServerState(bool enabled) {
    if (!enabled) {
        server_.reset();  // stops: accept thread ended, socket closed, file removed
        return std::nullopt;
    }
    if (server_) return std::nullopt;
    std::unique_ptr<PelixIPCServer> server = makeServer_();
    try {
        server->start();
    } catch (const PeliskError& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    server_ = std::move(server);
    return std::nullopt;
}

void PelixIPCServerHolder::stop() {
    if (server_) server_->stop();
}

}  // namespace pelisk
