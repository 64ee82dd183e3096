#pragma once
// Owns the program's one session for the life of the process, its main
// window and tray icon, and the command-line bridge server kept in step with
// the bridge setting. Termination stops the bridge and locks the vault.
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/MainViews.hpp"
#include "session/VaultSessionController.hpp"

namespace pelisk {

class GhostAutoTypeController;
class PeliskMainWindow;
class PeliskTrayIcon;
class ScreenCaptureGuard;

class PeliskAppDelegate final : public QObject {
    Q_OBJECT
public:
    using BridgeServerFactory = std::function<std::unique_ptr<BridgeServerService>(VaultSessionController&)>;

    struct Parts {
        VaultSessionServices services;
        MainViews views = defaultMainViews();
        BridgeServerFactory makeBridgeServer = desktopBridgeServer();
        // Unset: the desktop's guard.
        std::shared_ptr<ScreenCaptureGuard> captureGuard;
        std::filesystem::path trayArtwork;  // unset: PeliskTrayIcon::defaultArtworkFile()
    };

    // The real server on socket, checking that peers are pelix, answering
    // through the request dispatcher on the session.
    static BridgeServerFactory desktopBridgeServer(std::filesystem::path socket = {});

    // The session first, then the window and the tray icon (not shown yet).
    explicit PeliskAppDelegate(Parts parts, QObject* parent = nullptr);
    ~PeliskAppDelegate() override;

    VaultSessionController& session() const { return *session_; }
    PeliskMainWindow& mainWindow() const { return *window_; }
    PeliskTrayIcon& tray() const { return *tray_; }
    // Absent until launching finished.
    GhostAutoTypeController* autoType() const { return autoType_.get(); }

    // The bridge follows its setting from now on (started at once when on),
    // losing focus drops a step-up secret, the tray icon and window show.
    void applicationDidFinishLaunching();
    // Stops the bridge and locks the vault; once.
    void applicationWillTerminate();
    void bringMainWindowForward();

private:
    std::unique_ptr<VaultSessionController> session_;
    std::shared_ptr<ScreenCaptureGuard> captureGuard_;
    BridgeServerFactory makeBridgeServer_;
    std::unique_ptr<PeliskMainWindow> window_;
    std::unique_ptr<PeliskTrayIcon> tray_;
    std::unique_ptr<GhostAutoTypeController> autoType_;
    bool terminated_ = false;
};

}  // namespace pelisk
