#pragma once
// Why an export file could not be read at all.
#include <string>

#include "base/PeliskError.hpp"

namespace pelisk {

class VaultImportError final : public PeliskError {
public:
    enum class Case {
        emptyInput,
        unrecognizedFormat,
    };

    static VaultImportError emptyInput() { return VaultImportError(Case::emptyInput); }
    static VaultImportError unrecognizedFormat() { return VaultImportError(Case::unrecognizedFormat); }

    Case kind() const { return kind_; }
    std::string errorDescription() const override;

    friend bool operator==(const VaultImportError& l, const VaultImportError& r) { return l.kind_ == r.kind_; }

private:
    explicit VaultImportError(Case kind) : kind_(kind) {}
    Case kind_;
};

}  // namespace pelisk
