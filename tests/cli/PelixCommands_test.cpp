// pelix end to end against the fake desktop program: what it asks for, what
// it prints, and how it runs the user's command and ssh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliHarness.hpp"

using namespace pelisk;
using namespace pelisk::testing;

namespace {

// Each exchange gets its own one-connection server, and request() then reads what that server
// recorded. The request must be read before the next exchange, which replaces the server and its
// record.
class PelixCommands : public ::testing::Test {
protected:
    // Runs pelix against a server that answers once with reply.
    Outcome exchange(const PelixIPCResponse& reply, std::vector<std::string> args,
                     const std::vector<std::string>& extraEnv = {}) {
        // emplace destroys the previous server first, waiting for it to exit, so two servers never
        // compete for one socket.
        server_.emplace(box_, replyJson(reply));
        // An ASSERT cannot be used here because the function returns a value.
        EXPECT_TRUE(server_->ready());
        args.insert(args.begin(), PELIX_PATH);
        return box_.run(args, box_.environment(extraEnv));
    }
    PelixIPCRequest request() { return server_->request(); }

    // Declared before the server so that it is destroyed after it; the server's files live in this
    // sandbox.
    CliSandbox box_;
    std::optional<FakeServer> server_;
};

PelixIPCResponse granted() {
    PelixIPCResponse r;
    r.ok = true;
    return r;
}

// Also carries a password and a blank private key. The argument lists expected below contain
// neither, so a blank key must not turn into an ssh option.
PelixIPCResponse sshReply(std::string host, std::optional<std::int64_t> port, std::string user,
                          std::string jump) {
    PelixIPCResponse r = granted();
    r.title = "db1";
    r.secretValue = "server-password";
    r.sshHost = std::move(host);
    r.sshPort = port;
    r.sshUser = std::move(user);
    r.sshJumpHost = std::move(jump);
    r.sshPrivateKeyPEM = " \n ";
    return r;
}

}  // namespace

