// Item records: listing order, revisions and dates, password history, trash,
// deletion, and new items that must not overwrite rows of another partition.
#include <limits>

#include "StoreTestSupport.hpp"
#include "store/SecretWipe.hpp"
#include "store/VaultFileFormat.hpp"

using namespace pelisk;
using namespace pelisk::storetest;

namespace {

// Checks how saved items are listed, versioned, trashed, deleted and kept apart between
// partitions. The fixture gives each of its tests a fresh vault under the password "pw", with no
// key file and no decoy. Tests save through the store, then look at the result up to three ways:
// from the unlocked store, after a lock and unlock that forces a reload, and straight from the
// tables or bytes of the file. The parameterised suites derive from the fixture and run one save
// rule per table row. The wipe and decoy tests stand apart and build what they need themselves.
class ItemStore : public ::testing::Test {
protected:
    void SetUp() override {
        store = PXVaultStore::createNewVault(dir / "v.pxvault", "pw", std::nullopt, std::nullopt, kLight);
    }

    // Locks and unlocks first, so the secret comes from what was really written and not from the
    // running session. It leaves the store unlocked, and it fits only vaults opened with "pw" and
    // no key file.
    VaultItemSecret reopenSecret(const Uuid& id) {
        store->lockVault();
        store->unlock("pw", std::nullopt);
        return store->decryptSecret(id);
    }

    // Declared before the store because members are destroyed in reverse order: the store goes
    // first, while the directory object still exists.
    TempDir dir;
    std::unique_ptr<PXVaultStore> store;
};

TEST_F(ItemStore, ListsFavouritesFirstThenTitlesIgnoringCase) {
    EXPECT_TRUE(store->allSummaries(true).empty());
    saveTestItem(*store, "beta", "1");
    saveTestItem(*store, "Zeta", "2", true);
    saveTestItem(*store, "Alpha", "3");
    // Sorting by raw bytes would put this title last, since its first byte is above 'b'. The
    // expected place between Alpha and beta shows that the accent is ignored too.
    saveTestItem(*store, "\u00e1nh", "4");
    std::vector<std::string> titles;
    for (const auto& s : store->allSummaries(true)) titles.push_back(s.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Zeta", "Alpha", "\u00e1nh", "beta"}));
    // The order survives a lock: it comes from the cache, not the file.
    store->lockVault();
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->allSummaries(true); }), PXVaultError::vaultLocked());
    store->unlock("pw", std::nullopt);
    EXPECT_EQ(store->allSummaries(true).front().title, "Zeta");
}

TEST_F(ItemStore, TrashFiltersTheListingAndRestores) {
    const auto a = saveTestItem(*store, "A", "1");
    const auto b = saveTestItem(*store, "B", "2");
    store->moveToTrash(a.id);
    store->moveToTrash(b.id);
    // The flag decides whether trashed items are listed: false hides both, true still returns
    // them.
    EXPECT_TRUE(store->allSummaries(false).empty());
    EXPECT_EQ(store->allSummaries(true).size(), 2u);
    // Trashing a trashed item still counts as a save.
    const auto before = store->summary(a.id).revision;
    store->moveToTrash(a.id);
    EXPECT_EQ(store->summary(a.id).revision, before + 1);
    store->restoreFromTrash(b.id);
    EXPECT_EQ(store->allSummaries(false).size(), 1u);
    // Trashing and restoring save the item with its password unchanged, so no history entry may
    // appear.
    EXPECT_EQ(store->decryptSecret(b.id).passwordHistory.size(), 0u);
    store->lockVault();
    // The count reported by unlock leaves out trashed items: A is still in the trash, B was
    // restored, which gives 1.
    EXPECT_EQ(store->unlock("pw", std::nullopt).itemCount, 1);
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->moveToTrash(Uuid::random()); }).kind(),
              PXVaultError::Case::itemNotFound);
}

