#pragma once
// The session a scene shows: over a vault file the scene wrote, unlocked with
// its password (light key derivation, no process hardening).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <memory>
#include <string>

#include "i18n/PLXLocalizer.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"

namespace PeliskGallery {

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
    auto* session = new pelisk::VaultSessionController(std::move(services), owner);
    bool done = false;
    session->unlockWithPassword(password, std::nullopt, [&done](std::exception_ptr) { done = true; });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return session;
}

}  // namespace PeliskGallery
