// The tray on a real X server with a tray host (trayer) and a window manager:
// the icon is docked, and a click on it opens the quick vault.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

#include "app/MainViews.hpp"
#include "app/PeliskTrayIcon.hpp"
#include "session/SessionFixture.hpp"
#include "ui/quickvault/MenuBarQuickVaultView.hpp"

namespace pelisk::testing {
namespace {

bool shown(const QWidget* w) {
    return w != nullptr && w->isVisible();
}

class TrayHostTest : public SessionTest {
protected:
    TrayHostTest() {
        host.start(QStringLiteral("/usr/bin/trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                    QStringLiteral("--height"), QStringLiteral("24")});
    }
    ~TrayHostTest() override {
        tray.reset();
        host.terminate();
        if (!host.waitForFinished(5000)) host.kill();
    }

    QProcess host;
    std::unique_ptr<PeliskTrayIcon> tray;
};

TEST_F(TrayHostTest, ClickOnTheDockedIconOpensTheQuickVault) {
    ASSERT_TRUE(host.waitForStarted(10'000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20'000))
        << "trayer took the tray selection";
    unlockedWith({makeSummary("Gmail")});
    tray = std::make_unique<PeliskTrayIcon>(*session, defaultMainViews().quickVault, QuickVaultActions{});
    tray->show();
    // Docked: the host has placed the icon on its panel at the top right.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect g = tray->trayIcon().geometry();
            return g.isValid() && g.topLeft() != QPoint(0, 0);
        },
        20'000))
        << "docked";

    const QPoint centre = tray->trayIcon().geometry().center();
    QProcess click;
    click.start(QStringLiteral("/usr/bin/xdotool"),
                {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(click.waitForFinished(10'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(tray->popup()); }, 20'000));
    QWidget& popup = *tray->popup();
    auto* view = popup.findChild<MenuBarQuickVaultView*>(QStringLiteral("quickVaultView"));
    ASSERT_TRUE(shown(view));
    EXPECT_EQ(view->shownItemIDs().size(), 1u);
    EXPECT_GE(popup.width(), MenuBarQuickVaultView::kWidth) << "the popup fits the panel";
}

}  // namespace
}  // namespace pelisk::testing