struct RevisionCase {
    const char* name;
    std::int64_t stored;  // 0: no stored item
    std::int64_t given;
    std::int64_t expected;
};

class Revisions : public ItemStore, public ::testing::WithParamInterface<RevisionCase> {};

// A new item keeps the given revision but never starts below 1, so -4 becomes 1 and 5 stays 5. An
// update takes the higher of stored and given and adds one: stored 3 with given 1 gives 4, with
// given 7 gives 8.
TEST_P(Revisions, FollowTheSaveRules) {
    const auto& c = GetParam();
    auto s = testSummary("Item");
    const Date callerCreated = Date::fromMilliseconds(1600000000000);
    s.createdAt = callerCreated;
    Date storedCreated = callerCreated;
    if (c.stored > 0) {
        s.revision = c.stored;
        // The item is new at this point, so its given revision is stored as it is. That is how the
        // test sets up a chosen stored revision in one save.
        storedCreated = store->saveItem(s, testSecret("x")).createdAt;
        ASSERT_EQ(store->summary(s.id).revision, c.stored);
        // A different creation date goes in with the update. The stored one must win, while a new
        // item keeps the date its caller gave.
        s.createdAt = Date::fromMilliseconds(1234);
    }
    s.revision = c.given;
    const Date before = Date::now();
    const auto saved = store->saveItem(s, testSecret("x"));
    EXPECT_EQ(saved.revision, c.expected);
    EXPECT_EQ(saved.createdAt, storedCreated);
    EXPECT_GE(saved.updatedAt, before);
    EXPECT_LE(saved.updatedAt, Date::now());
    EXPECT_EQ(store->summary(s.id), saved);
    store->lockVault();
    store->unlock("pw", std::nullopt);
    // Equality after reopening also means the dates and the revision come back from the file
    // without loss.
    EXPECT_EQ(store->summary(s.id), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Store, Revisions,
    ::testing::Values(RevisionCase{"new_zero", 0, 0, 1}, RevisionCase{"new_negative", 0, -4, 1},
                      RevisionCase{"new_five", 0, 5, 5}, RevisionCase{"update_lower", 3, 1, 4},
                      RevisionCase{"update_higher", 3, 7, 8}, RevisionCase{"update_equal", 3, 3, 4}),
    [](const auto& p) { return std::string(p.param.name); });

// A new item may take the highest 64-bit value as given, but the next save would need one more,
// which does not fit. The refusal must come before anything changes, so both the cached summary
// and the reopened secret are compared with the first save.
TEST_F(ItemStore, RevisionAtTheTopRefusesTheSaveAndWritesNothing) {
    auto s = testSummary("Top");
    s.revision = std::numeric_limits<std::int64_t>::max();
    const auto saved = store->saveItem(s, testSecret("a"));
    EXPECT_THROW(store->saveItem(saved, testSecret("b")), PXVaultError);
    EXPECT_EQ(store->summary(s.id), saved);
    EXPECT_EQ(reopenSecret(s.id).password, "a");
}

struct HistoryCase {
    const char* name;
    std::string storedPassword;
    std::size_t storedHistory;
    std::string newPassword;
    std::size_t callerHistory;
    // Includes the new entry, if there is one, and the cut to 30 entries that a changed password
    // brings.
    std::size_t expectedCount;
    bool expectNewEntry;
};

class History : public ItemStore, public ::testing::WithParamInterface<HistoryCase> {};

// The number in each password is its position in the list, so a test can tell which entries were
// kept and in what order.
std::vector<PasswordHistoryEntry> entries(std::size_t n, const std::string& tag) {
    std::vector<PasswordHistoryEntry> list;
    for (std::size_t i = 0; i < n; ++i) {
        list.push_back({Uuid::random(), tag + std::to_string(i),
                        Date::fromMilliseconds(static_cast<std::int64_t>(i)), "manual"});
    }
    return list;
}

// Saves twice under one id and reads the history back from the file. A list from the caller
// replaces the stored one, and an empty list means keep what is stored. When the password changes,
// the old one is put in front.
TEST_P(History, IsKeptAsTheRulesSay) {
    const auto& c = GetParam();
    auto s = testSummary("H");
    auto first = testSecret(c.storedPassword);
    first.passwordHistory = entries(c.storedHistory, "stored-");
    store->saveItem(s, first);

    auto second = testSecret(c.newPassword);
    second.passwordHistory = entries(c.callerHistory, "caller-");
    const auto saved = store->saveItem(s, second);
    const auto history = reopenSecret(s.id).passwordHistory;
    ASSERT_EQ(history.size(), c.expectedCount);
    const std::string source = c.callerHistory > 0 ? "caller-" : "stored-";
    // A new entry takes index 0 and shifts the rest by one, so history[1] must be the source's
    // entry 0.
    const std::size_t offset = c.expectNewEntry ? 1 : 0;
    if (c.expectNewEntry) {
        EXPECT_EQ(history[0].previousPassword, c.storedPassword);
        EXPECT_EQ(history[0].reason, "Tự động lưu trước khi đổi");
        EXPECT_EQ(history[0].changedAt, saved.updatedAt);
    }
    for (std::size_t i = offset; i < history.size(); ++i) {
        EXPECT_EQ(history[i].previousPassword, source + std::to_string(i - offset));
    }
}

// The limit of 30 applies only when the password changes. With 45 entries from the caller and a
// change, 1 + 45 is cut to 30, leaving the new entry and caller-0 to caller-28; without a change
// all 45 stay. An empty old password is not recorded, and two Unicode spellings of the same text
// count as no change.
INSTANTIATE_TEST_SUITE_P(
    Store, History,
    ::testing::Values(HistoryCase{"empty_to_value", "", 0, "new", 0, 0, false},
                      HistoryCase{"same_value", "same", 2, "same", 0, 2, false},
                      HistoryCase{"canonically_equal", "caf\u00e9", 1, "cafe\u0301", 0, 1, false},
                      HistoryCase{"changed_keeps_stored", "old", 2, "new", 0, 3, true},
                      HistoryCase{"changed_caller_replaces", "old", 2, "new", 3, 4, true},
                      HistoryCase{"thirty_plus_change", "old", 30, "new", 0, 30, true},
                      HistoryCase{"caller_45_unchanged", "same", 1, "same", 45, 45, false},
                      HistoryCase{"caller_45_changed", "old", 0, "new", 45, 30, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ItemStore, UnreadableStoredSecretStillSavesWithTheCallersHistory) {
    auto s = testSummary("U");
    store->saveItem(s, testSecret("old"));
    store->lockVault();
    {
        RawVault raw(dir / "v.pxvault");
        // Only the sealed secret is overwritten, so the vault still unlocks and the item is still
        // found, but decrypting its secret fails. hex() returns capitals, hence the upper() around
        // the id.
        raw.exec("UPDATE vault_records SET secret_ct = zeroblob(1040) WHERE hex(record_id) = upper('" +
                 hexOf(s.id) + "');");
    }
    store->unlock("pw", std::nullopt);
    EXPECT_THROW(store->decryptSecret(s.id), PLXCryptoError);
    // The save has to read the old secret to compare passwords. When that fails it must still go
    // through, and "old" cannot be added to the history.
    store->saveItem(s, testSecret("new"));
    const auto secret = store->decryptSecret(s.id);
    EXPECT_EQ(secret.password, "new");
    EXPECT_TRUE(secret.passwordHistory.empty());
}

TEST_F(ItemStore, EmptyAttachmentListKeepsTheStoredOne) {
    const auto saved = saveTestItem(*store, "With file", "p");
    store->addAttachment(saved.id, "a.txt", "text/plain", asBytes("hello"));
    auto edit = store->summary(saved.id);
    // An empty list here means the attachments were not touched, so a save cannot be used to
    // remove them.
    edit.attachments.clear();
    edit.title = "Renamed";
    const auto again = store->saveItem(edit, testSecret("p"));
    ASSERT_EQ(again.attachments.size(), 1u);
    EXPECT_EQ(again.title, "Renamed");
    EXPECT_EQ(asText(store->decryptAttachment(saved.id, again.attachments[0].id)), "hello");
}

TEST_F(ItemStore, PermanentDeleteRemovesRowChunksAndCacheEntry) {
    const auto a = saveTestItem(*store, "A", "1");
    const auto b = saveTestItem(*store, "B", "2");
    store->addAttachment(a.id, "f", "application/octet-stream", Bytes(70000, 7));
    store->addAttachment(b.id, "g", "application/octet-stream", Bytes(10, 1));
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->permanentlyDelete(Uuid::random()); }).kind(),
              PXVaultError::Case::itemNotFound);
    store->permanentlyDelete(a.id);
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->summary(a.id); }), PXVaultError::itemNotFound(a.id));
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->decryptSecret(a.id); }),
              PXVaultError::itemNotFound(a.id));
    RawVault raw(dir / "v.pxvault");
    // The one row left belongs to B, so all rows of A's larger attachment are gone.
    EXPECT_EQ(raw.count("vault_attachments"), 1);
    // One item is left, yet ten rows are expected: the table also holds rows that are not listed
    // items, so never read the row count as an item count.
    EXPECT_EQ(raw.count("vault_records"), 10);
}

