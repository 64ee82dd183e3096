// Batch saves: one transaction, a savepoint per item (or none, all or
// nothing), the cache in step with the file on every path.
#include <cctype>
#include <limits>
#include <set>

#include "StoreTestSupport.hpp"

using namespace pelisk;
using namespace pelisk::storetest;

namespace {

std::string toUpper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class BatchSave : public ::testing::Test {
protected:
    void SetUp() override {
        store = PXVaultStore::createNewVault(path, "pw", std::nullopt, std::nullopt, kLight);
    }

    std::vector<std::string> titlesAfterReopen() {
        store->lockVault();
        store->unlock("pw", std::nullopt);
        std::vector<std::string> titles;
        for (const auto& s : store->allSummaries(true)) titles.push_back(s.title);
        std::sort(titles.begin(), titles.end());
        return titles;
    }

    TempDir dir;
    std::filesystem::path path = dir / "v.pxvault";
    std::unique_ptr<PXVaultStore> store;
};

TEST_F(BatchSave, AFailingItemIsRolledBackAloneAndTheOthersAreKept) {
    auto top = testSummary("Top");
    top.revision = std::numeric_limits<std::int64_t>::max();
    const auto heldTop = store->saveItem(top, testSecret("top-1"));
    const auto known = saveTestItem(*store, "Known", "k-1");

    auto knownUpdate = known;
    knownUpdate.title = "Known renamed";
    const std::vector<FullVaultItem> batch{
        {testSummary("First"), testSecret("f")},
        {heldTop, testSecret("top-2")},  // its revision cannot grow: refused
        {knownUpdate, testSecret("k-2")},
        {testSummary("Last"), testSecret("l")},
    };
    const auto results = store->saveItems(batch);
    ASSERT_EQ(results.size(), 4u);
    for (std::size_t i : {0u, 2u, 3u}) {
        ASSERT_TRUE(results[i].stored) << i;
        EXPECT_FALSE(results[i].error) << i;
        EXPECT_EQ(store->summary(results[i].stored->id), *results[i].stored);
    }
    EXPECT_FALSE(results[1].stored);
    EXPECT_THROW(std::rethrow_exception(results[1].error), PXVaultError);
    EXPECT_EQ(results[2].stored->revision, known.revision + 1);
    EXPECT_EQ(store->summary(heldTop.id), heldTop);

    EXPECT_EQ(titlesAfterReopen(), (std::vector<std::string>{"First", "Known renamed", "Last", "Top"}));
    EXPECT_EQ(store->decryptSecret(heldTop.id).password, "top-1");
    const auto history = store->decryptSecret(known.id).passwordHistory;
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].previousPassword, "k-1");
}

// Without a savepoint per item, the first failure is the whole batch's: the
// file, the list and the rows noted as this session's are as before, so a
// later change by another program is not taken for a loss of ours.
TEST_F(BatchSave, AllOrNothingBatchEndsAtItsFirstFailureAndKeepsNone) {
    auto top = testSummary("Top");
    top.revision = std::numeric_limits<std::int64_t>::max();
    const auto heldTop = store->saveItem(top, testSecret("top-1"));
    const auto known = saveTestItem(*store, "Known", "k-1");
    auto knownUpdate = known;
    knownUpdate.title = "Known renamed";
    // The second save of Known starts a second run: the first is written
    // before Top fails.
    const std::vector<FullVaultItem> failing{
        {testSummary("First"), testSecret("f")},
        {knownUpdate, testSecret("k-2")},
        {knownUpdate, testSecret("k-3")},
        {heldTop, testSecret("top-2")},  // its revision cannot grow: refused
        {testSummary("Last"), testSecret("l")},
    };
    const auto before = store->allSummaries(true);
    EXPECT_THROW(store->saveItemsAllOrNothing(failing), PXVaultError);
    EXPECT_EQ(store->allSummaries(true), before);
    EXPECT_EQ(store->decryptSecret(known.id).password, "k-1");

    {
        PXVaultStore other(path);
        other.unlock("pw", std::nullopt);
        saveTestItem(other, "Elsewhere", "e");
    }
    const auto later = saveTestItem(*store, "Later", "x");
    EXPECT_FALSE(store->takeConflictCopy().has_value());
    EXPECT_EQ(titlesAfterReopen(), (std::vector<std::string>{"Elsewhere", "Known", "Later", "Top"}));

    // A batch that saves: the summaries as stored, in order, revisions grown.
    auto laterUpdate = later;
    laterUpdate.title = "Later renamed";
    const auto stored =
        store->saveItemsAllOrNothing({{testSummary("New"), testSecret("n")}, {laterUpdate, testSecret("y")}});
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].title, "New");
    EXPECT_EQ(stored[1].id, later.id);
    EXPECT_EQ(stored[1].revision, later.revision + 1);
    for (const auto& summary : stored) EXPECT_EQ(store->summary(summary.id), summary);
    EXPECT_EQ(store->decryptSecret(later.id).passwordHistory.at(0).previousPassword, "x");
}

