// The program's window on a real X server with a window manager: where the
// keyboard focus lands after an unlock and after a lock, and the editor saving
// again and again while a screen reader reads the window over AT-SPI.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QWindow>

#include "ProgramWindowFixture.hpp"
#include "support/ActivateWindow.hpp"
#include "support/SpinUntil.hpp"
#include "ui/PeliskLabeledFields.hpp"

namespace pelisk::testing {
namespace {

class DesktopTest : public ProgramWindowTest {
protected:
    void openWindow() {
        makeWindow();
        ASSERT_TRUE(activateUntilActive(*window)) << "the window manager activates it";
    }

    QWidget* focused() const { return QApplication::focusWidget(); }
};

TEST_F(DesktopTest, FocusGoesToTheFirstFieldAfterUnlockAndAfterLock) {
    startWithVault({makeSummary("GitHub")});
    openWindow();
    const WId native = window->winId();

    ASSERT_EQ(unlock(kPassword), nullptr);
    ASSERT_TRUE(spinUntil([&] { return shown("vaultWorkspaceView") != nullptr; }));
    ASSERT_TRUE(spinUntil([&] {
        auto* field = qobject_cast<QLineEdit*>(focused());
        return field &&
               window->findChild<QWidget*>(QStringLiteral("vaultWorkspaceView"))->isAncestorOf(field);
    })) << "focus on "
        << (focused() ? focused()->objectName().toStdString() : std::string("nothing"));
    EXPECT_TRUE(focused()->hasFocus());
    EXPECT_TRUE(window->isActiveWindow()) << "still the active window, so the cursor shows";
    EXPECT_EQ(window->winId(), native) << "the window is not recreated when its chrome changes";

    session->unlock().lockNow("test");
    ASSERT_TRUE(spinUntil([&] {
        QWidget* field = shown("unlockPasswordField");
        return field && focused() && field->isAncestorOf(focused());
    })) << "focus on "
        << (focused() ? focused()->objectName().toStdString() : std::string("nothing"));
    EXPECT_TRUE(window->isActiveWindow());
    EXPECT_EQ(window->winId(), native);
}

TEST_F(DesktopTest, FiftySavesWhileAScreenReaderWalksTheWindow) {
    startWithVault({makeSummary("Already here")});
    openWindow();
    ASSERT_EQ(unlock(kPassword), nullptr);
    ASSERT_TRUE(spinUntil([&] { return shown("vaultWorkspaceView") != nullptr; }));

    // The accessibility bus a desktop session would have; Qt joins it as soon
    // as its name appears on the session bus.
    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(QStringLiteral(PELISK_ATSPI_BUS_LAUNCHER), {QStringLiteral("--launch-immediately")});
    ASSERT_TRUE(launcher.waitForStarted());
    struct Stop {
        QProcess& process;
        ~Stop() {
            process.terminate();
            process.waitForFinished(5000);
        }
    } stopLauncher{launcher};
    ASSERT_TRUE(spinUntil([] {
        return QDBusConnection::sessionBus()
            .interface()
            ->isServiceRegistered(QStringLiteral("org.a11y.Bus"))
            .value();
    })) << "the accessibility bus is up";

    QProcess walker;
    walker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    walker.start(QStringLiteral(PELISK_ATSPI_WALKER), {QString::number(QCoreApplication::applicationPid())});
    ASSERT_TRUE(walker.waitForStarted());
    // The walker's questions are answered by this event loop.
    ASSERT_TRUE(spinUntil([&] { return walker.canReadLine(); }, 30'000)) << "the walker reaches the program";
    EXPECT_EQ(walker.readLine().trimmed(), QByteArray("found"));

    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE("save " + std::to_string(i + 1));
        ASSERT_TRUE(startLoginDraft(QStringLiteral("Mục %1").arg(i)));
        ASSERT_TRUE(saveDraftShowsItsPage());
    }
    EXPECT_EQ(session->summaries().size(), 51u);

    walker.closeWriteChannel();
    ASSERT_TRUE(spinUntil([&] { return walker.state() == QProcess::NotRunning; }, 30'000));
    EXPECT_EQ(walker.exitCode(), 0);
    const QByteArray report = walker.readAll().trimmed();
    EXPECT_TRUE(report.startsWith("walks ")) << report.toStdString();
    EXPECT_GT(report.mid(6).toLong(), 0) << report.toStdString();
}

}  // namespace
}  // namespace pelisk::testing
