// Uuid::random apart from the rest of Uuid: a program that only reads ids
// (pelix) then links no random generator, and so no OpenSSL.
#include "base/PLXCryptoError.hpp"
#include "base/SystemRandom.hpp"
#include "base/Uuid.hpp"

namespace pelisk {

Uuid Uuid::random() {
    Raw raw{};
    if (!systemRandomBytes(raw.data(), raw.size())) {
        throw PLXCryptoError::randomGenerationFailed();
    }
    raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0F) | 0x40);
    raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3F) | 0x80);
    return Uuid(raw);
}

}  // namespace pelisk