// Deleted and replaced rows leave no readable copy in the file's free pages,
// whether the store was just created or unlocked later.
TEST_F(ItemStore, DeletedRowsLeaveNoCopyInTheFile) {
    const auto path = dir / "v.pxvault";
    // Returns the encrypted secret as stored in the row. A leftover copy would have this form, so
    // these are the bytes to search for.
    const auto sealedPartOf = [&](const Uuid& id) {
        RawVault raw(path);
        return raw.blobs("SELECT secret_ct FROM vault_records WHERE record_id = x'" + hexOf(id) + "';")
            .at(0)
            .at(0);
    };
    // Reads the whole file as plain bytes, which also covers pages no query can reach any more.
    const auto fileHolds = [&](const Bytes& needle) {
        const Bytes file = readFile(path);
        return std::search(file.begin(), file.end(), needle.begin(), needle.end()) != file.end();
    };
    for (int round = 0; round < 2; ++round) {
        const auto item = saveTestItem(*store, "Gone " + std::to_string(round), "secret");
        // Must be taken before the next save replaces the row, and the second copy before the
        // delete removes it.
        const Bytes first = sealedPartOf(item.id);
        store->saveItem(item, testSecret("changed"));
        const Bytes second = sealedPartOf(item.id);
        store->permanentlyDelete(item.id);
        EXPECT_FALSE(fileHolds(first)) << "round " << round;
        EXPECT_FALSE(fileHolds(second)) << "round " << round;
        store->lockVault();
        store->unlock("pw", std::nullopt);
    }
}

