#pragma once
// The stateless secret helpers the screens call directly: the password and
// passphrase generator with its strength meter, and one-time codes. Views
// reach the crypto layer only through this header and the session; they
// include no crypto/ or store/ header of their own.
#include "crypto/PasswordGenerator.hpp"
#include "crypto/TOTPGenerator.hpp"
