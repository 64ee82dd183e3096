#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace pelisk;

TEST(SettingsStore, TypedValuesRoundTrip) {
    InMemorySettingsStore store;
    EXPECT_FALSE(store.contains(SettingsKeys::appLanguage));
    store.setString(SettingsKeys::appLanguage, "de");
    store.setInteger(SettingsKeys::autoLockMin, 3);
    store.setBoolean(SettingsKeys::screenGuard, false);
    store.setStringList(SettingsKeys::recentVaultPaths, {"/a.pxvault", "/b.pxvault"});
    EXPECT_EQ(store.string(SettingsKeys::appLanguage), "de");
    EXPECT_EQ(store.integer(SettingsKeys::autoLockMin), 3);
    EXPECT_EQ(store.boolean(SettingsKeys::screenGuard), false);
    EXPECT_EQ(store.stringList(SettingsKeys::recentVaultPaths),
              (std::vector<std::string>{"/a.pxvault", "/b.pxvault"}));
    // An empty text and an empty list still count as held values.
    store.setString(SettingsKeys::sortOrder, "");
    store.setStringList(SettingsKeys::activeVaultPath, {});
    EXPECT_TRUE(store.contains(SettingsKeys::sortOrder));
    EXPECT_TRUE(store.contains(SettingsKeys::activeVaultPath));
    store.remove(SettingsKeys::appLanguage);
    store.remove("plx.neverSet");
    EXPECT_FALSE(store.contains(SettingsKeys::appLanguage));
    EXPECT_EQ(store.string(SettingsKeys::appLanguage), std::nullopt);
}

TEST(SettingsStore, ReadersConvertTextFromIniBackEnds) {
    InMemorySettingsStore store;
    struct Case {
        SettingsValue stored;
        std::optional<std::int64_t> integer;
        std::optional<bool> boolean;
        std::optional<std::string> string;
    };
    const Case cases[] = {
        {std::string("5"), 5, std::nullopt, "5"},
        {std::string("-2"), -2, std::nullopt, "-2"},
        {std::string("+7"), 7, std::nullopt, "+7"},
        {std::string("+-7"), std::nullopt, std::nullopt, "+-7"},
        {std::string("+"), std::nullopt, std::nullopt, "+"},
        {std::string("1"), 1, true, "1"},
        {std::string("0"), 0, false, "0"},
        {std::string("TRUE"), std::nullopt, true, "TRUE"},
        {std::string("no"), std::nullopt, false, "no"},
        {std::string("3 min"), std::nullopt, std::nullopt, "3 min"},
        {std::string(""), std::nullopt, std::nullopt, ""},
        {std::string("99999999999999999999"), std::nullopt, std::nullopt, "99999999999999999999"},
        {std::int64_t{4}, 4, true, std::nullopt},
        {std::int64_t{0}, 0, false, std::nullopt},
        {true, 1, true, std::nullopt},
        {std::vector<std::string>{"x"}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        store.setValue("plx.k", c.stored);
        EXPECT_EQ(store.integer("plx.k"), c.integer) << c.stored.index();
        EXPECT_EQ(store.boolean("plx.k"), c.boolean) << c.stored.index();
        EXPECT_EQ(store.string("plx.k"), c.string) << c.stored.index();
        EXPECT_TRUE(store.contains("plx.k"));
    }
    EXPECT_EQ(store.stringList("plx.k"), std::vector<std::string>{"x"});
    store.setString("plx.k", "x");
    EXPECT_EQ(store.stringList("plx.k"), std::nullopt);
}

TEST(SettingsStore, StandardStoreIsReplaceable) {
    const auto saved = standardSettingsStore();
    ASSERT_TRUE(saved);
    auto mine = std::make_shared<InMemorySettingsStore>();
    setStandardSettingsStore(mine);
    EXPECT_EQ(standardSettingsStore(), mine);
    setStandardSettingsStore(nullptr);  // falls back to a fresh in-memory store
    ASSERT_TRUE(standardSettingsStore());
    EXPECT_NE(standardSettingsStore(), mine);
    setStandardSettingsStore(saved);
}

TEST(SettingsStore, ConcurrentWritersAndReaders) {
    InMemorySettingsStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&store, t] {
            const std::string key = "plx.t" + std::to_string(t);
            for (int i = 0; i < 500; ++i) {
                store.setInteger(key, i);
                EXPECT_EQ(store.integer(key), i);
                (void)store.contains("plx.t0");
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(store.integer("plx.t7"), 499);
}
