// One-click SSH against a real sshd on 127.0.0.1, in a real xterm on the rig's
// X server: a throwaway account with a password, and one with a key. The
// server's forced command stands for the user's first command: it writes
// who logged in to a marker and holds the session open until the test lets
// it go, so the test can look at every process while the login is alive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "i18n/PLXLocalizer.hpp"
#include "platform/terminal/OneClickSSHLauncher.hpp"
#include "platform/terminal/SshAddKeyAgent.hpp"
#include "support/FakeContinuousTimer.hpp"
#include "support/LocalService.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TempDir.hpp"
#include "support/UnixSocketProbe.hpp"

namespace pelisk {
namespace {

namespace fs = std::filesystem;
using namespace pelisk::testing;

void writeExecutable(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

const char* const kPassword = "Đ0ng-h0 c4t $ 'q' \\ pw";

class SshdLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/sbin/sshd", "/usr/bin/xterm", "/usr/sbin/useradd", "/usr/bin/ssh"}) {
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run on the rig with --x)";
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        user_ = std::make_unique<ThrowawayUser>(dir_ / "home", kPassword);
        ASSERT_FALSE(user_->name().empty()) << "useradd failed";
        fs::create_directories(out());
        runProgram(QStringLiteral("chown"),
                   {QString::fromStdString(user_->name() + ":"), QString::fromStdString(out().string())});

        ASSERT_EQ(runProgram(QStringLiteral("ssh-keygen"),
                             {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                              QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                              QString::fromStdString((dir_ / "host_key").string())})
                      .status,
                  0);
        // The forced command: who logged in, then wait for the test.
        writeExecutable(dir_ / "session.sh",
                        "#!/bin/sh\n"
                        "echo \"$(id -un) ${SSH_CONNECTION%% *}\" > '" +
                            (out() / "marker.tmp").string() + "' && mv '" + (out() / "marker.tmp").string() +
                            "' '" + (out() / "marker").string() +
                            "'\n"
                            "while [ ! -e '" +
                            (dir_ / "release").string() + "' ]; do sleep 0.05; done\n");
        fs::create_directories("/run/sshd");
        sshd_ = std::make_unique<ServiceProcess>();
        port_ = startOnFreePort(
            *sshd_, QStringLiteral("/usr/sbin/sshd"),
            [&](int port) {
                writeSshdConfig(port);
                return QStringList{QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                                   QString::fromStdString((dir_ / "sshd_config").string())};
            },
            "Server listening on 127.0.0.1 port");
        ASSERT_NE(port_, 0) << sshd_->log();

        // ssh as the terminal runs it, kept off the machine's own files:
        // no user config, keys or known hosts of root's.
        fs::create_directories(dir_ / "bin");
        // A configuration of its own, which ssh hands on to a jump host's ssh.
        std::ofstream(dir_ / "ssh_config")
            << "UserKnownHostsFile " << (dir_ / "known_hosts").string()
            << "\nGlobalKnownHostsFile /dev/null\nIdentityFile " << (dir_ / "no-key").string() << "\n";
        writeExecutable(dir_ / "bin" / "ssh",
                        "#!/bin/sh\nexec /usr/bin/ssh -F '" + (dir_ / "ssh_config").string() + "' \"$@\"\n");
        path_ = std::make_unique<ScopedEnv>(
            "PATH", QByteArray::fromStdString((dir_ / "bin").string()) + ":" + qgetenv("PATH"));
        auto board = std::make_unique<FakeClipboardBackend>();
        board_ = board.get();
        clipboard_ =
            std::make_unique<ConcealedClipboard>(std::move(board), std::make_unique<FakeContinuousTimer>());
    }

    void TearDown() override {
        std::ofstream(dir_ / "release") << "";
        // The connection script's shell ends with the session and takes the
        // askpass helper with it.
        if (port_ != 0) {
            EXPECT_TRUE(spinUntil([&] { return folderEmpty(); }, 15000)) << listFolder();
        }
        if (sshd_) sshd_->stop();
        if (agent_) agent_->stop();
    }

    void writeSshdConfig(int port) {
        std::ofstream(dir_ / "sshd_config")
            << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (dir_ / "host_key").string()
            << "\nPidFile none\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
               "PubkeyAuthentication yes\nAuthorizedKeysFile "
            << (dir_ / "authorized_keys").string() << "\nStrictModes no\nAllowUsers plxt*"
            << "\nForceCommand " << (dir_ / "session.sh").string() << "\nLogLevel VERBOSE\n";
    }

    void knowHostKey() {
        const std::string key = readWholeFile(dir_ / "host_key.pub");
        std::ofstream(dir_ / "known_hosts")
            << "[127.0.0.1]:" << port_ << " " << key << "[localhost]:" << port_ << " " << key;
    }

    fs::path out() const { return dir_.path() / "out"; }
    fs::path folder() const { return dir_.path() / "connect"; }
    bool folderEmpty() const {
        return !fs::exists(folder()) || fs::directory_iterator(folder()) == fs::directory_iterator();
    }
    std::string listFolder() const {
        std::string names;
        if (fs::exists(folder()))
            for (const auto& e : fs::directory_iterator(folder()))
                names += e.path().filename().string() + " ";
        return names;
    }

