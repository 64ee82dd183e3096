#pragma once
// Errors of the cryptography layer: primitives, Argon2id, recovery shares and
// the secure buffer.
#include <cstdint>
#include <string>

#include "base/PeliskError.hpp"

namespace pelisk {

class PLXCryptoError final : public PeliskError {
public:
    enum class Case {
        argon2Failed,
        shareThresholdNotMet,
        keyWiped,
        randomGenerationFailed,
        invalidNonce,
        authenticationFailed,
        corruptedPadding,
        invalidShareFormat,
        duplicateShareIndex,
        mismatchedShareLengths,
    };

    static PLXCryptoError argon2Failed(std::int32_t code) {
        return PLXCryptoError(Case::argon2Failed, code, 0);
    }
    static PLXCryptoError shareThresholdNotMet(long needed, long got) {
        return PLXCryptoError(Case::shareThresholdNotMet, needed, got);
    }
    static PLXCryptoError keyWiped() { return PLXCryptoError(Case::keyWiped); }
    static PLXCryptoError randomGenerationFailed() { return PLXCryptoError(Case::randomGenerationFailed); }
    static PLXCryptoError invalidNonce() { return PLXCryptoError(Case::invalidNonce); }
    static PLXCryptoError authenticationFailed() { return PLXCryptoError(Case::authenticationFailed); }
    static PLXCryptoError corruptedPadding() { return PLXCryptoError(Case::corruptedPadding); }
    static PLXCryptoError invalidShareFormat() { return PLXCryptoError(Case::invalidShareFormat); }
    static PLXCryptoError duplicateShareIndex() { return PLXCryptoError(Case::duplicateShareIndex); }
    static PLXCryptoError mismatchedShareLengths() { return PLXCryptoError(Case::mismatchedShareLengths); }

    Case kind() const { return kind_; }
    // argon2Failed: the routine's code; shareThresholdNotMet: needed and got.
    long code() const { return a_; }
    long needed() const { return a_; }
    long got() const { return b_; }

    std::string errorDescription() const override;

    friend bool operator==(const PLXCryptoError& l, const PLXCryptoError& r) {
        return l.kind_ == r.kind_ && l.a_ == r.a_ && l.b_ == r.b_;
    }

private:
    explicit PLXCryptoError(Case kind, long a = 0, long b = 0) : kind_(kind), a_(a), b_(b) {}
    Case kind_;
    long a_;
    long b_;
};

}  // namespace pelisk
