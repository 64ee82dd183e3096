#pragma once
// The session a scene shows: over a vault file the scene wrote, unlocked with
// its password (light key derivation, no process hardening).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <memory>
#include <string>

#include "gallery/GalleryScene.hpp"
#include "session/SessionClock.hpp"

#include "i18n/PLXLocalizer.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"

namespace PeliskGallery {

// Time stands still at the gallery's moment; delayed calls (a toast's end)
// never come, so what a scene shows stays until it is saved.
class GalleryClock final : public pelisk::SessionClock {
public:
    pelisk::Date now() const override { return pelisk::Date::fromSeconds(fixedNowSeconds); }
    std::chrono::milliseconds monotonicNow() const override { return std::chrono::milliseconds(0); }
    std::unique_ptr<pelisk::ScheduledCall> callAfter(std::chrono::milliseconds, std::function<void()>) override {
        return std::make_unique<pelisk::ScheduledCall>();
    }
};

inline pelisk::VaultSessionController* openUnlockedSession(const std::filesystem::path& file,
                                                           const std::string& password, QObject* owner,
                                                           std::shared_ptr<pelisk::SettingsStore> settings = {},
                                                           pelisk::PLXLocalizer* localizer = nullptr) {
    if (!settings) settings = std::make_shared<pelisk::InMemorySettingsStore>();
    settings->setString(pelisk::SettingsKeys::activeVaultPath, file.string());
    pelisk::VaultSessionServices services;
    services.settings = std::move(settings);
    services.localizer = localizer;
    services.newVaultParams = pelisk::Argon2idParams::interactiveTest();
    services.hardenProcess = [] {};
    services.clock = std::make_shared<GalleryClock>();
    auto* session = new pelisk::VaultSessionController(std::move(services), owner);
    bool done = false;
    session->unlockWithPassword(password, std::nullopt, [&done](std::exception_ptr) { done = true; });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return session;
}

}  // namespace PeliskGallery
