#pragma once
// Fills an existing vault file with count bench items in one transaction,
// through the store's own record writer, so the rows are exactly those of
// saveItem.
#include <filesystem>

#include "BenchSupport.hpp"
#include "crypto/SecureBytes.hpp"
#include "store/SqliteDatabase.hpp"
#include "store/VaultFileFormat.hpp"

namespace pelisk::bench {

inline void fillVault(const std::filesystem::path& path, const SecureBytes& key, std::size_t count) {
    SqliteDatabase db(path, false);
    const Uuid vaultID = *vaultfile::dataToUuid(*vaultfile::readMeta(db, "vault_uuid"));
    vaultfile::ScopedDeriver keys(key);
    db.exec("BEGIN IMMEDIATE TRANSACTION;");
    for (std::size_t i = 0; i < count; ++i) {
        const auto item = benchItem(i);
        vaultfile::EncryptedRecordHeaderEnvelope envelope;
        envelope.summary = item.summary;
        Bytes secret = vaultfile::encodeSecret(item.secret);
        vaultfile::writeRecord(db, item.summary.id, item.summary.revision, envelope, secret, keys.deriver,
                               vaultID);
        secureWipe(secret);
    }
    db.exec("COMMIT;");
}

}  // namespace pelisk::bench
