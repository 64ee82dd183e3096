// The tray on a real X server with a tray host (trayer) and a window manager:
// the icon is docked, a click on it opens the quick vault, and its "Gõ" types
// the login into the window that had the focus before the click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

#include <QFile>
#include <QPushButton>

#include "app/AppFixture.hpp"
#include "app/MainViews.hpp"
#include "app/PeliskMainWindow.hpp"
#include "app/PeliskTrayIcon.hpp"
#include "platform/autotype/X11ActiveWindow.hpp"
#include "session/SessionFixture.hpp"
#include "support/KeyRecorderClient.hpp"
#include "ui/autotype/GhostAutoTypeController.hpp"
#include "ui/quickvault/MenuBarQuickVaultView.hpp"

namespace pelisk::testing {
namespace {

bool shown(const QWidget* w) {
    return w != nullptr && w->isVisible();
}

// The tray host on the rig's screen.
void startTrayHost(QProcess& host) {
    host.start(QStringLiteral("/usr/bin/trayer"),
               {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                QStringLiteral("--height"), QStringLiteral("24")});
}
void stopTrayHost(QProcess& host) {
    host.terminate();
    if (!host.waitForFinished(5000)) host.kill();
}

// Clicks the docked icon as a user would.
void clickIcon(QSystemTrayIcon& icon) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect g = icon.geometry();
            return g.isValid() && g.topLeft() != QPoint(0, 0);
        },
        20'000))
        << "docked";
    const QPoint centre = icon.geometry().center();
    QProcess click;
    click.start(QStringLiteral("/usr/bin/xdotool"),
                {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(click.waitForFinished(10'000));
}

class TrayHostTest : public SessionTest {
protected:
    TrayHostTest() { startTrayHost(host); }
    ~TrayHostTest() override {
        tray.reset();
        stopTrayHost(host);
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
    ASSERT_NO_FATAL_FAILURE(clickIcon(tray->trayIcon()));
    const QRect clickedAt = tray->trayIcon().geometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(tray->popup()); }, 20'000))
        << (tray->popup() == nullptr ? "the click never reached the icon" : "the popup opened and closed")
        << "; icon clicked at " << clickedAt.x() << "," << clickedAt.y() << ", now at "
        << tray->trayIcon().geometry().x() << "," << tray->trayIcon().geometry().y();
    QWidget& popup = *tray->popup();
    auto* view = popup.findChild<MenuBarQuickVaultView*>(QStringLiteral("quickVaultView"));
    ASSERT_TRUE(shown(view));
    EXPECT_EQ(view->shownItemIDs().size(), 1u);
    EXPECT_GE(popup.width(), MenuBarQuickVaultView::kWidth) << "the popup fits the panel";
}

// The whole program with its tray: an xterm (reading raw keys into a file)
// and a Tk window (no _NET_WM_PID) each get exactly user, Tab, password and
// Return from the popup's "Gõ"; the popup closes, and the vault stays open
// with the main window where it was.
class TrayTypingTest : public AppTest {
protected:
    TrayTypingTest() { startTrayHost(host); }
    ~TrayTypingTest() override {
        delegate.reset();
        stopTrayHost(host);
    }

    // Clicks the icon with `target` focused, then the first row's "Gõ".
    void typeFromTheTray(std::int64_t targetPid) {
        X11ActiveWindow windows;
        const auto focusedOnTarget = [&] {
            const auto focused = windows.focused();
            return focused && focused->pid == targetPid;
        };
        // A window that maps while another is active may not be given the
        // focus by the window manager: it is asked to activate it until it has.
        QElapsedTimer asking;
        asking.start();
        while (!focusedOnTarget() && asking.elapsed() < 20'000) {
            QProcess::execute(
                QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("for w in $(xdotool search --pid %1 2>/dev/null); do "
                                                      "xdotool windowactivate $w 2>/dev/null; done")
                                           .arg(targetPid)});
            (void)QTest::qWaitFor(focusedOnTarget, 300);
        }
        ASSERT_TRUE(focusedOnTarget()) << "the target has the focus";
        ASSERT_NO_FATAL_FAILURE(clickIcon(delegate->tray().trayIcon()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate->tray().popup()); }, 20'000));
        auto* type = delegate->tray().popup()->findChild<QPushButton*>(QStringLiteral("quickVaultRowType"));
        ASSERT_NE(type, nullptr);
        type->click();
        EXPECT_FALSE(shown(delegate->tray().popup())) << "the popup closes first";
    }

    QProcess host;
};

TEST_F(TrayTypingTest, GoTypesTheLoginIntoTheWindowFocusedBeforeTheClick) {
    ASSERT_TRUE(host.waitForStarted(10'000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20'000));
    PeliskAppDelegate::Parts p = parts();
    p.views = defaultMainViews();
    start({}, std::move(p));
    ASSERT_NO_FATAL_FAILURE(unlockApp());
    VaultItemSummary item = makeSummary("Máy chủ", VaultItemCategory::login);
    VaultItemSecret secret;
    secret.password = "pw#1 x";
    secret.details = LoginDetails{"alice", {}};
    app().saveItem(item, secret);
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(delegate->autoType(), nullptr);
    const std::string expected = "alice\tpw#1 x\r";
    std::vector<SafeUnicodeTyper::Outcome> outcomes;
    QObject::connect(&delegate->autoType()->typer(), &SafeUnicodeTyper::finished,
                     [&](SafeUnicodeTyper::Outcome o) { outcomes.push_back(o); });

    const QString received = QString::fromStdString((dir.path() / "received").string());
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"),
                {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("stty raw -echo; head -c %1 > '%2'").arg(expected.size()).arg(received)});
    ASSERT_TRUE(xterm.waitForStarted(10'000));
    ASSERT_NO_FATAL_FAILURE(typeFromTheTray(xterm.processId()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return xterm.state() == QProcess::NotRunning; }, 20'000))
        << "xterm got every key; " << app().notices().statusBannerMessage().value_or("no notice");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !outcomes.empty(); }, 5'000));
    EXPECT_EQ(outcomes, std::vector<SafeUnicodeTyper::Outcome>{SafeUnicodeTyper::Outcome::completed});
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), expected);
    EXPECT_TRUE(app().isUnlocked());

    KeyRecorderClient tk(QStringLiteral(PELISK_TK_RECORDER), QStringLiteral("Tk"));
    ASSERT_NO_FATAL_FAILURE(typeFromTheTray(tk.pid()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tk.text().size() >= expected.size(); }, 20'000));
    EXPECT_EQ(tk.text(), expected);
    EXPECT_TRUE(app().isUnlocked()) << "nothing reached the popup's lock button";
    X11ActiveWindow windows;
    const auto front = windows.frontmost();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->window, tk.window()) << "the main window was not raised";
}

}  // namespace
}  // namespace pelisk::testing
