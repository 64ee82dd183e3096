// A vault file written once and kept under tests/fixtures/store (named .db so
// the ignore rule for vault files leaves it alone): every label,
// domain and layout detail of the format must keep opening it.
#include <thread>

#include "StoreTestSupport.hpp"

using namespace pelisk;
using namespace pelisk::storetest;

namespace {

const std::filesystem::path kFixture =
    std::filesystem::path(PELISK_TEST_FIXTURES) / "store" / "light-vault.db";
const Bytes kFixtureKeyFile = {'k', 'e', 'y', '-', 'f', 'i', 'l', 'e'};

// Run by hand (--gtest_also_run_disabled_tests) only when the fixture has to
// be made again, which happens only if the format itself changes.
TEST(VaultFixture, DISABLED_Write) {
    TempDir dir;
    const auto path = dir / "light.pxvault";
    {
        auto store = PXVaultStore::createNewVault(path, "fixture", kFixtureKeyFile, "decoy-fixture", kLight);
        const auto item = saveTestItem(*store, "Fixture login", "fixture-password");
        store->addAttachment(item.id, "note.txt", "text/plain", asBytes("attached text"));
    }
    {
        PXVaultStore decoy(path);
        decoy.unlock("decoy-fixture", std::nullopt);
        saveTestItem(decoy, "Decoy login", "decoy-password");
    }
    std::filesystem::copy_file(path, kFixture, std::filesystem::copy_options::overwrite_existing);
}

TEST(VaultFixture, StillOpensBothPartitions) {
    TempDir dir;
    const auto path = dir / "light.pxvault";
    std::filesystem::copy_file(kFixture, path);
    PXVaultStore store(path);
    EXPECT_EQ(store.unlock("fixture", kFixtureKeyFile).itemCount, 1);
    const auto item = store.allSummaries(true).at(0);
    EXPECT_EQ(item.title, "Fixture login");
    EXPECT_EQ(store.decryptSecret(item.id).password, "fixture-password");
    ASSERT_EQ(item.attachments.size(), 1u);
    EXPECT_EQ(asText(store.decryptAttachment(item.id, item.attachments[0].id)), "attached text");
    EXPECT_TRUE(store.unlock("decoy-fixture", std::nullopt).isDecoySession);
    const auto decoy = store.allSummaries(true).at(0);
    EXPECT_EQ(decoy.title, "Decoy login");
    EXPECT_EQ(store.decryptSecret(decoy.id).password, "decoy-password");
}

// Callers on several threads share one store; the store lock keeps the cache
// and the connection consistent.
TEST(VaultConcurrency, ThreadsSavingAndListingTogether) {
    TempDir dir;
    auto store = PXVaultStore::createNewVault(dir / "v.pxvault", "pw", std::nullopt, std::nullopt, kLight);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                const auto saved =
                    saveTestItem(*store, "T" + std::to_string(t) + "-" + std::to_string(i), "p");
                store->allSummaries(true);
                store->decryptSecret(saved.id);
                if (i % 5 == 0) store->moveToTrash(saved.id);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(store->allSummaries(true).size(), 60u);
    EXPECT_EQ(store->allSummaries(false).size(), 48u);
    store->lockVault();
    EXPECT_EQ(store->unlock("pw", std::nullopt).itemCount, 48);
}

}  // namespace
