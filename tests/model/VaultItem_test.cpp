#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ModelSamples.hpp"

using namespace pelisk;
using namespace pelisk::testing;
using Kind = JsonError::Kind;

namespace {

constexpr std::int64_t kDay = 86400;

VaultItemSummary expiringIn(std::int64_t seconds, std::int64_t reminderDays = 0) {
    VaultItemSummary s = sampleSummary();
    s.expiresAt = kDate.addingSeconds(seconds);
    s.renewalReminderDays = reminderDays;
    return s;
}

// Every caller passes its own now; a hidden clock read would make the counts untestable.
template <class S>
concept ExpiryWithoutReference = requires(const S& s) {
    s.daysUntilExpiry();
}
|| requires(const S& s) {
    s.isExpiringSoon();
};
static_assert(!ExpiryWithoutReference<VaultItemSummary>);

std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(PELISK_TEST_FIXTURES) + "/model/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(VaultItemSummary, DaysUntilExpiry) {
    const struct {
        std::int64_t seconds;
        std::int64_t days;
    } cases[] = {
        {1, 1},         {kDay, 1},   {kDay + 1, 2},   {0, 0},          {-1, 0},
        {-kDay + 1, 0}, {-kDay, -1}, {-kDay - 1, -1}, {-2 * kDay, -2}, {365 * kDay, 365},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expiringIn(c.seconds).daysUntilExpiry(kDate), c.days) << c.seconds;
    }
    // Sub-second differences count too.
    VaultItemSummary s = sampleSummary();
    s.expiresAt = Date::fromMilliseconds(kDate.millisecondsSince1970 + 1);
    EXPECT_EQ(s.daysUntilExpiry(kDate), 1);
    s.expiresAt = Date::fromMilliseconds(kDate.millisecondsSince1970 - 1);
    EXPECT_EQ(s.daysUntilExpiry(kDate), 0);
    s.expiresAt = std::nullopt;
    EXPECT_EQ(s.daysUntilExpiry(kDate), std::nullopt);
    // Extreme dates give a count and never stop the program.
    s.expiresAt = Date::fromMilliseconds(std::numeric_limits<std::int64_t>::max());
    EXPECT_GT(*s.daysUntilExpiry(Date::fromMilliseconds(std::numeric_limits<std::int64_t>::min())), 0);
}

TEST(VaultItemSummary, IsExpiringSoon) {
    const struct {
        std::int64_t seconds, reminderDays;
        bool soon;
    } cases[] = {
        {14 * kDay, 14, true},
        {14 * kDay + 1, 14, false},
        {-365 * kDay, 14, true},
        {1, 0, false},
        {0, 0, true},
        {-1, 0, true},
        {-365 * kDay, -1, true},
        {-kDay + 1, -1, false},
        {-kDay, -1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expiringIn(c.seconds, c.reminderDays).isExpiringSoon(kDate), c.soon)
            << c.seconds << " / " << c.reminderDays;
    }
    VaultItemSummary s = sampleSummary();
    s.expiresAt = std::nullopt;
    s.renewalReminderDays = std::numeric_limits<std::int64_t>::max();
    EXPECT_FALSE(s.isExpiringSoon(kDate));
}

TEST(VaultItemSecret, PrimaryUsernameForAutoType) {
    SocialMediaDetails social = sampleSocial();
    SocialMediaDetails noHandle = social;
    noHandle.handleOrUsername = "";
    SocialMediaDetails spaces = social;
    spaces.handleOrUsername = "  ";
    const std::vector<std::pair<VaultCategoryDetails, std::string>> table = {
        {sampleLogin(), "alice"},
        {sampleHosting(), "admin"},
        {sampleSSH(), "deploy"},
        {sampleDatabase(), "sa"},
        {social, "@alice"},
        {noHandle, "a@example.com"},
        {spaces, "  "},
        {sampleApi(), "pk_test"},
        {sampleCard(), "4111 1111 1111 1111"},
        {sampleWallet(), "bc1qxyz"},
        {sampleIdentity(), "B1234567"},
        {sampleWifi(), "Cafe;1"},
        {sampleLicense(), "a@example.com"},
        {VaultCategoryDetails::SecureNote{}, ""},
    };
    for (const auto& [details, user] : table) {
        VaultItemSecret secret = sampleSecret();
        secret.details = details;
        EXPECT_EQ(secret.primaryUsernameForAutoType(), user)
            << VaultCategoryDetails::caseName(details.kind());
    }
}

