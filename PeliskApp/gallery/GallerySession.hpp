#pragma once
// The session a scene shows: over a vault file the scene wrote, unlocked with
// its password (light key derivation, no process hardening).
#include <QCoreApplication>
#include <QObject>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gallery/GalleryScene.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "session/SessionClock.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "store/PXVaultStore.hpp"
#include "support/SpinUntil.hpp"

namespace PeliskGallery {

// The store's clock for a scene's saves: a second later at each save, from a
// minute before `base`, so the list's order by date is the order of saving
// and never rests on how fast the machine saved.
inline void stepStoreClock(pelisk::PXVaultStore& store, pelisk::Date base) {
    store.setClock([base, saves = std::int64_t{0}]() mutable {
        return pelisk::Date::fromMilliseconds(base.millisecondsSince1970 - 60'000 + 1'000 * ++saves);
    });
}

// A new vault file holding the items, light key derivation unless told.
inline void writeFixtureVault(
    const std::filesystem::path& file, const std::string& password,
    const std::vector<pelisk::FullVaultItem>& items = {},
    const pelisk::Argon2idParams& params = pelisk::Argon2idParams::interactiveTest()) {
    auto store = pelisk::PXVaultStore::createNewVault(file, password, std::nullopt, std::nullopt, params);
    stepStoreClock(*store, pelisk::Date::fromSeconds(fixedNowSeconds));
    for (const auto& item : items) store->saveItem(item.summary, item.secret);
}

// The items with the empty details of their category and no secret.
inline std::vector<pelisk::FullVaultItem> withEmptySecrets(
    const std::vector<pelisk::VaultItemSummary>& summaries) {
    std::vector<pelisk::FullVaultItem> items;
    for (const auto& s : summaries) {
        pelisk::VaultItemSecret secret;
        secret.details = pelisk::VaultCategoryDetails::empty(s.category);
        items.push_back({s, std::move(secret)});
    }
    return items;
}

// Time stands still at the gallery's moment; delayed calls (a toast's end)
// never come, so what a scene shows stays until it is saved.
class GalleryClock final : public pelisk::SessionClock {
public:
    pelisk::Date now() const override { return pelisk::Date::fromSeconds(fixedNowSeconds); }
    std::chrono::milliseconds monotonicNow() const override { return std::chrono::milliseconds(0); }
    std::unique_ptr<pelisk::ScheduledCall> callAfter(std::chrono::milliseconds,
                                                     std::function<void()>) override {
        return std::make_unique<pelisk::ScheduledCall>();
    }
};

// The gallery's user passes every step-up prompt at once.
class PassingStepUp final : public pelisk::StepUpAuthenticator {
public:
    void requireStepUpAuthentication(const std::string&, pelisk::SessionCompletion done) override {
        done(nullptr);
    }
};

// Holds the session's key derivations on its worker while closed, so a scene
// is caught busy without a costly derivation. Made a child of the scene's
// window before the session, it opens as the window goes, before the session
// waits for its worker.
class DerivationGate final : public QObject {
public:
    explicit DerivationGate(QObject* parent = nullptr) : QObject(parent) {}
    ~DerivationGate() override { open(); }

    // For VaultSessionServices::beforeDerivation.
    std::function<void()> waiter() const {
        return [state = state_] {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return !state->closed; });
        };
    }
    void close() {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    void open() {
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = false;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Spins the event loop until done() holds (at most 20 s).
template <typename Done>
void waitUntil(Done done) {
    (void)pelisk::testing::spinUntil(done, 20'000);
}

// Says whether an envelope exists for every vault, and never prompts.
class StandInTouchID final : public pelisk::TouchIDService {
public:
    explicit StandInTouchID(bool enrolled) : enrolled_(enrolled) {}
    bool hasEnrolledTouchID(const std::filesystem::path&) const override { return enrolled_; }
    bool isBiometricsAvailable() const override { return true; }
    void unlockWithTouchID(const std::filesystem::path&, const std::string&, KeyCompletion) override {}
    void enrollTouchID(const pelisk::SecureBytesRef&, const std::filesystem::path&, const std::string&,
                       pelisk::SessionCompletion) override {}
    void purgeTouchID(const std::filesystem::path&) override {}

private:
    bool enrolled_;
};

inline pelisk::VaultSessionController* openUnlockedSession(
    const std::filesystem::path& file, const std::string& password, QObject* owner,
    std::shared_ptr<pelisk::SettingsStore> settings = {}, pelisk::PLXLocalizer* localizer = nullptr,
    std::shared_ptr<pelisk::StepUpAuthenticator> stepUp = {},
    std::shared_ptr<pelisk::TouchIDService> touchID = {}, const DerivationGate* gate = nullptr) {
    if (!settings) settings = std::make_shared<pelisk::InMemorySettingsStore>();
    settings->setString(pelisk::SettingsKeys::activeVaultPath, file.string());
    pelisk::VaultSessionServices services;
    services.settings = std::move(settings);
    services.localizer = localizer;
    services.stepUp = std::move(stepUp);
    if (touchID) services.touchID = std::move(touchID);
    services.newVaultParams = pelisk::Argon2idParams::interactiveTest();
    services.hardenProcess = [] {};
    services.clock = std::make_shared<GalleryClock>();
    if (gate != nullptr) services.beforeDerivation = gate->waiter();
    auto* session = new pelisk::VaultSessionController(std::move(services), owner);
    bool done = false;
    session->unlock().unlockWithPassword(password, std::nullopt,
                                         [&done](std::exception_ptr) { done = true; });
    waitUntil([&done] { return done; });
    return session;
}

// A session in the given language over a new file of these items (password
// "gallery"), locked again when unlocked is false, with a fingerprint
// enrolment when asked.
inline pelisk::VaultSessionController* openFixtureSession(
    const std::filesystem::path& file, const std::string& language,
    const std::vector<pelisk::VaultItemSummary>& summaries, QObject* owner, bool unlocked = true,
    bool fingerprintEnrolled = false) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    writeFixtureVault(file, "gallery", withEmptySecrets(summaries));
    auto* session = openUnlockedSession(file, "gallery", owner, {}, nullptr, {},
                                        std::make_shared<StandInTouchID>(fingerprintEnrolled));
    session->preferences().setAppLanguage(
        pelisk::AppLanguage::fromRawValue(language).value_or(pelisk::AppLanguage()));
    if (!unlocked) session->unlock().lockNow(std::nullopt);
    return session;
}

}  // namespace PeliskGallery
