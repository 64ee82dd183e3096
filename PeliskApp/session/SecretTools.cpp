/*
 * Forwards the screens' requests to the crypto layer's generators and fixes the password recipe
 * and the passphrase shape in one place. It keeps no state, so calls may come in any order.
 */
#include "session/SecretTools.hpp"

#include "crypto/PasswordGenerator.hpp"
#include "crypto/TOTPGenerator.hpp"

namespace pelisk::SecretTools {

std::string generatePassword() {
    return PasswordGenerator::generatePassword(PasswordRecipe(20, true, true, true, true, true));
}

std::string generatePassphrase() {
    return PasswordGenerator::generatePassphrase(4, "-", false, true);
}

PasswordStrengthAssessment assessStrength(std::string_view password) {
    return PasswordGenerator::assessStrength(password);
}

TOTPSnapshot oneTimeCode(std::string_view keyOrAddress, Date at) {
    return TOTPGenerator::generate(keyOrAddress, at);
}

std::optional<TOTPSnapshot> oneTimeCodeIfValid(std::string_view keyOrAddress, Date at) {
    try {
        return TOTPGenerator::generate(keyOrAddress, at);
    } catch (const PeliskError&) {
        // Only a PeliskError becomes nothing; another exception, such as std::bad_alloc, still
        // reaches the caller.
        return std::nullopt;
    }
}

}  // namespace pelisk::SecretTools
