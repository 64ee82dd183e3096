#include "app/PeliskAppDelegate.hpp"

#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "app/PeliskMainWindow.hpp"
#include "app/PeliskTrayIcon.hpp"
#include "app/PelixSessionPortAdapter.hpp"
#include "app/SessionServiceAdapters.hpp"
#include "bridge/AppIPCRequestDispatcher.hpp"
#include "bridge/PelixIPCServer.hpp"
#include "bridge/PelixUnixSocketTransport.hpp"
#include "coordinators/autotype/GhostAutoTypeController.hpp"
#include "platform/capture/ScreenCaptureGuard.hpp"
#include "session/BridgeService.hpp"
#include "session/UnlockService.hpp"

namespace pelisk {

PeliskAppDelegate::BridgeServerFactory PeliskAppDelegate::desktopBridgeServer(std::filesystem::path socket) {
    // Every server switched on serves through one dispatcher, so one approval
    // queue holds the prompts of them all.
    auto dispatcher = std::make_shared<std::shared_ptr<AppIPCRequestDispatcher::Dispatcher>>();
    return [socket, dispatcher](VaultSessionController& session) -> std::unique_ptr<BridgeServerService> {
        if (!*dispatcher)
            *dispatcher =
                AppIPCRequestDispatcher::makeDispatcher(std::make_shared<PelixSessionPortAdapter>(session));
        const auto at = socket.empty() ? PelixUnixSocketTransport::defaultSocketURL() : socket;
        return std::make_unique<PelixBridgeServer>(
            std::make_unique<PelixIPCServer>(at, true, AppIPCRequestDispatcher::serverHandler(*dispatcher)));
    };
}

PeliskAppDelegate::PeliskAppDelegate(Parts parts, QObject* parent)
    : QObject(parent),
      session_(std::make_unique<VaultSessionController>(std::move(parts.services))),
      captureGuard_(parts.captureGuard ? parts.captureGuard : std::make_shared<DesktopScreenCaptureGuard>()),
      makeBridgeServer_(std::move(parts.makeBridgeServer)) {
    // Auto-type exists from the end of launching; until then its buttons do nothing.
    const AutoTypeAction autoType = [this](const VaultItemSummary& summary, const VaultItemSecret& secret) {
        if (autoType_)
            autoType_->performGhostType(summary, secret, AutoTypeSequenceMode::usernameTabPasswordEnter);
    };
    WorkspaceActions workspaceActions;
    workspaceActions.onTriggerAutoType = autoType;
    workspaceActions.onOpenQuickSpotlight = [this] {
        if (autoType_) autoType_->showQuickSpotlightPanel();
    };
    window_ = std::make_unique<PeliskMainWindow>(*session_, parts.views, workspaceActions, *captureGuard_);
    QuickVaultActions quickActions;
    // The tray's popup goes first, so the keys reach the window that had the
    // focus before the tray was clicked, never the popup; the main window
    // stays as it was.
    quickActions.onTriggerAutoType = [this](const VaultItemSummary& summary, const VaultItemSecret& secret) {
        tray_->closePopup();
        if (autoType_)
            autoType_->performGhostType(summary, secret, AutoTypeSequenceMode::usernameTabPasswordEnter);
    };
    quickActions.onOpenMainWindow = [this] { bringMainWindowForward(); };
    tray_ = std::make_unique<PeliskTrayIcon>(
        *session_, parts.views.quickVault, quickActions,
        parts.trayArtwork.empty() ? PeliskTrayIcon::defaultArtworkFile() : parts.trayArtwork);
    // The window focused when the tray was clicked, before the popup takes it.
    connect(tray_.get(), &PeliskTrayIcon::popupOpening, this, [this] {
        if (autoType_) autoType_->noteWindowBeforeTrayClick();
    });
}

PeliskAppDelegate::~PeliskAppDelegate() {
    autoType_.reset();
    session_->bridge().stopServer();
    tray_.reset();
    window_.reset();
}

void PeliskAppDelegate::applicationDidFinishLaunching() {
    if (!autoType_)
        autoType_ = std::make_unique<GhostAutoTypeController>(*session_, makeX11AutoTypeBackEnds());
    session_->bridge().serveWith([this] { return makeBridgeServer_(*session_); });

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) session_->items().handleApplicationResignedActive();
    });
    // Without a tray to come back from, closing the window ends the program.
    const bool hasTray = QSystemTrayIcon::isSystemTrayAvailable();
    QGuiApplication::setQuitOnLastWindowClosed(!hasTray);
    if (hasTray) tray_->show();
    window_->bringForward();
}

void PeliskAppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    session_->bridge().stopServer();
    if (autoType_) autoType_->teardown();
    tray_->closePopup();
    session_->unlock().lockNow(std::nullopt);
}

void PeliskAppDelegate::bringMainWindowForward() {
    tray_->closePopup();
    window_->bringForward();
}

}  // namespace pelisk
