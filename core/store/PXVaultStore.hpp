#pragma once
// The open vault file: every read and write of items, attachments, key slots
// and metadata goes through one store. One non-recursive mutex serialises
// every public operation; an unlock derives its key without it, and the state
// queries never take it. Private helpers named ...Locked expect it held and
// never take it. The file format
// is described in VaultFileFormat.cpp.
#include <sys/types.h>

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
#include <thread>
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
#include "store/SummaryCache.hpp"
#include "store/VaultUnlockOutcome.hpp"

namespace pelisk {

namespace VaultCrypto {
class SubkeyDeriver;
}
namespace vaultfile {
struct SealedRecord;
}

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

    // Free memory in bytes the key derivation may use (available memory and
    // the cgroup's limit); absent when unknown. Tests set a fixed answer.
    void setAvailableMemoryProbe(std::function<std::optional<std::uint64_t>()> probe) {
        memoryProbe_ = std::move(probe);
    }

    // The conflict copy written since the last call, when another file took
    // the vault's place under the open store (or the file lost saved rows):
    // the open version was kept beside the vault under this path. Cleared by
    // reading it.
    std::optional<std::filesystem::path> takeConflictCopy();
    // Runs the check a save runs before it writes: when another file took the
    // vault's place, or the file changed under the connection, the open
    // version is kept as a conflict copy (takeConflictCopy) and the session
    // goes on over the file now at the path, its items read again. Nothing
    // when locked or nothing had to be done; else how many items the file
    // brought (new or at another revision), counted under one hold of the
    // store so that a save of this side's own is never among them.
    std::optional<std::int64_t> followVaultFile();

    // Wipes the key, drops the cache, closes the file. Harmless when locked.
    void lockVault();
    // lockVault without waiting: false, and nothing done, while another thread
    // holds the store (a write committing); the GUI thread locks this way.
    // copy gets the conflict copy the lock kept, as takeConflictCopy gives it.
    bool tryLockVault(std::optional<std::filesystem::path>& copy);

    // ---- key slots, unlock and decoy ----
    VaultUnlockOutcome unlock(std::string_view password, std::optional<ByteView> keyfileData);
    // The caller keeps and wipes its own key; the store copies it.
    VaultUnlockOutcome unlockWithHardwareMasterKey(const SecureBytes& masterKey);
    // A copy of the primary vault key, owned (and wiped) by the caller;
    // vaultLocked in a decoy session.
    SecureBytesRef exportPrimaryMasterKeyForHardwareWrap();
    // The same without waiting: nullptr while another thread holds the store.
    SecureBytesRef tryExportPrimaryMasterKeyForHardwareWrap();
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
    // Every summary, trashed ones too, in allSummaries' order: the list
    // version the store holds itself, shared rather than copied.
    std::shared_ptr<const SummaryList> summaryList();
    // summaryList without waiting: nullptr while another thread holds the store.
    std::shared_ptr<const SummaryList> trySummaryList();
    VaultItemSummary summary(const Uuid& id);
    VaultItemSecret decryptSecret(const Uuid& id);
    // decryptSecret without waiting: false, and into untouched, while another
    // thread holds the store (a write committing); the GUI thread reads this way.
    bool tryDecryptSecret(const Uuid& id, VaultItemSecret& into);
    // The secrets of ids in their order, read at once and opened on several
    // threads: nothing for an id the session does not hold or whose secret
    // does not open.
    std::vector<std::optional<VaultItemSecret>> decryptSecrets(const std::vector<Uuid>& ids);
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
    // saveItems where one item's failure is the whole batch's: the error
    // reaches the caller and none of the batch is kept. No savepoint per
    // item, for the bulk writes that end at their first error anyway. The
    // summaries as stored, in order.
    std::vector<VaultItemSummary> saveItemsAllOrNothing(const std::vector<FullVaultItem>& items);
    void moveToTrash(const Uuid& itemID);
    void restoreFromTrash(const Uuid& itemID);
    void permanentlyDelete(const Uuid& itemID);

    // ---- attachments ----
    VaultAttachmentMeta addAttachment(const Uuid& itemID, const std::string& fileName,
                                      const std::string& mimeType, ByteView data);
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

