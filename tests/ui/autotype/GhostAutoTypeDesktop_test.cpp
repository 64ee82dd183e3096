// The controller on a private X server with openbox: the hot key sent with
// xdotool shows and hides the panel naming the window in front, a chord held
// by another client gives the notice, each mode types exactly its keys into a
// recording client, and typing cut short by a focus change says so.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include "coordinators/autotype/GhostAutoTypeController.hpp"
#include "session/SessionFixture.hpp"
#include "support/KeyRecorderClient.hpp"
#include "support/SpinUntil.hpp"
#include "ui/autotype/QuickKeyablePanel.hpp"

// Last: Xlib defines None, Status and Bool as macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace pelisk::testing {
namespace {

// One recording client: its window, its pid, and the text it received.
class Recorder : public KeyRecorderClient {
public:
    explicit Recorder(const QString& name) : KeyRecorderClient(QStringLiteral(PELISK_KEY_RECORDER), name) {}
};

// A Tk window: no _NET_WM_PID.
class TkWindow : public KeyRecorderClient {
public:
    explicit TkWindow(const QString& name) : KeyRecorderClient(QStringLiteral(PELISK_TK_RECORDER), name) {}
};

bool xdotool(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

class GhostAutoTypeDesktopTest : public SessionTest {
protected:
    void SetUp() override { session = makeSession(); }
    ~GhostAutoTypeDesktopTest() override { controller.reset(); }

    bool panelShown() const { return controller->panel() != nullptr && controller->panel()->isVisible(); }
    // The shown content's title: a replaced content is hidden and goes later.
    QString panelTitle() const {
        QWidget* panel = controller->panel();
        for (auto* title : panel->findChildren<QLabel*>(QStringLiteral("quickSpotlightTitle")))
            if (title->isVisibleTo(panel)) return title->text();
        return QString();
    }
    void waitForTarget(const Recorder& r) {
        ASSERT_TRUE(pumpUntil([&] {
            return controller->previousTarget() && controller->previousTarget()->pid == r.pid();
        })) << "the active window was not followed";
    }

    std::unique_ptr<GhostAutoTypeController> controller;
};

TEST_F(GhostAutoTypeDesktopTest, HotKeyTogglesThePanelNamingTheWindowInFront) {
    controller = std::make_unique<GhostAutoTypeController>(*session, makeX11AutoTypeBackEnds());
    ASSERT_TRUE(controller->isHotKeyGrabbed());
    Recorder editor(QStringLiteral("Trình soạn thảo"));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+backslash")}));
    ASSERT_TRUE(pumpUntil([&] { return panelShown(); }));
    EXPECT_TRUE(panelTitle().contains(QStringLiteral("Trình soạn thảo"))) << panelTitle().toStdString();
    EXPECT_EQ(controller->previousTarget()->pid, editor.pid());
    // With the NumLock variant too.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock"),
                         QStringLiteral("ctrl+shift+backslash"), QStringLiteral("Num_Lock")}));
    ASSERT_TRUE(pumpUntil([&] { return !panelShown(); }));
    EXPECT_EQ(controller->previousTarget()->pid, editor.pid()) << "hiding keeps the target";
}

