#pragma once
// The device password of the step-up gate: our dialog asks for the user's
// login password and PAM checks it on a worker thread. A wrong password may be
// typed again, up to three tries in one dialog; any other failure, or the
// third wrong try, ends the call.
#include <QObject>
#include <QThreadPool>

#include <string>

#include "platform/biometric/DevicePasswordAuthenticator.hpp"

namespace pelisk {

class PamDevicePasswordAuthenticator final : public QObject, public DevicePasswordAuthenticator {
    Q_OBJECT

public:
    static constexpr const char* defaultService = "login";
    static constexpr int maxTries = 3;

    explicit PamDevicePasswordAuthenticator(std::string service, QObject* parent = nullptr);
    ~PamDevicePasswordAuthenticator() override;

    void authenticate(const std::string& reason, std::function<void(DevicePasswordOutcome)> done) override;
    void authenticateApproval(const ApprovalPrompt& prompt, const QObject* withdrawOn,
                              std::function<void(DevicePasswordOutcome)> done) override;

private:
    std::string service_;
    QThreadPool pool_;
};

}  // namespace pelisk