    // ---- all or nothing ----
    // Runs body with every write the calling thread makes through this store
    // meanwhile in one transaction, committed when body returns: a crash or a
    // kill at any moment leaves the file with all of them or none. When body
    // throws, or the vault is locked before the end, nothing is kept and the
    // cache is as it was. Writes of other threads meanwhile are refused with
    // bulkWriteInProgress; reads go on. Not nested.
    void writeAllOrNothing(const std::function<void()>& body);

    // ---- merge ----
    // Items of another copy of this vault that are missing here or newer
    // there; an item changed on both sides (equal revisions, other content)
    // keeps the winner and adds the other version as a conflict-copy item.
    // Deletes nothing. All or nothing: one transaction (writeAllOrNothing).
    // differentVault for a file of another vault.
    struct MergeOutcome {
        std::int64_t changed = 0;         // items added or replaced
        std::int64_t conflictCopies = 0;  // of those, conflict-copy items added
    };
    // progress: items of the other copy looked at so far, and how many it has.
    using MergeProgress = std::function<void(std::int64_t itemsDone, std::int64_t itemsTotal)>;
    MergeOutcome mergeFromSyncedVault(const std::filesystem::path& otherFile,
                                      const MergeProgress& progress = {});
    // The same for a file its own password (and key file) opens instead of
    // the vault key: another vault's file, or a copy whose key slots differ.
    // invalidCredentials when they do not open it; vaultLocked, before any
    // derivation, when this vault is locked or a decoy is open.
    MergeOutcome mergeFromVaultWithPassword(const std::filesystem::path& otherFile, std::string_view password,
                                            std::optional<ByteView> keyfileData,
                                            const MergeProgress& progress = {});
    // What a conflict-copy item gets added to its title and tags.
    static constexpr const char* conflictCopyTitleSuffix = " (bản xung đột)";
    static constexpr const char* conflictCopyTag = "xung-đột-đồng-bộ";

private:
    MergeOutcome mergeFromOpenCopy(PXVaultStore& otherStore, const MergeProgress& progress);
    void initializeNewDatabaseLocked(std::string_view masterPassword, std::optional<ByteView> keyfileData,
                                     std::optional<std::string_view> decoyPassword,
                                     const Argon2idParams& params);
    void openSQLiteLocked(bool create = false);
    void closeDatabaseLocked();
    void openAndValidateHeaderLocked();
    // Start of every unlock: keeps an open session's file version (see
    // guardVaultFileLocked), drops the session and any connection, opens the
    // file at the path and checks its header; a failure leaves it closed.
    void beginUnlockLocked();
    void wipeSessionLocked();
    void lockVaultLocked();
    void setTrashedFlag(const Uuid& itemID, bool trashed);

