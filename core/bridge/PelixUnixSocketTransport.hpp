#pragma once
// Moves the bridge's messages over a per-user Unix-domain stream socket. Plain
// blocking calls on descriptors; no state, no threads, no timeouts unless the
// caller asks for one. Both programs compute the socket's place here, so they
// always agree on it.
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// What identifies the process behind a pid over its life: the executable's
// device and inode (they change on exec of another file) and the start time
// in clock ticks since boot (it changes when the pid is reused). A part that
// cannot be read stays zero.
struct PeerProcessStamp {
    std::uint64_t executableDevice = 0;
    std::uint64_t executableInode = 0;
    std::uint64_t startTime = 0;
    friend bool operator==(const PeerProcessStamp&, const PeerProcessStamp&) = default;
};

// Reads /proc/PID/exe (stat) and /proc/PID/stat. Never fails.
PeerProcessStamp readProcessStamp(std::int32_t pid);

// Reads the peer's stamp again and throws peerChanged unless it equals
// atAccept, or when the process is gone.
void verifyPeerUnchanged(const KernelVerifiedPeer& peer, const PeerProcessStamp& atAccept);

// Whether the peer has closed its end entirely (a half-close is not a
// hang-up). Does not block.
bool peerHungUp(int fd);

// Same real user as this process (SO_PEERCRED), then, when enforcing, an
// executable named exactly "pelix" (/proc/PID/exe). Throws peerUIDMismatch or
// unauthorizedClientBinary(path). stampAtAccept, when given, receives the
// peer's stamp, read before its path, for verifyPeerUnchanged later.
KernelVerifiedPeer verifySameUserPeer(int clientFD, bool enforcePelixBinaryName,
                                      PeerProcessStamp* stampAtAccept = nullptr);

// Bytes of the first line (without its line feed), or all that arrived before
// the end of the stream, a read error, the cap, or the time limit. Never fails,
// except: with senderPID given, every byte must have been written by that
// process (the kernel's sender credentials, which a listening socket made
// here asks for), else peerChanged is thrown: a socket handed on to another
// process, say a child forked after connect, cannot speak for the peer.
Bytes readLineFrame(int fd, std::size_t maxBytes,
                    std::optional<std::chrono::milliseconds> timeLimit = std::nullopt,
                    std::optional<std::int32_t> senderPID = std::nullopt);

// Writes every byte; a peer that has gone away gives "write errno 32", never
// SIGPIPE. Throws appNotRunning("write errno {n}").
void writeAll(int fd, ByteView data);

}  // namespace pelisk::PelixUnixSocketTransport