// The hot key's target is the window focused when it is pressed (one without
// _NET_WM_PID too), or none when no window has the focus: never the last one
// that happened to be active.
TEST_F(GhostAutoTypeDesktopTest, HotKeyTargetIsTheFocusedWindowOrNone) {
    controller = std::make_unique<GhostAutoTypeController>(*session, makeX11AutoTypeBackEnds());
    ASSERT_TRUE(controller->isHotKeyGrabbed());
    const auto hotKey = [&] {
        EXPECT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+backslash")}));
        EXPECT_TRUE(pumpUntil([&] { return panelShown(); }));
    };
    const auto hidePanel = [&] {
        controller->toggleQuickSpotlightPanel();
        EXPECT_TRUE(pumpUntil([&] { return !panelShown(); }));
    };
    {
        Recorder browser(QStringLiteral("Trình duyệt"));
        waitForTarget(browser);
        TkWindow tk(QStringLiteral("Ứng dụng Tk"));
        hotKey();
        ASSERT_TRUE(controller->previousTarget().has_value());
        EXPECT_EQ(controller->previousTarget()->window, tk.window());
        EXPECT_TRUE(panelTitle().contains(QStringLiteral("Ứng dụng Tk"))) << panelTitle().toStdString();
        hidePanel();
    }
    // Both windows are gone; the focus is on no window.
    Display* d = XOpenDisplay(nullptr);
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    hotKey();
    EXPECT_FALSE(controller->previousTarget().has_value());
    EXPECT_TRUE(panelTitle().endsWith(QStringLiteral("chưa rõ cửa sổ đích"))) << panelTitle().toStdString();
    hidePanel();
    controller->performGhostType(makeSummary("x"), makeSecret("pw"), AutoTypeSequenceMode::passwordOnly);
    EXPECT_FALSE(controller->typer().isTyping());
    ASSERT_TRUE(session->notices().statusBannerMessage().has_value());
    EXPECT_EQ(*session->notices().statusBannerMessage(), GhostAutoTypeController::noTargetNotice());
}

TEST_F(GhostAutoTypeDesktopTest, ChordHeldByAnotherClientGivesTheNotice) {
    Display* other = XOpenDisplay(nullptr);
    XGrabKey(other, XKeysymToKeycode(other, XK_backslash), ControlMask | ShiftMask, DefaultRootWindow(other),
             True, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    controller = std::make_unique<GhostAutoTypeController>(*session, makeX11AutoTypeBackEnds());
    EXPECT_FALSE(controller->isHotKeyGrabbed());
    ASSERT_TRUE(session->notices().statusBannerMessage().has_value());
    EXPECT_EQ(*session->notices().statusBannerMessage(), GhostAutoTypeController::hotKeyRefusedNotice());
    EXPECT_NE(session->notices().statusBannerMessage()->find("Ctrl+Shift+\\"), std::string::npos);
    XCloseDisplay(other);
}

TEST_F(GhostAutoTypeDesktopTest, EachModeTypesExactlyItsKeys) {
    struct Case {
        const char* user;
        const char* password;
        AutoTypeSequenceMode mode;
        const char* expected;
    };
    const Case cases[] = {
        {"an.nguyễn", "Mật khẩu ư #1", AutoTypeSequenceMode::usernameTabPasswordEnter,
         "an.nguyễn\tMật khẩu ư #1\r"},
        {"an", "", AutoTypeSequenceMode::usernameTabPasswordEnter, "an\t"},  // no Return without a password
        {"", "pw", AutoTypeSequenceMode::usernameTabPasswordEnter, "pw\r"},
        {"an", "pw ơ", AutoTypeSequenceMode::passwordOnly, "pw ơ"},
    };
    controller = std::make_unique<GhostAutoTypeController>(*session, makeX11AutoTypeBackEnds());
    for (const Case& c : cases) {
        Recorder target(QStringLiteral("Đích"));
        waitForTarget(target);
        VaultItemSecret secret;
        secret.password = c.password;
        secret.details = LoginDetails{c.user, {}};
        std::optional<SafeUnicodeTyper::Outcome> outcome;
        auto connection = QObject::connect(&controller->typer(), &SafeUnicodeTyper::finished,
                                           [&](SafeUnicodeTyper::Outcome o) { outcome = o; });
        controller->performGhostType(makeSummary("x"), secret, c.mode);
        ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); })) << c.expected;
        QObject::disconnect(connection);
        EXPECT_EQ(*outcome, SafeUnicodeTyper::Outcome::completed) << c.expected;
        pumpUntil([&] { return target.text().size() >= std::string(c.expected).size(); });
        EXPECT_EQ(target.text(), c.expected);
    }
}

