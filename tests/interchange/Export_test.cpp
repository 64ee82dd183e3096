#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "InterchangeTestSupport.hpp"
#include "interchange/VaultImporterExporter.hpp"

using namespace pelisk;
using namespace pelisk::test;
namespace VIE = pelisk::VaultImporterExporter;

namespace {

Uuid fixedId(std::uint8_t n) {
    Uuid::Raw raw{};
    raw[0] = 0xA0;
    raw[6] = 0x40;
    raw[8] = 0x80;
    raw[15] = n;
    return Uuid(raw);
}

// 2024-06-10T06:13:20Z plus the given milliseconds.
Date at(std::int64_t milliseconds) {
    return Date::fromMilliseconds(1'717'999'999'999 + 1 + milliseconds);
}

FullVaultItem base(std::uint8_t n, VaultItemCategory category, std::string title,
                   VaultCategoryDetails details) {
    FullVaultItem item;
    item.summary.id = fixedId(n);
    item.summary.category = category;
    item.summary.title = std::move(title);
    item.summary.renewalReminderDays = 14;
    item.summary.revision = n;
    item.summary.createdAt = at(0);
    item.summary.updatedAt = at(60'000 * n);
    item.secret.details = std::move(details);
    return item;
}

// One item per case the exports treat differently.
std::vector<FullVaultItem> exportFixture() {
    std::vector<FullVaultItem> items;

    auto github =
        base(1, VaultItemCategory::login, "GitHub, Inc.", LoginDetails{"octo", {"https://gist.github.com"}});
    github.summary.subtitle = "octo";
    github.summary.primaryURL = "https://github.com/login";
    github.summary.folder = "Work";
    github.summary.tags = {"dev", "2fa"};
    github.summary.isFavorite = true;
    github.summary.expiresAt = at(86'400'000);
    github.secret.password = "pa\"ss";
    github.secret.totpSecret = "otpauth://totp/GitHub:octo?secret=JBSWY3DPEHPK3PXP&issuer=GitHub";
    github.secret.notes = "line one\nline two";
    github.secret.customFields = {CustomSecretField{fixedId(101), "PIN", "4321", CustomFieldKind::concealed}};
    github.secret.passwordHistory = {PasswordHistoryEntry{fixedId(102), "old-pass", at(1000), "rotated"}};
    items.push_back(github);

    BankCardDetails card;
    card.cardholderName = "NGUYEN VAN A";
    card.cardNumber = "4111 1111 1111 1111";
    card.expiryMonthYear = "07/29";
    card.cvv = "123";
    card.bankName = "Vietcombank";
    auto visa = base(2, VaultItemCategory::bankCard, "Thẻ Visa", card);
    visa.summary.subtitle = "•••• 1111";
    visa.summary.requiresStepUpAuth = true;
    visa.secret.notes = "call\r\nbank\rfirst";
    items.push_back(visa);

    SocialMediaDetails social;
    social.platform = "Facebook";
    social.registeredEmail = "me@example.com";
    auto facebook = base(3, VaultItemCategory::socialMedia, "Facebook", social);
    facebook.secret.password = "  spaced out  ";
    items.push_back(facebook);

    ApiEnvDetails api;
    api.provider = "Stripe";
    api.publicKey = "pk_live_123";
    auto stripe = base(4, VaultItemCategory::apiEnv, "Stripe", api);
    stripe.summary.projectSlug = "shop";
    stripe.secret.totpSecret = "JBSWY3DPEHPK3PXP";
    items.push_back(stripe);

    WifiDetails wifi;
    wifi.ssid = "HomeNet";
    wifi.securityType = "WPA2";
    items.push_back(base(5, VaultItemCategory::wifi, "Nhà riêng", wifi));

    auto note = base(6, VaultItemCategory::secureNote, "Ghi chú", VaultCategoryDetails::SecureNote{});
    note.secret.notes = "a, \"quoted\" note";
    items.push_back(note);

    auto trashed = base(7, VaultItemCategory::login, "Old forum", LoginDetails{"gone", {}});
    trashed.summary.isTrashed = true;
    trashed.secret.password = "trashed-pass";
    items.push_back(trashed);
    return items;
}

std::string goldenText(const char* name) {
    const Bytes bytes = readFixture(name);
    return std::string(asText(bytes));
}

// Writes the actual output beside the build so a changed golden file can be reviewed.
void keepActual(const char* name, std::string_view text) {
    std::ofstream(std::string(PELISK_BINARY_DIR) + "/" + name, std::ios::binary) << text;
}

Date wholeSeconds(Date d) {
    return Date::fromSeconds(d.millisecondsSince1970 / 1000);
}

}  // namespace

TEST(PlaintextExport, CsvMatchesGoldenBytes) {
    const std::string csv = VIE::exportAppleCompatibleCSV(exportFixture());
    keepActual("export_golden.csv", csv);
    EXPECT_EQ(csv, goldenText("export_golden.csv"));
    EXPECT_EQ(csv.find("trashed-pass"), std::string::npos);
    EXPECT_NE(csv.back(), '\n');
}

TEST(PlaintextExport, JsonMatchesGoldenBytes) {
    const Bytes json = VIE::exportPeliskJSON(exportFixture());
    const std::string text(asText(json));
    keepActual("export_golden.json", text);
    EXPECT_EQ(text, goldenText("export_golden.json"));
    EXPECT_NE(text.find("trashed-pass"), std::string::npos);
    EXPECT_NE(text.find("https:\\/\\/github.com\\/login"), std::string::npos);
    EXPECT_EQ(text.find("https://"), std::string::npos);
}

TEST(PlaintextExport, EmptyLists) {
    EXPECT_EQ(VIE::exportAppleCompatibleCSV({}), "Title,URL,Username,Password,Notes,OTPAuth");
    const Bytes json = VIE::exportPeliskJSON({});
    EXPECT_EQ(asText(json), "[]");
    EXPECT_TRUE(VIE::importItems(json, VaultImportFormat::autoDetect).empty());
}

TEST(PlaintextExport, JsonRoundTripGivesTheSameItemsWithWholeSecondDates) {
    auto items = exportFixture();
    items[0].summary.updatedAt =
        Date::fromMilliseconds(items[0].summary.updatedAt.millisecondsSince1970 + 999);
    const auto back = VIE::importItems(VIE::exportPeliskJSON(items), VaultImportFormat::autoDetect);

    for (auto& item : items) {
        item.summary.createdAt = wholeSeconds(item.summary.createdAt);
        item.summary.updatedAt = wholeSeconds(item.summary.updatedAt);
        if (item.summary.expiresAt) item.summary.expiresAt = wholeSeconds(*item.summary.expiresAt);
        for (auto& entry : item.secret.passwordHistory) entry.changedAt = wholeSeconds(entry.changedAt);
    }
    ASSERT_EQ(back.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_TRUE(back[i] == items[i]) << items[i].summary.title;
    EXPECT_TRUE(back.back().summary.isTrashed);
}

TEST(PlaintextExport, CsvRoundTripKeepsTheSixColumns) {
    const auto items = exportFixture();
    const std::string csv = VIE::exportAppleCompatibleCSV(items);
    const auto back = VIE::importItems(asBytes(csv), VaultImportFormat::autoDetect);
    ASSERT_EQ(back.size(), items.size() - 1);  // the trashed item is not exported
    for (std::size_t i = 0; i < back.size(); ++i) {
        const auto& original = items[i];
        const auto& imported = back[i];
        EXPECT_EQ(imported.summary.title, original.summary.title);
        EXPECT_EQ(imported.summary.primaryURL, original.summary.primaryURL);
        EXPECT_EQ(imported.summary.category, VaultItemCategory::login);
        EXPECT_EQ(loginOf(imported).username, original.secret.primaryUsernameForAutoType());
        EXPECT_EQ(imported.secret.password, original.secret.password);  // "  spaced out  " survives
        EXPECT_EQ(imported.secret.notes, original.secret.notes);
        EXPECT_EQ(imported.secret.totpSecret, original.secret.totpSecret);
    }
}

// Every line break the importer ends rows at is kept inside quotes, so the
// value comes back as one cell.
TEST(PlaintextExport, CsvQuotesEveryLineBreakTheImporterKnows) {
    for (const char* lineBreak :
         {"\n", "\r", "\r\n", "\x0B", "\x0C", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        const std::string note = std::string("first") + lineBreak + "second";
        FullVaultItem item = loginItem("Forum", "", "me", "pw");
        item.secret.notes = note;
        const std::string csv = VIE::exportAppleCompatibleCSV({item});
        EXPECT_EQ(csv, "Title,URL,Username,Password,Notes,OTPAuth\nForum,,me,pw,\"" + note + "\",") << csv;
        const auto back = VIE::importItems(asBytes(csv), VaultImportFormat::autoDetect);
        ASSERT_EQ(back.size(), 1u) << csv;
        EXPECT_EQ(back[0].secret.notes, note);
        EXPECT_FALSE(back[0].secret.totpSecret.has_value());
    }
}
