// Item records: listing from the cache, secrets, saving, trash and deletion.
#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <thread>
#include <unordered_set>

#include "base/InOrderWorkers.hpp"
#include "store/PXVaultStore.hpp"
#include "store/SecretWipe.hpp"
#include "store/VaultFileFormat.hpp"
#include "text/Collation.hpp"
#include "text/Unicode.hpp"

namespace pelisk {

namespace {

// Stored as the reason of each history entry that prepareSaveLocked adds, so a changed text shows
// only in entries made after the change.
constexpr const char* kAutoSaveReason = "Tự động lưu trước khi đổi";
// At most 64 MiB of pages for the transaction of a bulk write.
constexpr const char* kBulkCacheSize = "PRAGMA cache_size = -65536;";

using vaultfile::idBytes;

// Writes on this thread that wait for the file outside the store's lock.
thread_local int writesWaitingOutsideLock = 0;

}  // namespace

// Each save raises an item's 64-bit revision by one. The callers test for the largest value before
// adding and throw this instead of letting the number overflow.
PXVaultError PXVaultStore::revisionExhausted() {
    return PXVaultError::sqliteError("số phiên bản của mục đã đạt giá trị lớn nhất");
}

// Copies the listed summaries for the caller, leaving out trashed items unless asked for them. The
// filter gathers pointers first, so skipped items are never copied.
std::vector<VaultItemSummary> PXVaultStore::allSummaries(bool includeTrashed) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!activeMasterKey_) throw PXVaultError::vaultLocked();
    const auto held = cachedSummaries_.list(text::collationLocale());
    std::vector<const VaultItemSummary*> kept;
    kept.reserve(held->size());
    for (const VaultItemSummary& summary : held->items()) {
        if (includeTrashed || !summary.isTrashed) kept.push_back(&summary);
    }
    // The pointers in kept lead into the list that held keeps alive, so the copy has to be made
    // before held goes out of scope.
    return SummaryCache::copyOf(kept);
}

// Hands out the shared list itself, trashed items included, where allSummaries makes a copy.
std::shared_ptr<const SummaryList> PXVaultStore::summaryList() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!activeMasterKey_) throw PXVaultError::vaultLocked();
    return cachedSummaries_.list(text::collationLocale());
}

// For callers that must not block: null means only that another thread holds the lock now, not
// that the vault is empty. A locked vault still throws.
std::shared_ptr<const SummaryList> PXVaultStore::trySummaryList() {
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return nullptr;
    if (!activeMasterKey_) throw PXVaultError::vaultLocked();
    return cachedSummaries_.list(text::collationLocale());
}

// Returns a copy, because the pointer found in the cache may be used only while the lock is held.
VaultItemSummary PXVaultStore::summary(const Uuid& id) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!activeMasterKey_) throw PXVaultError::vaultLocked();
    const VaultItemSummary* found = cachedSummaries_.find(id);
    if (found == nullptr) throw PXVaultError::itemNotFound(id);
    return *found;
}

VaultItemSecret PXVaultStore::decryptSecret(const Uuid& id) {
    std::lock_guard<std::mutex> guard(lock_);
    requireUnlockedLocked();
    // The cache decides which ids exist for this session. A row in the file that the session does
    // not list is reported as not found, and no decryption is tried.
    if (!cachedSummaries_.contains(id)) throw PXVaultError::itemNotFound(id);
    return readStoredSecretLocked(id);
}

// False means the lock was busy and the caller's record is untouched. A locked vault or an unknown
// id still throws, as in decryptSecret.
bool PXVaultStore::tryDecryptSecret(const Uuid& id, VaultItemSecret& into) {
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return false;
    requireUnlockedLocked();
    if (!cachedSummaries_.contains(id)) throw PXVaultError::itemNotFound(id);
    // Copied into the caller's record, not moved: a move leaves short texts behind.
    VaultItemSecret secret = readStoredSecretLocked(id);
    storewipe::WipedSecret wipe{secret};
    into = secret;
    return true;
}