TEST_F(BatchSave, LaterItemsOfABatchSeeTheEarlierOnes) {
    const auto first = store->saveItems({{testSummary("Twice"), testSecret("one")}});
    ASSERT_TRUE(first[0].stored);
    const auto twice =
        store->saveItems({{*first[0].stored, testSecret("two")}, {*first[0].stored, testSecret("three")}});
    ASSERT_TRUE(twice[1].stored);
    EXPECT_EQ(twice[1].stored->revision, 3);
    const auto history = store->decryptSecret(first[0].stored->id).passwordHistory;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].previousPassword, "two");
    EXPECT_EQ(history[1].previousPassword, "one");
}

TEST_F(BatchSave, ACommitThatFailsKeepsNoneAndPutsTheListBack) {
    const auto held = saveTestItem(*store, "Held", "h-1");
    auto renamed = held;
    renamed.title = "Held renamed";

    // Another connection reading the file keeps the commit from taking its lock.
    RawVault reader(path);
    reader.exec("BEGIN; SELECT count(*) FROM vault_records;");
    const std::vector<FullVaultItem> batch{{testSummary("New"), testSecret("n")},
                                           {renamed, testSecret("h-2")}};
    EXPECT_THROW(store->saveItems(batch), PXVaultError);
    reader.exec("COMMIT;");

    const auto list = store->allSummaries(true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], held);
    EXPECT_EQ(titlesAfterReopen(), (std::vector<std::string>{"Held"}));
    EXPECT_EQ(store->decryptSecret(held.id).password, "h-1");
}

// Few ids are looked up one by one, many are found in one pass over the
// table (on several connections when it is long): all give each id's secret
// at its place, nothing for an id the session does not hold or a secret that
// does not open.
TEST_F(BatchSave, SecretsReadTogetherComeBackInTheOrderAsked) {
    // 2100 rows are read in two shares, each through a connection of its own.
    constexpr std::size_t counts[] = {3, 300, 2100};
    for (const std::size_t count : counts) {
        SCOPED_TRACE(count);
        std::vector<FullVaultItem> batch;
        for (std::size_t i = 0; i < count; ++i)
            batch.push_back(
                {testSummary("Item " + std::to_string(i)), testSecret("pw-" + std::to_string(i))});
        std::vector<Uuid> ids;
        for (const auto& result : store->saveItems(batch)) ids.push_back(result.stored->id);
        {
            RawVault raw(path);
            raw.setBlob("UPDATE vault_records SET secret_ct = ?1 WHERE hex(record_id) = '" +
                            toUpper(hexOf(ids[1])) + "';",
                        Bytes(64, 0x33));
        }
        std::vector<Uuid> asked = {ids.back(), Uuid::random(), ids[1], ids[0]};
        asked.insert(asked.end(), ids.begin(), ids.end());
        asked.push_back(ids[0]);
        const auto secrets = store->decryptSecrets(asked);
        ASSERT_EQ(secrets.size(), asked.size());
        EXPECT_EQ(secrets[0]->password, "pw-" + std::to_string(count - 1));
        EXPECT_FALSE(secrets[1]) << "an id the session does not hold";
        EXPECT_FALSE(secrets[2]) << "a secret that does not open";
        EXPECT_EQ(secrets[3]->password, "pw-0");
        for (std::size_t i = 0; i < count; ++i) {
            if (i == 1) continue;
            ASSERT_TRUE(secrets[4 + i]) << i;
            EXPECT_EQ(secrets[4 + i]->password, "pw-" + std::to_string(i));
        }
        EXPECT_EQ(secrets.back()->password, "pw-0") << "an id asked twice";
        if (count != counts[std::size(counts) - 1])
            for (const Uuid& id : ids) store->permanentlyDelete(id);
    }
    store->lockVault();
    EXPECT_THROW(store->decryptSecrets({}), PXVaultError);
}

