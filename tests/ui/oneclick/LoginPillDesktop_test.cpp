// The login assist pill on a private X server with openbox, over another
// program holding the keyboard (the stand-in for a browser): showing the pill
// and clicking its buttons leave the focus where it was, and the pill stays in
// sight on every desktop.
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>

#include "session/SessionFixture.hpp"
#include "support/FakeBrowserReader.hpp"
#include "support/OneClickCoordinatorTestAccess.hpp"
#include "support/SpinUntil.hpp"
#include "ui/oneclick/FloatingLoginAssistPillView.hpp"
#include "ui/oneclick/LoginAssistPillWindow.hpp"
#include "ui/oneclick/NonActivatingLoginPillPanel.hpp"

namespace pelisk::testing {
namespace {

using Access = OneClickCoordinatorTestAccess;

// Waits up to 10 s for the program. A timeout, a program that cannot start or a non-zero exit code
// all give the text "<failed>", which none of the searches below match, so a missing tool shows up
// as a failed expectation.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10'000) || p.exitCode() != 0) return QStringLiteral("<failed>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList& args) {
    return run(QStringLiteral("xdotool"), args);
}

// The X tools take the id as hexadecimal text: 42 becomes "0x2a".
QString windowId(WId id) {
    return QStringLiteral("0x%1").arg(static_cast<qulonglong>(id), 0, 16);
}

// An X window is viewable only while it and its ancestors are mapped. An id that xwininfo does not
// know gives "<failed>" and so counts as not viewable.
bool viewable(const QString& id) {
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id})
        .contains(QStringLiteral("IsViewable"));
}

QString property(const QString& id, const char* name) {
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QString::fromLatin1(name)});
}

// A window of another program that takes the focus when it is mapped.
class FocusedProgram {
public:
    // The output is gathered in out_ because it may arrive in pieces. The id is the second word of
    // it, cut at the end of its line: "ready 0x1c00007" gives "0x1c00007". Without a second word
    // the id stays empty.
    FocusedProgram() {
        process_.start(QStringLiteral(PELISK_KEY_RECORDER), {QStringLiteral("Trình duyệt")});
        EXPECT_TRUE(spinUntil([this] {
            out_ += QString::fromUtf8(process_.readAllStandardOutput());
            return out_.contains(QStringLiteral("ready"));
        }));
        id_ = out_.section(QLatin1Char(' '), 1, 1).section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    // Waits after the kill so that the process has ended before its QProcess is destroyed.
    ~FocusedProgram() {
        process_.kill();
        process_.waitForFinished(2000);
    }
    const QString& id() const { return id_; }

private:
    QProcess process_;
    QString out_;
    QString id_;
};

class LoginPillDesktopTest : public SessionTest {
protected:
    void SetUp() override {
        session = makeSession();
        OneClickLoginCoordinator::Services services;
        services.inspector = &inspector;
        services.makePillWindow = [](OneClickLoginCoordinator& c) {
            return makeLoginAssistPillWindow(c, [] { return QLocale(QStringLiteral("vi")); });
        };
        coordinator = std::make_unique<OneClickLoginCoordinator>(*session, std::move(services));
    }
    // The coordinator was given a pointer to the inspector, so it goes while the inspector still
    // exists.
    ~LoginPillDesktopTest() override { coordinator.reset(); }

    // The whole state is set before the pill is shown. Watching is switched off because the
    // regrant button, which the click test presses, is offered only then.
    void showPill() {
        VaultItemSecret secret;
        secret.password = "pw";
        secret.details = LoginDetails{"an", {}};
        Access::setActiveSecret(*coordinator, secret);
        Access::setItem(*coordinator, "Gmail cá nhân", "google.com");
        Access::setAutoWatchEnabled(*coordinator, false);
        Access::setPhase(*coordinator, PillPhase::waitingForUsernameField());
        Access::showPill(*coordinator);
    }
    // There is no null check, so a test shows the pill before it asks for the window or its id.
    LoginAssistPillWindow& window() const {
        return *static_cast<LoginAssistPillWindow*>(Access::pillWindow(*coordinator));
    }
    QString pillId() const { return windowId(window().panel().winId()); }
    // The window manager has taken the pill on and shows it.
    bool pillManaged() const {
        // 4294967295 is 0xFFFFFFFF, the _NET_WM_DESKTOP value for a window on all desktops. Both
        // conditions are asked for, since a mapped window alone says nothing about its desktop.
        return viewable(pillId()) &&
               property(pillId(), "_NET_WM_DESKTOP").endsWith(QStringLiteral("= 4294967295"));
    }

