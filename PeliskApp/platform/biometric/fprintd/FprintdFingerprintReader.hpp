#pragma once
// The fingerprint reader through fprintd on the system bus
// (net.reactivated.Fprint). A check claims the default device for the current
// user, starts VerifyStart("any") and passes only on "verify-match"; whatever
// happens after VerifyStart was sent, VerifyStop and then Release are called
// before the completion runs. Every D-Bus call is asynchronous.
#include <QDBusConnection>
#include <QObject>

#include "platform/biometric/FingerprintReader.hpp"

namespace pelisk {

class FprintdFingerprintReader final : public QObject, public FingerprintReader {
    Q_OBJECT

public:
    explicit FprintdFingerprintReader(QDBusConnection bus, QObject* parent = nullptr);

    void checkAvailability(std::function<void(bool usable)> done) override;
    void verify(const std::string& reason, std::function<void(FingerprintOutcome)> done) override;
    void verifyApproval(const ApprovalPrompt& prompt, const QObject* withdrawOn,
                        std::function<void(FingerprintOutcome)> done) override;

    // SHA-256 (hex) of the finger names, sorted, each followed by "\n".
    static std::string digestOfFingers(QStringList fingers);

private:
    QDBusConnection bus_;
};

}  // namespace pelisk
