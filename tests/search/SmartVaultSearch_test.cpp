/*
 * Pins down the ranked text search over item summaries: hand-worked scores on a small fixture,
 * short lists with a known order, and random lists checked against scores computed afresh. A query
 * is folded and split on white space, each token adds the score of one rule, and a token that
 * matches nothing drops the item. Equal scores fall back to the chosen sort order, and a blank
 * query leaves that order alone to decide. Many tests search the same items again after editing
 * them in place, because a result must follow the current fields and not what an earlier search
 * stored. The translate hook is shared state, so the tests that set it put it back to null before
 * they end.
 */
#include "search/SmartVaultSearch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/Translate.hpp"
#include "json/Json.hpp"
#include "search/VaultSortOrder.hpp"
#include "text/Collation.hpp"
#include "text/Unicode.hpp"

using namespace pelisk;

namespace {

// The id is random, so two items share one only when a test copies an item. updatedSeconds is an
// offset from a fixed base, which lets tests write dates as small numbers: 10 is older than 20,
// and equal offsets make a tie on the date.
VaultItemSummary makeItem(std::string title, std::int64_t updatedSeconds, bool favorite = false) {
    VaultItemSummary s;
    s.id = Uuid::random();
    s.category = VaultItemCategory::login;
    s.title = std::move(title);
    s.isFavorite = favorite;
    s.renewalReminderDays = 14;
    s.revision = 1;
    s.createdAt = Date::fromSeconds(1'700'000'000);
    s.updatedAt = Date::fromSeconds(1'700'000'000 + updatedSeconds);
    return s;
}

std::vector<std::string> titles(const std::vector<VaultItemSummary>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.title);
    return out;
}

// A small vault of Vietnamese and English items.
std::vector<VaultItemSummary> fixture() {
    // The offsets rise from 10 to 70 in list order, so the newest item is last;
    // BlankQueryOnlySorts relies on that. The score table also relies on the exact texts, so a
    // word added to one item can change which rule a query hits.
    std::vector<VaultItemSummary> items;
    items.push_back(makeItem("Đà Nẵng", 10));
    items.push_back(makeItem("Ngân hàng Vietcombank", 20));
    auto github = makeItem("GitHub", 30);
    github.subtitle = "dev@example.com";
    items.push_back(github);
    items.push_back(makeItem("GitHub Work", 40));
    // The title does not contain "github", so a match on this item can come only from its URL.
    auto mirror = makeItem("Code mirror", 50);
    mirror.primaryURL = "https://github.com/mirror";
    items.push_back(mirror);
    auto hosting = makeItem("Hosting - cPanel (VN)", 60);
    hosting.category = VaultItemCategory::hosting;
    hosting.tags = {"Khách hàng", "Production"};
    hosting.folder = "Công việc";
    hosting.projectSlug = "shop-api";
    items.push_back(hosting);
    // An untitled item shows that the title rules do not match on an empty text and that the later
    // fields still count.
    auto wifi = makeItem("", 70);
    wifi.category = VaultItemCategory::wifi;
    wifi.subtitle = "Nhà riêng";
    items.push_back(wifi);
    return items;
}

// Gives the first item with exactly this title, unfolded. The reference points into the caller's
// vector, so it must not be kept past a change to that vector. A missing title throws, so a
// misspelt table row fails instead of testing another item.
const VaultItemSummary& byTitle(const std::vector<VaultItemSummary>& items, std::string_view title) {
    for (const auto& item : items)
        if (item.title == title) return item;
    throw std::runtime_error("no such item");
}

}  // namespace

// Đ has no Unicode decomposition into D and a mark, so dropping combining marks alone would leave
// it in place; the fold has to map it itself. The full-width letters check the same for width,
// which is neither case nor a mark.
TEST(SmartVaultSearch, FoldTreatsDStrokeAsDAndDropsCaseMarksAndWidth) {
    EXPECT_EQ(SmartVaultSearch::foldVietnamese("Đà Nẵng"), "da nang");
    EXPECT_EQ(SmartVaultSearch::foldVietnamese("đĐDd"), "dddd");
    EXPECT_EQ(SmartVaultSearch::foldVietnamese("ＧｉｔＨｕｂ"), "github");
    EXPECT_EQ(SmartVaultSearch::foldVietnamese(""), "");
}

// One row of the rules table. The score is the sum over the query's tokens, without the favourite
// bonus, since no fixture item is a favourite.
struct ScoreCase {
    const char* query;
    const char* title;  // the item looked at
    // No value means that some token matched nothing, so the item must also be absent from the
    // result list.
    std::optional<std::int64_t> score;
};

class ScoreTable : public ::testing::TestWithParam<ScoreCase> {};

// Checks a row on two paths that must agree: the full search, which takes the raw query, and
// matchScore, which is given tokens already folded and split.
TEST_P(ScoreTable, QueryScoresItem) {
    const ScoreCase& c = GetParam();
    const auto items = fixture();
    const auto& item = byTitle(items, c.title);
    const auto found = SmartVaultSearch::filterAndSort(items, c.query, VaultSortOrder::recentlyUpdated);
    bool listed = false;
    // Looks for the id and not the position, because a query such as "github" lists several items.
    for (const auto& s : found) listed = listed || s.id == item.id;
    EXPECT_EQ(listed, c.score.has_value()) << c.query << " / " << c.title;

    const auto tokens = text::splitOnWhitespace(SmartVaultSearch::foldVietnamese(c.query));
    EXPECT_EQ(SmartVaultSearch::matchScore(item, tokens), c.score) << c.query << " / " << c.title;
}

// A token takes one rule's score, not the sum of all that fit: "da" begins "da nang" and is also
// contained in it, yet gives 95, and "nang" gives 75, so the pair makes 170. Initials skip
// punctuation, so "hcv" fits "Hosting - cPanel (VN)". "danang" matches nothing because the space
// in the title is not skipped.
INSTANTIATE_TEST_SUITE_P(
    Rules, ScoreTable,
    ::testing::Values(ScoreCase{"DA NANG", "Đà Nẵng", 95 + 75},  // title prefix, then title contains
                      ScoreCase{"da nang", "Đà Nẵng", 95 + 75},
                      ScoreCase{"\tDA\u00A0\u3000NANG\n", "Đà Nẵng", 95 + 75},  // any white space separates
                      ScoreCase{"đà", "Đà Nẵng", 95},
                      ScoreCase{"ngan vietcombank", "Ngân hàng Vietcombank", 95 + 75},
                      ScoreCase{"nhv", "Ngân hàng Vietcombank", 65},       // initials
                      ScoreCase{"ＮＧＡＮ", "Ngân hàng Vietcombank", 95},  // full-width letters
                      ScoreCase{"github", "GitHub", 120},                  // whole title
                      ScoreCase{"github", "GitHub Work", 95},
                      ScoreCase{"github", "Code mirror", 55},  // primary URL only
                      ScoreCase{"example", "GitHub", 60},      // subtitle
                      ScoreCase{"hcv", "Hosting - cPanel (VN)", 65},
                      ScoreCase{"khach", "Hosting - cPanel (VN)", 45},  // tags
                      ScoreCase{"hang production", "Hosting - cPanel (VN)", 45 + 45},
                      ScoreCase{"cong", "Hosting - cPanel (VN)", 40},  // folder
                      ScoreCase{"shop", "Hosting - cPanel (VN)", 40},  // project slug
                      ScoreCase{"web", "Hosting - cPanel (VN)", 25},   // category "Hosting & Web"
                      ScoreCase{"github nothing", "GitHub", std::nullopt},
                      ScoreCase{"wi", "", 25},   // empty title: only later rules
                      ScoreCase{"nha", "", 60},  // subtitle of the untitled item
                      ScoreCase{"danang", "Đà Nẵng", std::nullopt}));

// The bonus is added once for an item and not once for a token, and it counts in the ranking as
// well as in the score.
TEST(SmartVaultSearch, BestScoreFirstAndFavouriteBonusOfEight) {
    auto items = fixture();
    for (auto& item : items)
        if (item.title == "Ngân hàng Vietcombank") item.isFavorite = true;
    // 95 for the title's beginning, 75 for a later word and 8 for the favourite make 178; a bonus
    // for each of the two tokens would give 186.
    EXPECT_EQ(SmartVaultSearch::matchScore(byTitle(items, "Ngân hàng Vietcombank"), {"ngan", "vietcombank"}),
              178);

    // The scores are 120 for the whole title, 95 for the title's beginning and 55 for the URL. The
    // dates run the other way, 30, 40 and 50, so ordering by date would reverse this list.
    auto found = SmartVaultSearch::filterAndSort(items, "github", VaultSortOrder::recentlyUpdated);
    EXPECT_EQ(titles(found), (std::vector<std::string>{"GitHub", "GitHub Work", "Code mirror"}));

    // An older favourite outranks a newer item of the same rule.
    auto favourite = makeItem("GitHub Work", 1, true);
    favourite.subtitle = "old";
    items.push_back(favourite);
    // The favourite scores 95 + 8 = 103, which puts it between the whole-title match at 120 and
    // the plain "GitHub Work" at 95, although its date is the oldest of the four.
    found = SmartVaultSearch::filterAndSort(items, "github", VaultSortOrder::recentlyUpdated);
    ASSERT_EQ(found.size(), 4u);
    // Compared by id because two items now have the title "GitHub Work".
    EXPECT_EQ(found[1].id, favourite.id);
}

// A query of white space alone has no tokens, so it must keep all items instead of matching none.
// The expected ends follow from the fixture's dates: offset 70 first, offset 10 last.
TEST(SmartVaultSearch, BlankQueryOnlySorts) {
    const auto items = fixture();
    for (const char* query : {"", "   ", " \t\n ", "\r\n"}) {
        const auto found = SmartVaultSearch::filterAndSort(items, query, VaultSortOrder::recentlyUpdated);
        ASSERT_EQ(found.size(), items.size()) << query;
        EXPECT_EQ(found.front().updatedAt, items.back().updatedAt);
        EXPECT_EQ(found.back().updatedAt, items.front().updatedAt);
    }
}

// Comparing character by character would put "Item 10" before "Item 2", because "1" sorts before
// "2"; the collation compares 2 with 10 as numbers.
TEST(SmartVaultSearch, AlphabeticalComparesNumbersByValueAndPutsNewerFirstOnEqualTitles) {
    auto older = makeItem("Item 2", 1);
    auto newer = makeItem("item 2", 5);  // equal under the case-insensitive collation
    const std::vector<VaultItemSummary> items = {makeItem("Item 10", 3), older, newer, makeItem("Apple", 2)};
    const auto found = SmartVaultSearch::filterAndSort(items, "", VaultSortOrder::alphabeticalAZ);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].title, "Apple");
    // Both titles compare equal, so the date decides: offset 5 comes before offset 1, against
    // their order in the input.
    EXPECT_EQ(found[1].id, newer.id);
    EXPECT_EQ(found[2].id, older.id);
    EXPECT_EQ(found[3].title, "Item 10");

    // With a query, equal scores fall back to the same order.
    const auto scored = SmartVaultSearch::filterAndSort(items, "item", VaultSortOrder::alphabeticalAZ);
    // "Apple" does not match and drops out. The other three begin with "item" and score alike, so
    // title and then date order them as before.
    EXPECT_EQ(titles(scored), (std::vector<std::string>{"item 2", "Item 2", "Item 10"}));
}

