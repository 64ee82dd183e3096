// The position search over one list version against filterAndSort over
// copies of the same summaries: the same matches in the same order, for every
// sort order, for candidate sets in list order and in another order (the
// expiry radar's), on lists with many ties, and again after edits that lend
// folds from the previous version.
#include "search/ListIndex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "search/SmartVaultSearch.hpp"
#include "text/Collation.hpp"

using namespace pelisk;

namespace {

const std::vector<std::string> kWords = {"Ngân",    "hàng",     "ngan", "Đà",     "Nẵng",
                                         "GitHub",  "github",   "mail", "Item 2", "Item 10",
                                         "Item 02", "ＷＯＲＫ", "Công", "việc",   ""};

class Maker {
public:
    explicit Maker(unsigned seed) : rng_(seed) {}
    std::mt19937& rng() { return rng_; }
    const std::string& word() { return kWords[rng_() % kWords.size()]; }
    void fill(VaultItemSummary& s) {
        s.title = word() + " " + word();
        s.subtitle = word();
        s.primaryURL = rng_() % 2 ? std::optional<std::string>(word()) : std::nullopt;
        s.folder = rng_() % 3 == 0 ? std::optional<std::string>(word()) : std::nullopt;
        s.tags = rng_() % 2 ? std::vector<std::string>{word()} : std::vector<std::string>{};
        s.isFavorite = rng_() % 5 == 0;
        // Few distinct times, so that many items tie on the date and title.
        s.updatedAt = Date::fromSeconds(1'700'000'000 + static_cast<std::int64_t>(rng_() % 6));
        s.category = static_cast<VaultItemCategory>(rng_() % 12);
    }
    std::vector<VaultItemSummary> items(std::size_t count) {
        std::vector<VaultItemSummary> out(count);
        for (auto& s : out) {
            s.id = Uuid::random();
            s.revision = 1;
            fill(s);
        }
        return out;
    }

private:
    std::mt19937 rng_;
};

std::vector<Uuid> idsOf(const std::vector<VaultItemSummary>& items) {
    std::vector<Uuid> ids;
    for (const auto& s : items) ids.push_back(s.id);
    return ids;
}

std::vector<Uuid> idsOf(const SummaryList& list, const ItemPositions& positions) {
    std::vector<Uuid> ids;
    for (const std::uint32_t p : positions) ids.push_back(list[p].id);
    return ids;
}

// Candidates as the session makes them: some filter's positions in list
// order, or (like the radar) in an order of their own.
ItemPositions candidatesOf(const SummaryList& list, std::mt19937& rng, int kind) {
    ItemPositions out;
    for (std::uint32_t i = 0; i < list.size(); ++i)
        if (kind == 0 || rng() % 3 != 0) out.push_back(i);
    if (kind == 2) std::shuffle(out.begin(), out.end(), rng);
    return out;
}

void expectSameAsFilterAndSort(const SmartVaultSearch::ListIndex& index, std::mt19937& rng,
                               const std::string& label) {
    const SummaryList& list = *index.list();
    const std::vector<std::string> queries = {"",   "  ",        "ngan hang", "item", "github mail",
                                              "gh", "cong viec", "zzz"};
    SmartVaultSearch::SearchCache cache;
    for (int kind = 0; kind < 3; ++kind) {
        const ItemPositions candidates = candidatesOf(list, rng, kind);
        std::vector<VaultItemSummary> copies;
        for (const std::uint32_t p : candidates) copies.push_back(list[p]);
        for (const std::string& query : queries) {
            for (const VaultSortOrder order : allCases<VaultSortOrder>()) {
                const auto expected = idsOf(SmartVaultSearch::filterAndSort(cache, copies, query, order));
                ASSERT_EQ(idsOf(list, index.search(candidates, query, order)), expected)
                    << label << " candidates " << kind << " query '" << query << "' order "
                    << rawValue(order);
                ASSERT_EQ(index.countMatches(candidates, query), expected.size()) << label;
            }
        }
    }
}

}  // namespace

TEST(ListIndex, GivesFilterAndSortsMatchesAndOrder) {
    text::setCollationLocale("vi");
    struct Case {
        std::size_t count;
        unsigned seed;
    } cases[] = {
        {0, 1}, {1, 2}, {40, 3}, {600, 4}, {40'000, 5}};  // the last folds and scores on several threads
    for (const Case& c : cases) {
        Maker make(c.seed);
        const auto list = SummaryList::make(make.items(c.count));
        const SmartVaultSearch::ListIndex index(list, "vi");
        expectSameAsFilterAndSort(index, make.rng(), std::to_string(c.count) + " items");
    }
}

TEST(ListIndex, ANewVersionLendsFoldsOnlyOfUnchangedItemsAndStaysExact) {
    text::setCollationLocale("vi");
    Maker make(9);
    auto items = make.items(3'000);
    const auto v1 = SummaryList::make(items);
    const SmartVaultSearch::ListIndex first(v1, "vi");
    EXPECT_EQ(first.freshlyFolded(), items.size());

    // Edits of texts, of fields the folds do not hold, a removal, an addition
    // and a new list order.
    for (int e = 0; e < 40; ++e) make.fill(items[make.rng()() % items.size()]);
    items[5].updatedAt = Date::fromSeconds(1'600'000'000);
    items.erase(items.begin() + 7);
    items.push_back(make.items(1).front());
    std::shuffle(items.begin(), items.end(), make.rng());
    const auto v2 = SummaryList::make(items);
    const SmartVaultSearch::ListIndex second(v2, "vi", &first);
    EXPECT_LE(second.freshlyFolded(), 41u);
    EXPECT_GE(second.freshlyFolded(), 1u);
    expectSameAsFilterAndSort(second, make.rng(), "after edits");

    // Folds made for another collation are not lent.
    text::setCollationLocale("de");
    const SmartVaultSearch::ListIndex german(v2, "de", &second);
    EXPECT_EQ(german.freshlyFolded(), items.size());
    expectSameAsFilterAndSort(german, make.rng(), "de");
    text::setCollationLocale("vi");
}
