#include "store/PXVaultStore.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "crypto/VaultCrypto.hpp"
#include "store/AtomicFile.hpp"
#include "store/VaultFileFormat.hpp"
#include "text/Unicode.hpp"

namespace pelisk {
namespace fs = std::filesystem;

const Bytes PXVaultStore::magicBytes(vaultfile::kMagic.begin(), vaultfile::kMagic.end());

PXVaultStore::PXVaultStore(fs::path fileURL) : fileURL_(std::move(fileURL)) {}

PXVaultStore::~PXVaultStore() {
    std::lock_guard<std::mutex> guard(lock_);
    try {
        guardVaultFileLocked(false);
    } catch (...) {
        // Nothing can be kept any more; the file is left as it is.
    }
    wipeSessionLocked();
    closeDatabaseLocked();
}

bool PXVaultStore::isUnlocked() const {
    return unlocked_.load();
}

bool PXVaultStore::isDecoySession() const {
    return decoySession_.load();
}

void PXVaultStore::sessionChangedLocked() {
    ++generation_;
    unlocked_.store(activeMasterKey_ != nullptr);
    decoySession_.store(activeIsDecoy_);
}

void PXVaultStore::lockVault() {
    std::lock_guard<std::mutex> guard(lock_);
    lockVaultLocked();
}

bool PXVaultStore::tryLockVault(std::optional<fs::path>& copy) {
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return false;
    lockVaultLocked();
    copy = std::exchange(conflictCopy_, std::nullopt);
    return true;
}

void PXVaultStore::lockVaultLocked() {
    try {
        guardVaultFileLocked(false);
    } catch (...) {
        // Locking never fails: without a copy, the file stays as it is.
    }
    wipeSessionLocked();
    closeDatabaseLocked();
}

std::unique_ptr<PXVaultStore> PXVaultStore::createNewVault(const fs::path& fileURL,
                                                           std::string_view masterPassword,
                                                           std::optional<ByteView> keyfileData,
                                                           std::optional<std::string_view> decoyPassword,
                                                           const Argon2idParams& kdfParams) {
    if (decoyPassword && decoyPassword->empty()) decoyPassword.reset();
    if (decoyPassword && text::canonicallyEquivalent(*decoyPassword, masterPassword)) {
        throw PXVaultError::decoyMatchesPrimaryPassword();
    }
    createPrivateDirectories(fileURL.parent_path());

    // The new file is complete before it replaces anything: a failure leaves
    // an old vault at the location as it was.
    AtomicFile staged(fileURL, 0600);
    const fs::path journal = staged.temporaryPath().string() + "-journal";
    struct RemoveJournal {
        const fs::path& path;
        ~RemoveJournal() { ::unlink(path.c_str()); }
    } removeJournal{journal};

    auto store = std::make_unique<PXVaultStore>(fileURL);
    std::lock_guard<std::mutex> guard(store->lock_);
    try {
        store->db_ = std::make_unique<SqliteDatabase>(staged.temporaryPath(), true);
        store->initializeNewDatabaseLocked(masterPassword, keyfileData, decoyPassword, kdfParams);
        // SQLite's locks belong to the process, so the staged descriptor is
        // closed only after the connection.
        store->closeDatabaseLocked();
        staged.commit();
        // A rollback journal left by a crash of the replaced file would be
        // played back into the new one on its first opening.
        const fs::path oldJournal = fileURL.string() + "-journal";
        ::unlink(oldJournal.c_str());
        // The reopened connection is a later opening like any other.
        store->openSQLiteLocked();
        store->db_->exec(vaultfile::kOpenPragma);
    } catch (...) {
        store->wipeSessionLocked();
        store->closeDatabaseLocked();
        throw;
    }
    return store;
}

void PXVaultStore::initializeNewDatabaseLocked(std::string_view masterPassword,
                                               std::optional<ByteView> keyfileData,
                                               std::optional<std::string_view> decoyPassword,
                                               const Argon2idParams& params) {
    auto& db = dbLocked();
    for (const char* pragma : vaultfile::kCreatePragmas) db.exec(pragma);
    db.exec(vaultfile::kSchema);

    const Uuid vaultID = Uuid::random();
    vaultUUID_ = vaultID;
    kdfParams_ = params;
    vaultfile::insertMeta(db, "magic", magicBytes);
    vaultfile::insertMeta(db, "vault_uuid", ByteView(vaultID.raw().data(), vaultID.raw().size()));
    vaultfile::insertMeta(db, "kdf_params", vaultfile::encodeKdfParams(params));

    const Bytes draw = VaultCrypto::randomBytes(1);
    const std::int32_t primaryIndex = draw[0] & 1;
    const std::int32_t otherIndex = 1 - primaryIndex;

    SecureBytesRef primaryKey = SecureBytes::generatingRandom(vaultfile::kVaultKeySize);
    struct WipeUnlessKept {
        SecureBytesRef& key;
        bool kept = false;
        ~WipeUnlessKept() {
            if (!kept && key) key->wipe();
        }
    } wipePrimary{primaryKey};

    vaultfile::writeKeySlot(db, primaryIndex, masterPassword, keyfileData, *primaryKey, false, vaultID,
                            params);
    const Uuid sentinel = vaultfile::writeSentinelRecord(db, *primaryKey, primaryIndex, vaultID);
    if (decoyPassword) {
        SecureBytesRef decoyKey = SecureBytes::generatingRandom(vaultfile::kVaultKeySize);
        struct Wipe {
            SecureBytesRef& key;
            ~Wipe() { key->wipe(); }
        } wipeDecoy{decoyKey};
        vaultfile::writeKeySlot(db, otherIndex, *decoyPassword, std::nullopt, *decoyKey, true, vaultID,
                                params);
        vaultfile::writeSentinelRecord(db, *decoyKey, otherIndex, vaultID);
    } else {
        vaultfile::writeRandomChaffSlot(db, otherIndex);
    }
    vaultfile::writeChaffRecords(db, vaultfile::kChaffRecordCount, vaultID);

    activeMasterKey_ = primaryKey;
    wipePrimary.kept = true;
    activeSlotIndex_ = primaryIndex;
    activeIsDecoy_ = false;
    sentinelRecordID_ = sentinel;
    cachedSummaries_.clear();
    sessionChangedLocked();
}

void PXVaultStore::openSQLiteLocked(bool create) {
    if (db_) return;
    db_ = std::make_unique<SqliteDatabase>(fileURL_, create);
    noteFileStampLocked();
}

void PXVaultStore::closeDatabaseLocked() {
    // Closing the connection rolls back a transaction still open on it.
    if (bulk_) bulk_->aborted = true;
    if (db_ && !bulk_) {
        for (const auto& [attID, itemID] : pendingAttachments_) {
            try {
                deleteAttachmentChunksLocked(attID, itemID);
            } catch (...) {
            }
        }
    }
    pendingAttachments_.clear();
    db_.reset();
    fileStamp_.reset();
    ++generation_;
}

SqliteDatabase& PXVaultStore::dbLocked() {
    if (!db_) throw PXVaultError::vaultLocked();
    return *db_;
}

void PXVaultStore::openAndValidateHeaderLocked() {
    if (!db_) {
        struct stat st {};
        if (::stat(fileURL_.c_str(), &st) != 0 && errno == ENOENT) throw PXVaultError::vaultFileMissing();
    }
    openSQLiteLocked();
    auto& db = *db_;
    vaultfile::requireOwnSchema(db);
    db.exec(vaultfile::kOpenPragma);

    const auto magic = vaultfile::readMeta(db, "magic");
    if (!magic || *magic != magicBytes) throw PXVaultError::invalidVaultFormat();
    const auto idBytes = vaultfile::readMeta(db, "vault_uuid");
    const auto id = idBytes ? vaultfile::dataToUuid(*idBytes) : std::nullopt;
    if (!id) throw PXVaultError::invalidVaultFormat();
    const auto paramBytes = vaultfile::readMeta(db, "kdf_params");
    const auto params = paramBytes ? vaultfile::decodeKdfParams(*paramBytes) : std::nullopt;
    if (!params || !vaultfile::kdfParamsAreSane(*params)) throw PXVaultError::invalidVaultFormat();
    vaultUUID_ = *id;
    kdfParams_ = *params;
}

void PXVaultStore::wipeSessionLocked() {
    if (activeMasterKey_) activeMasterKey_->wipe();
    activeMasterKey_.reset();
    activeSlotIndex_.reset();
    activeIsDecoy_ = false;
    sentinelRecordID_.reset();
    cachedSummaries_.clear();
    writtenRows_.clear();
    sessionChangedLocked();
}

void PXVaultStore::requireUnlockedLocked() const {
    if (!activeMasterKey_ || !vaultUUID_ || !db_) throw PXVaultError::vaultLocked();
}

}  // namespace pelisk
