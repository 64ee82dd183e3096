#pragma once
// A Touch ID stand-in that hands back a copy of the vault key at once: an
// unlock without derivation, for benchmarks of what follows it; and the vault
// and session services those benchmarks start from.
#include <memory>

#include "BenchVaultFill.hpp"
#include "session/SessionCollaborators.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk::bench {

class InstantTouchID final : public TouchIDService {
public:
    explicit InstantTouchID(SecureBytesRef key) : key_(std::move(key)) {}
    bool hasEnrolledTouchID(const std::filesystem::path&) const override { return true; }
    bool isBiometricsAvailable() const override { return true; }
    void unlockWithTouchID(const std::filesystem::path&, const std::string&, KeyCompletion done) override {
        done(SecureBytes::fromData(key_->copyData()), nullptr);
    }
    void enrollTouchID(const SecureBytesRef&, const std::filesystem::path&, const std::string&,
                       SessionCompletion done) override {
        done(nullptr);
    }
    void purgeTouchID(const std::filesystem::path&) override {}

private:
    SecureBytesRef key_;
};

// A new vault at path holding count filler items; returns its vault key.
inline SecureBytesRef makeFilledVault(const std::filesystem::path& path, std::size_t count,
                                      const Argon2idParams& params) {
    SecureBytesRef key;
    {
        auto store =
            PXVaultStore::createNewVault(path, "benchmark password", std::nullopt, std::nullopt, params);
        key = store->exportPrimaryMasterKeyForHardwareWrap();
    }
    fillVault(path, *key, count);
    return key;
}

// A session over the vault at path whose Touch ID unlock is instant.
inline VaultSessionServices instantUnlockServices(const std::filesystem::path& path, SecureBytesRef key) {
    auto settings = std::make_shared<InMemorySettingsStore>();
    settings->setString(SettingsKeys::activeVaultPath, path.string());
    VaultSessionServices services;
    services.settings = settings;
    services.touchID = std::make_shared<InstantTouchID>(std::move(key));
    services.hardenProcess = [] {};
    return services;
}

}  // namespace pelisk::bench
