// Stand-ins for services the program has not wired (yet): nothing is enrolled,
// nothing prompts, nothing is copied.
#include "i18n/PLXLocalizer.hpp"
#include "native/plx_native.h"
#include "session/SessionErrors.hpp"
#include "session/VaultSessionController.hpp"
#include "session/VaultSessionInternals.hpp"

namespace pelisk::session_detail {
namespace {

std::exception_ptr unavailable() {
    return std::make_exception_ptr(SessionError::serviceUnavailable());
}

class NoTouchID final : public TouchIDService {
public:
    bool hasEnrolledTouchID(const std::filesystem::path&) const override { return false; }
    bool isBiometricsAvailable() const override { return false; }
    void unlockWithTouchID(const std::filesystem::path&, const std::string&, KeyCompletion done) override {
        done(nullptr, unavailable());
    }
    void enrollTouchID(const SecureBytesRef&, const std::filesystem::path&, const std::string&,
                       SessionCompletion done) override {
        done(unavailable());
    }
    void purgeTouchID(const std::filesystem::path&) override {}
};

class NoStepUp final : public StepUpAuthenticator {
public:
    void requireStepUpAuthentication(const std::string&, SessionCompletion done) override {
        done(unavailable());
    }
};

class NoClipboard final : public ConcealedClipboardService {
public:
    void copyConcealed(const std::string&, int) override {}
    void clearImmediately() override {}
};

class NoOneClickSSH final : public OneClickSSHService {
public:
    bool launch(const VaultItemSecret&, Done) override { return false; }
    void cancelPending() override {}
};

}  // namespace

void fillMissingServices(VaultSessionServices& services) {
    if (!services.settings) services.settings = standardSettingsStore();
    if (services.localizer == nullptr) services.localizer = &PLXLocalizer::shared();
    if (!services.clock) services.clock = std::make_shared<SystemSessionClock>();
    if (!services.touchID) services.touchID = std::make_shared<NoTouchID>();
    if (!services.stepUp) services.stepUp = std::make_shared<NoStepUp>();
    if (!services.clipboard) services.clipboard = std::make_shared<NoClipboard>();
    if (!services.oneClickSSH) services.oneClickSSH = std::make_shared<NoOneClickSSH>();
    if (!services.hardenProcess) services.hardenProcess = [] { plx_harden_process(1); };
}

}  // namespace pelisk::session_detail