    VaultItemSecret item(std::string password, std::string key = {}, std::string jumpHost = {}) const {
        VaultItemSecret secret;
        ServerSSHDetails details;
        details.host = "127.0.0.1";
        details.port = port_;
        details.username = user_->name();
        details.privateKeyPEM = std::move(key);
        details.jumpHost = std::move(jumpHost);
        secret.details = details;
        secret.password = std::move(password);
        return secret;
    }

    std::optional<OneClickSSHOutcome> launch(OneClickSSHLauncher& launcher, const VaultItemSecret& secret) {
        std::optional<OneClickSSHOutcome> outcome;
        EXPECT_TRUE(launcher.launch(secret, [&](const OneClickSSHOutcome& o) { outcome = o; }));
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }, 15000));
        return outcome;
    }

    // Types into the xterm as its user would, the text read from a file so
    // that no command line holds it.
    bool typeInXterm(const std::string& text) {
        std::ofstream(dir_ / "typed") << text;
        return runProgram(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                           xtermTitle(), QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                           QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                           QStringLiteral("--file"), QString::fromStdString((dir_ / "typed").string())})
                   .status == 0;
    }

    // The marker the forced command writes once the login went through.
    bool waitForLogin() {
        return spinUntil([&] { return fs::exists(out() / "marker"); }, 15000);
    }

    TempDir dir_;
    std::unique_ptr<ThrowawayUser> user_;
    std::unique_ptr<ServiceProcess> sshd_;
    std::unique_ptr<ServiceProcess> agent_;
    int port_ = 0;
    std::unique_ptr<ScopedEnv> path_;
    FakeClipboardBackend* board_ = nullptr;
    std::unique_ptr<ConcealedClipboard> clipboard_;
    FakeSSHKeyAgent noAgent_;
    // This test's own xterm: one a test before left closing may still be mapped.
    QString xtermTitle() const {
        return QStringLiteral("pelisk-") + QString::fromStdString(dir_.path().filename().string());
    }
    CommandTerminalLauncher xterm_{QStringLiteral("xterm -title %1 -e").arg(xtermTitle())};
};

TEST_F(SshdLoginTest, APasswordLogsInThroughAskpassWithTheClipboardUntouched) {
    knowHostKey();
    OneClickSSHLauncher launcher(noAgent_, xterm_, *clipboard_, folder());
    auto outcome = launch(launcher, item(kPassword));
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->succeeded) << outcome->message.toStdString();
    EXPECT_EQ(outcome->message,
              QString::fromStdString(PLXLocalizer::tr(
                  "Đã mở Terminal SSH: mật khẩu trao thẳng cho ssh một lần, không qua bộ nhớ tạm")));

    ASSERT_TRUE(waitForLogin()) << sshd_->log();
    EXPECT_EQ(readWholeFile(out() / "marker"), user_->name() + " 127.0.0.1\n");
    EXPECT_TRUE(board_->content.empty());
    EXPECT_EQ(clipboard_->countdownSeconds(), 0);
    // While the session lives: no process holds the password in its command
    // line or environment, and no file in the folder holds it; the FIFO is gone.
    EXPECT_EQ(processesHolding(kPassword), std::vector<std::string>{});
    for (const auto& entry : fs::directory_iterator(folder())) {
        EXPECT_FALSE(entry.is_fifo()) << entry.path();
        EXPECT_EQ(readWholeFile(entry.path()).find("c4t"), std::string::npos) << entry.path();
    }
    EXPECT_NE(sshd_->log().find("Accepted password for " + user_->name()), std::string::npos) << sshd_->log();
}

TEST_F(SshdLoginTest, TheHostKeyQuestionIsTheUsersInTheTerminal) {
    // An unknown server: ssh asks whether to trust its key. The helper asks
    // in the xterm, the user answers there, and then the password goes.
    OneClickSSHLauncher launcher(noAgent_, xterm_, *clipboard_, folder());
    auto outcome = launch(launcher, item(kPassword));
    ASSERT_TRUE(outcome.has_value() && outcome->succeeded);
    const std::string question = "continue connecting (yes/no";
    ASSERT_TRUE(spinUntil([&] { return !processesHolding(question).empty(); }, 15000));
    EXPECT_FALSE(fs::exists(out() / "marker"));
    ASSERT_TRUE(typeInXterm("yes\n"));
    ASSERT_TRUE(waitForLogin()) << sshd_->log();
    EXPECT_NE(readWholeFile(dir_ / "known_hosts").find(readWholeFile(dir_ / "host_key.pub").substr(0, 40)),
              std::string::npos);
    EXPECT_TRUE(board_->content.empty());
}

