// The settings sheet as a screen reader user switches it: the sheet's check
// boxes are found over AT-SPI by their names and toggled by their action, and
// the settings follow.
#include <QCheckBox>
#include <QToolButton>

#include "AtspiClientFixture.hpp"
#include "app/MainViews.hpp"
#include "app/PeliskMainWindow.hpp"
#include "platform/capture/ScreenCaptureGuard.hpp"

namespace pelisk::testing {
namespace {

class SettingsOverAtspiTest : public AtspiClientTest {
protected:
    ~SettingsOverAtspiTest() override {
        window.reset();
        session.reset();
    }

    QByteArray toggleOverAtspi(const QString& name) {
        return runClient(QStringLiteral(PELISK_ATSPI_TOGGLE), {name});
    }

    DesktopScreenCaptureGuard guard;
    std::unique_ptr<PeliskMainWindow> window;
};

TEST_F(SettingsOverAtspiTest, EachSwitchOfTheSheetIsNamedAndToggledThroughItsAction) {
    startWithVault({});
    window = std::make_unique<PeliskMainWindow>(*session, defaultMainViews(), WorkspaceActions{}, guard);
    window->show();
    ASSERT_EQ(unlock(kPassword), nullptr);
    ASSERT_TRUE(startAccessibilityBus());
    QToolButton* settingsButton = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        settingsButton = window->findChild<QToolButton*>(QStringLiteral("settingsButton"));
        return settingsButton != nullptr;
    }));
    settingsButton->click();
    QCheckBox* bridge = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        bridge = window->findChild<QCheckBox*>(QStringLiteral("cliSocketToggle"));
        return bridge != nullptr && bridge->isVisible();
    }));

    const struct {
        const char* box;
        QString name;
        std::function<bool()> value;
    } cases[] = {
        {"cliSocketToggle", QStringLiteral("Bật công cụ dòng lệnh Terminal pelix"),
         [&] { return session->preferences().isCLISocketEnabled(); }},
        {"purgeBioToggle", QStringLiteral("Tự tắt mở khóa vân tay nếu bị nhập sai mật khẩu 3 lần liên tiếp"),
         [&] { return session->preferences().purgeTouchIDAfter3Failures(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        auto* box = window->findChild<QCheckBox*>(QString::fromLatin1(c.box));
        ASSERT_NE(box, nullptr);
        const bool before = c.value();
        EXPECT_EQ(toggleOverAtspi(c.name), QByteArray("toggled"));
        EXPECT_TRUE(spinUntil([&] { return c.value() != before; })) << "the setting did not follow";
        EXPECT_EQ(box->isChecked(), !before);
    }
}

}  // namespace
}  // namespace pelisk::testing
