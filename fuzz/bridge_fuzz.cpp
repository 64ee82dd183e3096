// What crosses the socket: the request frame as the server reads it and the
// request and reply decoders. Whatever decodes must encode and decode again
// to the same record.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "FuzzSupport.hpp"
#include "bridge/PelixUnixSocketTransport.hpp"
#include "json/Json.hpp"

using namespace pelisk;

namespace {

template <class T>
void roundTrip(std::string_view text) {
    fuzz::tolerating([&] {
        const T first = decodeJson<T>(text);
        if (decodeJson<T>(encodeJson(first)) != first)
            fuzz::violated("message does not survive its own encoding");
    });
}

// The bytes as a peer would send them, read back through the frame reader.
Bytes framed(const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) fuzz::violated("no pipe");
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(ends[1], data + written, size - written);
        if (n < 1) fuzz::violated("pipe write failed");
        written += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
    Bytes frame = PelixUnixSocketTransport::readLineFrame(ends[0], PelixUnixSocketTransport::requestCapBytes);
    ::close(ends[0]);
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A pipe holds 64 KiB; longer inputs add nothing a shorter one does not.
    if (size > 65536) return 0;
    const Bytes frame = framed(data, size);
    roundTrip<PelixIPCRequest>(asText(frame));
    roundTrip<PelixIPCResponse>(asText(ByteView(data, size)));
    return 0;
}
