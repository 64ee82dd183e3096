#pragma once
// Failures of a system library underneath the core, with the message the
// screens show. (File and folder failures stay std::filesystem::filesystem_error,
// which userFacingMessage describes.)
#include <string>

#include "base/PeliskError.hpp"

namespace pelisk {

class SystemError final : public PeliskError {
public:
    enum class Case {
        cipherUnavailable,
    };

    static SystemError cipherUnavailable() { return SystemError(Case::cipherUnavailable); }

    Case kind() const { return kind_; }
    std::string errorDescription() const override;

private:
    explicit SystemError(Case kind) : kind_(kind) {}
    Case kind_;
};

}  // namespace pelisk