// A long batch is sealed on several threads, in runs of distinct ids: every
// item comes back as saved, an id met again sees its earlier save, and an
// item refused in the middle of a share costs only itself.
TEST_F(BatchSave, ALongBatchSealedOnThreadsKeepsEveryItemAsSaved) {
    auto top = testSummary("Top");
    top.revision = std::numeric_limits<std::int64_t>::max();
    const auto heldTop = store->saveItem(top, testSecret("top-1"));
    const auto known = saveTestItem(*store, "Known", "k-1");

    constexpr std::size_t count = 1500;
    std::vector<FullVaultItem> batch;
    for (std::size_t i = 0; i < count; ++i)
        batch.push_back({testSummary("Item " + std::to_string(i)), testSecret("pw-" + std::to_string(i))});
    batch[300] = {known, testSecret("k-2")};
    batch[700] = {heldTop, testSecret("top-2")};  // its revision cannot grow: refused
    batch[900] = {known, testSecret("k-3")};
    const auto results = store->saveItems(batch);
    ASSERT_EQ(results.size(), count);
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 700) {
            EXPECT_FALSE(results[i].stored);
            EXPECT_TRUE(results[i].error);
            continue;
        }
        ASSERT_TRUE(results[i].stored) << i;
        if (i != 300) {
            EXPECT_EQ(store->summary(results[i].stored->id), *results[i].stored) << i;
        }
        ids.push_back(results[i].stored->id);
    }
    EXPECT_EQ(results[900].stored->revision, known.revision + 2);

    EXPECT_EQ(titlesAfterReopen().size(), count - 1);
    const auto secrets = store->decryptSecrets(ids);
    for (std::size_t i = 0, at = 0; i < count; ++i) {
        if (i == 700) continue;
        ASSERT_TRUE(secrets[at]) << i;
        const std::string expected = i == 300 || i == 900 ? "k-3" : "pw-" + std::to_string(i);
        EXPECT_EQ(secrets[at++]->password, expected) << i;
    }
    EXPECT_EQ(store->decryptSecret(heldTop.id).password, "top-1");
    const auto history = store->decryptSecret(known.id).passwordHistory;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].previousPassword, "k-2");
    EXPECT_EQ(history[1].previousPassword, "k-1");
}

// The refusal comes while later items are still being sealed on other
// threads: they stop, and nothing of the batch is kept.
TEST_F(BatchSave, ALongAllOrNothingBatchThatFailsEarlyKeepsNone) {
    auto top = testSummary("Top");
    top.revision = std::numeric_limits<std::int64_t>::max();
    const auto heldTop = store->saveItem(top, testSecret("top-1"));
    std::vector<FullVaultItem> batch;
    for (std::size_t i = 0; i < 800; ++i)
        batch.push_back({testSummary("Item " + std::to_string(i)), testSecret("pw-" + std::to_string(i))});
    batch[40] = {heldTop, testSecret("top-2")};  // its revision cannot grow: refused
    const auto before = store->allSummaries(true);
    EXPECT_THROW(store->saveItemsAllOrNothing(batch), PXVaultError);
    EXPECT_EQ(store->allSummaries(true), before);
    EXPECT_EQ(titlesAfterReopen(), (std::vector<std::string>{"Top"}));
    EXPECT_EQ(store->decryptSecret(heldTop.id).password, "top-1");
}

TEST_F(BatchSave, LockedStoreRefusesAndEmptyBatchDoesNothing) {
    EXPECT_TRUE(store->saveItems({}).empty());
    store->lockVault();
    const auto e = expectThrows<PXVaultError>([&] {
        store->saveItems({{testSummary("X"), testSecret("x")}});
    });
    EXPECT_EQ(e.kind(), PXVaultError::Case::vaultLocked);
}

}  // namespace

TEST_F(BatchSave, ManyRecordsOpenAcrossReadingBatchesAndADamagedOneIsLeftOutAlone) {
    // Unlock reads rows in batches of 1,024 at first while it opens the batch
    // before: 2,600 rows span three, the damaged one in the second.
    constexpr std::size_t count = 2600;
    std::vector<FullVaultItem> batch;
    for (std::size_t i = 0; i < count; ++i)
        batch.push_back({testSummary("Item " + std::to_string(i)), testSecret("pw-" + std::to_string(i))});
    std::vector<Uuid> ids;
    for (const auto& result : store->saveItems(batch)) ids.push_back(result.stored->id);
    store->lockVault();
    {
        RawVault raw(path);
        const auto rowids = raw.blobs("SELECT record_id FROM vault_records ORDER BY rowid;");
        ASSERT_GT(rowids.size(), 1500u);
        raw.setBlob("UPDATE vault_records SET summary_ct = ?1 WHERE hex(record_id) = '" +
                        toUpper(toHex(rowids[1500][0])) + "';",
                    Bytes(64, 0x33));
    }
    const auto outcome = store->unlock("pw", std::nullopt);
    EXPECT_EQ(outcome.itemCount, static_cast<std::int64_t>(count - 1));
    std::set<std::string> titles;
    for (const auto& s : store->allSummaries(true)) titles.insert(s.title);
    EXPECT_EQ(titles.size(), count - 1);
    EXPECT_TRUE(titles.contains("Item 0"));
    EXPECT_TRUE(titles.contains("Item " + std::to_string(count - 1)));
}
