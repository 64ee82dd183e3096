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
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>

#include "app/AppFixture.hpp"
#include "app/MainViews.hpp"
#include "app/PeliskMainWindow.hpp"
#include "app/PeliskTrayIcon.hpp"
#include "coordinators/autotype/GhostAutoTypeController.hpp"
#include "platform/autotype/X11ActiveWindow.hpp"
#include "session/SessionFixture.hpp"
#include "session/UnlockService.hpp"
#include "support/KeyRecorderClient.hpp"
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

// Qt's own window for the icon, which the tray host embeds.
QWidget* iconWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0) return w;
    return nullptr;
}

// Where the X server has the icon now: empty unless it is viewable, wholly on
// the screen and the window under its centre, so that a click there reaches
// it. The tray host lays its panel out after it has embedded the icon (Qt's
// own idea of the icon's place can lag behind while it does).
QRect placedIcon() {
    QWidget* icon = iconWindow();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (icon == nullptr || x11 == nullptr || icon->windowHandle() == nullptr) return {};
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto window = static_cast<xcb_window_t>(icon->windowHandle()->winId());
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr);
    QRect at;
    if (viewable && geometry != nullptr && origin != nullptr)
        at = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    if (!QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels).contains(at)) return {};
    // Down the tree from the root to the deepest window under the centre.
    xcb_window_t from = screen->root, under = screen->root;
    auto x = static_cast<std::int16_t>(at.center().x()), y = static_cast<std::int16_t>(at.center().y());
    while (xcb_translate_coordinates_reply_t* step =
               xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, from, under, x, y), nullptr)) {
        const xcb_window_t child = step->child;
        x = step->dst_x;
        y = step->dst_y;
        std::free(step);
        if (child == XCB_WINDOW_NONE) break;
        from = under;
        under = child;
    }
    return under == window ? at : QRect();
}

// Clicks the docked icon as a user would, once the tray host has placed it
// where it stays: the same place on three looks in a row.
void clickIcon(QSystemTrayIcon& icon, QPoint* clicked = nullptr) {
    QRect at;
    int same = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect now = placedIcon();
            same = now.isValid() && now == at ? same + 1 : 0;
            at = now;
            return same >= 2;
        },
        20'000))
        << "docked and placed; Qt has the icon at " << icon.geometry().x() << "," << icon.geometry().y()
        << ", the X server at " << at.x() << "," << at.y();
    const QPoint centre = at.center();
    if (clicked != nullptr) *clicked = centre;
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
    QPoint clicked;
    ASSERT_NO_FATAL_FAILURE(clickIcon(tray->trayIcon(), &clicked));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(tray->popup()); }, 20'000))
        << (tray->popup() == nullptr ? "the click never reached the icon" : "the popup opened and closed")
        << "; clicked at " << clicked.x() << "," << clicked.y() << ", the icon is now at " << placedIcon().x()
        << "," << placedIcon().y();
    QWidget& popup = *tray->popup();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&popup, 20'000)) << "the popup takes the keyboard";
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
        // A user clicks "Gõ" once the popup is on the screen and has the keyboard.
        ASSERT_TRUE(QTest::qWaitForWindowActive(delegate->tray().popup(), 20'000))
            << "the popup takes the focus";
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
    app().items().saveItem(item, secret);
    delegate->applicationDidFinishLaunching();
    // The program's window takes the focus when it maps; the user turns to
    // another window after it has come up.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&delegate->mainWindow(), 20'000));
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
    EXPECT_TRUE(app().unlock().isUnlocked());

    KeyRecorderClient tk(QStringLiteral(PELISK_TK_RECORDER), QStringLiteral("Tk"));
    ASSERT_NO_FATAL_FAILURE(typeFromTheTray(tk.pid()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tk.text().size() >= expected.size(); }, 20'000));
    EXPECT_EQ(tk.text(), expected);
    EXPECT_TRUE(app().unlock().isUnlocked()) << "nothing reached the popup's lock button";
    X11ActiveWindow windows;
    const auto front = windows.frontmost();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->window, tk.window()) << "the main window was not raised";
}

}  // namespace
}  // namespace pelisk::testing
