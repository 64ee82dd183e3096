#pragma once
// The device password check: a dialog of our own shows the caller's reason and
// asks for the login password of the user, which the system checks. Calls
// return at once; the completion runs later on the GUI thread, exactly once.
#include <QObject>

#include <functional>
#include <string>

#include "bridge/ApprovalPrompt.hpp"

namespace pelisk {

struct DevicePasswordOutcome {
    bool passed = false;
    std::string text;  // why not, in the system's words ("Đã hủy" on cancel)
};

class DevicePasswordAuthenticator {
public:
    virtual ~DevicePasswordAuthenticator() = default;
    virtual void authenticate(const std::string& reason, std::function<void(DevicePasswordOutcome)> done) = 0;
    // The same for a command-line request's approval: its item and requester
    // in fields of their own; closed (done then reports cancelled) when
    // withdrawOn is destroyed first.
    virtual void authenticateApproval(const ApprovalPrompt& prompt, const QObject* withdrawOn,
                                      std::function<void(DevicePasswordOutcome)> done) {
        (void)withdrawOn;
        authenticate(prompt.reason, std::move(done));
    }
};

}  // namespace pelisk
