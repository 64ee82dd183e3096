#pragma once
// Rows of the vault file: the fixed labels, associated data, the two sealed
// JSON payloads and the row readers and writers. The byte-level description
// is at the top of VaultFileFormat.cpp. Every function here expects the
// caller to hold the store lock and an open connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/Bytes.hpp"
#include "base/Date.hpp"
#include "base/Uuid.hpp"
#include "crypto/Argon2idParams.hpp"
#include "crypto/SecureBytes.hpp"
#include "crypto/VaultCrypto.hpp"
#include "model/VaultItem.hpp"
#include "store/SqliteDatabase.hpp"

namespace pelisk::vaultfile {

using SubkeyDeriver = VaultCrypto::SubkeyDeriver;

// A deriver over one key for the length of a scope, wiped on every exit.
struct ScopedDeriver {
    explicit ScopedDeriver(const SecureBytes& key) : deriver(key) {}
    ~ScopedDeriver() { deriver.wipe(); }
    ScopedDeriver(const ScopedDeriver&) = delete;
    ScopedDeriver& operator=(const ScopedDeriver&) = delete;
    SubkeyDeriver deriver;
};

inline constexpr std::string_view kMagic = "PLXVAULT1";
inline constexpr std::string_view kSlotLabel = "PLX.slot.v1.";
inline constexpr std::string_view kSummaryLabel = "PLX.sum.v1.";
inline constexpr std::string_view kSecretLabel = "PLX.sec.v1.";
inline constexpr std::string_view kChunkLabel = "PLX.att.v1.";
inline constexpr std::string_view kSummaryDomain = "record.summary";
inline constexpr std::string_view kSecretDomain = "record.secret";
inline constexpr std::string_view kAttachmentDomain = "attachment.chunks";
static_assert(kMagic.size() == 9 && kSlotLabel.size() == 12 && kSummaryLabel.size() == 11 &&
              kSecretLabel.size() == 11 && kChunkLabel.size() == 11 && kSummaryDomain.size() == 14 &&
              kSecretDomain.size() == 13 && kAttachmentDomain.size() == 17);

inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kWrappedKeySize = 272;
inline constexpr std::size_t kVaultKeySize = 32;
inline constexpr std::size_t kSlotPadBlock = 256;
inline constexpr std::size_t kSentinelSecretSize = 64;
inline constexpr std::size_t kChaffSecretSize = 128;
inline constexpr int kChaffRecordCount = 8;
inline constexpr std::size_t kChunkSize = 65536;

inline constexpr const char* kCreatePragmas[] = {
    "PRAGMA journal_mode = DELETE;",
    "PRAGMA synchronous = FULL;",
    "PRAGMA secure_delete = ON;",
    "PRAGMA foreign_keys = ON;",
};
// Statement journals (a savepoint per item of a batch) stay in memory, not
// in a temporary file rewritten for every item.
inline constexpr const char* kOpenPragma = "PRAGMA secure_delete = ON; PRAGMA temp_store = MEMORY;";
extern const char* const kSchema;

// Refuses (invalidVaultFormat) a file whose schema is not exactly kSchema:
// no other table, index, trigger or view, so nothing a crafted file adds can
// run on our reads and writes. Run before anything else touches the file.
void requireOwnSchema(SqliteDatabase& db);

// A record or attachment id as the 16 bytes stored for it.
inline ByteView idBytes(const Uuid& id) {
    return ByteView(id.raw().data(), id.raw().size());
}

// Header check bounds on the stored Argon2id cost: a crafted file must not
// hang or exhaust the program before any password is tried.
bool kdfParamsAreSane(const Argon2idParams& params);

// "kdf_params": {"iterations":t,"memoryKiB":m,"lanes":p}; absent when the
// value is not that JSON.
Bytes encodeKdfParams(const Argon2idParams& params);
std::optional<Argon2idParams> decodeKdfParams(ByteView json);

Bytes slotAAD(const Uuid& vaultID, std::int64_t slotIndex);
Bytes recordSummaryAAD(const Uuid& vaultID, const Uuid& recordID, std::int64_t revision);
Bytes recordSecretAAD(const Uuid& vaultID, const Uuid& recordID, std::int64_t revision);
Bytes attachmentAAD(const Uuid& vaultID, const Uuid& itemID, const Uuid& attachmentID,
                    std::uint32_t chunkIndex);

// The sealed summary part of every record row.
struct EncryptedRecordHeaderEnvelope {
    bool isSentinel = false;
    std::optional<std::int64_t> slotIndex;
    std::optional<VaultItemSummary> summary;
};

// The sealed content of a real key slot. masterKey is secret: wiped by
// whoever decoded or built it.
struct SlotPayload {
    Bytes masterKey;
    bool isDecoyPartition = false;
    std::int64_t slotIndex = 0;
    Date createdAt;
};

Bytes encodeEnvelope(const EncryptedRecordHeaderEnvelope& envelope);
std::optional<EncryptedRecordHeaderEnvelope> decodeEnvelope(ByteView json);
Bytes encodeSlotPayload(const SlotPayload& payload);
std::optional<SlotPayload> decodeSlotPayload(ByteView json);
Bytes encodeSecret(const VaultItemSecret& secret);

struct SlotRow {
    std::int64_t index = 0;
    Bytes salt;
    Bytes nonce;
    Bytes wrappedKey;
};

std::optional<Uuid> dataToUuid(ByteView bytes);

void insertMeta(SqliteDatabase& db, std::string_view key, ByteView value);
// Absent when no row; invalidVaultFormat when the table is missing.
std::optional<Bytes> readMeta(SqliteDatabase& db, std::string_view key);

void writeKeySlot(SqliteDatabase& db, std::int32_t slotIndex, std::string_view password,
                  std::optional<ByteView> keyfileData, const SecureBytes& masterKey, bool isDecoy,
                  const Uuid& vaultID, const Argon2idParams& params);
std::vector<SlotRow> readAllSlots(SqliteDatabase& db);
void writeRandomChaffSlot(SqliteDatabase& db, std::int32_t slotIndex);
// The opened slot payload, or absent when the key does not open the slot or
// the payload is not a sound one (the key-encryption key is wiped either way).
std::optional<SlotPayload> tryOpenSlot(const SlotRow& slot, std::string_view password,
                                       std::optional<ByteView> keyfileData, const Uuid& vaultID,
                                       const Argon2idParams& params);
// Whether the slot's tag and padding open; the payload is not decoded.
bool slotOpens(const SlotRow& slot, std::string_view password, std::optional<ByteView> keyfileData,
               const Uuid& vaultID, const Argon2idParams& params);

// The two sealed parts of a record row as written.
struct SealedRecord {
    AESGCMSealedBox summary, secret;
};
// The row sealed (no database touched, so several can be sealed at once,
// each thread with its own deriver), then written; writeRecord does both.
SealedRecord sealRecord(const Uuid& recordID, std::int64_t revision,
                        const EncryptedRecordHeaderEnvelope& envelope, ByteView secretPayload,
                        const SubkeyDeriver& keys, const Uuid& vaultID);
void insertRecord(SqliteDatabase& db, const Uuid& recordID, std::int64_t revision,
                  const SealedRecord& sealed);
SealedRecord writeRecord(SqliteDatabase& db, const Uuid& recordID, std::int64_t revision,
                         const EncryptedRecordHeaderEnvelope& envelope, ByteView secretPayload,
                         const SubkeyDeriver& keys, const Uuid& vaultID);
Uuid writeSentinelRecord(SqliteDatabase& db, const SecureBytes& masterKey, std::int32_t slotIndex,
                         const Uuid& vaultID);
void writeChaffRecords(SqliteDatabase& db, int count, const Uuid& vaultID);
bool recordExists(SqliteDatabase& db, const Uuid& recordID);
VaultItemSecret decryptSecret(SqliteDatabase& db, const Uuid& recordID, const SubkeyDeriver& keys,
                              const Uuid& vaultID);
// The secrets of recordIDs, in their order, opened on several threads; an
// absent row or one that does not open or decode gives nothing. Many ids are
// found in one pass over the table, in shares read as openAllSummaries reads
// them (openReader may be empty).
std::vector<std::optional<VaultItemSecret>> decryptSecrets(
    SqliteDatabase& db, const std::vector<Uuid>& recordIDs, const SecureBytes& masterKey, const Uuid& vaultID,
    const std::function<std::unique_ptr<SqliteDatabase>()>& openReader = {});

// Every row's summary part that opens under the key, in table order, in
// contiguous shares of the table. The shares are read on several threads,
// each through a connection of its own from openReader, which gives nullptr
// (or throws PXVaultError) when it cannot open the same file as db; such a
// share, and every share without openReader, is read on db.
struct OpenedRecord {
    Uuid recordID;
    EncryptedRecordHeaderEnvelope envelope;
};
std::vector<std::vector<OpenedRecord>> openAllSummaries(
    SqliteDatabase& db, const SecureBytes& masterKey, const Uuid& vaultID,
    const std::function<std::unique_ptr<SqliteDatabase>()>& openReader);

}  // namespace pelisk::vaultfile