TEST(VaultItemRecords, EqualityComparesEveryField) {
    const VaultItemSummary base = sampleSummary();
    const auto differs = [&](auto change) {
        VaultItemSummary other = base;
        change(other);
        return !(other == base);
    };
    EXPECT_TRUE(differs(
        [](auto& s) { s.updatedAt = Date::fromMilliseconds(s.updatedAt.millisecondsSince1970 + 1); }));
    EXPECT_TRUE(differs([](auto& s) { std::swap(s.tags[0], s.tags[1]); }));
    EXPECT_TRUE(differs([](auto& s) { s.folder = std::nullopt; }));
    EXPECT_TRUE(differs([](auto& s) { s.primaryURL = ""; }));
    EXPECT_TRUE(differs([](auto& s) { s.category = VaultItemCategory::login; }));
    EXPECT_TRUE(differs([](auto& s) { s.links[0].note = "khác"; }));
    EXPECT_TRUE(differs([](auto& s) { s.attachments.clear(); }));
    EXPECT_TRUE(differs([](auto& s) { s.revision += 1; }));
    EXPECT_FALSE(differs([](auto&) {}));

    VaultItemSummary a = base, b = base;
    a.title = "Ti\xE1\xBA\xBFng";       // precomposed ế
    b.title = "Tie\xCC\x82\xCC\x81ng";  // decomposed
    EXPECT_TRUE(a == b);

    FullVaultItem x = sampleItem(), y = sampleItem();
    y.secret.password = "other";
    EXPECT_EQ(x.id(), y.id());
    EXPECT_FALSE(x == y);
    y = x;
    y.secret.details = VaultCategoryDetails::empty(VaultItemCategory::serverSSH);
    EXPECT_FALSE(x == y);
    EXPECT_TRUE(sampleItem() == sampleItem());
}

TEST(VaultItemRecords, LinksHashLikeTheyCompare) {
    AccountDependencyLink a = sampleLink(), b = sampleLink();
    a.note = "Nguy\xE1\xBA\xBFn";
    b.note = "Nguye\xCC\x82\xCC\x81n";
    ASSERT_TRUE(a == b);
    EXPECT_EQ(std::hash<AccountDependencyLink>{}(a), std::hash<AccountDependencyLink>{}(b));
    b.relation = DependencyRelationKind::dnsManagedBy;
    EXPECT_FALSE(a == b);
    AccountDependencyLink c = sampleLink();
    c.id = uuid(99);
    EXPECT_FALSE(sampleLink() == c);
}

TEST(VaultItemRecords, SummaryWithOnlyRequiredFieldsHasNoOptionalMembers) {
    VaultItemSummary s;
    s.id = uuid(1);
    const std::string text = encodeJson(s);
    for (const char* member : {"primaryURL", "projectSlug", "folder", "expiresAt", "null"}) {
        EXPECT_EQ(text.find(member), std::string::npos) << member;
    }
    EXPECT_TRUE(decodeJson<VaultItemSummary>(text) == s);
    EXPECT_NE(text.find(R"("id":"AB000000-0000-0000-0000-000000000001")"), std::string::npos);
}

