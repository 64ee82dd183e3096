// Smart import against a real vault file (light Argon2id cost) in a private
// temporary folder.
#include <openssl/rand.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "base/PLXCryptoError.hpp"
#include "base/SystemRandom.hpp"
#include "crypto/Argon2idParams.hpp"
#include "interchange/VaultImportError.hpp"
#include "interchange/VaultImporterExporter.hpp"
#include "smartimport/SmartImport.hpp"
#include "store/PXVaultError.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {
namespace {

namespace fs = std::filesystem;
using SmartItemClassifier::smartImportIntoStore;
using C = VaultItemCategory;

constexpr const char* kMaster = "correct horse battery";
constexpr const char* kHeader = "Title,URL,Username,Password,Notes,OTPAuth\n";

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes fixture(const std::string& name) {
    std::ifstream in(fs::path(PELISK_TEST_FIXTURES) / "classifier" / name, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const DatabaseDetails& databaseOf(const FullVaultItem& item) {
    const auto* d = item.secret.details.as<DatabaseDetails>();
    if (d == nullptr) throw std::runtime_error("not a database");
    return *d;
}

void expectConsistent(const SmartImportReport& r) {
    EXPECT_EQ(r.totalProcessed, r.insertedNewCount + r.updatedExistingCount + r.skippedDuplicateCount);
    const auto saved =
        std::accumulate(r.categoryBreakdown.begin(), r.categoryBreakdown.end(), std::int64_t{0},
                        [](std::int64_t n, const CategoryCountItem& c) { return n + c.count; });
    EXPECT_EQ(saved, r.insertedNewCount + r.updatedExistingCount);
    EXPECT_TRUE(std::is_sorted(r.categoryBreakdown.begin(), r.categoryBreakdown.end(),
                               [](const auto& a, const auto& b) { return a.count > b.count; }));
}

class SmartImport : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pelisk-smartimport-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = dir_ / "Personal.pxvault";
        store_ = PXVaultStore::createNewVault(path_, kMaster, std::nullopt, std::nullopt,
                                              Argon2idParams::interactiveTest());
    }
    void TearDown() override {
        store_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    SmartImportReport import(const std::string& csvRows) {
        const SmartImportReport r = smartImportIntoStore(bytesOf(kHeader + csvRows), *store_, false);
        expectConsistent(r);
        return r;
    }

    // Saves an item directly, as the editor would.
    VaultItemSummary saveVaultItem(C category, const std::string& title, const std::string& url,
                                   VaultCategoryDetails details, const std::string& password,
                                   std::optional<std::string> totp = std::nullopt) {
        VaultItemSummary s;
        s.id = Uuid::random();
        s.category = category;
        s.title = title;
        if (!url.empty()) s.primaryURL = url;
        s.renewalReminderDays = 14;
        s.createdAt = s.updatedAt = Date::fromMilliseconds(1700000000000);
        VaultItemSecret secret;
        secret.password = password;
        secret.totpSecret = std::move(totp);
        secret.details = std::move(details);
        return store_->saveItem(s, secret);
    }
    VaultItemSummary saveLogin(const std::string& title, const std::string& url, const std::string& user,
                               const std::string& password, std::optional<std::string> totp = std::nullopt) {
        return saveVaultItem(C::login, title, url, LoginDetails{user, {}}, password, std::move(totp));
    }

    std::vector<FullVaultItem> vaultItems(bool includeTrashed = false) {
        std::vector<FullVaultItem> items;
        for (const auto& s : store_->allSummaries(includeTrashed))
            items.push_back(store_->loadFullItem(s.id));
        return items;
    }
    FullVaultItem byTitle(const std::string& title) {
        for (auto& item : vaultItems(true)) {
            if (item.summary.title == title) return item;
        }
        throw std::runtime_error("no item titled " + title);
    }

    fs::path dir_;
    fs::path path_;
    std::unique_ptr<PXVaultStore> store_;
};

TEST_F(SmartImport, SameFileTwiceIsSkippedEntirelyTheSecondTime) {
    const Bytes file = fixture("mixed-export.csv");
    const SmartImportReport first = smartImportIntoStore(file, *store_, true);
    expectConsistent(first);
    EXPECT_EQ(first.totalProcessed, 6);
    EXPECT_EQ(first.insertedNewCount, 5);
    EXPECT_EQ(first.skippedDuplicateCount, 1);  // the repeated forum row
    EXPECT_EQ(first.updatedExistingCount, 0);
    EXPECT_EQ(first.autoLinkedDependenciesCount, 2);  // forum -> mail, admin app -> server
    EXPECT_EQ(first.stepUpProtectedCount, 1);         // the root server
    EXPECT_TRUE(first.sourceFileShredded);
    const std::vector<CategoryCountItem> expected = {
        {C::login, 2}, {C::serverSSH, 1}, {C::socialMedia, 1}, {C::wifi, 1}};
    EXPECT_EQ(first.categoryBreakdown, expected);
    EXPECT_EQ(first.categoryBreakdown[1].id(), "server_ssh");

    const auto before = vaultItems();
    const SmartImportReport second = smartImportIntoStore(file, *store_, false);
    SmartImportReport allSkipped;
    allSkipped.totalProcessed = 6;
    allSkipped.skippedDuplicateCount = 6;
    EXPECT_EQ(second, allSkipped);
    EXPECT_EQ(vaultItems(), before);  // nothing saved again, not even a revision
}

TEST_F(SmartImport, KnownAccountWithNewPasswordIsUpdatedWithHistory) {
    const auto shop = saveLogin("Shop", "https://shop.example.com", "alice", "old-pass", "AAAA");
    const SmartImportReport r = import(
        "Shop (export),https://shop.example.com/login,alice,new-pass,fresh note,BBBB\n"
        "Shop again,https://shop.example.com,ALICE ,,,\n");  // same account, nothing new
    EXPECT_EQ(r.updatedExistingCount, 1);
    EXPECT_EQ(r.skippedDuplicateCount, 1);
    EXPECT_EQ(r.insertedNewCount, 0);
    EXPECT_EQ(r.autoLinkedDependenciesCount, 0);

    const auto items = vaultItems();
    ASSERT_EQ(items.size(), 1u);
    const FullVaultItem& stored = items[0];
    EXPECT_EQ(stored.id(), shop.id);
    EXPECT_EQ(stored.summary.title, "Shop");  // the vault's title stays
    EXPECT_GT(stored.summary.revision, shop.revision);
    EXPECT_EQ(stored.secret.password, "new-pass");
    EXPECT_EQ(stored.secret.totpSecret, "AAAA");   // a held TOTP secret is kept
    EXPECT_EQ(stored.secret.notes, "fresh note");  // empty notes are filled
    ASSERT_FALSE(stored.secret.passwordHistory.empty());
    EXPECT_EQ(stored.secret.passwordHistory.front().previousPassword, "old-pass");
}

TEST_F(SmartImport, LaterRowsMergeIntoWhatEarlierRowsSaved) {
    const auto wiki = saveLogin("Wiki", "https://wiki.example.com", "bob", "w-old");
    {
        FullVaultItem held = store_->loadFullItem(wiki.id);
        held.secret.notes = "kept note";
        store_->saveItem(held.summary, held.secret);
    }
    const SmartImportReport r = import(
        "Shop,https://shop.example.com,alice,p1,,\n"
        "Shop,https://shop.example.com,alice,p2,,\n"  // same account, new password: merged
        "Prod DB,db.example.com:5432,app,d1,,\n"
        "Prod DB,db.example.com:5432,app,d2,,\n"
        "Wiki,https://wiki.example.com,bob,w-new,other note,\n");  // held notes stay
    EXPECT_EQ(r.insertedNewCount, 2);
    EXPECT_EQ(r.updatedExistingCount, 3);
    EXPECT_EQ(r.skippedDuplicateCount, 0);
    EXPECT_EQ(r.stepUpProtectedCount, 2);  // the production database, inserted and then updated
    EXPECT_EQ(r.categoryBreakdown, (std::vector<CategoryCountItem>{{C::login, 3}, {C::database, 2}}));

    ASSERT_EQ(vaultItems().size(), 3u);
    const FullVaultItem shop = byTitle("Shop");
    EXPECT_EQ(shop.secret.password, "p2");
    ASSERT_EQ(shop.secret.passwordHistory.size(), 1u);
    EXPECT_EQ(shop.secret.passwordHistory.front().previousPassword, "p1");
    const FullVaultItem db = byTitle("Prod DB");
    EXPECT_EQ(db.summary.category, C::database);
    EXPECT_TRUE(db.summary.requiresStepUpAuth);
    EXPECT_EQ(db.secret.password, "d2");
    const FullVaultItem kept = byTitle("Wiki");
    EXPECT_EQ(kept.secret.password, "w-new");
    EXPECT_EQ(kept.secret.notes, "kept note");
}

TEST_F(SmartImport, CategoryMergeRules) {
    saveLogin("DB", "db.example.com:5432", "app", "db-old");
    saveLogin("DB2", "db2.example.com:5432", "app", "same");
    DatabaseDetails data;
    data.engine = DatabaseEngine::mysql;
    data.host = "data.example.com";
    data.port = 3306;
    data.username = "app";
    saveVaultItem(C::database, "Data", "https://data.example.com", data, "d-old");

    const SmartImportReport r = import(
        "DB,db.example.com:5432,app,db-new,,\n"          // login in the vault, database in the file
        "DB2,db2.example.com:5432,app,same,,\n"          // identical content: skipped
        "Data,https://data.example.com,app,d-new,,\n");  // a login row for a vault database
    EXPECT_EQ(r.updatedExistingCount, 2);
    EXPECT_EQ(r.skippedDuplicateCount, 1);
    EXPECT_EQ(r.categoryBreakdown, (std::vector<CategoryCountItem>{{C::database, 2}}));

    const FullVaultItem db = byTitle("DB");
    EXPECT_EQ(db.summary.category, C::database);
    EXPECT_EQ(databaseOf(db).engine, DatabaseEngine::postgresql);
    EXPECT_EQ(databaseOf(db).host, "db.example.com");
    EXPECT_EQ(db.secret.password, "db-new");

    EXPECT_EQ(byTitle("DB2").summary.category, C::login);

    const FullVaultItem kept = byTitle("Data");
    EXPECT_EQ(kept.summary.category, C::database);
    EXPECT_EQ(databaseOf(kept).engine, DatabaseEngine::mysql);
    EXPECT_EQ(kept.secret.password, "d-new");
}

TEST_F(SmartImport, TrashedItemsAreNotMatched) {
    const auto trashed = saveLogin("Shop", "https://shop.example.com", "alice", "pw1");
    store_->moveToTrash(trashed.id);
    const auto trashedBefore = store_->loadFullItem(trashed.id);

    const SmartImportReport r = import("Shop,https://shop.example.com,alice,pw1,,\n");
    EXPECT_EQ(r.insertedNewCount, 1);
    EXPECT_EQ(r.skippedDuplicateCount, 0);

    const auto live = vaultItems();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NE(live[0].id(), trashed.id);
    EXPECT_EQ(store_->loadFullItem(trashed.id), trashedBefore);
}

TEST_F(SmartImport, InsertedItemNeverTakesOverAnIdTheVaultHolds) {
    // Our own JSON keeps item ids: an export taken before the item went to
    // the trash brings the same id back.
    const auto trashed = saveLogin("Shop", "https://shop.example.com", "alice", "pw1");
    const FullVaultItem exported = store_->loadFullItem(trashed.id);
    store_->moveToTrash(trashed.id);
    const auto trashedBefore = store_->loadFullItem(trashed.id);

    const SmartImportReport r =
        smartImportIntoStore(VaultImporterExporter::exportPeliskJSON({exported}), *store_, false);
    expectConsistent(r);
    EXPECT_EQ(r.insertedNewCount, 1);
    const auto live = vaultItems();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NE(live[0].id(), trashed.id);
    EXPECT_EQ(live[0].secret.password, "pw1");
    EXPECT_EQ(store_->loadFullItem(trashed.id), trashedBefore);
}

TEST_F(SmartImport, ItemTakingAFreshIdFromTheStoreIsStillCountedAndLinked) {
    // An export of the other partition carries ids this partition cannot
    // read; the store gives such items new ids.
    store_.reset();
    fs::remove(path_);
    store_ = PXVaultStore::createNewVault(path_, kMaster, std::nullopt, std::string_view("decoy words"),
                                          Argon2idParams::interactiveTest());
    store_->unlock("decoy words", std::nullopt);
    ASSERT_TRUE(store_->isDecoySession());
    const auto other = saveLogin("Forum", "https://forum.example.org", "me@gmail.com", "f-pass");
    const Bytes exported = VaultImporterExporter::exportPeliskJSON({store_->loadFullItem(other.id)});
    store_->unlock(kMaster, std::nullopt);
    ASSERT_FALSE(store_->isDecoySession());
    const auto gmail = saveLogin("Gmail", "https://mail.google.com", "me@gmail.com", "g");

    const SmartImportReport r = smartImportIntoStore(exported, *store_, false);
    expectConsistent(r);
    EXPECT_EQ(r.insertedNewCount, 1);
    EXPECT_EQ(r.autoLinkedDependenciesCount, 1);
    const FullVaultItem forum = byTitle("Forum");
    EXPECT_NE(forum.id(), other.id);
    ASSERT_EQ(forum.summary.links.size(), 1u);
    EXPECT_EQ(forum.summary.links[0].targetItemID, gmail.id);

    store_->unlock("decoy words", std::nullopt);
    EXPECT_EQ(store_->loadFullItem(other.id).secret.password, "f-pass");
}

TEST_F(SmartImport, TouchedItemsAreLinkedToMailAccountsAndServers) {
    const auto gmail = saveLogin("Gmail", "https://mail.google.com", "Me@Gmail.com", "g");
    saveLogin("Old forum", "https://old.example.net", "me@gmail.com", "o");  // not touched by the import
    ServerSSHDetails box;
    box.host = "192.0.2.7";
    box.port = 22;
    box.username = "root";
    saveVaultItem(C::serverSSH, "Web box", "", box, "b");

    const std::string rows =
        "New forum,https://forum.example.org,me@gmail.com,f-pass,,\n"
        "Admin,http://192.0.2.7:8080/,admin,a-pass,,\n"
        "Deploy box,ssh://192.0.2.7,deploy,d-pass,,\n";  // a server never links to a server
    const SmartImportReport r = import(rows);
    EXPECT_EQ(r.insertedNewCount, 3);
    EXPECT_EQ(r.autoLinkedDependenciesCount, 2);

    const FullVaultItem forum = byTitle("New forum");
    ASSERT_EQ(forum.summary.links.size(), 1u);
    EXPECT_EQ(forum.summary.links[0].targetItemID, gmail.id);
    EXPECT_EQ(forum.summary.links[0].relation, DependencyRelationKind::registeredWithEmail);
    EXPECT_EQ(forum.summary.links[0].note, "");

    const FullVaultItem admin = byTitle("Admin");
    ASSERT_EQ(admin.summary.links.size(), 1u);
    EXPECT_EQ(admin.summary.links[0].relation, DependencyRelationKind::hostedOnServer);
    const FullVaultItem target = store_->loadFullItem(admin.summary.links[0].targetItemID);
    EXPECT_EQ(target.summary.category, C::serverSSH);

    EXPECT_TRUE(byTitle("Deploy box").summary.links.empty());
    EXPECT_TRUE(byTitle("Old forum").summary.links.empty());
    EXPECT_TRUE(byTitle("Gmail").summary.links.empty());

    const auto before = vaultItems();
    const SmartImportReport again = import(rows);
    EXPECT_EQ(again.skippedDuplicateCount, 3);
    EXPECT_EQ(again.autoLinkedDependenciesCount, 0);
    EXPECT_EQ(vaultItems(), before);
}

TEST_F(SmartImport, RowsAcrossSeveralBatchesMergeIntoWhatEarlierRowsSaved) {
    // Rows for two full batches and part of a third.
    const int batch = static_cast<int>(SmartItemClassifier::importBatchSize);
    const int count = 2 * batch + 88;
    const std::string early = std::to_string(batch + 4);
    std::string rows;
    for (int i = 0; i < count; ++i) {
        rows += "Site " + std::to_string(i) + ",https://site" + std::to_string(i) + ".example.com,u,p" +
                std::to_string(i) + ",,\n";
        // A row updating an item of an earlier batch, and one of the batch still open.
        if (i == batch + 44) rows += "Site 5,https://site5.example.com,u,p5-new,,\n";
        if (i == batch + 14)
            rows += "Site " + early + ",https://site" + early + ".example.com,u,p" + early + "-new,,\n";
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    const SmartImportReport r =
        smartImportIntoStore(bytesOf(kHeader + rows), *store_, false,
                             [&](std::int64_t done, std::int64_t total) { calls.emplace_back(done, total); });
    expectConsistent(r);
    EXPECT_EQ(r.insertedNewCount, count);
    EXPECT_EQ(r.updatedExistingCount, 2);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
    EXPECT_EQ(calls.back(), std::make_pair(std::int64_t{count + 2}, std::int64_t{count + 2}));

    ASSERT_EQ(store_->allSummaries(false).size(), static_cast<std::size_t>(count));
    for (const std::string& n : {std::string("5"), early}) {
        const std::string title = "Site " + n;
        const FullVaultItem item = byTitle(title);
        EXPECT_EQ(item.secret.password, "p" + n + "-new") << title;
        ASSERT_EQ(item.secret.passwordHistory.size(), 1u) << title;
        EXPECT_EQ(item.summary.revision, 2) << title;
    }
}

TEST_F(SmartImport, StoreFailureOfOneItemKeepsNoneOfTheImportAndThrows) {
    // Each save seals a summary and a secret, each with one draw for its
    // filler and nonce (ids take 16 bytes): the third item's first seal fails,
    // as a broken generator would.
    int seals = 0;
    ScopedRandomSource failing([&](std::uint8_t* out, std::size_t count) {
        if (count != 16 && ++seals == 5) return false;
        std::fill(out, out + count, std::uint8_t{0x5A});
        return RAND_bytes(out, static_cast<int>(count)) == 1;
    });
    try {
        import(
            "One,https://one.example.com,u,p1,,\n"
            "Two,https://two.example.com,u,p2,,\n"
            "Three,https://three.example.com,u,p3,,\n"
            "Four,https://four.example.com,u,p4,,\n");
        FAIL() << "the import should have failed";
    } catch (const PLXCryptoError& e) {
        EXPECT_EQ(e, PLXCryptoError::randomGenerationFailed());
    }
    // The import is all or nothing: the open store and the file hold none of it.
    EXPECT_TRUE(store_->allSummaries(true).empty());
    store_->lockVault();
    PXVaultStore reopened(path_);
    reopened.unlock(kMaster, std::nullopt);
    EXPECT_TRUE(reopened.allSummaries(true).empty());
    // The store goes on writing afterwards.
    EXPECT_EQ(smartImportIntoStore(bytesOf(std::string(kHeader) + "One,https://one.example.com,u,p1,,\n"),
                                   reopened, false)
                  .insertedNewCount,
              1);
}

// What the vault holds of every live item, for comparing two vaults.
std::vector<std::string> contentOf(PXVaultStore& store) {
    std::vector<std::string> lines;
    for (const auto& s : store.allSummaries(false)) {
        const VaultItemSecret secret = store.decryptSecret(s.id);
        std::string line = s.title + "|" + std::string(rawValue(s.category)) + "|" + s.subtitle + "|" +
                           secret.password + "|" + secret.notes + "|" + std::to_string(s.revision);
        for (const auto& entry : secret.passwordHistory) line += "|was " + entry.previousPassword;
        lines.push_back(std::move(line));
    }
    return lines;
}

// The items both vaults of the next tests start with.
void seedVault(PXVaultStore& store) {
    const auto save = [&](const std::string& title, const std::string& url, const std::string& user,
                          const std::string& password) {
        VaultItemSummary s;
        s.id = Uuid::random();
        s.title = title;
        s.primaryURL = url;
        s.renewalReminderDays = 14;
        VaultItemSecret secret;
        secret.password = password;
        secret.details = LoginDetails{user, {}};
        return store.saveItem(s, secret);
    };
    save("Bank", "https://bank.example.com", "alice", "bank-old");
    save("Mail", "https://mail.example.com", "carol", "mail-pw");
    store.moveToTrash(save("Shop", "https://shop.example.com", "gina", "s0").id);
}

// Long enough to be classified on several threads and saved in several
// batches, a file decides every row as the same rows imported a few at a
// time do (each import on one thread, in one batch): the decision the table
// names for each tricky row, and the same vault, item for item.
TEST_F(SmartImport, ALongFileDecidesEveryRowAsSmallImportsOfItDo) {
    enum Decision { inserted, updated, skipped, dropped };
    struct Tricky {
        std::size_t before;  // the filler row it comes before
        std::string row;
        Decision decision;
    };
    const std::vector<Tricky> table = {
        {5, "Bank (export),https://bank.example.com/login,alice,bank-new,,", updated},  // held account
        {7, "Mail again,https://mail.example.com,CAROL ,,,", skipped},                  // nothing new
        {10, "Dup,https://dup.example.com,dave,dup-pw,a note,", inserted},
        {900, "Dup,https://dup.example.com,dave,dup-pw,a note,", skipped},  // repeated in the file
        {20, "Rotate,https://rotate.example.com,erin,r1,,", inserted},
        {950, "Rotate,https://rotate.example.com,erin,r2,,", updated},  // a later batch
        {30, "Twice,https://twice.example.com,frank,t1,,", inserted},
        {40, "Twice,https://twice.example.com,frank,t2,,", updated},       // the same batch
        {50, "Empty,https://empty.example.com,,,,", dropped},              // no credential
        {60, "Blank,https://blank.example.com,,   ,,", dropped},           // white space is none
        {70, "Shop,https://shop.example.com,gina,s1,,", inserted},         // held only in the trash
        {600, "Bank,https://bank.example.com,alice,bank-new,,", skipped},  // as updated above
    };
    constexpr std::size_t kFillers = 1200;
    std::vector<std::string> rows;
    std::array<std::int64_t, 4> expected{};
    for (std::size_t i = 0; i <= kFillers; ++i) {
        for (const Tricky& t : table) {
            if (t.before != i) continue;
            rows.push_back(t.row + "\n");
            ++expected[t.decision];
        }
        if (i == kFillers) break;
        const std::string n = std::to_string(i);
        rows.push_back("Filler " + n + ",https://filler" + n + ".example.org,user" + n + ",pw-" + n + ",,\n");
        ++expected[inserted];
    }

    seedVault(*store_);
    const SmartImportReport whole = import(std::accumulate(rows.begin(), rows.end(), std::string()));
    EXPECT_EQ(whole.insertedNewCount, expected[inserted]);
    EXPECT_EQ(whole.updatedExistingCount, expected[updated]);
    EXPECT_EQ(whole.skippedDuplicateCount, expected[skipped]);
    EXPECT_EQ(whole.totalProcessed, static_cast<std::int64_t>(rows.size()) - expected[dropped]);

    auto reference = PXVaultStore::createNewVault(dir_ / "Reference.pxvault", kMaster, std::nullopt,
                                                  std::nullopt, Argon2idParams::interactiveTest());
    seedVault(*reference);
    SmartImportReport summed;
    for (std::size_t from = 0; from < rows.size(); from += 150) {
        const auto to = std::min(rows.size(), from + 150);
        const std::string part =
            std::accumulate(rows.begin() + static_cast<std::ptrdiff_t>(from),
                            rows.begin() + static_cast<std::ptrdiff_t>(to), std::string());
        const SmartImportReport r = smartImportIntoStore(bytesOf(kHeader + part), *reference, false);
        summed.insertedNewCount += r.insertedNewCount;
        summed.updatedExistingCount += r.updatedExistingCount;
        summed.skippedDuplicateCount += r.skippedDuplicateCount;
    }
    EXPECT_EQ(summed.insertedNewCount, whole.insertedNewCount);
    EXPECT_EQ(summed.updatedExistingCount, whole.updatedExistingCount);
    EXPECT_EQ(summed.skippedDuplicateCount, whole.skippedDuplicateCount);

    const std::vector<std::string> imported = contentOf(*store_), small = contentOf(*reference);
    ASSERT_EQ(imported.size(), small.size());
    for (std::size_t i = 0; i < imported.size(); ++i) EXPECT_EQ(imported[i], small[i]) << i;
    EXPECT_EQ(byTitle("Bank").secret.passwordHistory.at(0).previousPassword, "bank-old");
    EXPECT_EQ(byTitle("Rotate").secret.password, "r2");
    EXPECT_EQ(byTitle("Twice").secret.password, "t2");
    EXPECT_EQ(byTitle("Twice").summary.revision, 2);
}

// A failure in a later batch of a long import, after earlier batches were
// written, leaves the vault exactly as it was, open and on file.
TEST_F(SmartImport, FailureInALaterBatchLeavesTheVaultAsItWas) {
    seedVault(*store_);
    for (int i = 0; i < 40; ++i) saveLogin("Held " + std::to_string(i), "https://held.example.com", "h", "x");
    const auto before = vaultItems(true);
    std::string rows;
    for (int i = 0; i < 1300; ++i) {
        const std::string n = std::to_string(i);
        rows += "New " + n + ",https://new" + n + ".example.org,u" + n + ",p" + n + ",,\n";
    }
    rows += "Bank,https://bank.example.com,alice,bank-new,,\n";
    // Two seals a save; the 700th new item's first one fails.
    std::atomic<int> seals{0};
    ScopedRandomSource failing([&](std::uint8_t* out, std::size_t count) {
        if (count != 16 && ++seals == 2 * 699 + 1) return false;
        return RAND_bytes(out, static_cast<int>(count)) == 1;
    });
    std::int64_t written = 0;
    EXPECT_THROW(smartImportIntoStore(bytesOf(kHeader + rows), *store_, false,
                                      [&](std::int64_t done, std::int64_t) { written = done; }),
                 PLXCryptoError);
    EXPECT_GE(written, static_cast<std::int64_t>(SmartItemClassifier::importBatchSize));  // a batch was saved
    EXPECT_EQ(vaultItems(true), before);
    // The store writes on, over the file as it was.
    saveLogin("After", "https://after.example.com", "z", "z");
    EXPECT_FALSE(store_->takeConflictCopy().has_value());
    store_->lockVault();
    PXVaultStore reopened(path_);
    reopened.unlock(kMaster, std::nullopt);
    EXPECT_EQ(reopened.allSummaries(true).size(), before.size() + 1);
}

TEST_F(SmartImport, EmptyExportsAndRefusals) {
    saveLogin("Shop", "https://shop.example.com", "alice", "pw");
    const SmartImportReport empty = smartImportIntoStore(bytesOf("[]"), *store_, true);
    SmartImportReport expected;
    expected.sourceFileShredded = true;
    EXPECT_EQ(empty, expected);

    try {
        smartImportIntoStore(bytesOf(" \n "), *store_, false);
        FAIL() << "blank input should be refused";
    } catch (const VaultImportError& e) {
        EXPECT_EQ(e.kind(), VaultImportError::Case::emptyInput);
    }

    store_->lockVault();
    try {
        smartImportIntoStore(bytesOf(std::string(kHeader) + "X,https://x.example,u,p,,\n"), *store_, false);
        FAIL() << "a locked store should refuse";
    } catch (const PXVaultError& e) {
        EXPECT_EQ(e.kind(), PXVaultError::Case::vaultLocked);
    }
    store_->unlock(kMaster, std::nullopt);
    EXPECT_EQ(store_->allSummaries(true).size(), 1u);
}

}  // namespace
}  // namespace pelisk
