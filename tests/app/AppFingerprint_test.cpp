// Fingerprint unlock end to end: the session through the Touch ID adapter,
// BiometricHardwareVault, swtpm and a dbusmock fprintd on the rig's system bus.
#include <gtest/gtest.h>

#include "app/SessionServiceAdapters.hpp"
#include "biometric/FprintdMock.hpp"
#include "platform/biometric/BiometricHardwareVault.hpp"
#include "platform/biometric/fprintd/FprintdFingerprintReader.hpp"
#include "platform/biometric/tpm/TpmHardwareKeyStore.hpp"
#include "session/SessionFixture.hpp"

namespace pelisk::testing {
namespace {

// Joins a TPM emulator and a mocked fprintd into one BiometricHardwareVault and hands it to the
// session as its Touch ID service. The test then creates a vault, locks it, unlocks it by finger,
// locks it again and offers a finger that does not match. These steps build on each other:
// creating the vault leaves the enrolment that both unlock attempts use. mock.configure() sets
// what the reader answers, and the mock's log shows whether it was asked at all.
const QStringList oneFinger = {QStringLiteral("right-index-finger")};

class FingerprintSessionTest : public SessionTest {
protected:
    ~FingerprintSessionTest() override { session.reset(); }

    // Turns a call with a completion into a blocking one: start must return true, then events are
    // pumped until the completion has run. A null result means success. It is also null when the
    // completion never came, but then the expectation above has already failed.
    std::exception_ptr wait(const std::function<bool(VaultSessionController::Completion)>& start) {
        bool finished = false;
        std::exception_ptr result;
        EXPECT_TRUE(start([&](std::exception_ptr e) {
            result = e;
            finished = true;
        }));
        EXPECT_TRUE(pumpUntil([&] { return finished; }));
        return result;
    }
};

TEST_F(FingerprintSessionTest, SessionCreatesEnrolsAndUnlocksThroughTheTpmAndTheReader) {
    FprintdMock mock;
    ASSERT_TRUE(mock.up());
    mock.configure(oneFinger, {"verify-match:1"});
    Swtpm tpm(dir.path() / "tpm");
    BiometricHardwareVault::Backends backends;
    backends.hardwareKeys = std::make_shared<TpmHardwareKeyStore>(tpm.tcti());
    backends.fingerprints = std::make_shared<FprintdFingerprintReader>(QDBusConnection::systemBus());
    backends.devicePassword = std::make_shared<ScriptedDevicePassword>();
    backends.envelopeDirectory = dir.path() / "envelopes";
    BiometricHardwareVault vault(std::move(backends));

    auto touch = std::make_shared<BiometricTouchIDService>(vault);
    EXPECT_FALSE(touch->isBiometricsAvailable()) << "no answer yet: not available";
    // Before the answer arrives, false can mean "not yet" as well as "no". Waiting for it gives
    // the next check its meaning.
    ASSERT_TRUE(pumpUntil([&] { return touch->hasAnsweredAvailability(); }));
    EXPECT_TRUE(touch->isBiometricsAvailable());

    auto services = makeServices();
    // Replaced before the services are moved into the session, which is built from them.
    services.touchID = touch;
    session = std::make_unique<VaultSessionController>(std::move(services));
    const auto file = dir.path() / "vaults" / "Personal.pxvault";
    ASSERT_EQ(wait([&](auto done) {
                  return session->unlock().createVault(file, kPassword, std::nullopt, std::nullopt, true,
                                                       done);
              }),
              nullptr);
    // No separate enrolment is asked for: it is in place when createVault() completes.
    EXPECT_TRUE(session->unlock().hasTouchIDEnrolled());

    session->unlock().lockNow(std::nullopt);
    // Remembers the log's length, so that mid(before) below sees just the entries of this unlock
    // and not those left by creating the vault.
    const auto before = mock.log().size();
    EXPECT_EQ(wait([&](auto done) { return session->unlock().unlockWithTouchID(done); }), nullptr);
    EXPECT_TRUE(session->unlock().isUnlocked());
    EXPECT_TRUE(mock.log().mid(before).contains("VerifyStart(any)"));

    session->unlock().lockNow(std::nullopt);
    mock.configure(oneFinger, {"verify-no-match:1"});
    EXPECT_EQ(errorText(wait([&](auto done) { return session->unlock().unlockWithTouchID(done); })),
              "Xác thực vân tay không thành công: Vân tay không khớp.");
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_TRUE(session->unlock().hasTouchIDEnrolled()) << "a wrong finger keeps the envelope";
}

}  // namespace
}  // namespace pelisk::testing
