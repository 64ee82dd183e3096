// The vault file (.pxvault)
// =========================
//
// A vault is one SQLite 3 database. Everything in it except the table layout,
// the magic, the vault id and the Argon2id cost is sealed with AES-256-GCM;
// no row says which partition it belongs to or whether a decoy exists.
//
// Conventions
//   id         a UUID (vault id, record id, attachment id) as its 16 raw bytes
//              in the order of its text form's hex digits.
//   LE32/LE64  unsigned 32-bit / signed 64-bit (two's complement) little-endian.
//   JSON       UTF-8, compact; dates are numbers of milliseconds since
//              1970-01-01T00:00:00Z; byte strings standard Base64 with padding;
//              optional members are left out when absent. Readers accept any
//              member order and escaping and ignore unknown members.
//
// Primitives
//   KDF(pw, salt, kf)  Argon2id version 0x13, 32-byte tag, with
//                      P = the password's UTF-8 bytes exactly as typed,
//                      S = salt, X = empty, K = SHA-256(key-file content) when
//                      a non-empty key file is used, else no K; t, m, p from
//                      the "kdf_params" row.
//   Sub(vk, D, ctx)    HKDF-SHA256 (RFC 5869): IKM = vault key, empty salt,
//                      info = "Pelisk.keys1." (13 bytes) || D || (0x00 || ctx, only when ctx is not
//                      empty), L = 32.
//   Seal(k, aad, p, B) AES-256-GCM under k with a fresh random 12-byte nonce N
//                      over M = LE32(len p) || p || F random bytes, F the least
//                      count making len M a multiple of B. Unpadded: M = p.
//                      Stored: N, and C || 16-byte tag (len M + 16 bytes).
//                      Openers read the length prefix and ignore the filler.
//
// Connection. At creation, each on its own and in this order:
//   PRAGMA journal_mode = DELETE;  PRAGMA synchronous = FULL;
//   PRAGMA secure_delete = ON;     PRAGMA foreign_keys = ON;
// then the schema below. Every later opening runs PRAGMA secure_delete = ON.
//   CREATE TABLE vault_meta (key TEXT PRIMARY KEY NOT NULL, val BLOB NOT NULL);
//   CREATE TABLE vault_slots (slot_index INTEGER PRIMARY KEY NOT NULL,
//       salt BLOB NOT NULL, nonce BLOB NOT NULL, wrapped_key BLOB NOT NULL);
//   CREATE TABLE vault_records (record_id BLOB PRIMARY KEY NOT NULL,
//       revision INTEGER NOT NULL, summary_nonce BLOB NOT NULL,
//       summary_ct BLOB NOT NULL, secret_nonce BLOB NOT NULL, secret_ct BLOB NOT NULL);
//   CREATE TABLE vault_attachments (attachment_id BLOB NOT NULL,
//       record_id BLOB NOT NULL, chunk_index INTEGER NOT NULL, nonce BLOB NOT NULL,
//       chunk_ct BLOB NOT NULL, PRIMARY KEY (attachment_id, chunk_index));
// No other index, trigger, view or foreign key; a file with any is refused.
//
// vault_meta: three rows, written at creation and never changed.
//   "magic"       9 bytes, ASCII "PLXVAULT1" (kind and version of the file)
//   "vault_uuid"  16 bytes, the vault id
//   "kdf_params"  JSON {"iterations":t,"memoryKiB":m,"lanes":p}, each an
//                 unsigned 32-bit number, all three required. New vaults:
//                 3, 131072, 4. A reader refuses the file when p or t is
//                 outside 1..16, m > 1048576 (1 GiB) or m < 8 * p, before
//                 any derivation.
//
// vault_slots: exactly two rows, slot_index 0 and 1. One is the primary slot
// (its index drawn at random at creation, never moved); the other the decoy
// slot or a chaff slot. All are 16 / 12 / 272 bytes:
//   salt         16 random bytes
//   nonce        12 bytes
//   wrapped_key  272 bytes = Seal(KDF(pw, salt, kf), slotAAD, payload, 256)
//   slotAAD      29 bytes = "PLX.slot.v1." (12) || vault id (16) || slot_index
//                of this row as one byte (1); a slot copied to the other index
//                no longer opens.
//   payload      JSON {"masterKey":"<Base64 of the 32-byte vault key>",
//                "isDecoyPartition":bool,"slotIndex":n,"createdAt":ms}; all
//                four required, createdAt not used. Always under 253 bytes.
//   The primary slot takes the key file; the decoy slot never does. A chaff
//   slot is three independent random runs of 16, 12 and 272 bytes.
//   Unlocking tries index 0, then 1, and keeps the first slot that opens and
//   holds a 32-byte masterKey.
//
// vault_records: one row per item, per partition sentinel and per chaff record,
// partitions mixed.
//   record_id      16 bytes (an item record's id is the item id)
//   revision       INTEGER, the item's revision; 1 for sentinel and chaff
//   summary_nonce  12 bytes
//   summary_ct     Seal(Sub(vk, "record.summary", record_id), sumAAD, envelope, 1024)
//   secret_nonce   12 bytes
//   secret_ct      Seal(Sub(vk, "record.secret", record_id), secAAD, secret, 1024)
//   sumAAD         51 bytes = "PLX.sum.v1." (11) || vault id || record_id || LE64(revision)
//   secAAD         51 bytes = "PLX.sec.v1." (11) || vault id || record_id || LE64(revision)
//   A part of up to 1020 plaintext bytes seals to 1040 bytes; a row opens only
//   with the revision it was sealed with.
//   envelope       JSON {"isSentinel":bool[,"slotIndex":n][,"summary":{...}]}
//   kind      envelope                               secret part          key
//   item      isSentinel false, summary = the item's  JSON of the item's   partition's vault key
//             VaultItemSummary, no slotIndex          VaultItemSecret
//   sentinel  isSentinel true, slotIndex = the slot   64 random bytes      partition's vault key
//             that wraps this partition's key
//   chaff     {"isSentinel":false} only               128 random bytes     a random key, discarded
//   Each partition has one sentinel; every file gets 8 chaff records at
//   creation. A reader holding one vault key opens exactly its partition's
//   rows; the rest fail to authenticate alike and are skipped.
//
// vault_attachments: sealed chunks of item attachments (see
// PXVaultStoreAttachments.cpp for the chunk layout).
//
// A new file without decoy: 3 meta rows, 2 slots, 9 records (1 sentinel and 8
// chaff); with a decoy 10 records. All those parts are 12 / 1040 bytes.