TEST_F(ItemStore, FullItemPairsSummaryAndSecret) {
    const auto a = saveTestItem(*store, "A", "1");
    const auto full = store->loadFullItem(a.id);
    EXPECT_EQ(full.summary, a);
    EXPECT_EQ(full.secret.password, "1");
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store->loadFullItem(Uuid::random()); }).kind(),
              PXVaultError::Case::itemNotFound);
}

// Working copies of decoded secrets are wiped field by field, details and
// nested records included.
TEST(SecretWipe, ReachesEveryTextOfASecret) {
    // Puts one marker in each text it sets, so a single search of the encoded secret finds
    // whatever a wipe missed.
    const auto filled = [](VaultCategoryDetails details) {
        VaultItemSecret s;
        s.password = "S3CRET-password";
        s.totpSecret = "S3CRET-totp";
        s.notes = "S3CRET-notes";
        s.customFields = {
            CustomSecretField{Uuid::random(), "S3CRET-label", "S3CRET-value", CustomFieldKind::concealed}};
        s.passwordHistory = {
            PasswordHistoryEntry{Uuid::random(), "S3CRET-old", Date::now(), "S3CRET-reason"}};
        s.details = std::move(details);
        return s;
    };
    LoginDetails login;
    login.username = "S3CRET-user";
    login.additionalURLs = {"S3CRET-url"};
    BankCardDetails card{"S3CRET-holder", "S3CRET-number", "S3CRET-expiry",
                         "S3CRET-cvv",    "S3CRET-pin",    "S3CRET-bank"};
    for (auto secret : {filled(login), filled(card)}) {
        // Proves that the marker shows up in the encoded form before the wipe. Without this, the
        // search afterwards could pass without testing anything.
        ASSERT_NE(asText(vaultfile::encodeSecret(secret)).find("S3CRET"), std::string_view::npos);
        storewipe::wipe(secret);
        const Bytes json = vaultfile::encodeSecret(secret);
        EXPECT_EQ(asText(json).find("S3CRET"), std::string_view::npos) << asText(json);
    }
}

