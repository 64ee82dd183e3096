#pragma once
// Errors of the vault store, each with the message the user interface shows.
#include <string>

#include "base/PeliskError.hpp"
#include "base/Uuid.hpp"

namespace pelisk {

class PXVaultError final : public PeliskError {
public:
    enum class Case {
        sqliteError,
        itemNotFound,
        attachmentNotFound,
        invalidVaultFormat,
        vaultLocked,
        invalidCredentials,
        decoyMatchesPrimaryPassword,
    };

    static PXVaultError sqliteError(std::string message) {
        PXVaultError e(Case::sqliteError);
        e.text_ = std::move(message);
        return e;
    }
    static PXVaultError itemNotFound(const Uuid& id) { return PXVaultError(Case::itemNotFound, id); }
    static PXVaultError attachmentNotFound(const Uuid& id) { return PXVaultError(Case::attachmentNotFound, id); }
    static PXVaultError invalidVaultFormat() { return PXVaultError(Case::invalidVaultFormat); }
    static PXVaultError vaultLocked() { return PXVaultError(Case::vaultLocked); }
    static PXVaultError invalidCredentials() { return PXVaultError(Case::invalidCredentials); }
    static PXVaultError decoyMatchesPrimaryPassword() { return PXVaultError(Case::decoyMatchesPrimaryPassword); }

    Case kind() const { return kind_; }
    // sqliteError: SQLite's text; itemNotFound / attachmentNotFound: the id.
    const std::string& sqliteMessage() const { return text_; }
    const Uuid& id() const { return id_; }

    std::string errorDescription() const override;

    friend bool operator==(const PXVaultError& l, const PXVaultError& r) {
        return l.kind_ == r.kind_ && l.text_ == r.text_ && l.id_ == r.id_;
    }

private:
    explicit PXVaultError(Case kind, Uuid id = {}) : kind_(kind), id_(id) {}
    Case kind_;
    std::string text_;
    Uuid id_;
};

}  // namespace pelisk
