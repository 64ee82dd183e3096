// The NetworkManager join against a NetworkManager mock on the rig's stand-in
// system bus: a broadcast network joins with its access point and the
// password in the call's settings (the mock matches ASCII names only); an
// unknown one fails; a cancelled join never reports.
#include "platform/network/WiFiJoiner.hpp"

#include <gtest/gtest.h>

#include <QTest>
#include <fstream>
#include <sstream>

#include "support/DBusMock.hpp"
#include "support/TempDir.hpp"

namespace pelisk {
namespace {

using testing::DBusMock;
using testing::TempDir;

const QString kManager = QStringLiteral("/org/freedesktop/NetworkManager");

class WiFiJoinerTest : public ::testing::Test {
protected:
    WiFiJoinerTest()
        : mock(DBusMock::Bus::system,
               {QStringLiteral("--template"), QStringLiteral("networkmanager"), QStringLiteral("-l"),
                QString::fromStdString(log.string())},
               QStringLiteral("org.freedesktop.NetworkManager")) {
        QDBusMessage dev = mock.call(kManager, QStringLiteral("AddWiFiDevice"),
                                     {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 30u});
        device = dev.arguments().value(0).toString();
        mock.call(
            kManager, QStringLiteral("AddAccessPoint"),
            {device, QStringLiteral("ap1"), QStringLiteral("HomeNet"), QStringLiteral("00:11:22:33:44:55"),
             2u, 2437u, 54000u, QVariant::fromValue(uchar(80)), 0x100u});  // WPA-PSK
    }

    std::optional<bool> joinAndWait(const std::string& ssid, const std::string& password) {
        std::optional<bool> result;
        joiner.join(ssid, SecureBytes::fromUtf8(password), [&](bool joined) { result = joined; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 20'000);
        return result;
    }

    std::string logText() const {
        std::ifstream in(log);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    TempDir dir;
    std::filesystem::path log = dir.path() / "nm.log";
    DBusMock mock;
    QString device;
    NetworkManagerWiFiJoiner joiner;
};

TEST_F(WiFiJoinerTest, BroadcastNetworkJoinsThroughAddAndActivate) {
    ASSERT_FALSE(device.isEmpty());
    EXPECT_EQ(joinAndWait("HomeNet", "mật-khẩu wifi"), true);
    const std::string text = logText();
    EXPECT_NE(text.find("AddAndActivateConnection"), std::string::npos) << text;
    EXPECT_NE(text.find("wpa-psk"), std::string::npos) << text;
    EXPECT_NE(text.find("/org/freedesktop/NetworkManager/AccessPoint/ap1"), std::string::npos) << text;
}

TEST_F(WiFiJoinerTest, NetworkNoManagerKnowsFails) {
    EXPECT_EQ(joinAndWait("Quán Cà Phê", "x"), false);
}

TEST_F(WiFiJoinerTest, CancelledJoinNeverReports) {
    bool reported = false;
    joiner.join("HomeNet", SecureBytes::fromUtf8("p"), [&](bool) { reported = true; });
    joiner.cancelAll();
    // A join started after it runs to its end; the cancelled one stays silent.
    EXPECT_EQ(joinAndWait("HomeNet", "p"), true);
    EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace pelisk