    FakeBrowserReader inspector;
    std::unique_ptr<OneClickLoginCoordinator> coordinator;
};

TEST_F(LoginPillDesktopTest, ShowingAndClickingThePillLeaveTheFocusWithTheOtherProgram) {
    FocusedProgram browser;
    ASSERT_FALSE(browser.id().isEmpty());
    const QString focused = xdotool({QStringLiteral("getwindowfocus")});
    ASSERT_NE(focused, QStringLiteral("<failed>"));
    // xdotool prints the id in decimal and the recorder gives it in hexadecimal, so they are
    // compared as numbers. Without this start state the later focus checks would prove nothing.
    ASSERT_EQ(focused.toULongLong(), browser.id().toULongLong(nullptr, 16));

    showPill();
    ASSERT_TRUE(spinUntil([&] { return pillManaged(); }))
        << property(pillId(), "_NET_WM_STATE").toStdString()
        << property(pillId(), "_NET_WM_DESKTOP").toStdString();
    // Read only after the window manager has handled the pill, when a change of focus would
    // already show.
    EXPECT_EQ(xdotool({QStringLiteral("getwindowfocus")}).toStdString(), focused.toStdString());
    EXPECT_NE(property(pillId(), "WM_HINTS").indexOf(QStringLiteral("False")), -1)
        << "the pill tells the window manager it takes no input";

    // A click on one of its buttons runs it, and the focus stays.
    auto* regrant = window().view()->findChild<QPushButton*>(QStringLiteral("loginPillRegrant"));
    ASSERT_NE(regrant, nullptr);
    const QPoint at = regrant->mapToGlobal(regrant->rect().center());
    // The click goes through the X server and the window manager, unlike QPushButton::click(), so
    // it could move the focus if the pill accepted it.
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(spinUntil([&] { return inspector.requests == 1; }));
    EXPECT_EQ(xdotool({QStringLiteral("getwindowfocus")}).toStdString(), focused.toStdString());

    // Hidden and shown again: still without the focus.
    coordinator->closeAssistPill();
    // Waits for the unmapping first; otherwise the next wait could succeed on the window that was
    // still showing.
    ASSERT_TRUE(spinUntil([&] { return !viewable(pillId()); }));
    showPill();
    ASSERT_TRUE(spinUntil([&] { return pillManaged(); }));
    EXPECT_EQ(xdotool({QStringLiteral("getwindowfocus")}).toStdString(), focused.toStdString());
}

TEST_F(LoginPillDesktopTest, PillIsOnEveryDesktop) {
    FocusedProgram browser;
    showPill();
    ASSERT_TRUE(spinUntil([&] { return pillManaged(); }));
    EXPECT_TRUE(property(pillId(), "_NET_WM_DESKTOP").endsWith(QStringLiteral("= 4294967295")))
        << property(pillId(), "_NET_WM_DESKTOP").toStdString();
    // The switch below needs a second desktop. A failed xdotool gives 0 here and stops the test as
    // well.
    ASSERT_GE(xdotool({QStringLiteral("get_num_desktops")}).toInt(), 2);
    xdotool({QStringLiteral("set_desktop"), QStringLiteral("1")});
    // The other window going out of sight proves that the switch has happened. Only then does a
    // viewable pill mean that it followed.
    ASSERT_TRUE(spinUntil([&] { return !viewable(browser.id()); }))
        << "the other program's window stays behind";
    EXPECT_TRUE(viewable(pillId()));
    xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")});
    ASSERT_TRUE(spinUntil([&] { return viewable(browser.id()); }));
    EXPECT_TRUE(viewable(pillId()));
}

}  // namespace
}  // namespace pelisk::testing