// Covers the three steps of the order: date, then title, then position in the input.
TEST(SmartVaultSearch, RecentOrderBreaksTiesByTitleAndKeepsInputOrderOtherwise) {
    auto b = makeItem("Beta", 7);
    auto a = makeItem("alpha", 7);
    auto same1 = makeItem("Same", 3);
    auto same2 = makeItem("Same", 3);
    const std::vector<VaultItemSummary> items = {same1, b, a, same2, makeItem("Newest", 9)};
    const auto found = SmartVaultSearch::filterAndSort(items, "", VaultSortOrder::recentlyUpdated);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0].title, "Newest");
    // Both have offset 7. The collation puts "alpha" before "Beta", while a byte comparison would
    // put the capital letter first.
    EXPECT_EQ(found[1].title, "alpha");
    EXPECT_EQ(found[2].title, "Beta");
    EXPECT_EQ(found[3].id, same1.id);  // stable
    EXPECT_EQ(found[4].id, same2.id);
}

// The favourites C (3) and A (1) come before E (5), although E is the newest of all; within each
// group the date decides.
TEST(SmartVaultSearch, FavouritesFirstGroupsEachNewestFirst) {
    const std::vector<VaultItemSummary> items = {makeItem("A", 1, true), makeItem("B", 4),
                                                 makeItem("C", 3, true), makeItem("D", 2), makeItem("E", 5)};
    const auto found = SmartVaultSearch::filterAndSort(items, "", VaultSortOrder::favoritesFirst);
    EXPECT_EQ(titles(found), (std::vector<std::string>{"C", "A", "E", "B", "D"}));
}

