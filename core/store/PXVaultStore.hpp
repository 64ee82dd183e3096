#pragma once
// The open vault file: every read and write of items, attachments, key slots
// and metadata goes through one store. One non-recursive mutex serialises
// every public operation; an unlock derives its key without it, and the state
// queries never take it. Private helpers named ...Locked expect it held and
// never take it. The file format
// is described in VaultFileFormat.cpp.
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Bytes.hpp"
#include "base/Uuid.hpp"
#include "crypto/Argon2idParams.hpp"
#include "crypto/SecureBytes.hpp"
#include "crypto/ShamirSecretSharing.hpp"
#include "model/VaultItem.hpp"
#include "store/PXVaultError.hpp"
#include "store/SqliteDatabase.hpp"
#include "store/VaultUnlockOutcome.hpp"

namespace pelisk {

class PXVaultStore final {
public:
    // "PLXVAULT1": kind and version of the file.
    static const Bytes magicBytes;

    // Keeps the location; opens and touches nothing.
    explicit PXVaultStore(std::filesystem::path fileURL);
    ~PXVaultStore();
    PXVaultStore(const PXVaultStore&) = delete;
    PXVaultStore& operator=(const PXVaultStore&) = delete;

    // Builds a new vault file at the location and returns its store, unlocked
    // on the primary partition. The file is written under a temporary name in
    // the same folder and renamed over any old file only when complete; an
    // empty decoy password counts as none.
    static std::unique_ptr<PXVaultStore> createNewVault(const std::filesystem::path& fileURL,
                                                        std::string_view masterPassword,
                                                        std::optional<ByteView> keyfileData,
                                                        std::optional<std::string_view> decoyPassword,
                                                        const Argon2idParams& kdfParams);

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // The time the store writes into items, attachments and history:
    // Date::now unless set, as tests do, before the store is shared.
    void setClock(std::function<Date()> clock) { clock_ = std::move(clock); }
    Date now() const { return clock_(); }
    bool isUnlocked() const;
    bool isDecoySession() const;

    // Wipes the key, drops the cache, closes the file. Harmless when locked.
    void lockVault();

    // ---- key slots, unlock and decoy ----
    VaultUnlockOutcome unlock(std::string_view password, std::optional<ByteView> keyfileData);
    // The caller keeps and wipes its own key; the store copies it.
    VaultUnlockOutcome unlockWithHardwareMasterKey(const SecureBytes& masterKey);
    // A copy of the primary vault key, owned (and wiped) by the caller;
    // vaultLocked in a decoy session.
    SecureBytesRef exportPrimaryMasterKeyForHardwareWrap();
    bool verifyActiveMasterPassword(std::string_view password, std::optional<ByteView> keyfileData);
    void configureDecoyPassword(std::string_view decoyPassword, std::string_view currentPrimaryPassword,
                                std::optional<ByteView> keyfileData);
    std::vector<ShamirSecretSharing::Share> generateEmergencyRecoveryShares(std::uint8_t threshold,
                                                                            std::uint8_t total);
    VaultUnlockOutcome recoverPrimaryPasswordWithShares(const std::vector<ShamirSecretSharing::Share>& shares,
                                                        std::string_view newMasterPassword,
                                                        std::optional<ByteView> newKeyfileData);

    // ---- items ----
    // Favourites first, then by title (locale-aware, case-insensitive).
    std::vector<VaultItemSummary> allSummaries(bool includeTrashed);
    VaultItemSummary summary(const Uuid& id);
    VaultItemSecret decryptSecret(const Uuid& id);
    FullVaultItem loadFullItem(const Uuid& id);
    // Returns the summary exactly as stored (revision, dates, attachments, id).
    VaultItemSummary saveItem(const VaultItemSummary& summary, const VaultItemSecret& secret);
    // One entry of saveItems: the summary as stored, or the error that item met.
    struct BatchSaveResult {
        std::optional<VaultItemSummary> stored;
        std::exception_ptr error;
    };
    // Saves each item as saveItem does, in order, all in one write transaction
    // with a savepoint per item: an item that fails is rolled back alone and
    // the others are kept. Throws, keeping none of them, only when the vault
    // is locked or the transaction cannot begin or commit. Callers keep
    // batches to a few hundred items, so the lock is never held long.
    std::vector<BatchSaveResult> saveItems(const std::vector<FullVaultItem>& items);
    void moveToTrash(const Uuid& itemID);
    void restoreFromTrash(const Uuid& itemID);
    void permanentlyDelete(const Uuid& itemID);