TEST_F(GhostAutoTypeDesktopTest, TargetThatQuitGivesTheToastAndTypesNothing) {
    controller = std::make_unique<GhostAutoTypeController>(*session, makeX11AutoTypeBackEnds());
    {
        Recorder gone(QStringLiteral("Gone"));
        waitForTarget(gone);
    }
    X11ActiveWindow windows;
    pumpUntil([&] { return !windows.isStillThere(*controller->previousTarget()); });
    controller->performGhostType(makeSummary("x"), makeSecret("pw"), AutoTypeSequenceMode::passwordOnly);
    EXPECT_FALSE(controller->typer().isTyping());
    ASSERT_TRUE(session->notices().statusBannerMessage().has_value());
    EXPECT_EQ(*session->notices().statusBannerMessage(), GhostAutoTypeController::noTargetNotice());
}

TEST_F(GhostAutoTypeDesktopTest, FocusMovedAwayMidTypingStopsWithTheNotice) {
    controller = std::make_unique<GhostAutoTypeController>(*session, makeX11AutoTypeBackEnds());
    Recorder bystander(QStringLiteral("Bystander"));
    Recorder target(QStringLiteral("Target"));
    waitForTarget(target);
    // Another window takes the focus once three keys have gone.
    QObject::connect(&controller->typer(), &SafeUnicodeTyper::keyTyped, [&](int count) {
        if (count == 3)
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("0x%1").arg(bystander.window(), 0, 16)});
    });
    std::optional<SafeUnicodeTyper::Outcome> outcome;
    QObject::connect(&controller->typer(), &SafeUnicodeTyper::finished,
                     [&](SafeUnicodeTyper::Outcome o) { outcome = o; });
    controller->performGhostType(makeSummary("x"), makeSecret("abcdefghijklmnopqrstuvwxyz"),
                                 AutoTypeSequenceMode::passwordOnly);
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, SafeUnicodeTyper::Outcome::focusLost);
    ASSERT_TRUE(pumpUntil([&] { return session->notices().statusBannerMessage().has_value(); }));
    EXPECT_EQ(*session->notices().statusBannerMessage(), GhostAutoTypeController::focusLostNotice());
    // The server hands keys on in order: once a key sent now has reached the
    // window with the focus, a stray key of the typer would have too.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("z")}));
    ASSERT_TRUE(spinUntil([&] { return bystander.keys() > 0; }));
    EXPECT_EQ(target.text(), "abc");
    EXPECT_EQ(bystander.text(), "z");
    EXPECT_EQ(bystander.keys(), 1);
    EXPECT_TRUE(spinUntil([&] { return bystander.releases() > 0; }));
    EXPECT_EQ(bystander.releases(), 1);
}

TEST_F(GhostAutoTypeDesktopTest, InputMethodStepsAsideWhileTypingAndComesBack) {
    // A stand-in ibus whose Telex engine is active; it logs every call.
    QTemporaryDir tools;
    const QString log = tools.filePath(QStringLiteral("log"));
    QFile ibus(tools.filePath(QStringLiteral("ibus")));
    ASSERT_TRUE(ibus.open(QIODevice::WriteOnly));
    ibus.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n[ \"$#\" -eq 1 ] && echo Telex\nexit 0\n")
                   .arg(log)
                   .toUtf8());
    ibus.close();
    ibus.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", tools.path().toUtf8() + ":" + path);

    controller = std::make_unique<GhostAutoTypeController>(*session, makeX11AutoTypeBackEnds());
    Recorder target(QStringLiteral("Telex"));
    waitForTarget(target);
    controller->performGhostType(makeSummary("x"), makeSecret("aa"), AutoTypeSequenceMode::passwordOnly);
    auto calls = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
    };
    EXPECT_TRUE(pumpUntil([&] { return calls().size() == 3; }));
    qputenv("PATH", path);
    EXPECT_EQ(calls(), (QStringList{"engine", "engine xkb:us::eng", "engine Telex"}));
    pumpUntil([&] { return target.text().size() >= 2; });
    EXPECT_EQ(target.text(), "aa");
}

}  // namespace
}  // namespace pelisk::testing
