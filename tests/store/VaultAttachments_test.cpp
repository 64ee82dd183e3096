// Attachments: chunking, round trips, damage detection, atomic adding and
// scoped removal.
#include <openssl/sha.h>

#include <future>

#include "StoreTestSupport.hpp"
#include "crypto/VaultCrypto.hpp"

using namespace pelisk;
using namespace pelisk::storetest;

namespace {

class AttachmentStore : public ::testing::Test {
protected:
    void SetUp() override {
        store = PXVaultStore::createNewVault(path, "pw", std::nullopt, std::nullopt, kLight);
        item = saveTestItem(*store, "Holder", "p").id;
    }

    std::string where(const Uuid& att) { return " WHERE hex(attachment_id) = upper('" + hexOf(att) + "')"; }

    TempDir dir;
    std::filesystem::path path = dir / "v.pxvault";
    std::unique_ptr<PXVaultStore> store;
    Uuid item;
};

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
    return b;
}

struct SizeCase {
    std::size_t size;
    std::vector<std::int64_t> chunkLengths;  // chunk_ct lengths
};

class AttachmentSizes : public AttachmentStore, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(AttachmentSizes, RoundTripWithTheirChunkLayout) {
    const auto& c = GetParam();
    const Bytes data = pattern(c.size);
    const auto before = store->summary(item);
    const auto meta = store->addAttachment(item, "scan.pdf", "application/pdf", data);
    EXPECT_EQ(meta.byteSize, static_cast<std::int64_t>(c.size));
    std::uint8_t digest[32];
    SHA256(data.data(), data.size(), digest);
    EXPECT_EQ(meta.sha256Hex, toHex(ByteView(digest, 32)));
    EXPECT_EQ(meta.fileName, "scan.pdf");
    EXPECT_EQ(meta.mimeType, "application/pdf");
    const auto after = store->summary(item);
    EXPECT_EQ(after.revision, before.revision + 1);
    ASSERT_EQ(after.attachments.size(), 1u);
    EXPECT_EQ(after.attachments[0], meta);

    RawVault raw(path);
    const auto rows = raw.blobs(
        "SELECT chunk_index, length(nonce), length(chunk_ct), hex(record_id) FROM "
        "vault_attachments" +
        where(meta.id) + " ORDER BY chunk_index;");
    ASSERT_EQ(rows.size(), c.chunkLengths.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(asText(rows[i][0]), std::to_string(i));
        EXPECT_EQ(asText(rows[i][1]), "12");
        EXPECT_EQ(asText(rows[i][2]), std::to_string(c.chunkLengths[i]));
    }
    EXPECT_EQ(store->decryptAttachment(item, meta.id), data);
    store->lockVault();
    store->unlock("pw", std::nullopt);
    EXPECT_EQ(store->decryptAttachment(item, meta.id), data);
}

INSTANTIATE_TEST_SUITE_P(Store, AttachmentSizes,
                         ::testing::Values(SizeCase{0, {272}}, SizeCase{1, {17}}, SizeCase{65536, {65552}},
                                           SizeCase{65537, {65552, 17}},
                                           SizeCase{5 * 1024 * 1024, std::vector<std::int64_t>(80, 65552)}));

struct Damage {
    const char* name;
    const char* sql;  // applied to the attachment's rows (a three-chunk attachment)
    bool tagFailure;  // authenticationFailed rather than some opening failure
};