#include "store/VaultFileFormat.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/ParallelFor.hpp"
#include "crypto/VaultCrypto.hpp"
#include "json/Json.hpp"
#include "native/plx_native.h"
#include "store/PXVaultError.hpp"

namespace pelisk::vaultfile {

const char* const kSchema =
    "CREATE TABLE vault_meta (key TEXT PRIMARY KEY NOT NULL, val BLOB NOT NULL);"
    "CREATE TABLE vault_slots (slot_index INTEGER PRIMARY KEY NOT NULL, salt BLOB NOT NULL, "
    "nonce BLOB NOT NULL, wrapped_key BLOB NOT NULL);"
    "CREATE TABLE vault_records (record_id BLOB PRIMARY KEY NOT NULL, revision INTEGER NOT NULL, "
    "summary_nonce BLOB NOT NULL, summary_ct BLOB NOT NULL, secret_nonce BLOB NOT NULL, "
    "secret_ct BLOB NOT NULL);"
    "CREATE TABLE vault_attachments (attachment_id BLOB NOT NULL, record_id BLOB NOT NULL, "
    "chunk_index INTEGER NOT NULL, nonce BLOB NOT NULL, chunk_ct BLOB NOT NULL, "
    "PRIMARY KEY (attachment_id, chunk_index));";

namespace {

using SchemaRows = std::vector<std::array<std::string, 4>>;

SchemaRows schemaOf(sqlite3* db) {
    SchemaRows rows;
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema ORDER BY type, name;";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        throw PXVaultError::invalidVaultFormat();
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int c = 0; c < 4; ++c) {
            const auto* text = sqlite3_column_text(st, c);
            row[static_cast<std::size_t>(c)] = text ? reinterpret_cast<const char*>(text) : "";
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw PXVaultError::invalidVaultFormat();
    return rows;
}

// What kSchema makes, read from a database of our own.
const SchemaRows& expectedSchema() {
    static const SchemaRows rows = [] {
        sqlite3* db = nullptr;
        SchemaRows made;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
                SQLITE_OK &&
            sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK) {
            made = schemaOf(db);
        }
        sqlite3_close_v2(db);
        if (made.empty()) throw PXVaultError::sqliteError("schema");
        return made;
    }();
    return rows;
}

}  // namespace

void requireOwnSchema(SqliteDatabase& db) {
    if (schemaOf(db.handle()) != expectedSchema()) throw PXVaultError::invalidVaultFormat();
}