// These searches pass no cache of their own. Whatever is kept between calls has to be checked
// against the item's texts, because id, revision and date stay the same through the edits.
TEST(SmartVaultSearch, RepeatedSearchSeesEditedFieldsUnderTheSameRevision) {
    auto items = fixture();
    EXPECT_EQ(SmartVaultSearch::filterAndSort(items, "zalo", VaultSortOrder::recentlyUpdated).size(), 0u);
    items[0].title = "Zalo";  // same id, revision and date: the cache must not answer
    const auto found = SmartVaultSearch::filterAndSort(items, "zalo", VaultSortOrder::recentlyUpdated);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, items[0].id);
    // Now the tag is new and the title is the old one again: the added text must be found and the
    // removed text must no longer match.
    items[0].tags = {"chat"};
    items[0].title = "Đà Nẵng";
    EXPECT_EQ(SmartVaultSearch::filterAndSort(items, "chat", VaultSortOrder::recentlyUpdated).size(), 1u);
    EXPECT_EQ(SmartVaultSearch::filterAndSort(items, "zalo", VaultSortOrder::recentlyUpdated).size(), 0u);
}

// The copy keeps the id and date and changes only the title. "Alpha" is the whole title and scores
// 120, while "Alphabet soup" only begins with the query and scores 95, so fields must not be
// looked up by id alone.
TEST(SmartVaultSearch, ItemsSharingAnIdAreEachScoredOnTheirOwnFields) {
    auto first = makeItem("Alpha", 1);
    auto second = first;
    second.title = "Alphabet soup";
    const auto found =
        SmartVaultSearch::filterAndSort({first, second}, "alpha", VaultSortOrder::recentlyUpdated);
    EXPECT_EQ(titles(found), (std::vector<std::string>{"Alpha", "Alphabet soup"}));
}