// A decoy session saving items under the ids of primary items (or of rows it
// cannot read) gets fresh ids; nothing of the primary partition changes.
TEST(DecoyPartition, NewItemsNeverOverwriteRowsOfThePrimary) {
    TempDir dir;
    const auto path = dir / "v.pxvault";
    std::vector<VaultItemSummary> primary;
    {
        auto store = PXVaultStore::createNewVault(path, "master", std::nullopt, "decoy", kLight);
        for (int i = 0; i < 3; ++i) primary.push_back(saveTestItem(*store, "P" + std::to_string(i), "p"));
    }
    RawVault raw(path);
    // Takes the ids of the whole table, not just the three saved items, so the decoy also tries
    // ids of rows that belong to no listed item.
    std::vector<Bytes> rowIDs;
    for (const auto& row : raw.blobs("SELECT record_id FROM vault_records;")) rowIDs.push_back(row[0]);
    const auto rowsBefore = raw.blobs("SELECT * FROM vault_records ORDER BY record_id;");

    PXVaultStore decoy(path);
    ASSERT_TRUE(decoy.unlock("decoy", std::nullopt).isDecoySession);
    std::vector<Uuid> taken;
    for (const auto& id : rowIDs) {
        auto s = testSummary("Intruder");
        s.id = *vaultfile::dataToUuid(id);
        const auto saved = decoy.saveItem(s, testSecret("d"));
        EXPECT_NE(saved.id, s.id);
        taken.push_back(saved.id);
    }
    // Each save must have produced an item of its own; two saves sharing an id would make the list
    // shorter.
    EXPECT_EQ(decoy.allSummaries(true).size(), rowIDs.size());
    decoy.lockVault();

    for (const auto& row : rowsBefore) {
        // Old rows are looked up by id and compared column by column. The saves may add rows, so
        // comparing the whole table would not work.
        const auto now = raw.blobs("SELECT * FROM vault_records WHERE record_id = x'" + toHex(row[0]) + "';");
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0], row);
    }
    PXVaultStore store(path);
    EXPECT_EQ(store.unlock("master", std::nullopt).itemCount, 3);
    for (const auto& p : primary) EXPECT_EQ(store.summary(p.id), p);
    // The key can be exported only after the unlock above. Unlocking with it shows that this way
    // in still works after the decoy's saves, and it is wiped only once that is done.
    SecureBytesRef key = store.exportPrimaryMasterKeyForHardwareWrap();
    EXPECT_NO_THROW(store.unlockWithHardwareMasterKey(*key));
    key->wipe();
}

}  // namespace
