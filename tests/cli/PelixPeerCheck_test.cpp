// The desktop side's peer check meeting the real tool: same user and an
// executable named exactly "pelix", as the kernel reports them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CliHarness.hpp"

using namespace pelisk;
using namespace pelisk::testing;

namespace {

const std::string vaultReply = R"({"ok":true,"title":"Personal.pxvault"})";
const std::string readyLine = "Pelisk IPC sẵn sàng · Kho hiện tại: Personal.pxvault\n";

std::vector<std::string> with(std::vector<std::string> prefix, const std::vector<std::string>& argv) {
    prefix.insert(prefix.end(), argv.begin(), argv.end());
    return prefix;
}

// Both ends as uid 65534: hands the runtime folder over, starts the enforcing
// server and returns the tool's copy.
std::filesystem::path startAsNobody(const CliSandbox& box, std::optional<FakeServer>& server,
                                    const std::string& reply) {
    box.giveRuntimeToNobody();
    const auto serverProgram = box.copyProgram(PELIX_FAKE_SERVER_PATH, "pelix_fake_server");
    server.emplace(box, reply, std::vector<std::string>{"--enforce"}, 1, asNobody, serverProgram.string());
    return box.copyProgram(PELIX_PATH, "pelix");
}

}  // namespace

TEST(PelixPeerCheck, OnlyAnExecutableNamedPelixIsServed) {
    CliSandbox box;
    const struct {
        std::string name;
        bool served;
    } cases[] = {{"pelix", true}, {"pelix-old", false}, {"Pelix", false}, {"pelix.sh", false}};
    for (const auto& c : cases) {
        const auto copy = box.copyProgram(PELIX_PATH, c.name);
        FakeServer server(box, vaultReply, {"--enforce"});
        ASSERT_TRUE(server.ready());
        const Outcome o = box.run({copy.string(), "status"}, box.environment());
        if (c.served) {
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, readyLine);
            EXPECT_NE(server.record().find("peer " + std::to_string(::getuid()) + " "), std::string::npos);
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, "Lỗi: Từ chối truy cập IPC: Tiến trình gọi không phải công cụ pelix hợp lệ (" +
                                 copy.string() + ").\n");
            EXPECT_EQ(server.record().find("request "), std::string::npos);  // never read
        }
    }
}

TEST(PelixPeerCheck, ToolOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run the tool under another uid";
    CliSandbox box;
    ::chmod(box.runtime().c_str(), 0711);
    const auto pelix = box.copyProgram(PELIX_PATH, "pelix");
    FakeServer server(box, vaultReply, {"--enforce", "--shared"});
    ASSERT_TRUE(server.ready());
    const Outcome o = box.run(with(asNobody, {pelix.string(), "status"}), box.environment());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Lỗi: Từ chối truy cập IPC: Tiến trình gọi không thuộc cùng tài khoản người dùng.\n");
}

// As an ordinary user the server can read /proc/PID/exe only while the tool is
// still dumpable, so this is where hardening the tool too early would show.
TEST(PelixPeerCheck, UnprivilegedToolPassesAnUnprivilegedServersCheck) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to switch both ends to uid 65534";
    CliSandbox box;
    std::optional<FakeServer> server;
    const auto pelix = startAsNobody(box, server, vaultReply);
    ASSERT_TRUE(server->ready());
    const Outcome o = box.run(with(asNobody, {pelix.string(), "status"}), box.environment());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, readyLine);
    EXPECT_NE(server->record().find("peer 65534 "), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(box.socket().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Once the reply is in, the tool is non-dumpable: a process of the same user
// (here the command it started) cannot read its memory or environment, and
// no core file can be written.
TEST(PelixPeerCheck, UnprivilegedToolIsHardenedOnceTheReplyArrives) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to switch both ends to uid 65534";
    CliSandbox box;
    std::optional<FakeServer> server;
    const auto pelix = startAsNobody(box, server, R"({"ok":true,"title":"shop","envVars":{}})");
    ASSERT_TRUE(server->ready());
    const std::string probe =
        R"sh(printf 'core %s\n' "$(ulimit -c)"; if cat /proc/$PPID/environ >/dev/null 2>&1; )sh"
        R"sh(then echo 'environ readable'; else echo 'environ hidden'; fi)sh";
    const Outcome o =
        box.run(with(asNobody, {pelix.string(), "run", "-p", "shop", "sh", "-c", probe}), box.environment());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "core 0\nenviron hidden\n");
}