// The category name is matched in its translated form, so changing the language changes which
// queries find an item, with no change to the item itself.
TEST(SmartVaultSearch, CategoryNameFollowsTheActiveLanguage) {
    auto item = makeItem("Router", 1);
    item.category = VaultItemCategory::secureNote;  // "Ghi chú mật"
    // The name folds to "ghi chu mat"; "mat" is in it, and nothing in the title "Router" matches,
    // so the 25 is the category rule's.
    EXPECT_EQ(SmartVaultSearch::matchScore(item, {"mat"}), 25);
    setTranslateHook([](std::string_view source) {
        return source == "Ghi chú mật" ? std::string("Secure Notes") : std::string(source);
    });
    EXPECT_EQ(SmartVaultSearch::matchScore(item, {"mat"}), std::nullopt);
    EXPECT_EQ(SmartVaultSearch::filterAndSort({item}, "secure", VaultSortOrder::recentlyUpdated).size(), 1u);
    // The hook outlives the test, so leaving it set would change category and display names for
    // tests that run later.
    setTranslateHook(nullptr);
}

TEST(VaultSortOrder, RawValuesAreExact) {
    EXPECT_EQ(fromRawValue<VaultSortOrder>("recent"), VaultSortOrder::recentlyUpdated);
    EXPECT_EQ(fromRawValue<VaultSortOrder>("az"), VaultSortOrder::alphabeticalAZ);
    EXPECT_EQ(fromRawValue<VaultSortOrder>("favorites"), VaultSortOrder::favoritesFirst);
    // Near misses must give no value: other case, other spelling, a leading space, the
    // enumerator's own name and the empty text.
    for (const char* other : {"Recent", "AZ", "favourites", " recent", "recentlyUpdated", ""})
        EXPECT_EQ(fromRawValue<VaultSortOrder>(other), std::nullopt) << other;
    const auto all = allCases<VaultSortOrder>();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], VaultSortOrder::recentlyUpdated);
    EXPECT_EQ(all[2], VaultSortOrder::favoritesFirst);
    // Preferences and JSON carry the raw value.
    EXPECT_EQ(encodeJson(VaultSortOrder::alphabeticalAZ), "\"az\"");
    EXPECT_EQ(decodeJson<VaultSortOrder>("\"favorites\""), VaultSortOrder::favoritesFirst);
    // The JSON decoder throws on an unknown raw value where fromRawValue returns nothing, so a
    // caller reading stored data has to expect the exception.
    EXPECT_THROW(decodeJson<VaultSortOrder>("\"Recent\""), JsonError);
}

