#pragma once
// Why an export file could not be read at all.
#include <cstddef>
#include <string>

#include "base/PeliskError.hpp"

namespace pelisk {

class VaultImportError final : public PeliskError {
public:
    enum class Case {
        emptyInput,
        unrecognizedFormat,
        inputTooLarge,
    };

    // Larger files are refused before they are read as text.
    static constexpr std::size_t maximumInputBytes = 64u << 20;

    static VaultImportError emptyInput() { return VaultImportError(Case::emptyInput); }
    static VaultImportError unrecognizedFormat() { return VaultImportError(Case::unrecognizedFormat); }
    static VaultImportError inputTooLarge() { return VaultImportError(Case::inputTooLarge); }

    Case kind() const { return kind_; }
    std::string errorDescription() const override;

    friend bool operator==(const VaultImportError& l, const VaultImportError& r) {
        return l.kind_ == r.kind_;
    }

private:
    explicit VaultImportError(Case kind) : kind_(kind) {}
    Case kind_;
};

}  // namespace pelisk
