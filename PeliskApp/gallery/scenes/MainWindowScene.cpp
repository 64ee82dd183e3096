// The program's main window as it opens: locked, on a vault not yet created.
#include "app/MainViews.hpp"
#include "app/PeliskMainWindow.hpp"
#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "platform/capture/ScreenCaptureGuard.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"

PELISK_GALLERY_SCENE(mainWindow, "main-window") {
    static pelisk::DesktopScreenCaptureGuard guard;
    pelisk::VaultSessionServices services;
    auto settings = std::make_shared<pelisk::InMemorySettingsStore>();
    settings->setString(pelisk::SettingsKeys::activeVaultPath, "/nonexistent/Pelisk/Personal.pxvault");
    settings->setString(pelisk::SettingsKeys::appLanguage, fixture.language.toStdString());
    services.settings = settings;
    services.hardenProcess = [] {};
    services.clock = std::make_shared<PeliskGallery::GalleryClock>();
    auto* session = new pelisk::VaultSessionController(std::move(services));
    auto* window = new pelisk::PeliskMainWindow(*session, pelisk::defaultMainViews(), {}, guard);
    // Goes with the window, after the screens that observe it.
    session->setParent(window);
    return window;
}
