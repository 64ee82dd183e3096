#pragma once
// Moves the bridge's messages over a per-user Unix-domain stream socket. Plain
// blocking calls on descriptors; no state, no threads, no timeouts unless the
// caller asks for one. Both programs compute the socket's place here, so they
// always agree on it.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/Bytes.hpp"
#include "bridge/KernelVerifiedPeer.hpp"
#include "bridge/PelixIPCError.hpp"
#include "bridge/PelixIPCMessages.hpp"

namespace pelisk::PelixUnixSocketTransport {

inline constexpr std::size_t requestCapBytes = 262144;  // server side, per request
inline constexpr std::size_t replyCapBytes = 1048576;   // client side, per reply
inline constexpr int listenBacklog = 8;

// $XDG_RUNTIME_DIR/pelisk/pelix.sock when the runtime folder is set, else
// pelix.sock in the program's data folder ($XDG_DATA_HOME/Pelisk, by default
// ~/.local/share/Pelisk). Creates nothing.
std::filesystem::path defaultSocketURL();

// One whole exchange: connect, write the request line, half-close, read the
// reply until the server closes. onReplyReadable runs once the reply (or the
// end of the stream) is waiting, just before it is read; the tool hardens
// itself there, after the server has looked at /proc/PID/exe.
// Throws PelixIPCError (appNotRunning, socketPathTooLong, malformedPayload).
PelixIPCResponse sendRequest(const PelixIPCRequest& request, const std::filesystem::path& socketURL,
                             const std::function<void()>& onReplyReadable = {});

// Folder 0700 (created with its missing parents, or set to 0700; something
// else than a real folder of this user is appNotRunning), stale socket file
// removed, socket bound with mode 0600, listening. The caller owns the
// descriptor (close it with closeListeningSocket). Throws PelixIPCError, or
// std::filesystem::filesystem_error when the folder cannot be created.
int createListeningSocket(const std::filesystem::path& socketURL);

// Wakes an accept() blocked on fd in another thread (closing alone does not
// on Linux), then closes fd. Negative fd: nothing.
void closeListeningSocket(int fd);

// Same real user as this process (SO_PEERCRED), then, when enforcing, an
// executable named exactly "pelix" (/proc/PID/exe). Throws peerUIDMismatch or
// unauthorizedClientBinary(path).
KernelVerifiedPeer verifySameUserPeer(int clientFD, bool enforcePelixBinaryName);

// Bytes of the first line (without its line feed), or all that arrived before
// the end of the stream, a read error, the cap, or the time limit. Never fails.
Bytes readLineFrame(int fd, std::size_t maxBytes,
                    std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);

// Writes every byte; a peer that has gone away gives "write errno 32", never
// SIGPIPE. Throws appNotRunning("write errno {n}").
void writeAll(int fd, ByteView data);

}  // namespace pelisk::PelixUnixSocketTransport
