// The search cache holds the user's titles, URLs and tags: once cleared (the
// session locked) or evicted, nothing of them stays in the cache's blocks.
#include <string>
#include <vector>

#include "search/SmartVaultSearch.hpp"
#include "tests/support/FreedBlocks.hpp"

using namespace pelisk;
using pelisk::testing::FreedBlockRecorder;

namespace {

std::vector<VaultItemSummary> vaultOf(const std::string& marker, std::size_t count) {
    std::vector<VaultItemSummary> items;
    for (std::size_t i = 0; i < count; ++i) {
        VaultItemSummary s;
        s.id = Uuid::random();
        s.title = marker + " title " + std::to_string(i);
        s.subtitle = marker + "-user@example.com";
        s.primaryURL = "https://" + marker + ".example.com/login";
        s.tags = {marker + "-tag"};
        items.push_back(std::move(s));
    }
    return items;
}

// Every form a text of the vault takes in the cache: as typed and folded.
const std::vector<std::string> tracesOf(const std::string& marker) {
    return {marker + " title", marker + "-user", marker + ".example", marker + "-tag",
            SmartVaultSearch::foldVietnamese(marker + " title")};
}

TEST(SearchCacheSecrets, ClearWipesEveryEntry) {
    const std::string marker = "Zyxwaltitlemark";
    const auto items = vaultOf(marker, 50);
    SmartVaultSearch::SearchCache cache;
    ASSERT_EQ(SmartVaultSearch::filterAndSort(cache, items, "title", VaultSortOrder::alphabeticalAZ).size(),
              50u);
    ASSERT_EQ(cache.entryCount(), 50u);

    FreedBlockRecorder recorder;
    cache.clear();
    recorder.stop();
    EXPECT_EQ(cache.entryCount(), 0u);
    for (const std::string& trace : tracesOf(marker)) EXPECT_EQ(recorder.blocksHolding(trace), 0) << trace;
    // A search after the lock finds nothing of the locked vault.
    EXPECT_TRUE(SmartVaultSearch::filterAndSort(cache, {}, marker, VaultSortOrder::alphabeticalAZ).empty());
}

TEST(SearchCacheSecrets, EvictedAndRefilledEntriesAreWiped) {
    const std::string first = "Qwvfirstvault";
    const std::string second = "Jkmsecondvault";
    SmartVaultSearch::SearchCache cache;
    auto items = vaultOf(first, 20000);
    SmartVaultSearch::filterAndSort(cache, items, "title", VaultSortOrder::alphabeticalAZ);
    {
        // The same ids with other texts: each entry is refilled.
        auto edited = items;
        for (auto& item : edited) item.title = "edited " + item.title.substr(first.size());
        FreedBlockRecorder recorder;
        SmartVaultSearch::filterAndSort(cache, edited, "edited", VaultSortOrder::alphabeticalAZ);
        recorder.stop();
        EXPECT_EQ(recorder.blocksHolding(first + " title"), 0);
        EXPECT_EQ(recorder.blocksHolding(SmartVaultSearch::foldVietnamese(first + " title")), 0);
    }
    // A much shorter list: the cache forgets the long one's entries.
    const auto other = vaultOf(second, 1000);
    FreedBlockRecorder recorder;
    SmartVaultSearch::filterAndSort(cache, other, "title", VaultSortOrder::alphabeticalAZ);
    recorder.stop();
    EXPECT_EQ(cache.entryCount(), other.size());
    for (const std::string& trace : tracesOf(first)) EXPECT_EQ(recorder.blocksHolding(trace), 0) << trace;
}

}  // namespace
