// Item records: listing from the cache, secrets, saving, trash and deletion.
#include <algorithm>
#include <limits>

#include "store/PXVaultStore.hpp"
#include "store/SecretWipe.hpp"
#include "store/VaultFileFormat.hpp"
#include "text/Collation.hpp"
#include "text/Unicode.hpp"

namespace pelisk {

namespace {

constexpr const char* kAutoSaveReason = "Tự động lưu trước khi đổi";

using vaultfile::idBytes;

}  // namespace

PXVaultError PXVaultStore::revisionExhausted() {
    return PXVaultError::sqliteError("số phiên bản của mục đã đạt giá trị lớn nhất");
}

std::vector<VaultItemSummary> PXVaultStore::allSummaries(bool includeTrashed) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!activeMasterKey_) throw PXVaultError::vaultLocked();
    std::vector<VaultItemSummary> list;
    list.reserve(cachedSummaries_.size());
    for (const auto& [id, summary] : cachedSummaries_) {
        if (includeTrashed || !summary.isTrashed) list.push_back(summary);
    }
    std::stable_sort(list.begin(), list.end(), [](const VaultItemSummary& a, const VaultItemSummary& b) {
        if (a.isFavorite != b.isFavorite) return a.isFavorite;
        return text::compareCaseInsensitive(a.title, b.title) < 0;
    });
    return list;
}

VaultItemSummary PXVaultStore::summary(const Uuid& id) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!activeMasterKey_) throw PXVaultError::vaultLocked();
    const auto found = cachedSummaries_.find(id);
    if (found == cachedSummaries_.end()) throw PXVaultError::itemNotFound(id);
    return found->second;
}

VaultItemSecret PXVaultStore::decryptSecret(const Uuid& id) {
    std::lock_guard<std::mutex> guard(lock_);
    requireUnlockedLocked();
    if (!cachedSummaries_.contains(id)) throw PXVaultError::itemNotFound(id);
    return readStoredSecretLocked(id);
}

VaultItemSecret PXVaultStore::readStoredSecretLocked(const Uuid& id) {
    vaultfile::ScopedDeriver keys(*activeMasterKey_);
    return vaultfile::decryptSecret(dbLocked(), id, keys.deriver, *vaultUUID_);
}

void PXVaultStore::writeItemRecordLocked(const VaultItemSummary& summary, const VaultItemSecret& secret) {
    vaultfile::EncryptedRecordHeaderEnvelope envelope;
    envelope.summary = summary;
    Bytes secretJson = vaultfile::encodeSecret(secret);
    struct Wipe {
        Bytes& b;
        ~Wipe() { secureWipe(b); }
    } wipe{secretJson};
    vaultfile::ScopedDeriver keys(*activeMasterKey_);
    vaultfile::writeRecord(dbLocked(), summary.id, summary.revision, envelope, secretJson, keys.deriver,
                           *vaultUUID_);
}

FullVaultItem PXVaultStore::loadFullItem(const Uuid& id) {
    VaultItemSummary s = summary(id);
    VaultItemSecret secret = decryptSecret(id);
    return FullVaultItem{std::move(s), std::move(secret)};
}

