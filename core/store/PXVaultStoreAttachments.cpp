// Attachments: sealed 64 KiB chunks in vault_attachments.
//
// Chunk rows (primary key attachment_id, chunk_index):
//   attachment_id  16 bytes, a random id listed in the owning item's summary
//                  (VaultAttachmentMeta: id, fileName, mimeType, byteSize,
//                  sha256Hex = lower-case hex SHA-256 of the whole content,
//                  createdAt)
//   record_id      16 bytes, the owning item's id
//   chunk_index    0, 1, 2, ... without gaps
//   nonce          12 bytes
//   chunk_ct       AES-256-GCM of the chunk || 16-byte tag
// Non-empty content is cut every 65536 bytes (the last chunk holds the rest,
// 1 to 65536 bytes) and sealed without padding: chunk_ct = len + 16 bytes.
// Empty content is one chunk 0 sealed padded to 256 bytes (LE32 0 and 252
// random bytes): chunk_ct = 272 bytes.
//   key  Sub(vault key, "attachment.chunks", item id || attachment id)
//   aad  63 bytes = "PLX.att.v1." (11) || vault id (16) || item id (16)
//        || attachment id (16) || LE32(chunk_index) (4)
// A chunk therefore opens only in its own vault, item, attachment and place.
// Readers check the index sequence and the SHA-256 of the assembled content.
#include <openssl/evp.h>

#include <algorithm>
#include <limits>

#include "crypto/VaultCrypto.hpp"
#include "store/PXVaultStore.hpp"
#include "store/SecretWipe.hpp"
#include "store/VaultFileFormat.hpp"

namespace pelisk {

namespace {

using vaultfile::idBytes;

// SHA-256 of content that arrives in pieces.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) {
        if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) fail();
    }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(ByteView data) {
        if (!data.empty() && EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1) fail();
    }
    std::string finalHex() {
        std::uint8_t digest[32];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx_, digest, &length) != 1 || length != 32) fail();
        return toHex(ByteView(digest, 32));
    }

private:
    [[noreturn]] void fail() {
        EVP_MD_CTX_free(ctx_);
        ctx_ = nullptr;
        throw PLXCryptoError::authenticationFailed();
    }
    EVP_MD_CTX* ctx_;
};

struct WipedChunk {
    Bytes& bytes;
    ~WipedChunk() { secureWipe(bytes); }
};

struct ChunkKey {
    SecureBytesRef key;
    ChunkKey(const SecureBytes& masterKey, const Uuid& itemID, const Uuid& attachmentID) {
        Bytes context(idBytes(itemID).begin(), idBytes(itemID).end());
        context.insert(context.end(), attachmentID.raw().begin(), attachmentID.raw().end());
        key = VaultCrypto::deriveSubkey(masterKey, vaultfile::kAttachmentDomain, context,
                                        vaultfile::kVaultKeySize);
    }
    ~ChunkKey() { key->wipe(); }
};

// A chunk row as written or read, away from the database.
struct SealedChunk {
    std::int64_t index;
    Bytes nonce, ciphertext;
};

}  // namespace

void PXVaultStore::insertAttachmentChunkLocked(const Uuid& attID, const Uuid& itemID,
                                               std::uint32_t chunkIndex, ByteView nonce,
                                               ByteView ciphertext) {
    SqliteStatement st(
        dbLocked(),
        "INSERT OR REPLACE INTO vault_attachments (attachment_id, record_id, chunk_index, nonce, "
        "chunk_ct) VALUES (?1, ?2, ?3, ?4, ?5);");
    st.bindBlob(1, idBytes(attID));
    st.bindBlob(2, idBytes(itemID));
    st.bindInt32(3, static_cast<std::int32_t>(chunkIndex));
    st.bindBlob(4, nonce);
    st.bindBlob(5, ciphertext);
    st.stepDone();
}

void PXVaultStore::deleteAttachmentChunksLocked(const Uuid& attID, const Uuid& itemID) {
    // Only the owning item's chunks: an id listed elsewhere is left alone.
    SqliteStatement st(dbLocked(),
                       "DELETE FROM vault_attachments WHERE attachment_id = ?1 AND record_id = ?2;");
    st.bindBlob(1, idBytes(attID));
    st.bindBlob(2, idBytes(itemID));
    st.stepDone();
}

void PXVaultStore::requireNoOtherBulkWriteLocked() const {
    if (bulk_ && bulk_->owner != std::this_thread::get_id()) throw PXVaultError::bulkWriteInProgress();
}

