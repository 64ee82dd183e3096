#include "session/SessionSearch.hpp"

#include <gtest/gtest.h>

using namespace pelisk;

namespace {

std::vector<VaultItemSummary> items(std::initializer_list<const char*> titles) {
    std::vector<VaultItemSummary> out;
    std::int64_t n = 0;
    for (const char* title : titles) {
        VaultItemSummary s;
        s.id = Uuid::random();
        s.category = VaultItemCategory::login;
        s.title = title;
        s.revision = 1;
        s.createdAt = Date::fromSeconds(1'700'000'000);
        s.updatedAt = Date::fromSeconds(1'700'000'000 + ++n);
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

// The folded titles live in the session's own cache, and go with clear(): a
// locked or switched vault leaves none behind for the next one.
TEST(SessionSearch, KeptAndOneOffSearchesShareTheFoldsThatClearDrops) {
    SessionSearch search;
    const auto list = items({"Ngân hàng Á Châu", "GitHub", "Máy chủ Tokyo"});
    const auto& kept =
        search.filterAndSort([&] { return list; }, 1, "ngan hang", VaultSortOrder::recentlyUpdated, "vi");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().title, "Ngân hàng Á Châu");
    EXPECT_EQ(search.folds().entryCount(), list.size());

    EXPECT_EQ(search.searchOnce(list, "tokyo", VaultSortOrder::recentlyUpdated).size(), 1u);
    EXPECT_EQ(search.folds().entryCount(), list.size());

    search.clear();
    EXPECT_EQ(search.folds().entryCount(), 0u);
    // After a clear the kept result is not served again for the same key.
    const auto other = items({"Ngân hàng khác"});
    EXPECT_EQ(
        search.filterAndSort([&] { return other; }, 1, "ngan hang", VaultSortOrder::recentlyUpdated, "vi")
            .front()
            .title,
        "Ngân hàng khác");
}
