#pragma once
// Keeps the bridge server while the bridge switch is on. Switching on makes
// and starts a server; one that fails to start is not kept, its message goes
// back for the error alert, and the next switch-on tries again. Switching
// off stops and releases it. The owner calls stop() when the program ends.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/PelixIPCServer.hpp"

namespace pelisk {

class PelixIPCServerHolder {
public:
    using Factory = std::function<std::unique_ptr<PelixIPCServer>()>;

    explicit PelixIPCServerHolder(Factory makeServer) : makeServer_(std::move(makeServer)) {}

    // The start failure's message, when switching on failed.
    std::optional<std::string> syncIPCServerState(bool enabled);
    // Stops the held server without releasing it (program termination).
    void stop();
    bool holdsServer() const { return server_ != nullptr; }

private:
    Factory makeServer_;
    std::unique_ptr<PelixIPCServer> server_;
};

}  // namespace pelisk