// The result has the length and order of ids, and an id the cache does not hold stays empty
// instead of failing the call. For ids A, X, B with X unknown, held is A, B and at is 0, 2, so the
// second opened secret lands in place 2.
std::vector<std::optional<VaultItemSecret>> PXVaultStore::decryptSecrets(const std::vector<Uuid>& ids) {
    std::lock_guard<std::mutex> guard(lock_);
    requireUnlockedLocked();
    std::vector<Uuid> held;
    std::vector<std::size_t> at;
    held.reserve(ids.size());
    at.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!cachedSummaries_.contains(ids[i])) continue;
        held.push_back(ids[i]);
        at.push_back(i);
    }
    // The callback offers further connections for reading. It gives null once the path no longer
    // names the file this session has open, so rows of two different files are not mixed.
    std::vector<std::optional<VaultItemSecret>> opened = vaultfile::decryptSecrets(
        dbLocked(), held, *activeMasterKey_, *vaultUUID_, [this] { return openSameFileReaderLocked(); });
    std::vector<std::optional<VaultItemSecret>> secrets(ids.size());
    for (std::size_t k = 0; k < held.size(); ++k) secrets[at[k]] = std::move(opened[k]);
    return secrets;
}

// During saveItemsOnce the batch's deriver is reused through batchKeys_. Otherwise a deriver is
// made for this one read and ends with it.
VaultItemSecret PXVaultStore::readStoredSecretLocked(const Uuid& id) {
    if (batchKeys_ != nullptr) return vaultfile::decryptSecret(dbLocked(), id, *batchKeys_, *vaultUUID_);
    vaultfile::ScopedDeriver keys(*activeMasterKey_);
    return vaultfile::decryptSecret(dbLocked(), id, keys.deriver, *vaultUUID_);
}

// Touches neither the database nor the cache, so saveItemsOnce can run it on several threads while
// it holds the lock and vaultUUID_ stays put. The encoded secret is wiped on return and on a throw
// alike.
vaultfile::SealedRecord PXVaultStore::sealItemRecord(const VaultItemSummary& summary,
                                                     const VaultItemSecret& secret,
                                                     const VaultCrypto::SubkeyDeriver& keys) const {
    vaultfile::EncryptedRecordHeaderEnvelope envelope;
    envelope.summary = summary;
    Bytes secretJson = vaultfile::encodeSecret(secret);
    struct Wipe {
        Bytes& b;
        ~Wipe() { secureWipe(b); }
    } wipe{secretJson};
    return vaultfile::sealRecord(summary.id, summary.revision, envelope, secretJson, keys, *vaultUUID_);
}

void PXVaultStore::writeSealedRowLocked(const VaultItemSummary& summary, vaultfile::SealedRecord sealed) {
    // The insert comes first because the lines below move the nonces and ciphertexts out of
    // sealed. If it throws, writtenRows_ does not claim a row the file never got.
    vaultfile::insertRecord(dbLocked(), summary.id, summary.revision, sealed);
    // The row exactly as the file now holds it, for the check before the next write.
    writtenRows_.insert_or_assign(
        summary.id, WrittenRow{summary.revision, std::move(sealed.summary.nonce),
                               std::move(sealed.summary.ciphertextAndTag), std::move(sealed.secret.nonce),
                               std::move(sealed.secret.ciphertextAndTag)});
}

// Seals and writes one record as given, without raising the revision or checking the stored one.
// Callers do both beforehand, in the same transaction.
void PXVaultStore::writeItemRecordLocked(const VaultItemSummary& summary, const VaultItemSecret& secret) {
    std::optional<vaultfile::ScopedDeriver> ownKeys;
    if (batchKeys_ == nullptr) ownKeys.emplace(*activeMasterKey_);
    writeSealedRowLocked(
        summary, sealItemRecord(summary, secret, batchKeys_ != nullptr ? *batchKeys_ : ownKeys->deriver));
}