TEST(VaultItemRecords, StrictReadingOfItems) {
    const auto summary = parseJson(encodeJson(sampleSummary()));
    const auto secret = parseJson(encodeJson(sampleSecret()));
    const struct {
        std::string name;
        JsonValue tree;
        std::string type;  // "summary" or "secret"
        Kind kind;
        std::string path;
    } cases[] = {
        {"flag as 1",
         [&] {
             auto t = summary;
             t["isFavorite"] = 1;
             return t;
         }(),
         "summary", Kind::typeMismatch, "isFavorite"},
        {"revision as text",
         [&] {
             auto t = summary;
             t["revision"] = "7";
             return t;
         }(),
         "summary", Kind::typeMismatch, "revision"},
        {"id without dashes",
         [&] {
             auto t = summary;
             t["id"] = "AB0000000000000000000000000000A";
             return t;
         }(),
         "summary", Kind::dataCorrupted, "id"},
        {"category case name",
         [&] {
             auto t = summary;
             t["category"] = "serverSSH";
             return t;
         }(),
         "summary", Kind::dataCorrupted, "category"},
        {"no tags",
         [&] {
             auto t = summary;
             t.erase("tags");
             return t;
         }(),
         "summary", Kind::keyNotFound, "tags"},
        {"date as text",
         [&] {
             auto t = summary;
             t["createdAt"] = "2024-06-10T06:13:20Z";
             return t;
         }(),
         "summary", Kind::typeMismatch, "createdAt"},
        {"bad link",
         [&] {
             auto t = summary;
             t["links"][0]["relation"] = "paidWithCard";
             return t;
         }(),
         "summary", Kind::dataCorrupted, "links[0].relation"},
        {"no details",
         [&] {
             auto t = secret;
             t.erase("details");
             return t;
         }(),
         "secret", Kind::keyNotFound, "details"},
        {"bad history",
         [&] {
             auto t = secret;
             t["passwordHistory"][0].erase("reason");
             return t;
         }(),
         "secret", Kind::keyNotFound, "passwordHistory[0].reason"},
        {"missing ssh field",
         [&] {
             auto t = secret;
             t["details"]["serverSSH"]["_0"].erase("jumpHost");
             return t;
         }(),
         "secret", Kind::keyNotFound, "details.serverSSH._0.jumpHost"},
        {"custom field kind",
         [&] {
             auto t = secret;
             t["customFields"][0].erase("kind");
             return t;
         }(),
         "secret", Kind::keyNotFound, "customFields[0].kind"},
    };
    for (const auto& c : cases) {
        const auto err = c.type == "summary" ? decodeError<VaultItemSummary>(c.tree.dump().c_str())
                                             : decodeError<VaultItemSecret>(c.tree.dump().c_str());
        ASSERT_TRUE(err) << c.name;
        EXPECT_EQ(err->kind(), c.kind) << c.name << ": " << err->description();
        EXPECT_EQ(err->path(), c.path) << c.name;
    }

    auto lowerId = summary;
    lowerId["id"] = "ab000000-0000-0000-0000-00000000000a";
    lowerId["primaryURL"] = nullptr;
    lowerId["color"] = "red";
    const auto read = decodeJson<VaultItemSummary>(lowerId.dump());
    EXPECT_EQ(read.id, uuid(10));
    EXPECT_FALSE(read.primaryURL);

    auto noTotp = secret;
    noTotp["totpSecret"] = nullptr;
    EXPECT_FALSE(decodeJson<VaultItemSecret>(noTotp.dump()).totpSecret);
}

TEST(VaultItemRecords, ExportFileFixture) {
    const std::string text = readFixture("export-one-item.json");
    const auto items = decodeJson<std::vector<FullVaultItem>>(text, JsonReadOptions::interchange());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0] == sampleItem(kWholeSecondDate));
    EXPECT_EQ(encodeJson(items, JsonWriteOptions::interchange()), text);
}

TEST(VaultItemRecords, OneBadElementFailsTheWholeImport) {
    auto tree = parseJson(readFixture("export-one-item.json"));
    tree.push_back(tree[0]);
    const struct {
        std::string name;
        std::function<void(JsonValue&)> spoil;
        Kind kind;
        std::string path;
    } cases[] = {
        {"fractional seconds", [](auto& t) { t[1]["summary"]["createdAt"] = "2024-06-10T06:13:20.500Z"; },
         Kind::dataCorrupted, "[1].summary.createdAt"},
        {"number date", [](auto& t) { t[1]["secret"]["passwordHistory"][0]["changedAt"] = 1718000000000; },
         Kind::typeMismatch, "[1].secret.passwordHistory[0].changedAt"},
        {"no secret", [](auto& t) { t[1].erase("secret"); }, Kind::keyNotFound, "[1].secret"},
        {"null element", [](auto& t) { t[1] = nullptr; }, Kind::valueNotFound, "[1]"},
    };
    EXPECT_EQ(decodeJson<std::vector<FullVaultItem>>(tree.dump(), JsonReadOptions::interchange()).size(), 2u);
    for (const auto& c : cases) {
        auto spoiled = tree;
        c.spoil(spoiled);
        const auto err =
            decodeError<std::vector<FullVaultItem>>(spoiled.dump().c_str(), JsonReadOptions::interchange());
        ASSERT_TRUE(err) << c.name;
        EXPECT_EQ(err->kind(), c.kind) << c.name;
        EXPECT_EQ(err->path(), c.path) << c.name;
    }
}
