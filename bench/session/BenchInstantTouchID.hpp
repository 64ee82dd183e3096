#pragma once
// A Touch ID stand-in that hands back a copy of the vault key at once: an
// unlock without derivation, for benchmarks of what follows it.
#include "session/SessionCollaborators.hpp"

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

}  // namespace pelisk::bench