// The same value gives a different text before and after the hook is set, so the name is
// translated at the call and must not be kept across a change of language.
TEST(VaultSortOrder, NamesPassThroughTheLocalizer) {
    EXPECT_EQ(displayName(VaultSortOrder::recentlyUpdated), "Mới cập nhật");
    EXPECT_EQ(displayName(VaultSortOrder::alphabeticalAZ), "Tên A → Z");
    EXPECT_EQ(displayName(VaultSortOrder::favoritesFirst), "Ưu tiên Yêu thích");
    setTranslateHook([](std::string_view source) { return "[" + std::string(source) + "]"; });
    EXPECT_EQ(displayName(VaultSortOrder::alphabeticalAZ), "[Tên A → Z]");
    setTranslateHook(nullptr);
    EXPECT_EQ(sfSymbolName(VaultSortOrder::favoritesFirst), "star.fill");
}

// Edits under unchanged ids, revisions and dates between searches: every
// result must still be exactly what scoring each item afresh gives.
TEST(SmartVaultSearch, RepeatedSearchesAgreeWithFreshScoring) {
    // The empty word lets titles and queries come out blank: about one query in a hundred is a
    // single space, which takes the path without tokens.
    const std::vector<std::string> words = {"Ngân", "hàng", "Đà",   "Nẵng",     "GitHub",
                                            "mail", "Công", "việc", "ＷＯＲＫ", ""};
    // A fixed seed repeats the same edits on each run, so a failing round can be reproduced from
    // its number.
    std::mt19937 rng(7);
    const auto pick = [&] { return words[rng() % words.size()]; };
    std::vector<VaultItemSummary> items;
    // Offsets 0 to 6 over 60 items give many ties on the date, and every fifth item is a
    // favourite.
    for (int i = 0; i < 60; ++i) items.push_back(makeItem(pick() + " " + pick(), i % 7, i % 5 == 0));

    for (int round = 0; round < 200; ++round) {
        // A reference, so the edit lands in the list itself. One group of fields changes in a
        // round, and the id, revision and dates stay as they were.
        VaultItemSummary& edited = items[rng() % items.size()];
        switch (rng() % 6) {
            case 0:
                edited.title = pick() + " " + pick();
                break;
            case 1:
                edited.subtitle = pick();
                break;
            case 2:
                edited.primaryURL = rng() % 2 ? std::optional<std::string>(pick()) : std::nullopt;
                break;
            case 3:
                edited.folder = rng() % 2 ? std::optional<std::string>(pick()) : std::nullopt;
                break;
            case 4:
                edited.projectSlug = pick();
                break;
            default:
                edited.tags =
                    rng() % 2 ? std::vector<std::string>{pick(), pick()} : std::vector<std::string>{};
                break;
        }
        // Changes the positions as well, so something remembered by position would answer for
        // another item.
        if (rng() % 4 == 0) std::shuffle(items.begin(), items.end(), rng);

        const std::string query = pick() + " " + pick();
        const auto order = allCases<VaultSortOrder>()[rng() % 3];
        const auto found = SmartVaultSearch::filterAndSort(items, query, order);

        const std::string folded = SmartVaultSearch::foldVietnamese(query);
        std::vector<std::string> tokens;
        // Splits with the stream instead of splitOnWhitespace, so the expected count does not
        // depend on that helper.
        std::istringstream split(folded);
        for (std::string token; split >> token;) tokens.push_back(token);
        std::size_t expected = 0;
        for (const auto& item : items)
            if (SmartVaultSearch::matchScore(item, tokens)) ++expected;
        // Without tokens there is nothing to score against, and the search is expected to return
        // the whole list.
        if (tokens.empty()) expected = items.size();
        ASSERT_EQ(found.size(), expected) << "round " << round << " query " << query;
        // Comparing neighbours is enough to show that the scores never rise along the list. It is
        // skipped for a blank query, where the sort order alone places the items.
        for (std::size_t i = 1; i < found.size() && !tokens.empty(); ++i) {
            ASSERT_GE(*SmartVaultSearch::matchScore(found[i - 1], tokens),
                      *SmartVaultSearch::matchScore(found[i], tokens))
                << "round " << round;
        }
    }
}