// Call without the lock held: summary and decryptSecret each take it themselves, and the mutex is
// not recursive.
FullVaultItem PXVaultStore::loadFullItem(const Uuid& id) {
    VaultItemSummary s = summary(id);
    VaultItemSecret secret = decryptSecret(id);
    return FullVaultItem{std::move(s), std::move(secret)};
}

// The attempt may run several times while another program holds the file. A busy file is noticed
// when the transaction begins, before saveItemLocked has changed anything, so a repeat starts from
// the same state. The result carries the final id, revision and dates, which can differ from the
// input.
VaultItemSummary PXVaultStore::saveItem(const VaultItemSummary& summaryIn, const VaultItemSecret& secretIn) {
    VaultItemSummary stored;
    waitingForFileWriteLock([&] {
        std::lock_guard<std::mutex> guard(lock_);
        requireUnlockedLocked();
        // Has to come before the transaction: when the file was changed from outside, this reloads
        // the cache that the revision check then compares with.
        guardVaultFileLocked(true);
        try {
            inTransactionLocked([&] { stored = saveItemLocked(summaryIn, secretIn); });
        } catch (const PXVaultError& e) {
            // The transaction is already rolled back here. Reloading gives the cache the other
            // program's version, so the caller sees that one when it reads the item again.
            if (e.kind() == PXVaultError::Case::itemChangedElsewhere) reloadSummariesFromFileLocked();
            throw;
        }
        // Without a new stamp the next guardVaultFileLocked would take this save for somebody
        // else's write and reopen the file.
        noteFileStampLocked();
    });
    return stored;
}

// Items that fail do not stop the others: each result holds either the stored summary or the
// exception of its item, at the item's own index.
std::vector<PXVaultStore::BatchSaveResult> PXVaultStore::saveItems(const std::vector<FullVaultItem>& items) {
    std::vector<BatchSaveResult> results;
    waitingForFileWriteLock([&] { results = saveItemsOnce(items, true); });
    return results;
}

// The first failure throws and rolls back the whole batch. When saveItemsOnce returns here, every
// result therefore holds a stored summary, and the loop may dereference it unchecked.
std::vector<VaultItemSummary> PXVaultStore::saveItemsAllOrNothing(const std::vector<FullVaultItem>& items) {
    std::vector<BatchSaveResult> results;
    waitingForFileWriteLock([&] { results = saveItemsOnce(items, false); });
    std::vector<VaultItemSummary> stored;
    stored.reserve(results.size());
    for (BatchSaveResult& result : results) stored.push_back(std::move(*result.stored));
    return stored;
}

