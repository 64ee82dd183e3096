#pragma once
// The device password check: a dialog of our own shows the caller's reason and
// asks for the login password of the user, which the system checks. Calls
// return at once; the completion runs later on the GUI thread, exactly once.
#include <functional>
#include <string>

namespace pelisk {

struct DevicePasswordOutcome {
    bool passed = false;
    std::string text;  // why not, in the system's words ("Đã hủy" on cancel)
};

class DevicePasswordAuthenticator {
public:
    virtual ~DevicePasswordAuthenticator() = default;
    virtual void authenticate(const std::string& reason, std::function<void(DevicePasswordOutcome)> done) = 0;
};

}  // namespace pelisk
