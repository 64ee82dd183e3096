// A long vault is read at unlock in shares of the table, each on a
// connection of its own: every item opens exactly once whatever the rowids
// left by deletions, a decoy partition's rows stay hidden, and a writer
// committing during the unlock is seen whole or not at all. The list the
// store hands out is one shared version, replaced only by a change.
#include <atomic>
#include <set>
#include <thread>

#include "StoreTestSupport.hpp"
#include "store/SqliteDatabase.hpp"
#include "store/VaultFileFormat.hpp"

using namespace pelisk;
using namespace pelisk::storetest;

namespace {

// count items written straight as rows in one transaction (a save per item
// would sync the file each time); returns their ids in row order.
std::vector<Uuid> fillRows(const std::filesystem::path& path, const SecureBytes& key, std::size_t count) {
    SqliteDatabase db(path, false);
    const Uuid vaultID = *vaultfile::dataToUuid(*vaultfile::readMeta(db, "vault_uuid"));
    vaultfile::ScopedDeriver keys(key);
    std::vector<Uuid> ids;
    db.exec("BEGIN IMMEDIATE TRANSACTION;");
    for (std::size_t i = 0; i < count; ++i) {
        vaultfile::EncryptedRecordHeaderEnvelope envelope;
        envelope.summary = testSummary("Item " + std::to_string(i), i % 7 == 0);
        envelope.summary->revision = 1;
        Bytes secret = vaultfile::encodeSecret(testSecret("pw" + std::to_string(i)));
        vaultfile::writeRecord(db, envelope.summary->id, 1, envelope, secret, keys.deriver, vaultID);
        ids.push_back(envelope.summary->id);
    }
    db.exec("COMMIT;");
    return ids;
}

std::set<Uuid> listedIDs(PXVaultStore& store) {
    std::set<Uuid> ids;
    for (const auto& summary : store.allSummaries(true)) EXPECT_TRUE(ids.insert(summary.id).second);
    return ids;
}

struct Layout {
    const char* name;
    std::size_t items;
    // SQL run on the file before the unlock: the rows it deletes leave gaps.
    const char* tamper;
    // Then SQL that moves rows elsewhere in the rowid range.
    const char* move = "";
};

class ShareLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(ShareLayouts, OpenEveryItemOnce) {
    TempDir dir;
    const auto path = dir / "v.pxvault";
    SecureBytesRef key;
    {
        auto store = PXVaultStore::createNewVault(path, "master", std::nullopt, "decoy", kLight);
        key = store->exportPrimaryMasterKeyForHardwareWrap();
    }
    std::vector<Uuid> written = fillRows(path, *key, GetParam().items);
    std::set<Uuid> expected(written.begin(), written.end());
    if (*GetParam().tamper != '\0') {
        RawVault raw(path);
        for (const auto& row :
             raw.blobs(std::string("SELECT record_id FROM vault_records WHERE ") + GetParam().tamper + ";")) {
            Uuid::Raw bytes{};
            std::copy(row[0].begin(), row[0].end(), bytes.begin());
            expected.erase(Uuid(bytes));
        }
        raw.exec(std::string("DELETE FROM vault_records WHERE ") + GetParam().tamper + ";");
    }
    if (*GetParam().move != '\0') RawVault(path).exec(GetParam().move);
    PXVaultStore store(path);
    const auto outcome = store.unlock("master", std::nullopt);
    EXPECT_FALSE(outcome.isDecoySession);
    EXPECT_EQ(outcome.itemCount, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(listedIDs(store), expected);
    if (!expected.empty()) {
        const Uuid some = *expected.rbegin();
        EXPECT_EQ(store.summary(some).id, some);
        EXPECT_EQ(store.decryptSecret(some).password.substr(0, 2), "pw");
    }
    // The decoy partition's sentinel and chaff rows sit among them, unopened.
    PXVaultStore decoy(path);
    EXPECT_TRUE(decoy.unlock("decoy", std::nullopt).isDecoySession);
    EXPECT_TRUE(decoy.allSummaries(true).empty());
    key->wipe();
}

INSTANTIATE_TEST_SUITE_P(
    Vaults, ShareLayouts,
    ::testing::Values(Layout{"Empty", 0, ""}, Layout{"OneShare", 300, ""}, Layout{"SeveralShares", 20000, ""},
                      // Rows past the sentinel and chaff: every third, and a
                      // run as long as a whole share.
                      Layout{"Gaps", 20000, "rowid > 40 AND (rowid % 3 = 0 OR rowid BETWEEN 6000 AND 11000)"},
                      // Only the last rows are left: the early shares read nothing.
                      Layout{"OnlyTheTail", 20000, "rowid > 40 AND rowid < 19000"},
                      // A damaged file's rowids at both ends of the range: read
                      // in one share, never a row reserved per rowid.
                      Layout{"RowidsAtTheEndsOfTheRange", 300, "",
                             "UPDATE vault_records SET rowid = 9223372036854775807 WHERE rowid = "
                             "(SELECT max(rowid) FROM vault_records); "
                             "UPDATE vault_records SET rowid = -9223372036854775808 WHERE rowid = 41;"}),
    [](const auto& layout) { return std::string(layout.param.name); });

TEST(UnlockShares, AWriterCommittingMeanwhileIsSeenWholeOrNotAtAll) {
    TempDir dir;
    const auto path = dir / "v.pxvault";
    SecureBytesRef key;
    {
        auto store = PXVaultStore::createNewVault(path, "master", std::nullopt, std::nullopt, kLight);
        key = store->exportPrimaryMasterKeyForHardwareWrap();
    }
    const std::size_t total = 20000;
    const std::vector<Uuid> written = fillRows(path, *key, total);
    RawVault raw(path);
    // Past the sentinels and chaff rows the new vault starts with.
    const std::int64_t firstItemRow = 40;
    const std::string deleteHalf =
        "DELETE FROM vault_records WHERE rowid > " + std::to_string(firstItemRow) + " AND rowid % 2 = 0;";
    const std::int64_t deleted = raw.integer("SELECT count(*) FROM vault_records WHERE rowid > " +
                                             std::to_string(firstItemRow) + " AND rowid % 2 = 0;");
    ASSERT_GT(deleted, 5000);
    sqlite3_busy_timeout(raw.handle(), 20000);

    // The writer starts its transaction once the unlock has begun reading,
    // and commits as soon as the file lets it.
    PXVaultStore store(path);
    std::atomic<bool> go{false};
    std::thread writer([&] {
        while (!go.load()) std::this_thread::yield();
        raw.exec("BEGIN IMMEDIATE;" + deleteHalf + "COMMIT;");
    });
    go = true;
    const auto outcome = store.unlockWithHardwareMasterKey(*key);
    writer.join();
    const auto listed = listedIDs(store);
    EXPECT_EQ(static_cast<std::int64_t>(listed.size()), outcome.itemCount);
    EXPECT_TRUE(outcome.itemCount == static_cast<std::int64_t>(total) ||
                outcome.itemCount == static_cast<std::int64_t>(total) - deleted)
        << outcome.itemCount;
    key->wipe();
}

TEST(UnlockShares, TheListIsOneVersionUntilAChange) {
    TempDir dir;
    auto store =
        PXVaultStore::createNewVault(dir / "v.pxvault", "master", std::nullopt, std::nullopt, kLight);
    const auto beta = saveTestItem(*store, "beta", "b");
    const auto alpha = saveTestItem(*store, "Alpha", "a");
    saveTestItem(*store, "gamma", "g", true);
    store->lockVault();
    store->unlock("master", std::nullopt);

    const auto first = store->summaryList();
    EXPECT_EQ(store->summaryList(), first) << "asked again without a change: the same version";
    std::vector<std::string> titles;
    for (const auto& s : first->items()) titles.push_back(s.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"gamma", "Alpha", "beta"}));

    auto renamed = store->summary(beta.id);
    renamed.title = "Aardvark";
    store->saveItem(renamed, testSecret("b"));
    store->moveToTrash(alpha.id);
    const auto second = store->summaryList();
    EXPECT_NE(second, first);
    titles.clear();
    for (const auto& s : second->items()) titles.push_back(s.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"gamma", "Aardvark", "Alpha"}));
    EXPECT_TRUE(second->find(renamed.id) != nullptr);
    EXPECT_EQ(first->find(beta.id)->title, "beta") << "a version handed out never changes";
    EXPECT_EQ(store->allSummaries(false).size(), 2u);

    store->permanentlyDelete(beta.id);
    EXPECT_EQ(store->summaryList()->size(), 2u);
    EXPECT_EQ(store->summaryList()->find(beta.id), nullptr);
    EXPECT_THROW(store->summary(beta.id), PXVaultError);
}

}  // namespace
