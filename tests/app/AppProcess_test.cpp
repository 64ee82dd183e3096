// The program as a user starts it, on the rig's private X server and buses:
// one running program per user, and the termination signals.
#include <gtest/gtest.h>
#include <signal.h>

#include "bridge_server/BridgeHarness.hpp"
#include "session/QSettingsStore.hpp"
#include "settings/SettingsKeys.hpp"

namespace pelisk::testing {
namespace {

// Runs the built program as a process of its own and watches it from outside through its socket,
// its exit status and the clipboard. The constructor first writes a settings file with the bridge
// on, then builds the environment that leads the program to that file. The run() helper starts
// short tools such as pelix and xclip in the same environment, so they see the same display and
// socket.
class PeliskProgramTest : public ::testing::Test {
protected:
    PeliskProgramTest() {
        // This path has to match XDG_CONFIG_HOME below: the program looks for its settings under
        // that folder.
        QSettingsStore settings(
            QString::fromStdString((box.root() / "config" / "Pelisk" / "Pelisk.ini").string()));
        settings.setBoolean(SettingsKeys::cliSocketEnabled, true);
        std::vector<std::string> extra = {"XDG_CONFIG_HOME=" + (box.root() / "config").string(),
                                          "XDG_DATA_HOME=" + (box.root() / "data").string(),
                                          "PELISK_STRINGS_DIR=" PELISK_SOURCE_DIR "/resources/strings"};
        for (const char* name :
             {"DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
            // A variable that is not set is left out, since getenv returns null for it and a null
            // pointer cannot be appended to a string.
            if (const char* v = std::getenv(name)) extra.push_back(std::string(name) + "=" + v);
        }
        env = box.environment(extra);
    }

    Outcome run(const std::vector<std::string>& argv, const std::string& name = "tool") {
        return PelixRun(box, argv, env, name).wait(std::chrono::seconds(20));
    }
    bool bridgeAnswers() { return run({PELIX_PATH, "status"}).status == 0; }
    std::string clipboard() { return run({"/usr/bin/xclip", "-o", "-selection", "clipboard"}, "xclip").out; }

    CliSandbox box;
    std::vector<std::string> env;
};

TEST_F(PeliskProgramTest, SecondStartLeavesTheFirstOnesSocketAndSignalsLockAndExitZero) {
    for (int number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number == SIGTERM ? "SIGTERM" : "SIGHUP");
        PelixRun first(box, {PELISK_APP_PATH}, env, "first");
        // An early exit ends the wait too, and the assertion after it tells the two outcomes
        // apart. The socket is looked for first, so pelix is not started before there is something
        // to connect to.
        ASSERT_TRUE(pumpUntil([&] {
            return first.finished() || (fs::exists(box.socket()) && bridgeAnswers());
        })) << "the bridge was on at start";
        ASSERT_FALSE(first.finished());

        // The second start does not depend on the signal, so one round is enough for it.
        if (number == SIGTERM) {
            const Outcome second = run({PELISK_APP_PATH}, "second");
            EXPECT_EQ(second.status, 0) << second.err;
            EXPECT_TRUE(fs::exists(box.socket())) << "the running program's socket is left alone";
            EXPECT_TRUE(bridgeAnswers());
            EXPECT_FALSE(first.finished());
        }

        // Another program's copy; the lock at termination empties the clipboard.
        ASSERT_EQ(
            run({"/bin/sh", "-c", "printf 'other program' | /usr/bin/xclip -selection clipboard"}).status, 0);
        // xclip returns once it has forked; its child takes the selection a moment later.
        ASSERT_TRUE(pumpUntil([&] { return clipboard() == "other program"; }));

        ASSERT_EQ(::kill(first.pid(), number), 0);
        const Outcome ended = first.wait(std::chrono::seconds(20));
        // By default both signals kill a process, so a normal exit with 0 shows that the program
        // handles them.
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_FALSE(fs::exists(box.socket())) << "the bridge stopped";
        EXPECT_EQ(clipboard(), "") << "the vault locked";
    }
}

}  // namespace
}  // namespace pelisk::testing