class DamagedChunks : public AttachmentStore, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedChunks, FailDecryption) {
    const auto meta = store->addAttachment(item, "f", "application/octet-stream", pattern(3 * 65536 - 5));
    {
        RawVault raw(path);
        std::string sql = GetParam().sql;
        for (auto at = sql.find("$W"); at != std::string::npos; at = sql.find("$W"))
            sql.replace(at, 2, where(meta.id));
        raw.exec(sql);
    }
    const auto e = expectThrows<PLXCryptoError>([&] { store->decryptAttachment(item, meta.id); });
    EXPECT_EQ(e, PLXCryptoError::authenticationFailed()) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Store, DamagedChunks,
    ::testing::Values(
        Damage{"middle_chunk_missing", "DELETE FROM vault_attachments $W AND chunk_index = 1;", true},
        Damage{"index_changed", "UPDATE vault_attachments SET chunk_index = 7 $W AND chunk_index = 2;", true},
        Damage{"first_index_negative",
               "UPDATE vault_attachments SET chunk_index = -1 $W AND chunk_index = 0;", true},
        // Byte 101 becomes another value whatever it was (the ciphertext is random).
        Damage{"byte_changed",
               "UPDATE vault_attachments SET chunk_ct = CAST(substr(chunk_ct, 1, 100) || "
               "CASE WHEN substr(chunk_ct, 101, 1) = x'00' THEN x'01' ELSE x'00' END || "
               "substr(chunk_ct, 102) AS BLOB) $W AND chunk_index = 1;",
               true},
        Damage{
            "ciphertexts_exchanged",
            "UPDATE vault_attachments SET chunk_index = 1 - chunk_index + 10 $W AND chunk_index IN (0, 1); "
            "UPDATE vault_attachments SET chunk_index = chunk_index - 10 $W AND chunk_index >= 10;",
            true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(AttachmentStore, ChunkCopiedFromAnotherAttachmentDoesNotOpen) {
    const auto a = store->addAttachment(item, "a", "x/y", pattern(100));
    const auto b = store->addAttachment(item, "b", "x/y", pattern(100));
    {
        RawVault raw(path);
        const auto rowB = raw.blobs("SELECT nonce, chunk_ct FROM vault_attachments" + where(b.id) + ";")[0];
        raw.setBlob("UPDATE vault_attachments SET nonce = ?1" + where(a.id) + ";", rowB[0]);
        raw.setBlob("UPDATE vault_attachments SET chunk_ct = ?1" + where(a.id) + ";", rowB[1]);
    }
    EXPECT_EQ(expectThrows<PLXCryptoError>([&] { store->decryptAttachment(item, a.id); }),
              PLXCryptoError::authenticationFailed());
    EXPECT_EQ(store->decryptAttachment(item, b.id), pattern(100));
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.sha256Hex, b.sha256Hex);
}

TEST_F(AttachmentStore, LookupsAreScopedToTheOwningItem) {
    const auto other = saveTestItem(*store, "Other", "o").id;
    const auto meta = store->addAttachment(item, "a", "x/y", pattern(10));
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->decryptAttachment(other, meta.id); }),
              PXVaultError::attachmentNotFound(meta.id));
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->addAttachment(Uuid::random(), "a", "b", {}); }).kind(),
              PXVaultError::Case::itemNotFound);

    // Removing through the wrong item touches neither the chunks nor the owner.
    const auto otherBefore = store->summary(other);
    store->removeAttachment(other, meta.id);
    EXPECT_EQ(store->summary(other).revision, otherBefore.revision + 1);
    EXPECT_TRUE(store->summary(other).attachments.empty());
    EXPECT_EQ(store->decryptAttachment(item, meta.id), pattern(10));

    const auto ownerBefore = store->summary(item);
    store->removeAttachment(item, meta.id);
    const auto ownerAfter = store->summary(item);
    EXPECT_TRUE(ownerAfter.attachments.empty());
    EXPECT_EQ(ownerAfter.revision, ownerBefore.revision + 1);
    EXPECT_EQ(RawVault(path).count("vault_attachments"), 0);
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->decryptAttachment(item, meta.id); }),
              PXVaultError::attachmentNotFound(meta.id));
}

TEST_F(AttachmentStore, MissingChunkRowsReadAsNotFound) {
    const auto meta = store->addAttachment(item, "a", "x/y", pattern(10));
    RawVault(path).exec("DELETE FROM vault_attachments;");
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->decryptAttachment(item, meta.id); }),
              PXVaultError::attachmentNotFound(meta.id));
}

// A reader holding the database shared makes the commit fail; the rollback
// leaves neither chunks nor metadata.
TEST_F(AttachmentStore, FailedCommitLeavesNoChunkBehind) {
    const auto before = store->summary(item);
    RawVault reader(path);
    reader.exec("BEGIN; SELECT count(*) FROM vault_records;");
    const auto e = expectThrows<PXVaultError>([&] { store->addAttachment(item, "a", "x/y", pattern(1000)); });
    EXPECT_EQ(e.kind(), PXVaultError::Case::sqliteError);
    reader.exec("COMMIT;");
    EXPECT_EQ(reader.count("vault_attachments"), 0);
    EXPECT_EQ(store->summary(item), before);
    store->lockVault();
    store->unlock("pw", std::nullopt);
    EXPECT_EQ(store->summary(item), before);
}

