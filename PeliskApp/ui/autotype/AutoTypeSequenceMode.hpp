#pragma once

namespace pelisk {

// What auto-type types into the target window.
enum class AutoTypeSequenceMode {
    usernameTabPasswordEnter,  // user name, Tab, password, Return
    passwordOnly,
    totpOnly,  // the current TOTP code
};

}  // namespace pelisk