    // ---- attachments ----
    VaultAttachmentMeta addAttachment(const Uuid& itemID, const std::string& fileName, const std::string& mimeType,
                                      ByteView data);
    Bytes decryptAttachment(const Uuid& itemID, const Uuid& attachmentID);
    void removeAttachment(const Uuid& itemID, const Uuid& attachmentID);
    // Streamed forms, one chunk in memory at a time. read fills up to
    // buffer.size() bytes and returns how many, 0 at the end; sink gets the
    // decrypted chunks in order, and the whole content's digest is checked only
    // after the last, so a sink writes into something it can still throw away.
    // Either may throw to abort: an aborted add leaves nothing behind.
    using AttachmentReader = std::function<std::size_t(std::span<std::uint8_t> buffer)>;
    using AttachmentSink = std::function<void(ByteView chunk)>;
    VaultAttachmentMeta addAttachmentStreamed(const Uuid& itemID, const std::string& fileName,
                                              const std::string& mimeType, const AttachmentReader& read);
    void decryptAttachmentStreamed(const Uuid& itemID, const Uuid& attachmentID, const AttachmentSink& sink);

    // ---- backup ----
    // A byte copy of the vault file at destination (0600, atomic), taken
    // under the store's lock so no write of ours falls into it; the vault
    // file itself (same device and inode) is refused.
    void writeBackupCopy(const std::filesystem::path& destination);

    // ---- merge ----
    // Items of another copy of this vault that are missing here or newer
    // there; returns how many were added or replaced. Deletes nothing.
    std::int64_t mergeFromSyncedVault(const std::filesystem::path& otherFile);

private:
    void initializeNewDatabaseLocked(std::string_view masterPassword, std::optional<ByteView> keyfileData,
                                     std::optional<std::string_view> decoyPassword, const Argon2idParams& params);
    void openSQLiteLocked(bool create = false);
    void closeDatabaseLocked();
    void openAndValidateHeaderLocked();
    void wipeSessionLocked();
    void setTrashedFlag(const Uuid& itemID, bool trashed);

    VaultUnlockOutcome activateMasterKeyLocked(SecureBytesRef masterKey, std::optional<std::int64_t> slotIndex,
                                               bool isDecoy, const Uuid& vaultID);
    void requireUnlockedLocked() const;
    VaultItemSecret readStoredSecretLocked(const Uuid& id);
    void writeItemRecordLocked(const VaultItemSummary& summary, const VaultItemSecret& secret);
    // The save of one item shared by saveItem and saveItems: revision, dates,
    // history and id, the record write, then the cache.
    VaultItemSummary saveItemLocked(const VaultItemSummary& summary, const VaultItemSecret& secret);
    void deleteRowLocked(const char* sql, ByteView blobParam);
    // BEGIN IMMEDIATE, body, COMMIT; ROLLBACK and rethrow on any failure.
    void inTransactionLocked(const std::function<void()>& body);
    static PXVaultError revisionExhausted();
    // Reads the item and its secret, runs change on its attachment list inside
    // one transaction with the record rewrite (revision + 1), then caches it.
    void changeAttachmentsLocked(const Uuid& itemID,
                                 const std::function<void(std::vector<VaultAttachmentMeta>&)>& change);
    void insertAttachmentChunkLocked(const Uuid& attID, const Uuid& itemID, std::uint32_t chunkIndex, ByteView nonce,
                                     ByteView ciphertext);
    SqliteDatabase& dbLocked();

    // Raised on every change of the session, so a result worked out without
    // the lock is applied only to the session it was asked for.
    void sessionChangedLocked();

    std::function<Date()> clock_ = &Date::now;
    mutable std::mutex lock_;
    std::uint64_t generation_ = 0;
    std::atomic<bool> unlocked_{false};
    std::atomic<bool> decoySession_{false};
    const std::filesystem::path fileURL_;
    std::unique_ptr<SqliteDatabase> db_;
    std::optional<Uuid> vaultUUID_;
    Argon2idParams kdfParams_ = Argon2idParams::production();
    SecureBytesRef activeMasterKey_;
    std::optional<std::int64_t> activeSlotIndex_;
    bool activeIsDecoy_ = false;
    std::unordered_map<Uuid, VaultItemSummary> cachedSummaries_;
    std::optional<Uuid> sentinelRecordID_;
};

}  // namespace pelisk
