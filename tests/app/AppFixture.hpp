/*
 * Gives the app tests a delegate whose services, bridge server and capture guard are fakes, while
 * the vault is a file on disk. parts() gathers the fakes, and a test may replace some of them
 * before it passes the parts to start(), which writes the vault and then builds the delegate.
 * app() and unlockApp() use that delegate and so need it to exist. The view factories and the test
 * share one ViewLog, through which the test sees what the delegate asked for.
 */
#pragma once
// The program's delegate over a session with fake services and real vault
// files, with screens that only record how they were made.
#include <QLabel>
#include <QPointer>
#include <memory>

#include "app/PeliskAppDelegate.hpp"
#include "app/PeliskMainWindow.hpp"
#include "app/PeliskTrayIcon.hpp"
#include "platform/capture/ScreenCaptureGuard.hpp"
#include "session/SessionFixture.hpp"
#include "session/UnlockService.hpp"

namespace pelisk::testing {

struct ViewLog {
    int unlockViews = 0;
    int workspaceViews = 0;
    // Each creation of the view overwrites these, so the latest set of actions is the one a test
    // can call.
    WorkspaceActions workspaceActions;
    QuickVaultActions quickVaultActions;
};

inline MainViews recordingViews(const std::shared_ptr<ViewLog>& log) {
    const auto labelled = [](const char* name, QWidget* parent) {
        auto* label = new QLabel(QLatin1String(name), parent);
        label->setObjectName(QLatin1String(name));
        return label;
    };
    MainViews views;
    // The log and the helper are captured by value, because the delegate calls the factories after
    // recordingViews() has returned.
    views.unlock = [log, labelled](VaultSessionController&, QWidget* parent) -> QWidget* {
        ++log->unlockViews;
        return labelled("testUnlock", parent);
    };
    views.workspace = [log, labelled](VaultSessionController&, const WorkspaceActions& actions,
                                      QWidget* parent) -> QWidget* {
        ++log->workspaceViews;
        log->workspaceActions = actions;
        return labelled("testWorkspace", parent);
    };
    views.quickVault = [log, labelled](VaultSessionController&, const QuickVaultActions& actions,
                                       QWidget* parent) -> QWidget* {
        log->quickVaultActions = actions;
        return labelled("testQuickVault", parent);
    };
    return views;
}

class AppTest : public SessionTest {
protected:
    // The delegate brings its own session, so the base fixture must not make a second one.
    AppTest() { makeSessionOnStart = false; }
    ~AppTest() override { delegate.reset(); }

    PeliskAppDelegate::Parts parts() {
        PeliskAppDelegate::Parts p;
        p.services = makeServices();
        p.views = recordingViews(views);
        p.makeBridgeServer = [log = bridgeLog](VaultSessionController&) {
            return std::make_unique<FakeBridgeServer>(log);
        };
        p.captureGuard = captureGuard;
        p.trayArtwork = dir.path() / "no-artwork.png";
        return p;
    }

    // A delegate over the vault file (written first when items are given).
    void start(const std::vector<VaultItemSummary>& items, PeliskAppDelegate::Parts p) {
        // The vault comes first, so that the file is already there when the delegate is built.
        startWithVault(items);
        delegate = std::make_unique<PeliskAppDelegate>(std::move(p));
    }
    void start(const std::vector<VaultItemSummary>& items = {}) { start(items, parts()); }

    VaultSessionController& app() const { return delegate->session(); }

    void unlockApp() {
        bool finished = false;
        // The call must be accepted and then complete without an error. A failed ASSERT leaves
        // just this function, so a test that must stop as well wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(app().unlock().unlockWithPassword(kPassword, std::nullopt, [&](std::exception_ptr e) {
            EXPECT_EQ(e, nullptr) << errorText(e);
            finished = true;
        }));
        ASSERT_TRUE(pumpUntil([&] { return finished; }));
        // One more round handles what the unlock has posted to the event loop, so callers find the
        // screens up to date.
        QCoreApplication::processEvents();
    }

    std::shared_ptr<ViewLog> views = std::make_shared<ViewLog>();
    std::shared_ptr<FakeBridgeServer::Log> bridgeLog = std::make_shared<FakeBridgeServer::Log>();
    std::shared_ptr<FakeScreenCaptureGuard> captureGuard = std::make_shared<FakeScreenCaptureGuard>();
    std::unique_ptr<PeliskAppDelegate> delegate;
};

}  // namespace pelisk::testing