void PXVaultStore::changeAttachmentsLocked(
    const Uuid& itemID, const std::function<void(std::vector<VaultAttachmentMeta>&)>& change) {
    requireUnlockedLocked();
    guardVaultFileLocked(true);
    const VaultItemSummary* cached = cachedSummaries_.find(itemID);
    if (cached == nullptr) throw PXVaultError::itemNotFound(itemID);
    VaultItemSummary updated = *cached;
    VaultItemSecret secret = readStoredSecretLocked(itemID);
    const storewipe::WipedSecret wipeSecret{secret};
    if (updated.revision == std::numeric_limits<std::int64_t>::max()) throw revisionExhausted();
    // Chunk rows and the listing in the record become visible together.
    bool changedElsewhere = false;
    inTransactionLocked([&] {
        // Another program's newer revision is never overwritten.
        if (storedRevisionLocked(itemID).value_or(0) > updated.revision) {
            changedElsewhere = true;
            return;
        }
        change(updated.attachments);
        updated.revision += 1;
        updated.updatedAt = now();
        writeItemRecordLocked(updated, secret);
    });
    if (changedElsewhere) {
        reloadSummariesFromFileLocked();
        throw PXVaultError::itemChangedElsewhere(itemID);
    }
    noteFileStampLocked();
    cachedSummaries_.insert_or_assign(itemID, std::move(updated));
}

VaultAttachmentMeta PXVaultStore::addAttachment(const Uuid& itemID, const std::string& fileName,
                                                const std::string& mimeType, ByteView data) {
    std::size_t offset = 0;
    return addAttachmentStreamed(itemID, fileName, mimeType, [&](std::span<std::uint8_t> buffer) {
        const std::size_t n = std::min(buffer.size(), data.size() - offset);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
        offset += n;
        return n;
    });
}

VaultAttachmentMeta PXVaultStore::addAttachmentStreamed(const Uuid& itemID, const std::string& fileName,
                                                        const std::string& mimeType,
                                                        const AttachmentReader& read) {
    // Reading and sealing run without the lock; it is taken only to write a
    // few chunk rows at a time, so other calls get through between them. The
    // chunks stay unlisted, invisible to readers, until the record lists them.
    VaultAttachmentMeta meta;
    meta.id = Uuid::random();
    meta.fileName = fileName;
    meta.mimeType = mimeType;
    std::optional<ChunkKey> chunkKey;
    Uuid vaultID;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        requireUnlockedLocked();
        requireNoOtherBulkWriteLocked();
        guardVaultFileLocked(true);
        if (!cachedSummaries_.contains(itemID)) throw PXVaultError::itemNotFound(itemID);
        chunkKey.emplace(*activeMasterKey_, itemID, meta.id);
        vaultID = *vaultUUID_;
        generation = generation_;
        meta.createdAt = now();
        pendingAttachments_.insert_or_assign(meta.id, itemID);
    }
    // Under the lock: the session must still be the one the add began in.
    const auto requireSameSessionLocked = [&] {
        guardVaultFileLocked(true);
        if (generation != generation_ || !activeMasterKey_) throw PXVaultError::vaultLocked();
        requireNoOtherBulkWriteLocked();
    };
    std::vector<SealedChunk> batch;
    bool wroteChunks = false;
    // While another program holds the file's write lock, the wait is outside lock_.
    const auto writeBatch = [&] {
        waitingForFileWriteLock([&] {
            std::lock_guard<std::mutex> guard(lock_);
            requireSameSessionLocked();
            inTransactionLocked([&] {
                for (const auto& c : batch)
                    insertAttachmentChunkLocked(meta.id, itemID, static_cast<std::uint32_t>(c.index), c.nonce,
                                                c.ciphertext);
            });
            noteFileStampLocked();
            wroteChunks = true;
        });
        batch.clear();
    };
    try {
        Sha256 digest;
        Bytes chunk(vaultfile::kChunkSize);
        const WipedChunk wipeChunk{chunk};
        std::uint64_t total = 0;
        std::uint32_t index = 0;
        for (;;) {
            // A chunk is sealed only when full (or at the end), whatever the reader hands over at a time.
            std::size_t filled = 0;
            while (filled < chunk.size()) {
                const std::size_t got = read(std::span<std::uint8_t>(chunk).subspan(filled));
                if (got == 0) break;
                filled += std::min(got, chunk.size() - filled);
            }
            if (filled == 0) break;
            const ByteView piece(chunk.data(), filled);
            digest.update(piece);
            total += filled;
            auto sealed = VaultCrypto::encryptAESGCM(
                piece, *chunkKey->key, vaultfile::attachmentAAD(vaultID, itemID, meta.id, index),
                std::nullopt);
            batch.push_back({index, std::move(sealed.nonce), std::move(sealed.ciphertextAndTag)});
            ++index;
            if (batch.size() == kChunksPerLockedWrite) writeBatch();
            if (filled < chunk.size()) break;
        }
        if (total == 0) {
            auto sealed = VaultCrypto::encryptAESGCM({}, *chunkKey->key,
                                                     vaultfile::attachmentAAD(vaultID, itemID, meta.id, 0),
                                                     static_cast<std::int64_t>(vaultfile::kSlotPadBlock));
            batch.push_back({0, std::move(sealed.nonce), std::move(sealed.ciphertextAndTag)});
        }
        if (!batch.empty()) writeBatch();
        meta.byteSize = static_cast<std::int64_t>(total);
        meta.sha256Hex = digest.finalHex();

        waitingForFileWriteLock([&] {
            std::lock_guard<std::mutex> guard(lock_);
            requireSameSessionLocked();
            changeAttachmentsLocked(itemID,
                                    [&](std::vector<VaultAttachmentMeta>& list) { list.push_back(meta); });
            pendingAttachments_.erase(meta.id);
        });
    } catch (...) {
        // All or nothing: the chunks written so far go again (when the
        // connection closed meanwhile, its closing removed them).
        std::lock_guard<std::mutex> guard(lock_);
        if (pendingAttachments_.erase(meta.id) != 0 && wroteChunks && db_) {
            try {
                deleteAttachmentChunksLocked(meta.id, itemID);
                noteFileStampLocked();
            } catch (...) {
            }
        }
        throw;
    }
    return meta;
}

