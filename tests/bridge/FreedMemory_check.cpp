// What the client leaves in freed memory (tests/support/FreedBlocks.hpp):
// nothing of a reply, whether it decodes or not.
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "bridge/PelixUnixSocketTransport.hpp"
#include "tests/support/FreedBlocks.hpp"
#include "tests/support/TempDir.hpp"

using namespace pelisk;
using pelisk::testing::FreedBlockRecorder;
namespace transport = pelisk::PelixUnixSocketTransport;

namespace {

constexpr char marker[] = "c0ffee-reply-marker-5a17";

// Serves one request with reply and returns what the client made of it.
std::optional<PelixIPCResponse> exchange(const std::string& reply) {
    pelisk::testing::TempDir dir;
    const std::filesystem::path path = dir.path() / "pelisk" / "pelix.sock";
    const int listenFD = transport::createListeningSocket(path);
    std::thread server([&] {
        const int fd = ::accept(listenFD, nullptr, nullptr);
        (void)transport::readLineFrame(fd, transport::requestCapBytes);
        transport::writeAll(fd, asBytes(reply));
        ::close(fd);
    });
    std::optional<PelixIPCResponse> response;
    {
        FreedBlockRecorder watch;
        try {
            response = transport::sendRequest({PelixIPCAction::ping(), "pelix status", 1}, path);
        } catch (const PelixIPCError& e) {
            EXPECT_EQ(e, PelixIPCError::malformedPayload());
        }
        watch.stop();
        EXPECT_EQ(watch.blocksHolding(marker), 0);
    }
    server.join();
    transport::closeListeningSocket(listenFD);
    return response;
}

}  // namespace

TEST(PelixClientMemory, ReplyBytesAreNotLeftInFreedBuffers) {
    // Many chunks, so the buffer that holds the reply has to grow. Texts are
    // reserved at once: an outgrown buffer of the test's own would leave
    // markers in blocks that malloc hands out again.
    std::string secret;
    secret.reserve(70 * 1024);
    while (secret.size() < 64 * 1024) secret += marker;
    std::string undecodable;
    undecodable.reserve(70 * 1024);
    undecodable = "!" + secret;
    std::string decodable;
    decodable.reserve(70 * 1024);
    decodable = R"({"ok":true,"title":"Mail","secretValue":")" + secret + "\"}";

    EXPECT_FALSE(exchange(undecodable).has_value());
    auto response = exchange(decodable);
    ASSERT_TRUE(response.has_value());
    ASSERT_TRUE(response->secretValue.has_value());
    EXPECT_EQ(*response->secretValue, secret);
    secureWipe(*response->secretValue);
}