// A sealing failure in the middle of the chunks rolls back the rows already written.
TEST_F(AttachmentStore, FailureMidwayRollsBack) {
    const auto before = store->summary(item);
    int draws = 0;
    {
        ScopedRandomSource failing([&](std::uint8_t* out, std::size_t n) {
            if (++draws > 3) return false;
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<std::uint8_t>(i + static_cast<std::size_t>(draws));
            return true;
        });
        EXPECT_EQ(
            expectThrows<PLXCryptoError>([&] { store->addAttachment(item, "a", "x/y", pattern(5 * 65536)); }),
            PLXCryptoError::randomGenerationFailed());
    }
    EXPECT_EQ(RawVault(path).count("vault_attachments"), 0);
    EXPECT_EQ(store->summary(item), before);
}

// Reads as a file would, holding at `holdAt` bytes until `whileHeld` is done.
struct HeldReader {
    Bytes data;
    std::size_t holdAt;
    std::function<void()> whileHeld;
    std::size_t offset = 0;
    std::size_t operator()(std::span<std::uint8_t> buffer) {
        if (offset == holdAt && whileHeld) std::exchange(whileHeld, nullptr)();
        const std::size_t n =
            std::min({buffer.size(), data.size() - offset, holdAt > offset ? holdAt - offset : data.size()});
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
        offset += n;
        return n;
    }
};

// Another thread's call, which must come back while the attachment is held
// mid-way; a call stuck behind the store's lock would never return (the
// generous wait only keeps a broken build from hanging).
template <class Body>
void expectAnsweredMeanwhile(std::vector<std::string>& events, Body body) {
    auto other = std::async(std::launch::async, body);
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    other.get();
    events.push_back("secret");
}

TEST_F(AttachmentStore, OtherCallsGetThroughWhileALargeAttachmentIsAddedOrSaved) {
    const Uuid other = saveTestItem(*store, "Other", "s3cret").id;
    constexpr std::size_t size = 24u << 20;
    std::vector<std::string> events;
    const auto secretOfOther = [&] { EXPECT_EQ(store->decryptSecret(other).password, "s3cret"); };
    HeldReader reader{pattern(size), size / 2, [&] { expectAnsweredMeanwhile(events, secretOfOther); }};
    const auto meta =
        store->addAttachmentStreamed(item, "big.bin", "application/octet-stream", std::ref(reader));
    events.push_back("added");
    EXPECT_EQ(events, (std::vector<std::string>{"secret", "added"}));

    // Saving it out: the sink writes the file while other calls get through.
    events.clear();
    std::size_t written = 0;
    Bytes out;
    store->decryptAttachmentStreamed(item, meta.id, [&](ByteView chunk) {
        if (written == size / 2) expectAnsweredMeanwhile(events, secretOfOther);
        out.insert(out.end(), chunk.begin(), chunk.end());
        written += chunk.size();
    });
    events.push_back("saved");
    EXPECT_EQ(events, (std::vector<std::string>{"secret", "saved"}));
    EXPECT_EQ(out, reader.data);
}

// An add that stops mid-way, its reader failing or the vault locked under it,
// leaves no chunk and no listing behind.
TEST_F(AttachmentStore, InterruptedAddLeavesNoChunkBehind) {
    struct Case {
        const char* name;
        std::function<void(PXVaultStore&)> interrupt;
    };
    const Case cases[] = {
        {"reader fails", [](PXVaultStore&) { throw std::runtime_error("read error"); }},
        {"vault locked",
         [](PXVaultStore& s) { std::async(std::launch::async, [&] { s.lockVault(); }).get(); }},
    };
    for (const auto& c : cases) {
        if (!store->isUnlocked()) store->unlock("pw", std::nullopt);
        const auto before = store->summary(item);
        HeldReader reader{pattern(20 * 65536), 10 * 65536, [&] { c.interrupt(*store); }};
        EXPECT_ANY_THROW(store->addAttachmentStreamed(item, "a", "x/y", std::ref(reader))) << c.name;
        EXPECT_EQ(RawVault(path).count("vault_attachments"), 0) << c.name;
        if (!store->isUnlocked()) store->unlock("pw", std::nullopt);
        EXPECT_EQ(store->summary(item), before) << c.name;
    }
}

TEST_F(AttachmentStore, LockedStoreRefusesEverything) {
    const auto meta = store->addAttachment(item, "a", "x/y", pattern(10));
    store->lockVault();
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->addAttachment(item, "a", "b", {}); }),
              PXVaultError::vaultLocked());
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->decryptAttachment(item, meta.id); }),
              PXVaultError::vaultLocked());
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->removeAttachment(item, meta.id); }),
              PXVaultError::vaultLocked());
}

}  // namespace