Bytes PXVaultStore::decryptAttachment(const Uuid& itemID, const Uuid& attachmentID) {
    Bytes output;
    struct WipeOnFailure {
        Bytes& b;
        bool done = false;
        ~WipeOnFailure() {
            if (!done) secureWipe(b);
        }
    } guardOutput{output};
    decryptAttachmentStreamed(itemID, attachmentID, [&](ByteView chunk) {
        // Grown by hand so no reallocation leaves a copy behind unwiped.
        if (output.size() + chunk.size() > output.capacity()) {
            Bytes bigger;
            bigger.reserve(std::max(output.capacity() * 2, output.size() + chunk.size()));
            bigger.assign(output.begin(), output.end());
            secureWipe(output);
            output.swap(bigger);
        }
        output.insert(output.end(), chunk.begin(), chunk.end());
    });
    guardOutput.done = true;
    return output;
}

void PXVaultStore::decryptAttachmentStreamed(const Uuid& itemID, const Uuid& attachmentID,
                                             const AttachmentSink& sink) {
    // The lock is held only to fetch a few sealed chunks at a time; opening
    // them and the sink (often a file being written) run without it.
    std::optional<ChunkKey> chunkKey;
    VaultAttachmentMeta meta;
    Uuid vaultID;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        requireUnlockedLocked();
        const VaultItemSummary* cached = cachedSummaries_.find(itemID);
        if (cached == nullptr) throw PXVaultError::attachmentNotFound(attachmentID);
        const auto& list = cached->attachments;
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.id == attachmentID; });
        if (found == list.end()) throw PXVaultError::attachmentNotFound(attachmentID);
        meta = *found;
        chunkKey.emplace(*activeMasterKey_, itemID, attachmentID);
        vaultID = *vaultUUID_;
        generation = generation_;
    }
    Sha256 digest;
    std::uint32_t expected = 0;
    for (;;) {
        std::vector<SealedChunk> batch;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (generation != generation_ || !activeMasterKey_) throw PXVaultError::vaultLocked();
            SqliteStatement st(
                dbLocked(),
                "SELECT chunk_index, nonce, chunk_ct FROM vault_attachments WHERE attachment_id = "
                "?1 AND record_id = ?2 AND chunk_index >= ?3 ORDER BY chunk_index ASC LIMIT ?4;");
            st.bindBlob(1, idBytes(attachmentID));
            st.bindBlob(2, idBytes(itemID));
            st.bindInt32(3, static_cast<std::int32_t>(expected));
            st.bindInt32(4, static_cast<std::int32_t>(kChunksPerLockedWrite));
            while (st.stepRaw() == SQLITE_ROW)
                batch.push_back({st.columnInt64(0), st.columnBlob(1), st.columnBlob(2)});
        }
        if (batch.empty()) {
            if (expected == 0) throw PXVaultError::attachmentNotFound(attachmentID);
            break;
        }
        for (const auto& c : batch) {
            if (c.index != static_cast<std::int64_t>(expected)) throw PLXCryptoError::authenticationFailed();
            Bytes plain =
                VaultCrypto::decryptAESGCM(c.nonce, c.ciphertext, *chunkKey->key,
                                           vaultfile::attachmentAAD(vaultID, itemID, attachmentID, expected),
                                           meta.byteSize == 0 && expected == 0);
            const WipedChunk wipePlain{plain};
            digest.update(plain);
            sink(plain);
            ++expected;
        }
        if (batch.size() < kChunksPerLockedWrite) break;
    }

    if (digest.finalHex() != meta.sha256Hex) throw PLXCryptoError::authenticationFailed();
}

void PXVaultStore::removeAttachment(const Uuid& itemID, const Uuid& attachmentID) {
    waitingForFileWriteLock([&] {
        std::lock_guard<std::mutex> guard(lock_);
        changeAttachmentsLocked(itemID, [&](std::vector<VaultAttachmentMeta>& list) {
            deleteAttachmentChunksLocked(attachmentID, itemID);
            std::erase_if(list, [&](const auto& m) { return m.id == attachmentID; });
        });
    });
}

}  // namespace pelisk