namespace {

// The Part's search written out plainly: fresh scores, then a stable sort.
std::vector<Uuid> referenceSearch(const std::vector<VaultItemSummary>& items, const std::string& query,
                                  VaultSortOrder order) {
    const std::vector<std::string> tokens =
        text::splitOnWhitespace(SmartVaultSearch::foldVietnamese(text::trimWhitespaceAndNewlines(query)));
    // Holds pointers into the caller's list, so the list must not change while this runs.
    std::vector<std::pair<const VaultItemSummary*, std::int64_t>> kept;
    for (const auto& item : items) {
        if (tokens.empty()) {
            // The same score for all items leaves the whole decision to the sort order.
            kept.emplace_back(&item, 0);
        } else if (const auto score = SmartVaultSearch::matchScore(item, tokens)) {
            kept.emplace_back(&item, *score);
        }
    }
    // The comparison without scores. A to Z compares titles and then dates; the other two orders
    // compare dates and then titles, with favouritesFirst putting the favourite flag ahead of
    // both.
    const auto before = [order](const VaultItemSummary& a, const VaultItemSummary& b) {
        const auto titles = text::compareStandard(a.title, b.title);
        if (order == VaultSortOrder::alphabeticalAZ) {
            if (titles != 0) return titles < 0;
            return a.updatedAt > b.updatedAt;
        }
        if (order == VaultSortOrder::favoritesFirst && a.isFavorite != b.isFavorite) return a.isFavorite;
        if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
        return titles < 0;
    };
    // Has to be a stable sort: items equal in score, date and title keep their input order, and
    // the ids are compared in that exact order.
    std::stable_sort(kept.begin(), kept.end(), [&](const auto& l, const auto& r) {
        if (l.second != r.second) return l.second > r.second;
        return before(*l.first, *r.first);
    });
    std::vector<Uuid> ids;
    for (const auto& [item, score] : kept) ids.push_back(item->id);
    return ids;
}

std::vector<Uuid> idsOf(const std::vector<VaultItemSummary>& items) {
    std::vector<Uuid> ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

}  // namespace

// Lists long enough that the folds are made on several threads, with items
// that share an id but not their fields: the whole order must be the plain
// search's, on the first search and after edits.
TEST(SmartVaultSearch, LongListsGiveExactlyThePlainSearchOrder) {
    const std::vector<std::string> words = {"Ngân",   "hàng",    "Đà",       "Nẵng", "GitHub", "mail",
                                            "Item 2", "Item 10", "ＷＯＲＫ", "Công", "việc",   ""};
    std::mt19937 rng(11);
    const auto pick = [&] { return words[rng() % words.size()]; };
    // Changes texts only. The id, revision, date and favourite flag survive, so a second call is
    // an edit that those fields do not reveal.
    const auto fill = [&](VaultItemSummary& item) {
        item.title = pick() + " " + pick();
        item.subtitle = pick();
        item.primaryURL = rng() % 2 ? std::optional<std::string>(pick()) : std::nullopt;
        item.tags = {pick()};
    };
    std::vector<VaultItemSummary> items;
    for (int i = 0; i < 10'000; ++i) {
        // 10,000 items over 50 dates put about 200 on each date, so titles and input order decide
        // many places.
        auto item = makeItem("", static_cast<std::int64_t>(rng() % 50), rng() % 7 == 0);
        fill(item);
        items.push_back(item);
        // Adds a twin for 100 of the 10,000 items, which makes 10,100 entries.
        if (i % 100 == 0) {
            fill(item);  // same id, other fields
            items.push_back(item);
        }
    }

    const std::vector<std::string> queries = {"ngan hang", "item", "  ", "github mail item"};
    // One cache serves all rounds, queries and orders, so each later search meets entries left by
    // the earlier ones.
    SmartVaultSearch::SearchCache cache;
    // Round 0 starts with an empty cache; rounds 1, 2 and 3 search after a few edits, after a full
    // edit and after a shuffle. With four queries and three orders that makes 48 comparisons.
    for (int round = 0; round < 4; ++round) {
        for (const std::string& query : queries) {
            for (VaultSortOrder order : allCases<VaultSortOrder>()) {
                ASSERT_EQ(idsOf(SmartVaultSearch::filterAndSort(cache, items, query, order)),
                          referenceSearch(items, query, order))
                    << "round " << round << " query '" << query << "' order " << rawValue(order);
            }
        }
        // A few edits, then every item edited, then a new order of the list.
        if (round == 0)
            for (int e = 0; e < 50; ++e) fill(items[rng() % items.size()]);
        if (round == 1)
            for (auto& item : items) fill(item);
        if (round == 2) std::shuffle(items.begin(), items.end(), rng);
    }
}
