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

ItemPositions everything(const SummaryList& list) {
    return list.positionsWhere([](const VaultItemSummary&) { return true; });
}

// The folded titles live in the session's own index, and go with clear(): a
// locked or switched vault leaves none behind for the next one.
TEST(SessionSearch, KeptAndCountedSearchesShareTheFoldsThatClearDrops) {
    SessionSearch search;
    const auto list = SummaryList::make(items({"Ngân hàng Á Châu", "GitHub", "Máy chủ Tokyo"}));
    int baseMade = 0;
    const auto base = [&] {
        ++baseMade;
        return everything(*list);
    };
    const auto& kept = search.filter(list, base, 1, "ngan hang", VaultSortOrder::recentlyUpdated, "vi");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().title, "Ngân hàng Á Châu");
    EXPECT_EQ(search.foldedItemCount(), list->size());
    // The same generation answers from memory, the filter's positions included.
    EXPECT_EQ(search.filter(list, base, 1, "github", VaultSortOrder::recentlyUpdated, "vi").front().title,
              "GitHub");
    EXPECT_EQ(baseMade, 1);

    EXPECT_EQ(search.countMatches(list, everything(*list), 1, "tokyo", "vi"), 1u);
    EXPECT_EQ(search.foldedItemCount(), list->size());

    search.clear();
    EXPECT_EQ(search.foldedItemCount(), 0u);
    // After a clear the kept result is not served again for the same key.
    const auto other = SummaryList::make(items({"Ngân hàng khác"}));
    EXPECT_EQ(search
                  .filter(
                      other, [&] { return everything(*other); }, 1, "ngan hang",
                      VaultSortOrder::recentlyUpdated, "vi")
                  .front()
                  .title,
              "Ngân hàng khác");
}

// A new list version is searched afresh even under a reused generation
// number, and folds only the items that changed.
TEST(SessionSearch, ANewListVersionFoldsOnlyItsChangedItems) {
    SessionSearch search;
    auto first = items({"Alpha", "Beta", "Gamma"});
    const auto v1 = SummaryList::make(first);
    EXPECT_EQ(search.index(v1, "vi").freshlyFolded(), 3u);
    first[1].title = "Betamax";
    const auto v2 = SummaryList::make(first);
    EXPECT_EQ(search
                  .filter(
                      v2, [&] { return everything(*v2); }, 7, "betamax", VaultSortOrder::alphabeticalAZ, "vi")
                  .size(),
              1u);
    EXPECT_EQ(search.index(v2, "vi").freshlyFolded(), 1u);
    // Another collation locale orders titles differently: nothing is lent.
    EXPECT_EQ(search.index(v2, "de").freshlyFolded(), 3u);
}