namespace {

void append(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}
void append(Bytes& out, const Uuid& id) {
    out.insert(out.end(), id.raw().begin(), id.raw().end());
}
void appendLE(Bytes& out, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes recordAAD(std::string_view label, const Uuid& vaultID, const Uuid& recordID, std::int64_t revision) {
    Bytes aad;
    aad.reserve(51);
    append(aad, label);
    append(aad, vaultID);
    append(aad, recordID);
    appendLE(aad, static_cast<std::uint64_t>(revision), 8);
    return aad;
}

Bytes randomOrThrow(std::size_t count) {
    return VaultCrypto::randomBytes(static_cast<std::int64_t>(count));
}

// A key-encryption key wiped when the scope ends.
struct WipeOnExit {
    SecureBytesRef key;
    ~WipeOnExit() {
        if (key) key->wipe();
    }
};

}  // namespace

bool kdfParamsAreSane(const Argon2idParams& p) {
    // A crafted header must not make an unlock take minutes or exhaust memory.
    return p.lanes >= 1 && p.lanes <= 16 && p.iterations >= 1 && p.iterations <= 16 &&
           p.memoryKiB <= 1024u * 1024u && static_cast<std::uint64_t>(p.memoryKiB) >= 8ull * p.lanes;
}

Bytes slotAAD(const Uuid& vaultID, std::int64_t slotIndex) {
    Bytes aad;
    aad.reserve(29);
    append(aad, kSlotLabel);
    append(aad, vaultID);
    aad.push_back(static_cast<std::uint8_t>(slotIndex & 0xFF));
    return aad;
}

Bytes recordSummaryAAD(const Uuid& vaultID, const Uuid& recordID, std::int64_t revision) {
    return recordAAD(kSummaryLabel, vaultID, recordID, revision);
}

Bytes recordSecretAAD(const Uuid& vaultID, const Uuid& recordID, std::int64_t revision) {
    return recordAAD(kSecretLabel, vaultID, recordID, revision);
}

Bytes attachmentAAD(const Uuid& vaultID, const Uuid& itemID, const Uuid& attachmentID,
                    std::uint32_t chunkIndex) {
    Bytes aad;
    aad.reserve(63);
    append(aad, kChunkLabel);
    append(aad, vaultID);
    append(aad, itemID);
    append(aad, attachmentID);
    appendLE(aad, chunkIndex, 4);
    return aad;
}

// ---- JSON payloads ----

void toJson(JsonWriter& w, const EncryptedRecordHeaderEnvelope& v) {
    w.object()
        .field("isSentinel", v.isSentinel)
        .optional("slotIndex", v.slotIndex)
        .optional("summary", v.summary);
}

void fromJson(const JsonReader& r, EncryptedRecordHeaderEnvelope& out) {
    const auto o = r.object();
    out.isSentinel = o.required<bool>("isSentinel");
    out.slotIndex = o.optional<std::int64_t>("slotIndex");
    out.summary = o.optional<VaultItemSummary>("summary");
}

void toJson(JsonWriter& w, const SlotPayload& v) {
    w.object()
        .field("masterKey", v.masterKey)
        .field("isDecoyPartition", v.isDecoyPartition)
        .field("slotIndex", v.slotIndex)
        .field("createdAt", v.createdAt);
}

void fromJson(const JsonReader& r, SlotPayload& out) {
    const auto o = r.object();
    out.isDecoyPartition = o.required<bool>("isDecoyPartition");
    out.slotIndex = o.required<std::int64_t>("slotIndex");
    // Any number is accepted here; the moment is not used, so it is not
    // converted (a number beyond the 64-bit range must still open).
    (void)o.required<double>("createdAt");
    // Last: a failure above leaves no copy of the key in a dropped payload.
    out.masterKey = o.required<Bytes>("masterKey");
}

namespace {

Bytes textToBytes(std::string& text) {
    Bytes out(text.begin(), text.end());
    secureWipe(text);
    return out;
}

template <class T>
std::optional<T> decodeOrNothing(ByteView json) {
    try {
        return decodeJson<T>(asText(json), JsonReadOptions::vault());
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

}  // namespace

Bytes encodeKdfParams(const Argon2idParams& params) {
    const std::string text = encodeJson(params, JsonWriteOptions::vault());
    return Bytes(text.begin(), text.end());
}

std::optional<Argon2idParams> decodeKdfParams(ByteView json) {
    return decodeOrNothing<Argon2idParams>(json);
}

Bytes encodeEnvelope(const EncryptedRecordHeaderEnvelope& envelope) {
    std::string text = encodeJson(envelope, JsonWriteOptions::vault());
    return textToBytes(text);
}

std::optional<EncryptedRecordHeaderEnvelope> decodeEnvelope(ByteView json) {
    return decodeOrNothing<EncryptedRecordHeaderEnvelope>(json);
}

Bytes encodeSlotPayload(const SlotPayload& payload) {
    std::string text = encodeJson(payload, JsonWriteOptions::vault());
    return textToBytes(text);
}

std::optional<SlotPayload> decodeSlotPayload(ByteView json) {
    return decodeOrNothing<SlotPayload>(json);
}

Bytes encodeSecret(const VaultItemSecret& secret) {
    std::string text = encodeJson(secret, JsonWriteOptions::vault());
    return textToBytes(text);
}

// ---- rows ----

std::optional<Uuid> dataToUuid(ByteView bytes) {
    if (bytes.size() != 16) return std::nullopt;
    Uuid::Raw raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return Uuid(raw);
}

void insertMeta(SqliteDatabase& db, std::string_view key, ByteView value) {
    SqliteStatement st(db, "INSERT OR REPLACE INTO vault_meta (key, val) VALUES (?1, ?2);");
    st.bindText(1, key);
    st.bindBlob(2, value);
    st.stepDone();
}

std::optional<Bytes> readMeta(SqliteDatabase& db, std::string_view key) {
    std::optional<SqliteStatement> st;
    try {
        st.emplace(db, "SELECT val FROM vault_meta WHERE key = ?1 LIMIT 1;", SqliteStatement::Fresh{});
    } catch (const PXVaultError&) {
        throw PXVaultError::invalidVaultFormat();
    }
    st->bindText(1, key);
    if (!st->stepRow()) return std::nullopt;
    return st->columnBlob(0);
}

namespace {

void storeSlotRow(SqliteDatabase& db, std::int32_t slotIndex, ByteView salt, ByteView nonce,
                  ByteView wrapped) {
    SqliteStatement st(db,
                       "INSERT OR REPLACE INTO vault_slots (slot_index, salt, nonce, wrapped_key) "
                       "VALUES (?1, ?2, ?3, ?4);");
    st.bindInt32(1, slotIndex);
    st.bindBlob(2, salt);
    st.bindBlob(3, nonce);
    st.bindBlob(4, wrapped);
    st.stepDone();
}

SecureBytesRef deriveSlotKey(const SlotRow& slot, std::string_view password,
                             std::optional<ByteView> keyfileData, const Argon2idParams& params) {
    return VaultCrypto::deriveKeyArgon2id(password, slot.salt, keyfileData, params, kVaultKeySize);
}

// Opened plaintext of a slot, or absent when the tag or the padding fails.
std::optional<Bytes> openSlot(const SlotRow& slot, const SecureBytes& kek, const Uuid& vaultID) {
    try {
        return VaultCrypto::decryptAESGCM(slot.nonce, slot.wrappedKey, kek, slotAAD(vaultID, slot.index),
                                          true);
    } catch (const PLXCryptoError&) {
        return std::nullopt;
    }
}

}  // namespace

void writeKeySlot(SqliteDatabase& db, std::int32_t slotIndex, std::string_view password,
                  std::optional<ByteView> keyfileData, const SecureBytes& masterKey, bool isDecoy,
                  const Uuid& vaultID, const Argon2idParams& params) {
    const Bytes salt = randomOrThrow(kSaltSize);
    WipeOnExit kek{VaultCrypto::deriveKeyArgon2id(password, salt, keyfileData, params, kVaultKeySize)};
    SlotPayload payload;
    payload.masterKey = masterKey.copyData();
    payload.isDecoyPartition = isDecoy;
    payload.slotIndex = slotIndex;
    payload.createdAt = Date::now();
    struct WipePayload {
        SlotPayload& p;
        Bytes json;
        ~WipePayload() {
            secureWipe(p.masterKey);
            secureWipe(json);
        }
    } wipe{payload, {}};
    wipe.json = encodeSlotPayload(payload);
    const auto sealed =
        VaultCrypto::encryptAESGCM(wipe.json, *kek.key, slotAAD(vaultID, slotIndex), kSlotPadBlock);
    storeSlotRow(db, slotIndex, salt, sealed.nonce, sealed.ciphertextAndTag);
}

std::vector<SlotRow> readAllSlots(SqliteDatabase& db) {
    std::optional<SqliteStatement> st;
    try {
        st.emplace(db,
                   "SELECT slot_index, salt, nonce, wrapped_key FROM vault_slots ORDER BY slot_index ASC;",
                   SqliteStatement::Fresh{});
    } catch (const PXVaultError&) {
        throw PXVaultError::invalidVaultFormat();
    }
    std::vector<SlotRow> rows;
    while (st->stepRaw() == SQLITE_ROW) {
        rows.push_back(SlotRow{st->columnInt64(0), st->columnBlob(1), st->columnBlob(2), st->columnBlob(3)});
    }
    return rows;
}

void writeRandomChaffSlot(SqliteDatabase& db, std::int32_t slotIndex) {
    const Bytes salt = randomOrThrow(kSaltSize);
    const Bytes nonce = randomOrThrow(kNonceSize);
    const Bytes wrapped = randomOrThrow(kWrappedKeySize);
    storeSlotRow(db, slotIndex, salt, nonce, wrapped);
}

std::optional<SlotPayload> tryOpenSlot(const SlotRow& slot, std::string_view password,
                                       std::optional<ByteView> keyfileData, const Uuid& vaultID,
                                       const Argon2idParams& params) {
    WipeOnExit kek{deriveSlotKey(slot, password, keyfileData, params)};
    auto plain = openSlot(slot, *kek.key, vaultID);
    if (!plain) return std::nullopt;
    struct Wipe {
        Bytes& b;
        ~Wipe() { secureWipe(b); }
    } wipePlain{*plain};
    auto payload = decodeSlotPayload(*plain);
    if (!payload) return std::nullopt;
    if (payload->masterKey.size() != kVaultKeySize) {
        secureWipe(payload->masterKey);
        return std::nullopt;
    }
    return payload;
}

bool slotOpens(const SlotRow& slot, std::string_view password, std::optional<ByteView> keyfileData,
               const Uuid& vaultID, const Argon2idParams& params) {
    WipeOnExit kek{deriveSlotKey(slot, password, keyfileData, params)};
    auto plain = openSlot(slot, *kek.key, vaultID);
    if (!plain) return false;
    secureWipe(*plain);
    return true;
}

SealedRecord sealRecord(const Uuid& recordID, std::int64_t revision,
                        const EncryptedRecordHeaderEnvelope& envelope, ByteView secretPayload,
                        const SubkeyDeriver& keys, const Uuid& vaultID) {
    Bytes envelopeJson = encodeEnvelope(envelope);
    struct Wipe {
        Bytes& b;
        ~Wipe() { secureWipe(b); }
    } wipeEnvelope{envelopeJson};
    const auto pad = VaultCrypto::defaultBlockPadSize;
    auto summary = keys.withSubkey(kSummaryDomain, idBytes(recordID), [&](ByteView key) {
        return VaultCrypto::encryptAESGCM(envelopeJson, key, recordSummaryAAD(vaultID, recordID, revision),
                                          pad);
    });
    auto secret = keys.withSubkey(kSecretDomain, idBytes(recordID), [&](ByteView key) {
        return VaultCrypto::encryptAESGCM(secretPayload, key, recordSecretAAD(vaultID, recordID, revision),
                                          pad);
    });
    return SealedRecord{std::move(summary), std::move(secret)};
}

void insertRecord(SqliteDatabase& db, const Uuid& recordID, std::int64_t revision,
                  const SealedRecord& sealed) {
    SqliteStatement st(
        db,
        "INSERT OR REPLACE INTO vault_records (record_id, revision, summary_nonce, summary_ct, "
        "secret_nonce, secret_ct) VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
    st.bindBlob(1, idBytes(recordID));
    st.bindInt64(2, revision);
    st.bindBlob(3, sealed.summary.nonce);
    st.bindBlob(4, sealed.summary.ciphertextAndTag);
    st.bindBlob(5, sealed.secret.nonce);
    st.bindBlob(6, sealed.secret.ciphertextAndTag);
    st.stepDone();
}

SealedRecord writeRecord(SqliteDatabase& db, const Uuid& recordID, std::int64_t revision,
                         const EncryptedRecordHeaderEnvelope& envelope, ByteView secretPayload,
                         const SubkeyDeriver& keys, const Uuid& vaultID) {
    SealedRecord sealed = sealRecord(recordID, revision, envelope, secretPayload, keys, vaultID);
    insertRecord(db, recordID, revision, sealed);
    return sealed;
}

Uuid writeSentinelRecord(SqliteDatabase& db, const SecureBytes& masterKey, std::int32_t slotIndex,
                         const Uuid& vaultID) {
    const Uuid id = Uuid::random();
    EncryptedRecordHeaderEnvelope envelope;
    envelope.isSentinel = true;
    envelope.slotIndex = slotIndex;
    const Bytes filler = randomOrThrow(kSentinelSecretSize);
    ScopedDeriver keys(masterKey);
    writeRecord(db, id, 1, envelope, filler, keys.deriver, vaultID);
    return id;
}

void writeChaffRecords(SqliteDatabase& db, int count, const Uuid& vaultID) {
    WipeOnExit throwAway{SecureBytes::generatingRandom(kVaultKeySize)};
    ScopedDeriver keys(*throwAway.key);
    const EncryptedRecordHeaderEnvelope envelope;
    for (int i = 0; i < count; ++i) {
        const Bytes filler = randomOrThrow(kChaffSecretSize);
        writeRecord(db, Uuid::random(), 1, envelope, filler, keys.deriver, vaultID);
    }
}

bool recordExists(SqliteDatabase& db, const Uuid& recordID) {
    SqliteStatement st(db, "SELECT 1 FROM vault_records WHERE record_id = ?1 LIMIT 1;");
    st.bindBlob(1, idBytes(recordID));
    return st.stepRow();
}

VaultItemSecret decryptSecret(SqliteDatabase& db, const Uuid& recordID, const SubkeyDeriver& keys,
                              const Uuid& vaultID) {
    SqliteStatement st(
        db, "SELECT revision, secret_nonce, secret_ct FROM vault_records WHERE record_id = ?1 LIMIT 1;");
    st.bindBlob(1, idBytes(recordID));
    if (!st.stepRow()) throw PXVaultError::itemNotFound(recordID);
    const std::int64_t revision = st.columnInt64(0);
    const Bytes nonce = st.columnBlob(1);
    const Bytes sealed = st.columnBlob(2);
    Bytes plain = keys.withSubkey(kSecretDomain, idBytes(recordID), [&](ByteView key) {
        return VaultCrypto::decryptAESGCM(nonce, sealed, key, recordSecretAAD(vaultID, recordID, revision),
                                          true);
    });
    struct Wipe {
        Bytes& b;
        ~Wipe() { plx_secure_zero(b.data(), b.size()); }
    } wipe{plain};
    return decodeJson<VaultItemSecret>(asText(plain), JsonReadOptions::vault());
}

namespace {

// Rows a share of the table is read in at the least: below it a connection
// and a thread cost more than they save.
constexpr std::int64_t kRowsPerShare = 1024;
// Rowids the table may span to be read in shares, and rows a share reserves.
constexpr std::uint64_t kMaxSharedSpan = std::uint64_t{1} << 40;
constexpr std::uint64_t kMaxReservedRows = std::uint64_t{1} << 16;

std::optional<std::int64_t> boundingRowid(SqliteDatabase& db, const char* sql) {
    SqliteStatement st(db, sql);
    if (st.stepRaw() != SQLITE_ROW) return std::nullopt;
    return st.columnInt64(0);
}

// Keeps a read transaction open on the main connection while it lives, so
// the file cannot change under readers on other connections: a writer needs
// the lock it shares.
struct ReadTransaction {
    SqliteDatabase& db;
    explicit ReadTransaction(SqliteDatabase& d) : db(d) { db.exec("BEGIN DEFERRED TRANSACTION;"); }
    ~ReadTransaction() { db.execIgnoringFailure("COMMIT;"); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
};

// The table cut into contiguous rowid ranges [first, last], each read on a
// thread of its own through its own connection, while the main connection
// holds a read transaction, so every reader sees the same file. Inside a
// transaction of its own the main connection may see rows no other
// connection sees yet: it then reads alone. begin(count) is told the number
// of shares first; read(connection, share, first, last) returns false when
// the connection could not start reading (another about to write), and the
// shares left unread so, or whose reader failed, are read again on the main
// connection, one after the other.
template <class Begin, class Read>
void readInShares(SqliteDatabase& db, const std::function<std::unique_ptr<SqliteDatabase>()>& openReader,
                  Begin&& begin, Read&& read) {
    const bool alone = !openReader || sqlite3_get_autocommit(db.handle()) == 0;
    std::optional<ReadTransaction> transaction;
    if (!alone) transaction.emplace(db);
    const auto first = boundingRowid(db, "SELECT rowid FROM vault_records ORDER BY rowid ASC LIMIT 1;");
    const auto last = boundingRowid(db, "SELECT rowid FROM vault_records ORDER BY rowid DESC LIMIT 1;");
    if (!first || !last || *last < *first) {
        begin(std::size_t{0});
        return;
    }
    // The store's rowids are near each other; a damaged file's may lie
    // anywhere in the 64-bit range, and is then read in one share.
    const std::uint64_t gap = static_cast<std::uint64_t>(*last) - static_cast<std::uint64_t>(*first);
    const bool dense = gap < kMaxSharedSpan;
    const auto span = static_cast<std::size_t>(dense ? gap + 1 : 1);
    const std::size_t count =
        alone || !dense ? std::size_t{1} : parallelShareCount(span, static_cast<std::size_t>(kRowsPerShare));
    struct Share {
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::unique_ptr<SqliteDatabase> reader;  // absent: read on the main connection
        bool done = false;
    };
    std::vector<Share> shares(count);
    for (std::size_t i = 0; i < count; ++i) {
        shares[i].first = *first + static_cast<std::int64_t>(span * i / count);
        shares[i].last = dense ? *first + static_cast<std::int64_t>(span * (i + 1) / count) - 1 : *last;
        if (i == 0) continue;
        try {
            shares[i].reader = openReader();
        } catch (const PXVaultError&) {
        }
        if (!shares[i].reader) continue;
        // A reader never waits for another connection's lock, and scans once:
        // a few pages of cache are all it uses.
        sqlite3_busy_timeout(shares[i].reader->handle(), 0);
        shares[i].reader->execIgnoringFailure("PRAGMA cache_size = 16;");
    }
    begin(count);
    parallelFor(
        count, 1,
        [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                // The first share is the main connection's own; a reader
                // that fails leaves its share to it.
                if (i == 0) {
                    shares[i].done = read(db, i, shares[i].first, shares[i].last);
                } else if (shares[i].reader) {
                    try {
                        shares[i].done = read(*shares[i].reader, i, shares[i].first, shares[i].last);
                    } catch (const PXVaultError&) {
                        shares[i].done = false;
                    }
                }
            }
        },
        count);
    for (Share& share : shares) share.reader.reset();
    for (std::size_t i = 0; i < count; ++i)
        if (!shares[i].done) read(db, i, shares[i].first, shares[i].last);
}

// One share's summary parts opened, into opened (emptied first); false when
// the connection could not start reading. Each row is opened from SQLite's
// own page, never copied.
bool openShare(SqliteDatabase& db, std::int64_t firstRowid, std::int64_t lastRowid,
               std::vector<OpenedRecord>& opened, SubkeyDeriver& keys, const Uuid& vaultID) {
    opened.clear();
    SqliteStatement st(db,
                       "SELECT record_id, revision, summary_nonce, summary_ct FROM vault_records "
                       "WHERE rowid BETWEEN ?1 AND ?2;");
    st.bindInt64(1, firstRowid);
    st.bindInt64(2, lastRowid);
    // Never more rows than rowids; a damaged file's span says little.
    const auto span = static_cast<std::size_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(lastRowid) - static_cast<std::uint64_t>(firstRowid) + 1,
        kMaxReservedRows));
    bool first = true;
    for (;;) {
        const int rc = st.stepRaw();
        // Another connection about to write holds off a new reader: this
        // share is then read on the main connection, which holds the file.
        if (first && (rc & 0xff) == SQLITE_BUSY) return false;
        if (first) opened.reserve(span);
        first = false;
        if (rc != SQLITE_ROW) break;
        const auto id = dataToUuid(st.columnView(0));
        if (!id) continue;
        const std::int64_t revision = st.columnInt64(1);
        const ByteView nonce = st.columnView(2);
        const ByteView sealed = st.columnView(3);
        const Bytes aad = recordSummaryAAD(vaultID, *id, revision);
        // Per row the subkey stays on the stack. A failing derivation is an
        // error of the whole reading, not of the row.
        Bytes plain = keys.withSubkey(kSummaryDomain, idBytes(*id), [&](ByteView key) {
            try {
                return VaultCrypto::decryptAESGCM(nonce, sealed, key, aad, true);
            } catch (const PLXCryptoError& e) {
                if (e.kind() == PLXCryptoError::Case::keyWiped) throw;
                return Bytes();
            }
        });
        if (plain.empty()) continue;  // an envelope is never empty
        auto envelope = decodeEnvelope(plain);
        secureWipe(plain);
        if (envelope) opened.push_back(OpenedRecord{*id, std::move(*envelope)});
    }
    return true;
}

}  // namespace

std::vector<std::optional<VaultItemSecret>> decryptSecrets(
    SqliteDatabase& db, const std::vector<Uuid>& recordIDs, const SecureBytes& masterKey, const Uuid& vaultID,
    const std::function<std::unique_ptr<SqliteDatabase>()>& openReader) {
    struct SealedSecret {
        std::int64_t revision = 0;
        Bytes nonce, sealed;
    };
    std::vector<std::optional<SealedSecret>> rows(recordIDs.size());
    // Many ids: one pass over the table costs less than a lookup for each.
    if (recordIDs.size() > 256) {
        std::unordered_map<Uuid, std::size_t> wanted;
        wanted.reserve(recordIDs.size());
        for (std::size_t i = 0; i < recordIDs.size(); ++i) wanted.emplace(recordIDs[i], i);
        // Each row is in one share, so each place is filled by one thread.
        readInShares(
            db, openReader, [](std::size_t) {},
            [&](SqliteDatabase& connection, std::size_t, std::int64_t first, std::int64_t last) {
                SqliteStatement st(connection,
                                   "SELECT record_id, revision, secret_nonce, secret_ct FROM vault_records "
                                   "WHERE rowid BETWEEN ?1 AND ?2;");
                st.bindInt64(1, first);
                st.bindInt64(2, last);
                for (bool start = true;; start = false) {
                    const int rc = st.stepRaw();
                    if (start && (rc & 0xff) == SQLITE_BUSY) return false;
                    if (rc == SQLITE_DONE) return true;
                    if (rc != SQLITE_ROW) throw connection.lastError();
                    const auto id = dataToUuid(st.columnView(0));
                    if (!id) continue;
                    const auto found = wanted.find(*id);
                    if (found == wanted.end()) continue;
                    rows[found->second] = SealedSecret{st.columnInt64(1), st.columnBlob(2), st.columnBlob(3)};
                }
            });
        // The same id asked twice is filled at each of its places.
        for (std::size_t i = 0; i < recordIDs.size(); ++i) {
            const std::size_t first = wanted.at(recordIDs[i]);
            if (first != i) rows[i] = rows[first];
        }
    } else {
        SqliteStatement st(
            db, "SELECT revision, secret_nonce, secret_ct FROM vault_records WHERE record_id = ?1 LIMIT 1;");
        for (std::size_t i = 0; i < recordIDs.size(); ++i) {
            st.bindBlob(1, idBytes(recordIDs[i]));
            if (st.stepRow()) rows[i] = SealedSecret{st.columnInt64(0), st.columnBlob(1), st.columnBlob(2)};
            st.reset();
        }
    }
    std::vector<std::optional<VaultItemSecret>> secrets(recordIDs.size());
    parallelFor(rows.size(), 512, [&](std::size_t begin, std::size_t end) {
        ScopedDeriver keys(masterKey);
        for (std::size_t i = begin; i < end; ++i) {
            if (!rows[i]) continue;
            const Uuid& id = recordIDs[i];
            Bytes plain = keys.deriver.withSubkey(kSecretDomain, idBytes(id), [&](ByteView key) {
                try {
                    return VaultCrypto::decryptAESGCM(rows[i]->nonce, rows[i]->sealed, key,
                                                      recordSecretAAD(vaultID, id, rows[i]->revision), true);
                } catch (const PLXCryptoError& e) {
                    if (e.kind() == PLXCryptoError::Case::keyWiped) throw;
                    return Bytes();
                }
            });
            try {
                if (!plain.empty())
                    secrets[i] = decodeJson<VaultItemSecret>(asText(plain), JsonReadOptions::vault());
            } catch (const std::exception&) {
                // Undecodable: nothing for this row.
            }
            plx_secure_zero(plain.data(), plain.size());
        }
    });
    return secrets;
}

std::vector<std::vector<OpenedRecord>> openAllSummaries(
    SqliteDatabase& db, const SecureBytes& masterKey, const Uuid& vaultID,
    const std::function<std::unique_ptr<SqliteDatabase>()>& openReader) {
    std::vector<std::vector<OpenedRecord>> opened;
    readInShares(
        db, openReader, [&](std::size_t count) { opened.resize(count); },
        [&](SqliteDatabase& connection, std::size_t share, std::int64_t first, std::int64_t last) {
            ScopedDeriver keys(masterKey);
            return openShare(connection, first, last, opened[share], keys.deriver, vaultID);
        });
    return opened;
}

}  // namespace pelisk::vaultfile