    VaultUnlockOutcome activateMasterKeyLocked(SecureBytesRef masterKey,
                                               std::optional<std::int64_t> slotIndex, bool isDecoy,
                                               const Uuid& vaultID);
    void requireUnlockedLocked() const;
    VaultItemSecret readStoredSecretLocked(const Uuid& id);
    // Writes the record row and notes it as this session's (writtenRows_).
    void writeItemRecordLocked(const VaultItemSummary& summary, const VaultItemSecret& secret);
    // The record row sealed; touches no state, so several threads may seal at once.
    vaultfile::SealedRecord sealItemRecord(const VaultItemSummary& summary, const VaultItemSecret& secret,
                                           const VaultCrypto::SubkeyDeriver& keys) const;
    // Writes a sealed row and notes it as this session's.
    void writeSealedRowLocked(const VaultItemSummary& summary, vaultfile::SealedRecord sealed);
    // The save of one item shared by saveItem and saveItems, in three steps:
    // revision, dates, history and id (reads only), the sealing, the write.
    VaultItemSummary saveItemLocked(const VaultItemSummary& summary, const VaultItemSecret& secret);
    // One try of saveItems (keepOthers) or saveItemsAllOrNothing, under lock_;
    // FileWriteBusy while another program writes.
    std::vector<BatchSaveResult> saveItemsOnce(const std::vector<FullVaultItem>& items, bool keepOthers);
    void prepareSaveLocked(VaultItemSummary& stored, VaultItemSecret& secret);
    void deleteRowLocked(const char* sql, ByteView blobParam);
    std::optional<std::int64_t> storedRevisionLocked(const Uuid& id);
    // BEGIN IMMEDIATE, body, COMMIT; ROLLBACK and rethrow on any failure.
    // Inside waitingForFileWriteLock it does not wait for another program's
    // write lock but throws FileWriteBusy.
    void inTransactionLocked(const std::function<void()>& body);
    // Runs attempt, which takes lock_ itself, again until it gets the file's
    // write lock; meanwhile lock_ is free, so this store's readers (the item
    // page, the tray) get through while another program writes. After
    // SqliteDatabase::busyTimeoutMilliseconds it fails as busy.
    struct FileWriteBusy {};
    void waitingForFileWriteLock(const std::function<void()>& attempt);
    // BEGIN IMMEDIATE as inTransactionLocked takes it.
    void beginWriteLocked();
    static PXVaultError revisionExhausted();
    // Reads the item and its secret, runs change on its attachment list inside
    // one transaction with the record rewrite (revision + 1), then caches it.
    void changeAttachmentsLocked(const Uuid& itemID,
                                 const std::function<void(std::vector<VaultAttachmentMeta>&)>& change);
    void insertAttachmentChunkLocked(const Uuid& attID, const Uuid& itemID, std::uint32_t chunkIndex,
                                     ByteView nonce, ByteView ciphertext);
    void deleteAttachmentChunksLocked(const Uuid& attID, const Uuid& itemID);
    void requireNoOtherBulkWriteLocked() const;
    // Long attachment work takes the lock for this many chunks at a time.
    static constexpr std::size_t kChunksPerLockedWrite = 4;
    SqliteDatabase& dbLocked();

    // ---- the file under the open connection ----
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        dev_t folderDevice = 0;  // the file system of the vault's folder
    };
    // A sealed record row as this session last wrote it.
    struct WrittenRow {
        std::int64_t revision = 0;
        Bytes summaryNonce, summaryCiphertext, secretNonce, secretCiphertext;
    };
    // Notes the file as the connection sees it now (after opening or our
    // write); after a write, only while the path still names the open file.
    void noteFileStampLocked();
    // Another connection to the file the open connection reads, for readers
    // on other threads; nullptr when the path may name another file now.
    std::unique_ptr<SqliteDatabase> openSameFileReaderLocked() const;
    // Before a save, lock or unlock: when the path names another file than the
    // open one, or the file lost rows this session wrote, the open version is
    // kept as a conflict copy. On a save (reattach = true) the store then
    // continues on the file now at the path when it is this vault, else it
    // locks and throws vaultFileReplaced; otherwise the connection is closed.
    void guardVaultFileLocked(bool reattach);
    std::filesystem::path writeConflictCopyLocked(const std::vector<Uuid>& restoreRows);
    void reloadSummariesFromFileLocked();
    // Throws insufficientMemory, with what one derivation (an unlock derives
    // one slot at a time) will use, when that is not there.
    void requireMemoryForDerivation(const Argon2idParams& params) const;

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
    SummaryCache cachedSummaries_;
    // While saveItems runs: the one subkey deriver of its records.
    const VaultCrypto::SubkeyDeriver* batchKeys_ = nullptr;
    std::optional<Uuid> sentinelRecordID_;
    std::optional<FileStamp> fileStamp_;
    std::unordered_map<Uuid, WrittenRow> writtenRows_;
    std::optional<std::filesystem::path> conflictCopy_;
    std::function<std::optional<std::uint64_t>()> memoryProbe_;
    // While writeAllOrNothing runs: its thread, and the cache as it was when
    // its transaction began. aborted: the connection closed under it.
    struct BulkWrite {
        std::thread::id owner;
        SummaryCache cachedBefore;
        std::unordered_map<Uuid, WrittenRow> rowsBefore;
        bool aborted = false;
    };
    std::optional<BulkWrite> bulk_;
    // Attachments being added (attachment id -> item id): their chunk rows are
    // written before the record lists them, and go when the add fails or the
    // connection closes first.
    std::unordered_map<Uuid, Uuid> pendingAttachments_;
};

}  // namespace pelisk
