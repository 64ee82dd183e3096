#pragma once
// Checks a user's login password through PAM (pam_authenticate with a
// conversation that answers the password prompts). Blocks for as long as the
// PAM stack wants, failure delays included: call it off the GUI thread.
#include <string>

#include "crypto/SecureBytes.hpp"

namespace pelisk::PamPasswordCheck {

struct Result {
    enum class Kind { passed, wrongPassword, failed };
    Kind kind = Kind::failed;
    std::string text;  // why not, for the user
};

Result check(const std::string& service, const std::string& user, const SecureBytes& password);

// Login name of the process's real user, or empty.
std::string currentUserName();

}  // namespace pelisk::PamPasswordCheck