// Writes the batch in one transaction. This thread prepares each item against the database and the
// cache, workers seal the prepared records, and this thread writes them in input order. keepOthers
// chooses between a savepoint for each item and ending everything at the first failure.
std::vector<PXVaultStore::BatchSaveResult> PXVaultStore::saveItemsOnce(
    const std::vector<FullVaultItem>& items, bool keepOthers) {
    std::lock_guard<std::mutex> guard(lock_);
    requireUnlockedLocked();
    std::vector<BatchSaveResult> results(items.size());
    if (items.empty()) return results;
    guardVaultFileLocked(true);
    // What the cache and the written rows held for every id the batch
    // touched, to put back when the transaction does not commit.
    struct Before {
        Uuid id;
        std::optional<VaultItemSummary> summary;
        std::optional<WrittenRow> row;
    };
    // Gains an entry only after an item is written, so it is still empty when the transaction
    // could not begin, and restoring then does nothing.
    std::vector<Before> previous;
    previous.reserve(items.size());
    // An empty member means there was no entry before the write, so undoing it is an erase.
    const auto putBack = [&](Before& before) {
        if (before.summary) {
            cachedSummaries_.insert_or_assign(before.id, std::move(*before.summary));
        } else {
            cachedSummaries_.erase(before.id);
        }
        if (before.row) {
            writtenRows_.insert_or_assign(before.id, std::move(*before.row));
        } else {
            writtenRows_.erase(before.id);
        }
    };
    const auto restoreCache = [&] {
        // Newest first, because an id may occur twice in a batch. If an item went from revision 3
        // to 4 to 5, the entries hold 3 and then 4; undoing backwards ends at 3, while going
        // forwards would leave 4 in the cache.
        for (auto it = previous.rbegin(); it != previous.rend(); ++it) putBack(*it);
    };
    bool changedElsewhere = false;
    auto& db = dbLocked();
    // One deriver for every record of the batch, wiped when the batch ends.
    vaultfile::ScopedDeriver keys(*activeMasterKey_);
    // Clears batchKeys_ on every way out. It is declared after keys and so destroyed before it,
    // which means the member never points at a deriver that is gone.
    struct BatchKeys {
        const VaultCrypto::SubkeyDeriver*& slot;
        ~BatchKeys() { slot = nullptr; }
    } batchKeys{batchKeys_};
    batchKeys_ = &keys.deriver;
    try {
        inTransactionLocked([&] {
            // The batch goes in runs of distinct ids, so no item of a run
            // depends on another's write: each run is prepared here, sealed
            // on several threads, and written here in order.
            constexpr std::size_t kRun = 1024;
            std::vector<std::optional<FullVaultItem>> prepared;
            std::vector<std::optional<vaultfile::SealedRecord>> sealed;
            std::unordered_set<Uuid> runIDs;
            // Call only from inside a catch block, since it rethrows and stores the exception
            // being handled. A revision conflict is also remembered, so that the cache is reloaded
            // once after the commit and not once for each item.
            const auto failed = [&](std::size_t i) {
                // Without the others, the first failure ends the batch.
                if (!keepOthers) throw;
                results[i].error = std::current_exception();
                try {
                    throw;
                } catch (const PXVaultError& e) {
                    if (e.kind() == PXVaultError::Case::itemChangedElsewhere) changedElsewhere = true;
                } catch (...) {
                }
            };
            for (std::size_t from = 0; from < items.size();) {
                std::size_t to = from;
                runIDs.clear();
                // A run ends at 1024 items or before an id it already has. Ids A, B, A give the
                // runs A, B and A, so the second save of A is prepared against the row and
                // revision the first one wrote.
                while (to < items.size() && to - from < kRun && runIDs.insert(items[to].summary.id).second)
                    ++to;
                const std::size_t count = to - from;
                prepared.assign(count, std::nullopt);
                sealed.assign(count, std::nullopt);
                // Declared before sealer and so destroyed after it: the secrets are wiped only
                // when the workers that read them are finished with.
                struct WipePrepared {
                    std::vector<std::optional<FullVaultItem>>& items;
                    ~WipePrepared() {
                        for (auto& item : items)
                            if (item) storewipe::wipe(item->secret);
                    }
                } wipePrepared{prepared};
                // Sealed on other threads as soon as each is prepared, while
                // this thread prepares the next and writes those sealed.
                std::vector<std::exception_ptr> sealErrors(count);
                // One slot for each worker, filled by that worker at its first item. No two
                // threads share a slot, so none needs a lock, and an idle worker derives nothing.
                std::array<std::optional<vaultfile::ScopedDeriver>, 8> ownKeys;
                // An exception leaving a noexcept function would end the program. It is kept in
                // sealErrors instead, and the writing loop raises it at that item's turn. Items
                // that failed to prepare are empty and skipped.
                const auto seal = [&](std::size_t worker, std::size_t k) noexcept {
                    if (!prepared[k]) return;
                    try {
                        // This thread shares the batch's deriver; the others make their own.
                        const VaultCrypto::SubkeyDeriver* deriver = &keys.deriver;
                        if (worker < ownKeys.size()) {
                            if (!ownKeys[worker]) ownKeys[worker].emplace(*activeMasterKey_);
                            deriver = &ownKeys[worker]->deriver;
                        }
                        sealed[k] = sealItemRecord(prepared[k]->summary, prepared[k]->secret, *deriver);
                    } catch (...) {
                        sealErrors[k] = std::current_exception();
                    }
                };
                InOrderWorkers sealer(count, seal, ownKeys.size());
                for (std::size_t k = 0; k < count; ++k) {
                    // Filled in place: no temporary copy of the secret.
                    prepared[k].emplace();
                    prepared[k]->summary = items[from + k].summary;
                    prepared[k]->secret = items[from + k].secret;
                    try {
                        // Stays on this thread because it reads rows through the connection and
                        // looks into the cache.
                        prepareSaveLocked(prepared[k]->summary, prepared[k]->secret);
                    } catch (...) {
                        // The wipe must come before the reset, which would free the secret's
                        // memory with the texts still in it.
                        storewipe::wipe(prepared[k]->secret);
                        prepared[k].reset();
                        failed(from + k);
                    }
                    // Items are handed over in groups of 16, with the remainder at the end: 40
                    // items are released at 16, 32 and 40. A released item belongs to the workers,
                    // so nothing above may change it afterwards.
                    if ((k + 1) % 16 == 0 || k + 1 == count) sealer.release(k + 1);
                }
                for (std::size_t k = 0; k < count; ++k) {
                    const std::size_t i = from + k;
                    // Neither sealErrors[k] nor sealed[k] may be read before this returns, since
                    // another thread may still be writing them.
                    sealer.await(k);
                    if (sealErrors[k]) {
                        try {
                            std::rethrow_exception(sealErrors[k]);
                        } catch (...) {
                            failed(i);
                        }
                    }
                    // Preparing or sealing failed, and the error is already in results.
                    if (!sealed[k]) continue;
                    // Each item alone is rolled back only when the others stay.
                    if (keepOthers) SqliteStatement(db, "SAVEPOINT batch_item;").stepDone();
                    std::optional<VaultItemSummary> before;
                    if (const VaultItemSummary* held = cachedSummaries_.find(items[i].summary.id))
                        before = *held;
                    try {
                        const VaultItemSummary& stored = prepared[k]->summary;
                        std::optional<WrittenRow> rowBefore;
                        if (const auto row = writtenRows_.find(stored.id); row != writtenRows_.end())
                            rowBefore = row->second;
                        writeSealedRowLocked(stored, std::move(*sealed[k]));
                        cachedSummaries_.insert_or_assign(stored.id, stored);
                        // prepareSaveLocked may have given the item a new id. The summary found
                        // under the requested id then belongs to another entry, so the undo for
                        // the new id is an erase.
                        previous.push_back({stored.id,
                                            stored.id == items[i].summary.id ? before : std::nullopt,
                                            std::move(rowBefore)});
                        results[i].stored = stored;
                        if (keepOthers) SqliteStatement(db, "RELEASE batch_item;").stepDone();
                    } catch (...) {
                        if (!keepOthers) throw;
                        // stored is set only after the push to previous, so when it is set, the
                        // last entry there is this item's own.
                        if (results[i].stored) {
                            // Written and cached, but its savepoint would not release.
                            putBack(previous.back());
                            previous.pop_back();
                            results[i].stored.reset();
                        }
                        failed(i);
                        // A failure of the rollback itself ends the whole batch.
                        db.exec("ROLLBACK TO batch_item; RELEASE batch_item;");
                    }
                }
                from = to;
            }
        });
    } catch (const PXVaultError& e) {
        // The transaction has been rolled back by now, so the cache and writtenRows_ must return
        // to the state the file is in again.
        restoreCache();
        if (e.kind() == PXVaultError::Case::itemChangedElsewhere) reloadSummariesFromFileLocked();
        throw;
    } catch (...) {
        restoreCache();
        throw;
    }
    // Another program's newer versions replace what the cache held of them.
    if (changedElsewhere) reloadSummariesFromFileLocked();
    noteFileStampLocked();
    return results;
}

