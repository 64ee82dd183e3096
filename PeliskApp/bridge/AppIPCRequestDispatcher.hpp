#pragma once
// Turns one command-line request, whose sender the server has verified, into
// one reply, on the GUI thread. Every action but ping makes sure the vault is
// unlocked (by fingerprint when enrolled, never by password), finds what was
// asked for outside the trash, asks the user to approve with a prompt naming
// the process as the kernel reported it, and only then decrypts. Nothing is
// remembered between requests; several may wait for approval at once, each
// re-reading the session after every wait.
#include <functional>
#include <memory>

#include "bridge/KernelVerifiedPeer.hpp"
#include "bridge/PelixIPCMessages.hpp"
#include "bridge/PelixIPCServer.hpp"
#include "bridge/PelixIPCSessionPort.hpp"

namespace pelisk::AppIPCRequestDispatcher {

// On the GUI thread. done is called exactly once, on the GUI thread, with the
// reply; a refusal carries ok false and its message only. request.callerName
// and callerPID play no part.
void handle(const PelixIPCRequest& request, const KernelVerifiedPeer& verifiedPeer,
            std::shared_ptr<PelixIPCSessionPort> session, std::function<void(PelixIPCResponse)> done);

// The server's handler: hands each request to handle() on the GUI thread.
// Call it on the GUI thread. The session is released there too, once the
// server and every connection it served are done with the handler.
PelixIPCServer::Handler serverHandler(std::shared_ptr<PelixIPCSessionPort> session);

}  // namespace pelisk::AppIPCRequestDispatcher