TEST_F(SshdLoginTest, APasswordTheServerRefusesIsAskedAgainInTheTerminal) {
    // The item's password is out of date: the server refuses it, ssh asks
    // again, and this time the user types the right one in the xterm.
    knowHostKey();
    const std::string current = "typed-in-xterm-42";
    ASSERT_EQ(runProgram(QStringLiteral("chpasswd"), {},
                         QByteArray::fromStdString(user_->name() + ":" + current + "\n"))
                  .status,
              0);
    OneClickSSHLauncher launcher(noAgent_, xterm_, *clipboard_, folder());
    auto outcome = launch(launcher, item(kPassword));
    ASSERT_TRUE(outcome.has_value() && outcome->succeeded);
    // The helper asks in the terminal once the handed-over password failed.
    ASSERT_TRUE(spinUntil(
        [&] {
            return sshd_->log().find("Failed password for " + user_->name()) != std::string::npos &&
                   !processesHolding("'s password: ").empty();
        },
        15000))
        << sshd_->log();
    EXPECT_FALSE(fs::exists(out() / "marker"));
    ASSERT_TRUE(typeInXterm(current + "\n"));
    ASSERT_TRUE(waitForLogin()) << sshd_->log();
    EXPECT_TRUE(board_->content.empty());
}

TEST_F(SshdLoginTest, AJumpHostsPasswordIsTheUsersToType) {
    // The server is its own jump host, by another name (ssh refuses a loop),
    // with an account of its own: the jump's ssh (run with -W) asks in the
    // terminal, where the user types the jump's password; the item's password
    // goes only to the target, so the server never sees a wrong one.
    knowHostKey();
    const std::string jumpPassword = "jump-typed-7";
    ThrowawayUser jumpUser(dir_ / "jumphome", jumpPassword);
    ASSERT_FALSE(jumpUser.name().empty());
    const VaultItemSecret secret =
        item(kPassword, {}, jumpUser.name() + "@localhost:" + std::to_string(port_));
    OneClickSSHLauncher launcher(noAgent_, xterm_, *clipboard_, folder());
    auto outcome = launch(launcher, secret);
    ASSERT_TRUE(outcome.has_value() && outcome->succeeded);
    ASSERT_TRUE(spinUntil(
        [&] { return !processesHolding(jumpUser.name() + "@localhost's password: ").empty(); }, 15000))
        << sshd_->log();

    ASSERT_TRUE(typeInXterm(jumpPassword + "\n"));
    ASSERT_TRUE(waitForLogin()) << sshd_->log();
    const std::string log = sshd_->log();
    EXPECT_NE(log.find("Accepted password for " + jumpUser.name()), std::string::npos) << log;
    EXPECT_NE(log.find("Accepted password for " + user_->name()), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed password"), std::string::npos) << log;
    EXPECT_TRUE(board_->content.empty());
    // The jump's session ends with the target's, before its account goes.
    std::ofstream(dir_ / "release") << "";
    EXPECT_TRUE(spinUntil([&] { return folderEmpty(); }, 15000));
}

TEST_F(SshdLoginTest, AKeyLogsInThroughTheAgentWithoutAPassword) {
    if (!fs::exists("/usr/bin/ssh-agent")) GTEST_SKIP() << "ssh-agent is not installed";
    knowHostKey();
    ASSERT_EQ(
        runProgram(QStringLiteral("ssh-keygen"),
                   {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                    QStringLiteral("-N"), QString(), QStringLiteral("-C"), QStringLiteral("pelisk-login-key"),
                    QStringLiteral("-f"), QString::fromStdString((dir_ / "user_key").string())})
            .status,
        0);
    fs::copy_file(dir_ / "user_key.pub", dir_ / "authorized_keys");
    const fs::path socket = dir_ / "agent.sock";
    agent_ = std::make_unique<ServiceProcess>();
    ASSERT_TRUE(
        agent_->start(QStringLiteral("/usr/bin/ssh-agent"),
                      {QStringLiteral("-d"), QStringLiteral("-a"), QString::fromStdString(socket.string())}));
    ASSERT_TRUE(spinUntil([&] { return acceptsConnections(socket); })) << agent_->log();
    ScopedEnv agentSocket("SSH_AUTH_SOCK", QByteArray::fromStdString(socket.string()));

    SshAddKeyAgent agent;
    OneClickSSHLauncher launcher(agent, xterm_, *clipboard_, folder());
    // The item's password would not open this account: only the key can.
    auto outcome = launch(launcher, item("not the password", readWholeFile(dir_ / "user_key")));
    ASSERT_TRUE(outcome.has_value() && outcome->succeeded) << (outcome ? outcome->message.toStdString() : "");
    EXPECT_EQ(outcome->message, QString::fromStdString(PLXLocalizer::tr(
                                    "Đã nạp khóa SSH vào RAM Agent (tự hủy sau 30s, 0 byte chạm đĩa)!")));
    ASSERT_TRUE(waitForLogin()) << sshd_->log();
    EXPECT_NE(sshd_->log().find("Accepted publickey for " + user_->name()), std::string::npos);
    EXPECT_TRUE(board_->content.empty());
}

}  // namespace
}  // namespace pelisk