// Call inside inTransactionLocked, so that the revision check and the write form one step. It
// works on copies, and its copy of the secret is wiped on every way out.
VaultItemSummary PXVaultStore::saveItemLocked(const VaultItemSummary& summaryIn,
                                              const VaultItemSecret& secretIn) {
    VaultItemSummary stored = summaryIn;
    VaultItemSecret secret = secretIn;
    const storewipe::WipedSecret wipeSecret{secret};
    prepareSaveLocked(stored, secret);
    writeItemRecordLocked(stored, secret);
    cachedSummaries_.insert_or_assign(stored.id, stored);
    return stored;
}

// Turns the caller's item into the version to be written: revision, dates, attachments, password
// history and, for a new item, a free id. It writes nothing itself and must run in the transaction
// that will.
void PXVaultStore::prepareSaveLocked(VaultItemSummary& stored, VaultItemSecret& secret) {
    const Date now = this->now();

    // The stored revision is read in the transaction that writes: another
    // program's newer save is never overwritten, and a revision never goes down.
    const std::optional<std::int64_t> storedRevision = storedRevisionLocked(stored.id);
    if (const VaultItemSummary* cached = cachedSummaries_.find(stored.id)) {
        // With 5 in the cache and 6 in the file, another program has saved since this session last
        // read the item.
        if (storedRevision && *storedRevision > cached->revision) {
            throw PXVaultError::itemChangedElsewhere(stored.id);
        }
        // The new revision exceeds all three known ones: cached 5, caller's 3 and stored 5 give 6.
        const std::int64_t base = std::max({cached->revision, stored.revision, storedRevision.value_or(0)});
        if (base == std::numeric_limits<std::int64_t>::max()) throw revisionExhausted();
        stored.revision = base + 1;
        stored.createdAt = cached->createdAt;
        stored.updatedAt = now;
        // An empty list counts as not supplied, so an ordinary save cannot drop the listing and
        // leave chunk rows that nothing lists. Removing the last attachment works because
        // changeAttachmentsLocked does not come through here.
        if (stored.attachments.empty() && !cached->attachments.empty()) {
            stored.attachments = cached->attachments;
        }
        VaultItemSecret previous;
        const storewipe::WipedSecret wipePrevious{previous};
        bool readable = true;
        try {
            // Read from the file, not taken from the caller, so the history records the password
            // that this save really replaces.
            previous = readStoredSecretLocked(stored.id);
        } catch (const std::exception&) {
            // An unreadable stored secret only costs the history; the save goes on.
            readable = false;
        }
        if (readable) {
            // A caller's own history wins; an empty one is filled from the stored record, so a
            // save cannot clear it.
            if (secret.passwordHistory.empty()) secret.passwordHistory = previous.passwordHistory;
            // The comparison ignores differences in Unicode form: an é typed as one character or
            // as e plus a combining accent is the same password and adds no entry. An empty old
            // password adds none either.
            if (!previous.password.empty() &&
                !text::canonicallyEquivalent(previous.password, secret.password)) {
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
        bool taken = storedRevision.has_value();
        // Callers must go on with the returned id, since the one they passed may have been
        // replaced here.
        while (taken) {
            stored.id = Uuid::random();
            taken = vaultfile::recordExists(dbLocked(), stored.id);
        }
        // A new item starts at 1 or keeps a higher number it brings along: 0 becomes 1, and 7
        // stays 7.
        stored.revision = stored.revision > 1 ? stored.revision : 1;
        stored.updatedAt = now;
    }
}

// Empty when the file has no such row. The revision column is readable without a key, so this also
// answers for rows the session cannot decrypt.
std::optional<std::int64_t> PXVaultStore::storedRevisionLocked(const Uuid& id) {
    SqliteStatement st(dbLocked(), "SELECT revision FROM vault_records WHERE record_id = ?1 LIMIT 1;");
    st.bindBlob(1, idBytes(id));
    if (!st.stepRow()) return std::nullopt;
    return st.columnInt64(0);
}

// The record is sealed as a whole, so changing the flag means reading the secret and saving both
// parts. The password is unchanged and adds no history entry. Call without the lock held.
void PXVaultStore::setTrashedFlag(const Uuid& itemID, bool trashed) {
    VaultItemSummary s = summary(itemID);
    VaultItemSecret secret = decryptSecret(itemID);
    const storewipe::WipedSecret wipeSecret{secret};
    s.isTrashed = trashed;
    saveItem(s, secret);
}

void PXVaultStore::moveToTrash(const Uuid& itemID) {
    setTrashedFlag(itemID, true);
}

void PXVaultStore::restoreFromTrash(const Uuid& itemID) {
    setTrashedFlag(itemID, false);
}

// The statement must take exactly one parameter, ?1. Matching no row is not an error.
void PXVaultStore::deleteRowLocked(const char* sql, ByteView blobParam) {
    SqliteStatement st(dbLocked(), sql);
    st.bindBlob(1, blobParam);
    st.stepDone();
}

// The body runs with the lock held and may call only the Locked methods. If it throws, its changes
// to the file are undone and the exception goes on; values the body changed in memory are the
// caller's to restore.
void PXVaultStore::inTransactionLocked(const std::function<void()>& body) {
    if (bulk_) {
        // Inside writeAllOrNothing: a savepoint of its transaction, for its thread only.
        if (bulk_->owner != std::this_thread::get_id()) throw PXVaultError::bulkWriteInProgress();
        if (bulk_->aborted) throw PXVaultError::vaultLocked();
        auto& db = dbLocked();
        db.exec("SAVEPOINT bulk_part;");
        try {
            body();
            db.exec("RELEASE bulk_part;");
        } catch (...) {
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so a RELEASE has to
            // follow. Failures are ignored here so that the body's exception is the one that
            // reaches the caller.
            db.execIgnoringFailure("ROLLBACK TO bulk_part; RELEASE bulk_part;");
            throw;
        }
        return;
    }
    auto& db = dbLocked();
    // Outside the try block, because a BEGIN that failed leaves no transaction to roll back.
    beginWriteLocked();
    try {
        body();
        db.exec("COMMIT;");
    } catch (...) {
        db.execIgnoringFailure("ROLLBACK;");
        throw;
    }
}

// IMMEDIATE takes the file's write lock at the start, so a revision read in the transaction cannot
// change before the write. Inside waitingForFileWriteLock a busy file throws at once, which
// releases the store's lock before the waiting begins.
void PXVaultStore::beginWriteLocked() {
    auto& db = dbLocked();
    if (writesWaitingOutsideLock == 0) {
        db.exec("BEGIN IMMEDIATE TRANSACTION;");
    } else if (!db.execUnlessBusy("BEGIN IMMEDIATE TRANSACTION;")) {
        throw FileWriteBusy{};
    }
}

// The attempt must take the store's lock itself and change nothing before its transaction begins,
// since it can run many times. Pauses double from 1 ms to 16 and then stay at 25. The deadline is
// tested after a try, so there is at least one.
void PXVaultStore::waitingForFileWriteLock(const std::function<void()>& attempt) {
    struct Count {
        Count() { ++writesWaitingOutsideLock; }
        ~Count() { --writesWaitingOutsideLock; }
    } count;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(SqliteDatabase::busyTimeoutMilliseconds);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        try {
            attempt();
            return;
        } catch (const FileWriteBusy&) {
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw PXVaultError::sqliteError(SQLITE_BUSY, "database is locked");
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(25));
    }
}

// The body runs without the lock, so it can call the store's public methods; their writes become
// savepoints of this one transaction. Writes from other threads are refused meanwhile.
void PXVaultStore::writeAllOrNothing(const std::function<void()>& body) {
    std::int64_t cacheSizeBefore = 0;
    waitingForFileWriteLock([&] {
        std::lock_guard<std::mutex> guard(lock_);
        requireUnlockedLocked();
        if (bulk_) throw PXVaultError::bulkWriteInProgress();
        guardVaultFileLocked(true);
        beginWriteLocked();
        // Set only once the transaction is open. The copies of the cache and the written rows are
        // taken before the body can change either, and finish puts them back after a rollback.
        bulk_ = BulkWrite{std::this_thread::get_id(), cachedSummaries_, writtenRows_, false};
        // A long transaction whose pages outgrow the cache would spill them
        // to the file mid-way, each spill syncing the journal first.
        SqliteStatement size(dbLocked(), "PRAGMA cache_size;");
        if (size.stepRow()) cacheSizeBefore = size.columnInt64(0);
        // SQLite reads a negative cache size as KiB: 65536 times 1024 bytes is 64 MiB.
        dbLocked().exec(kBulkCacheSize);
    });
    // Ends the transaction; whatever happens, the store is left without it.
    const auto finish = [this, &cacheSizeBefore](bool keep) {
        std::lock_guard<std::mutex> guard(lock_);
        BulkWrite bulk = std::move(*bulk_);
        bulk_.reset();
        // Its destructor runs after the COMMIT or ROLLBACK. It holds the connection by reference
        // to see whether one is still open, and 0 pages means there is nothing to restore.
        struct RestoreCacheSize {
            std::unique_ptr<SqliteDatabase>& db;
            std::int64_t pages;
            ~RestoreCacheSize() {
                if (db && pages != 0)
                    db->execIgnoringFailure(("PRAGMA cache_size = " + std::to_string(pages) + ";").c_str());
            }
        } restoreCacheSize{db_, bulk.aborted ? 0 : cacheSizeBefore};
        // No commit is possible any more. A body that finished normally must not look saved, so
        // keep throws; otherwise the body's own exception goes on.
        if (bulk.aborted || !db_) {
            if (keep) throw PXVaultError::vaultLocked();
            return;
        }
        if (keep) {
            try {
                db_->exec("COMMIT;");
                noteFileStampLocked();
                return;
            } catch (...) {
                db_->execIgnoringFailure("ROLLBACK;");
                cachedSummaries_ = std::move(bulk.cachedBefore);
                writtenRows_ = std::move(bulk.rowsBefore);
                throw;
            }
        }
        db_->execIgnoringFailure("ROLLBACK;");
        cachedSummaries_ = std::move(bulk.cachedBefore);
        writtenRows_ = std::move(bulk.rowsBefore);
        // Even a rolled-back transaction can have touched the file, for instance with pages
        // spilled and then restored, so the stamp is taken again.
        noteFileStampLocked();
    };
    try {
        body();
    } catch (...) {
        finish(false);
        throw;
    }
    finish(true);
}

void PXVaultStore::permanentlyDelete(const Uuid& itemID) {
    waitingForFileWriteLock([&] {
        std::lock_guard<std::mutex> guard(lock_);
        if (!activeMasterKey_) throw PXVaultError::vaultLocked();
        if (!cachedSummaries_.contains(itemID)) throw PXVaultError::itemNotFound(itemID);
        guardVaultFileLocked(true);
        // Asked again because the guard may have reloaded the cache from a changed file that no
        // longer has the item.
        if (!cachedSummaries_.contains(itemID)) throw PXVaultError::itemNotFound(itemID);
        // One transaction for both deletes, so no attachment chunks are left without their record.
        inTransactionLocked([&] {
            deleteRowLocked("DELETE FROM vault_attachments WHERE record_id = ?1;", idBytes(itemID));
            deleteRowLocked("DELETE FROM vault_records WHERE record_id = ?1;", idBytes(itemID));
        });
        cachedSummaries_.erase(itemID);
        // If the entry stayed, the next check of a changed file would count the row as lost and
        // write a conflict copy with the deleted item in it.
        writtenRows_.erase(itemID);
        noteFileStampLocked();
    });
}

}  // namespace pelisk
