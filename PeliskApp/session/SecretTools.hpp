#pragma once
// The stateless secret helpers the screens call directly: the password and
// passphrase generator with its strength meter, and one-time codes. They are
// made in session/SecretTools.cpp over the crypto layer, which no screen
// includes, this header neither.
#include <optional>
#include <string>
#include <string_view>

#include "base/Date.hpp"
#include "model/SecretToolRecords.hpp"

namespace pelisk::SecretTools {

// 20 characters of every class, without look-alike letters and digits.
std::string generatePassword();
// Four lower-case words joined by "-", then a number 10 ... 99.
std::string generatePassphrase();
PasswordStrengthAssessment assessStrength(std::string_view password);
// The code of a bare Base32 key or an otpauth://totp/ address at `at`;
// throws the one-time code's error for anything else.
TOTPSnapshot oneTimeCode(std::string_view keyOrAddress, Date at);
// The same, or nothing for a value that is not a one-time code's key.
std::optional<TOTPSnapshot> oneTimeCodeIfValid(std::string_view keyOrAddress, Date at);

}  // namespace pelisk::SecretTools
