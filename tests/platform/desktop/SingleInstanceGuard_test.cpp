#include "platform/desktop/SingleInstanceGuard.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>

#include "support/SpinUntil.hpp"
#include "support/TempDir.hpp"

namespace pelisk {
namespace {

namespace fs = std::filesystem;

using pelisk::testing::spinUntil;

// A listening socket standing for the bridge's, to show it is left alone.
struct BridgeSocket {
    explicit BridgeSocket(const fs::path& where) : path(where) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        struct stat st {};
        ::stat(path.c_str(), &st);
        inode = st.st_ino;
    }
    ~BridgeSocket() { ::close(fd); }
    bool untouched() const {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || st.st_ino != inode) return false;
        int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        bool reached = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(client);
        return reached;
    }
    fs::path path;
    int fd = -1;
    ino_t inode = 0;
};

TEST(SingleInstanceGuardTest, ASecondClaimLosesAndItsRequestReachesTheFirst) {
    pelisk::testing::TempDir dir;
    const fs::path folder = dir / "pelisk";
    SingleInstanceGuard first(folder);
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(first.claim());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    BridgeSocket bridge(folder / "pelix.sock");

    int activations = 0;
    QObject::connect(&first, &SingleInstanceGuard::activationRequested, [&] { ++activations; });
    {
        SingleInstanceGuard second(folder);
        EXPECT_FALSE(second.claim());
        EXPECT_FALSE(second.isRunningInstance());
        EXPECT_TRUE(second.notifyRunningInstance());
    }
    EXPECT_TRUE(spinUntil([&] { return activations == 1; }));
    EXPECT_TRUE(first.isRunningInstance());
    EXPECT_TRUE(bridge.untouched());
}

TEST(SingleInstanceGuardTest, SecondStartsExitAfterBringingTheFirstForwardAndLeaveTheBridgeAlone) {
    pelisk::testing::TempDir dir;
    const QString folder = QString::fromStdString((dir / "pelisk").string());
    QProcess first;
    first.start(QStringLiteral(PELISK_INSTANCE_PROBE), {folder});
    ASSERT_TRUE(spinUntil([&] { return first.canReadLine() || first.state() == QProcess::NotRunning; }));
    ASSERT_EQ(first.readLine(), QByteArray("first\n"));
    BridgeSocket bridge(dir / "pelisk" / "pelix.sock");

    EXPECT_EQ(QProcess::execute(QStringLiteral(PELISK_INSTANCE_PROBE), {folder}), 3);
    ASSERT_TRUE(spinUntil([&] { return first.state() == QProcess::NotRunning; }));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(first.readAll(), QByteArray("activated\n"));
    EXPECT_TRUE(bridge.untouched());
}

TEST(SingleInstanceGuardTest, AProgramThatDiedLeavesNothingThatBlocksTheNextStart) {
    pelisk::testing::TempDir dir;
    const QString folder = QString::fromStdString((dir / "pelisk").string());
    QProcess crashed;
    crashed.start(QStringLiteral(PELISK_INSTANCE_PROBE), {folder});
    ASSERT_TRUE(spinUntil([&] { return crashed.canReadLine(); }));
    crashed.kill();  // its lock and socket file stay behind as a crash leaves them
    crashed.waitForFinished();
    ASSERT_TRUE(fs::exists(dir / "pelisk" / "instance.sock"));

    SingleInstanceGuard next(dir / "pelisk");
    EXPECT_TRUE(next.claim());
    int activations = 0;
    QObject::connect(&next, &SingleInstanceGuard::activationRequested, [&] { ++activations; });
    QProcess later;
    later.start(QStringLiteral(PELISK_INSTANCE_PROBE), {folder});
    ASSERT_TRUE(spinUntil([&] { return later.state() == QProcess::NotRunning; }));
    EXPECT_EQ(later.exitCode(), 3);
    EXPECT_TRUE(spinUntil([&] { return activations == 1; }));
}

TEST(SingleInstanceGuardTest, NothingToReachMeansTheCallerIsTold) {
    pelisk::testing::TempDir dir;
    SingleInstanceGuard lone(dir / "pelisk");
    EXPECT_FALSE(lone.notifyRunningInstance(200));
    // A folder that cannot be made cannot be claimed.
    dir.write("file", "x");
    SingleInstanceGuard blocked(dir / "file" / "pelisk");
    EXPECT_FALSE(blocked.claim());
}

}  // namespace
}  // namespace pelisk