// "ping" is another word for "status": extra words are ignored and the caller name is "pelix
// status" either way. A reply without a title prints "Unknown", and a failed reply without a
// message prints "Không rõ".
TEST_F(PelixCommands, StatusNamesTheOpenVault) {
    PelixIPCResponse reply = granted();
    reply.title = "Personal.pxvault";
    Outcome o = exchange(reply, {"ping", "ignored"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Pelisk IPC sẵn sàng · Kho hiện tại: Personal.pxvault\n");
    const PelixIPCRequest sent = request();
    EXPECT_EQ(sent.action, PelixIPCAction::ping());
    EXPECT_EQ(sent.callerName, "pelix status");
    EXPECT_GT(sent.callerPID, 0);

    o = exchange(granted(), {"status"});
    EXPECT_EQ(o.out, "Pelisk IPC sẵn sàng · Kho hiện tại: Unknown\n");

    o = exchange(PelixIPCResponse::refusal("Bị từ chối."), {"status"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Lỗi: Bị từ chối.\n");
    o = exchange(PelixIPCResponse{}, {"status"});
    EXPECT_EQ(o.err, "Lỗi: Không rõ\n");
}

TEST_F(PelixCommands, RunGivesTheCommandTheVariablesAndReturnsItsStatus) {
    PelixIPCResponse reply = granted();
    reply.title = "shop";
    // A name holding "=" cannot be a variable; it must not set PELIX_A by the back door.
    reply.envVars = std::map<std::string, std::string>{
        {"PELIX_A", "alpha"}, {"HOME", "/replaced"}, {"SP", "a b"}, {"PELIX_A=evil", "x"}, {"", "y"}};
    // The received HOME replaces the sandbox's, while XDG_RUNTIME_DIR comes through from the
    // tool's own environment. Passed on as it is, the name "PELIX_A=evil" with value "x" would
    // form the entry "PELIX_A=evil=x", which reads as PELIX_A set to "evil=x". The final exit 3
    // must come back as the tool's status.
    Outcome o =
        exchange(reply, {"run", "--project", "shop", "--env", "prod", "--", "sh", "-c",
                         R"(printf '%s|%s|%s|%s' "$PELIX_A" "$HOME" "$SP" "$XDG_RUNTIME_DIR"; exit 3)"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "alpha|/replaced|a b|" + box_.runtime().string());
    // Asking twice is fine: the first call waits for the server, the second rereads its record.
    EXPECT_EQ(request().action, PelixIPCAction::fetchEnv("shop", "prod"));
    EXPECT_EQ(request().callerName, "pelix run");

    // The first other word starts the command; later options belong to it.
    o = exchange(reply, {"run", "-p", "a", "-p", "b", "printf", "%s,", "-p", "--", "x"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "-p,--,x,");
    // The repeated option keeps its last value, so "b" replaces "a". No environment was named, so
    // none is sent.
    EXPECT_EQ(request().action, PelixIPCAction::fetchEnv("b"));

    // Killed by signal N: 128 + N, as a shell reports it.
    o = exchange(reply, {"run", "-p", "shop", "--", "sh", "-c", "kill -TERM $$"});
    // The shell signals itself with SIGTERM, number 15, so the tool must report 143.
    EXPECT_EQ(o.status, 128 + 15);

    // A received PATH is the one env searches.
    box_.script("only-here", "echo found\n");
    PelixIPCResponse pathReply = granted();
    // The directory is already on the sandbox's PATH, and here it becomes the whole of it.
    pathReply.envVars = std::map<std::string, std::string>{{"PATH", box_.bin().string()}};
    o = exchange(pathReply, {"run", "-p", "shop", "only-here"});
    EXPECT_EQ(o.out, "found\n");

    // No variables: the command still runs, in the tool's own environment.
    PelixIPCResponse none = granted();
    // An empty map is a valid grant of nothing. It differs from a reply with no map at all, which
    // the last case below treats as a refusal.
    none.envVars = std::map<std::string, std::string>{};
    o = exchange(none, {"run", "-p", "shop", "sh", "-c", R"(printf '%s' "$XDG_RUNTIME_DIR"; exit 7)"});
    EXPECT_EQ(o.status, 7);
    EXPECT_EQ(o.out, box_.runtime().string());

    o = exchange(PelixIPCResponse::refusal("Người dùng đã từ chối cấp biến môi trường: Đã hủy"),
                 {"run", "-p", "shop", "true"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Từ chối nạp biến môi trường: Người dùng đã từ chối cấp biến môi trường: Đã hủy\n");
    o = exchange(granted(), {"run", "-p", "shop", "true"});  // granted but no variables
    EXPECT_EQ(o.err, "Từ chối nạp biến môi trường: Không rõ lỗi\n");
}

// Without --totp the password is printed even though the reply also has a code. The flag works
// before or after the name, and a second name is ignored. The flag also travels in the request, so
// the server knows which value is wanted.
TEST_F(PelixCommands, GetPrintsThePasswordOrOnlyTheCode) {
    PelixIPCResponse reply = granted();
    reply.title = "GitHub";
    reply.username = "me";
    reply.secretValue = "s3cret";
    reply.totpCode = "123456";
    Outcome o = exchange(reply, {"get", "github"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "s3cret\n");
    EXPECT_EQ(request().action, PelixIPCAction::fetchSecret("github", false));
    EXPECT_EQ(request().callerName, "pelix get");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"get", "--totp", "github"}, {"get", "github", "--totp", "other"}}) {
        o = exchange(reply, args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "123456\n");
        EXPECT_EQ(request().action, PelixIPCAction::fetchSecret("github", true));
    }

    PelixIPCResponse noCode = reply;
    // An empty code counts as missing: the tool fails and does not fall back to printing the
    // password.
    noCode.totpCode = "";
    o = exchange(noCode, {"get", "github", "--totp"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Mục \"GitHub\" chưa cài đặt mã 2FA TOTP.\n");
    // With no title in the reply, the message uses the name typed by the user.
    noCode.title.reset();
    o = exchange(noCode, {"get", "github", "--totp"});
    EXPECT_EQ(o.err, "Mục \"github\" chưa cài đặt mã 2FA TOTP.\n");

    // A grant without a secret still succeeds and prints just the line end.
    o = exchange(granted(), {"get", "empty"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "\n");
    o = exchange(PelixIPCResponse{}, {"get", "x"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Lỗi: Từ chối truy cập\n");
}

TEST_F(PelixCommands, SshStartsSshWithTheDestinationAfterDoubleDash) {
    // This fake comes first on PATH. It writes its arguments one per line beside itself, and its
    // exit status 5 must become the tool's own.
    box_.script("ssh", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/ssh.args\"\nexit 5\n");
    const struct {
        PelixIPCResponse reply;
        std::string args;
    } cases[] = {
        {sshReply("db.example", 22, "root", ""), "--\nroot@db.example\n"},
        {sshReply("db.example", 2222, "root", "bastion"), "-J\nbastion\n-p\n2222\n--\nroot@db.example\n"},
        {sshReply("10.0.0.7", std::nullopt, "", ""), "--\n10.0.0.7\n"},
    };
    // Port 22 and a missing port add no option, while 2222 gives "-p 2222". An empty user leaves
    // the bare host without "@". The "--" keeps the destination from being read as an option.
    for (const auto& c : cases) {
        // Without this, a run that never reached ssh could pass on the arguments left by the
        // previous case.
        std::filesystem::remove(box_.bin() / "ssh.args");
        const Outcome o = exchange(c.reply, {"ssh", "db1"});
        EXPECT_EQ(o.status, 5);
        EXPECT_EQ(readFile(box_.bin() / "ssh.args"), c.args);
        EXPECT_EQ(request().action, PelixIPCAction::fetchSSH("db1"));
        EXPECT_EQ(request().callerName, "pelix ssh");
    }
}

// Host, user and jump host are each checked for a leading dash, white space and control
// characters. The checks go beyond ASCII: the bytes c2 85 are the control character U+0085. One
// bad value stops the launch even when the others are fine.
TEST_F(PelixCommands, SshRefusesValuesThatWouldReadAsOptionsOrSplit) {
    // The fake leaves a marker file, so its absence shows that ssh was never started.
    box_.script("ssh", "touch \"$(dirname \"$0\")/ssh.ran\"\n");
    const PelixIPCResponse unsafe[] = {
        sshReply("-oProxyCommand=touch /tmp/x", 22, "", ""),
        sshReply("db.example", 22, "-oProxyCommand=x", ""),
        sshReply("db.example", 22, "root", "-oProxyCommand=x"),
        sshReply("db.example", 22, "root", "bastion other"),
        sshReply("db.example\n", 22, "root", ""),
        sshReply("db.example", 22, "ro\x1bot", ""),
        sshReply("db\xc2\x85.example", 22, "", ""),
        sshReply("db.example", 22, "ro\xc2\xa0ot", ""),             // no-break space
        sshReply("db.example", 22, "root", "bastion\xe3\x80\x80"),  // ideographic space
        sshReply("db\xe2\x80\xa8.example", 22, "", ""),             // line separator
    };
    for (const auto& reply : unsafe) {
        const Outcome o = exchange(reply, {"ssh", "db1"});
        EXPECT_EQ(o.status, 1) << *reply.sshHost;
        // rfind with position 0 tests for a prefix; the rest of the message is left open.
        EXPECT_EQ(o.err.rfind("Lỗi SSH: ", 0), 0u) << o.err;
        EXPECT_FALSE(std::filesystem::exists(box_.bin() / "ssh.ran"));
    }

    Outcome o = exchange(PelixIPCResponse::refusal("Không tìm thấy máy chủ SSH \"db1\"."), {"ssh", "db1"});
    EXPECT_EQ(o.err, "Lỗi SSH: Không tìm thấy máy chủ SSH \"db1\".\n");
    // An empty host is reported as missing and does not produce a destination like "root@".
    o = exchange(sshReply("", 22, "root", ""), {"ssh", "db1"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Lỗi SSH: Không có thông tin host\n");
}

// The raw text bypasses exchange, which can send only well-formed replies. "{}" fails because the
// result field is required, and "yes" because it is not a boolean. Nothing reaches stdout, so a
// script cannot take a broken reply for a password.
TEST_F(PelixCommands, ReplyThatDoesNotDecodeIsReportedAsABridgeError) {
    for (const std::string reply : {"", "{}", R"({"ok":"yes"})", "not json"}) {
        server_.emplace(box_, reply);
        ASSERT_TRUE(server_->ready());
        const Outcome o = box_.run({PELIX_PATH, "get", "github"}, box_.environment());
        EXPECT_EQ(o.status, 1) << reply;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "pelix lỗi: Dữ liệu phản hồi IPC không hợp lệ.\n") << reply;
    }
}

// Options are read up to "--" or the first other word, and the rest goes to the command untouched.
// In the third case "--env prod" comes after printf, so it is printed and the request names no
// environment.
TEST_F(PelixCommands, RunOptionFormsAndWhereTheCommandStarts) {
    PelixIPCResponse reply = granted();
    reply.envVars = std::map<std::string, std::string>{};
    const struct {
        std::vector<std::string> args;
        PelixIPCAction asked;
        std::string printed;
    } cases[] = {
        {{"run", "-p", "shop", "-e", "staging", "printf", "%s,", "a"},
         PelixIPCAction::fetchEnv("shop", "staging"),
         "a,"},
        {{"run", "-e", "dev", "--project", "shop", "--", "printf", "%s,", "-e"},
         PelixIPCAction::fetchEnv("shop", "dev"),
         "-e,"},
        {{"run", "-p", "shop", "printf", "%s,", "--env", "prod"},
         PelixIPCAction::fetchEnv("shop"),
         "--env,prod,"},
        {{"run", "-p", "shop", "-e", "", "printf", "x"}, PelixIPCAction::fetchEnv("shop", ""), "x"},
        // An option takes the next word as its value, even "--".
        {{"run", "-p", "shop", "-e", "--", "printf", "x"}, PelixIPCAction::fetchEnv("shop", "--"), "x"},
    };
    for (const auto& c : cases) {
        const Outcome o = exchange(reply, c.args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.printed);
        // An empty environment is sent as given and differs from none: fetchEnv("shop", "")
        // against fetchEnv("shop").
        EXPECT_EQ(request().action, c.asked);
    }
}
