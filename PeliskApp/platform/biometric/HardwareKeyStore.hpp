#pragma once
// The machine-bound P-256 key that wraps a vault key: created inside the
// hardware, never exported. Its representation (public part and the private
// part wrapped by the hardware) can be kept in a file, but only the hardware
// that made it can use it. Every call blocks: run them off the GUI thread.
#include <string>

#include "base/Bytes.hpp"
#include "base/PeliskError.hpp"
#include "crypto/SecureBytes.hpp"

namespace pelisk {

struct HardwareKeyPair {
    Bytes representation;  // opaque; handed back to sharedSecret()
    Bytes publicKeyX963;   // 65 bytes: 0x04, X, Y
};

// Why a hardware key operation failed. unreachable never means the key is bad
// (the envelope is kept); refused means the hardware answered and will not
// use this key or point, so the envelope is useless.
class HardwareKeyFailure final : public PeliskError {
public:
    enum class Case { unreachable, refused };
    HardwareKeyFailure(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Case kind() const { return kind_; }
    std::string errorDescription() const override { return text_; }

private:
    Case kind_;
    std::string text_;
};

class HardwareKeyStore {
public:
    virtual ~HardwareKeyStore() = default;

    // Whether the hardware answers at all.
    virtual bool isAvailable() = 0;
    // A new key. Throws HardwareKeyFailure.
    virtual HardwareKeyPair createKey() = 0;
    // The ECDH shared secret (the X coordinate, 32 bytes) of the key and a
    // peer's public point. Throws HardwareKeyFailure.
    virtual SecureBytesRef sharedSecret(ByteView representation, ByteView peerPublicKeyX963) = 0;
};

}  // namespace pelisk
