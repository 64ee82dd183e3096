// The security settings sheet's bridge switch as the program runs it: the
// delegate's switch with the real server, and the real pelix.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <fstream>

#include "AppFixture.hpp"
#include "bridge/PelixIPCError.hpp"
#include "bridge_server/BridgeHarness.hpp"
#include "session/BridgeService.hpp"
#include "ui/settings/SecuritySettingsSheetView.hpp"

namespace pelisk::testing {
namespace {

// Clicks the sheet's check box and follows the effect through the preference and the delegate's
// server to the socket file, where pelix is run as a client from outside. One test goes through
// off, on, off and a start that fails, using the same check box throughout, so each step depends
// on the state the one before it left.
class AppSettingsBridgeTest : public AppTest {
protected:
    Outcome pelix(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {PELIX_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        PelixRun run(box, argv, box.environment());
        return run.wait();
    }

    CliSandbox box;
};

TEST_F(AppSettingsBridgeTest, TheSheetsSwitchStartsAndStopsTheRealServerAndShowsAFailedStartAsOff) {
    auto p = parts();
    // Only the server is replaced; the other parts, the recording views among them, stay as the
    // fixture made them.
    p.makeBridgeServer = PeliskAppDelegate::desktopBridgeServer(box.socket());
    start({makeSummary("GitHub")}, std::move(p));
    delegate->applicationDidFinishLaunching();
    unlockApp();
    SecuritySettingsSheetView sheet(SettingsSheetParts::of(app()));
    auto* toggle = sheet.findChild<QCheckBox*>(QStringLiteral("cliSocketToggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked()) << "off by default";

    toggle->click();
    struct stat st {};
    ASSERT_EQ(::stat(box.socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask drops the file type bits from the mode. What is left, 0600, lets the owner read and
    // write and gives nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const Outcome on = pelix({"status"});
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out, "Pelisk IPC sẵn sàng · Kho hiện tại: Test.pxvault\n");

    toggle->click();
    EXPECT_FALSE(fs::exists(box.socket()));
    const Outcome off = pelix({"status"});
    EXPECT_EQ(off.status, 1);
    EXPECT_NE(off.err.find("Không kết nối được tới ứng dụng Pelisk đang chạy"), std::string::npos) << off.err;

    // A file where the socket's folder belongs: the start fails, the alert
    // says why and the switch shows off.
    fs::remove_all(box.socket().parent_path());
    // The temporary stream is closed at the end of this statement, so the file is in place before
    // the click.
    std::ofstream(box.socket().parent_path()) << "in the way";
    toggle->click();
    EXPECT_FALSE(delegate->session().bridge().isServerRunning());
    // On Linux errno 20 is ENOTDIR, given because the socket's parent is now a file.
    EXPECT_EQ(app().notices().errorAlertMessage(),
              PelixIPCError::appNotRunning("listen errno 20").errorDescription());
    // The click had turned the box on. After the failed start both the preference and the box must
    // be off again, so neither claims a server that is not there.
    EXPECT_FALSE(app().preferences().isCLISocketEnabled());
    EXPECT_FALSE(toggle->isChecked());
}

}  // namespace
}  // namespace pelisk::testing
