#pragma once
// The hardware key in a TPM 2.0 through tpm2-tss ESAPI. Each key is a child of
// the owner hierarchy's storage primary key (ECC P-256, the standard storage
// template, re-created on every call from the TPM's seed, so nothing is kept
// inside the TPM between calls). The child is an unrestricted P-256 decrypt
// key with fixedTPM and fixedParent: its private part leaves the TPM only
// wrapped by the primary, and ECDH with it happens inside the TPM.
#include <mutex>
#include <string>

#include "platform/biometric/HardwareKeyStore.hpp"

namespace pelisk {

class TpmHardwareKeyStore final : public HardwareKeyStore {
public:
    static constexpr const char* defaultTcti = "device:/dev/tpmrm0";

    // tcti: a tpm2-tss TCTI configuration, e.g. "device:/dev/tpmrm0" or
    // "swtpm:host=127.0.0.1,port=2321".
    explicit TpmHardwareKeyStore(std::string tcti);

    bool isAvailable() override;
    HardwareKeyPair createKey() override;
    SecureBytesRef sharedSecret(ByteView representation, ByteView peerPublicKeyX963) override;

private:
    std::string tcti_;
    // One connection at a time: /dev/tpm0 and swtpm serve a single client.
    std::mutex lock_;
};

}  // namespace pelisk