VaultItemSummary PXVaultStore::saveItem(const VaultItemSummary& summaryIn, const VaultItemSecret& secretIn) {
    std::lock_guard<std::mutex> guard(lock_);
    requireUnlockedLocked();
    guardVaultFileLocked(true);
    const Date now = this->now();
    VaultItemSummary stored = summaryIn;
    VaultItemSecret secret = secretIn;
    const storewipe::WipedSecret wipeSecret{secret};

    // The stored revision is read in the transaction that writes: another
    // program's newer save is never overwritten, and a revision never goes down.
    bool changedElsewhere = false;
    inTransactionLocked([&] {
        const std::optional<std::int64_t> storedRevision = storedRevisionLocked(stored.id);
        const auto cached = cachedSummaries_.find(stored.id);
        if (cached != cachedSummaries_.end()) {
            if (storedRevision && *storedRevision > cached->second.revision) {
                changedElsewhere = true;
                return;
            }
            const std::int64_t base = std::max({cached->second.revision, stored.revision, storedRevision.value_or(0)});
            if (base == std::numeric_limits<std::int64_t>::max()) throw revisionExhausted();
            stored.revision = base + 1;
            stored.createdAt = cached->second.createdAt;
            stored.updatedAt = now;
            if (stored.attachments.empty() && !cached->second.attachments.empty()) {
                stored.attachments = cached->second.attachments;
            }
            VaultItemSecret previous;
            const storewipe::WipedSecret wipePrevious{previous};
            bool readable = true;
            try {
                previous = readStoredSecretLocked(stored.id);
            } catch (const std::exception&) {
                // An unreadable stored secret only costs the history; the save goes on.
                readable = false;
            }
            if (readable) {
                if (secret.passwordHistory.empty()) secret.passwordHistory = previous.passwordHistory;
                if (!previous.password.empty() && !text::canonicallyEquivalent(previous.password, secret.password)) {
                    PasswordHistoryEntry entry;
                    entry.id = Uuid::random();
                    entry.previousPassword = previous.password;
                    entry.changedAt = now;
                    entry.reason = kAutoSaveReason;
                    storewipe::insertFirstKeepingAtMost(secret.passwordHistory, std::move(entry),
                                                        storewipe::kMaxPasswordHistory);
                }
            }
        } else {
            // A row this partition cannot read (the other partition, chaff, the
            // sentinel) is never overwritten by a new item.
            while (vaultfile::recordExists(dbLocked(), stored.id)) stored.id = Uuid::random();
            stored.revision = stored.revision > 1 ? stored.revision : 1;
            stored.updatedAt = now;
        }

        writeItemRecordLocked(stored, secret);
        rememberWrittenRowLocked(stored.id);
    });
    if (changedElsewhere) {
        reloadSummariesFromFileLocked();
        throw PXVaultError::itemChangedElsewhere(stored.id);
    }
    noteFileStampLocked();
    cachedSummaries_.insert_or_assign(stored.id, stored);
    return stored;
}

std::optional<std::int64_t> PXVaultStore::storedRevisionLocked(const Uuid& id) {
    SqliteStatement st(dbLocked(), "SELECT revision FROM vault_records WHERE record_id = ?1 LIMIT 1;");
    st.bindBlob(1, idBytes(id));
    if (!st.stepRow()) return std::nullopt;
    return st.columnInt64(0);
}

void PXVaultStore::setTrashedFlag(const Uuid& itemID, bool trashed) {
    VaultItemSummary s = summary(itemID);
    VaultItemSecret secret = decryptSecret(itemID);
    const storewipe::WipedSecret wipeSecret{secret};
    s.isTrashed = trashed;
    saveItem(s, secret);
}

void PXVaultStore::moveToTrash(const Uuid& itemID) { setTrashedFlag(itemID, true); }

void PXVaultStore::restoreFromTrash(const Uuid& itemID) { setTrashedFlag(itemID, false); }

void PXVaultStore::deleteRowLocked(const char* sql, ByteView blobParam) {
    SqliteStatement st(dbLocked(), sql);
    st.bindBlob(1, blobParam);
    st.stepDone();
}

void PXVaultStore::inTransactionLocked(const std::function<void()>& body) {
    auto& db = dbLocked();
    db.exec("BEGIN IMMEDIATE TRANSACTION;");
    try {
        body();
        db.exec("COMMIT;");
    } catch (...) {
        db.execIgnoringFailure("ROLLBACK;");
        throw;
    }
}

void PXVaultStore::permanentlyDelete(const Uuid& itemID) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!activeMasterKey_) throw PXVaultError::vaultLocked();
    if (!cachedSummaries_.contains(itemID)) throw PXVaultError::itemNotFound(itemID);
    guardVaultFileLocked(true);
    if (!cachedSummaries_.contains(itemID)) throw PXVaultError::itemNotFound(itemID);
    inTransactionLocked([&] {
        deleteRowLocked("DELETE FROM vault_attachments WHERE record_id = ?1;", idBytes(itemID));
        deleteRowLocked("DELETE FROM vault_records WHERE record_id = ?1;", idBytes(itemID));
    });
    cachedSummaries_.erase(itemID);
    writtenRows_.erase(itemID);
    noteFileStampLocked();
}

}  // namespace pelisk
