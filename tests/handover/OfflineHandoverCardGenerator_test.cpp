#include "handover/OfflineHandoverCardGenerator.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "base/SystemRandom.hpp"
#include "crypto/PLXCryptoError.hpp"
#include "handover/HandoverCardPage.hpp"
#include "json/Base64.hpp"
#include "json/Json.hpp"

namespace pelisk {
namespace {

namespace Gen = OfflineHandoverCardGenerator;
constexpr std::int64_t kRounds = 1000;  // the page and the reader both take the count from the card

FullVaultItem makeItem(VaultItemCategory category, VaultCategoryDetails details, std::string title,
                       std::string password = {}, std::optional<std::string> url = std::nullopt,
                       std::string notes = {}) {
    FullVaultItem item;
    item.summary.id = Uuid::random();
    item.summary.category = category;
    item.summary.title = std::move(title);
    item.summary.primaryURL = std::move(url);
    item.secret.password = std::move(password);
    item.secret.notes = std::move(notes);
    item.secret.details = std::move(details);
    return item;
}

using Fields = std::vector<HandoverField>;

struct EntryCase {
    const char* name;
    FullVaultItem item;
    Fields fields;
};

std::vector<EntryCase> entryCases() {
    std::vector<EntryCase> cases;

    LoginDetails login{"an@example.test", {"https://other.example.test"}};
    auto loginItem =
        makeItem(VaultItemCategory::login, login, "Cửa hàng", "pw-1", "https://shop.example.test");
    loginItem.secret.totpSecret = "JBSWY3DPEHPK3PXP";
    loginItem.secret.customFields = {{Uuid::random(), "Mã khách hàng", "C-77", CustomFieldKind::text},
                                     {Uuid::random(), "Câu hỏi bí mật", "mèo", CustomFieldKind::concealed},
                                     {Uuid::random(), "", "", CustomFieldKind::url}};
    cases.push_back({"LoginWithCustomFields",
                     loginItem,
                     {{"Đường dẫn (URL)", "https://shop.example.test", false},
                      {"Tài khoản / Định danh", "an@example.test", false},
                      {"Mật khẩu", "pw-1", true},
                      {"Mã khách hàng", "C-77", false},
                      {"Câu hỏi bí mật", "mèo", true},
                      {"", "", false}}});

    cases.push_back({"EmptyURLAndNothingElse",
                     makeItem(VaultItemCategory::login, LoginDetails{}, "Trống", "", std::string()),
                     {}});

    HostingDetails hosting;
    hosting.panelUsername = "admin";
    hosting.serverIP = "203.0.113.9";
    hosting.ftpHost = "ftp.example.test";
    hosting.ftpPort = 21;
    hosting.ftpUsername = "ftpuser";
    hosting.ftpPassword = "ftp-pw";
    cases.push_back({"HostingWithFTP",
                     makeItem(VaultItemCategory::hosting, hosting, "Hosting", "panel-pw"),
                     {{"Tài khoản / Định danh", "admin", false},
                      {"Mật khẩu", "panel-pw", true},
                      {"IP Máy chủ", "203.0.113.9", false},
                      {"FTP Host", "ftp.example.test:21", false},
                      {"FTP User", "ftpuser", false},
                      {"FTP Password", "ftp-pw", true}}});

    HostingDetails noFtp;
    noFtp.ftpPort = 2121;
    cases.push_back({"HostingWithoutFTPHost", makeItem(VaultItemCategory::hosting, noFtp, "Hosting"), {}});

    ServerSSHDetails ssh;
    ssh.host = "build.example.test";
    ssh.port = 2222;
    ssh.username = "deploy";
    ssh.sudoPassword = "sudo-pw";
    ssh.privateKeyPEM = "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----";
    ssh.privateKeyPassphrase = "not on the card";
    cases.push_back({"ServerSSH",
                     makeItem(VaultItemCategory::serverSSH, ssh, "Build"),
                     {{"Tài khoản / Định danh", "deploy", false},
                      {"Lệnh SSH", ssh.sshCommandPreview(), false},
                      {"Sudo Password", "sudo-pw", true},
                      {"SSH Private Key", ssh.privateKeyPEM, true}}});

    ServerSSHDetails noHost;
    noHost.username = "root";
    cases.push_back({"ServerSSHWithoutHost",
                     makeItem(VaultItemCategory::serverSSH, noHost, "Trống"),
                     {{"Tài khoản / Định danh", "root", false}}});

    DatabaseDetails database;
    database.engine = DatabaseEngine::postgresql;
    database.host = "db.example.test";
    database.port = 5432;
    database.databaseName = "app";
    database.username = "app";
    cases.push_back({"DatabaseAlwaysHasTheRealURI",
                     makeItem(VaultItemCategory::database, database, "DB", "p@ss"),
                     {{"Tài khoản / Định danh", "app", false},
                      {"Mật khẩu", "p@ss", true},
                      {"Connection URI", database.connectionURI("p@ss", false), true}}});
    cases.push_back({"BlankDatabaseStillHasTheURI",
                     makeItem(VaultItemCategory::database, DatabaseDetails{}, "DB"),
                     {{"Connection URI", DatabaseDetails{}.connectionURI("", false), true}}});

    ApiEnvDetails api;
    api.publicKey = "pk_live_1";
    api.secretKey = "sk_live_1";
    api.webhookSecret = "not on the card";
    api.envVars = {{Uuid::random(), "API_URL", "https://api.example.test", false},
                   {Uuid::random(), "API_TOKEN", "tok", true},
                   {Uuid::random(), "", "", false}};
    cases.push_back({"ApiEnvWithVariables",
                     makeItem(VaultItemCategory::apiEnv, api, "API"),
                     {{"Tài khoản / Định danh", "pk_live_1", false},
                      {"Secret Key", "sk_live_1", true},
                      {"API_URL", "https://api.example.test", false},
                      {"API_TOKEN", "tok", true},
                      {"", "", false}}});

    WifiDetails wifi;
    wifi.ssid = "Nhà Minh";
    wifi.routerAdminPassword = "not on the card";
    cases.push_back({"WifiShowsTheSSIDTwice",
                     makeItem(VaultItemCategory::wifi, wifi, "Wi-Fi", "wifi-pw"),
                     {{"Tài khoản / Định danh", "Nhà Minh", false},
                      {"Mật khẩu", "wifi-pw", true},
                      {"Tên mạng (SSID)", "Nhà Minh", false}}});

    SoftwareLicenseDetails licence;
    licence.licenseKey = "AAAA-BBBB";
    licence.licensedToEmail = "an@example.test";
    cases.push_back(
        {"SoftwareLicense",
         makeItem(VaultItemCategory::softwareLicense, licence, "IDE"),
         {{"Tài khoản / Định danh", "an@example.test", false}, {"License Key", "AAAA-BBBB", true}}});

    BankCardDetails card;
    card.cardNumber = "4111 1111 1111 1111";
    card.cvv = "not on the card";
    cases.push_back({"BankCardNumberUnmasked",
                     makeItem(VaultItemCategory::bankCard, card, "Thẻ"),
                     {{"Tài khoản / Định danh", "4111 1111 1111 1111", false}}});

    cases.push_back({"SecureNoteHasNoRows",
                     makeItem(VaultItemCategory::secureNote, VaultCategoryDetails::SecureNote{}, "Ghi chú",
                              "", std::nullopt, "dòng một\ndòng hai"),
                     {}});
    return cases;
}

TEST(BuildEntries, RowsPerCategory) {
    for (const auto& c : entryCases()) {
        SCOPED_TRACE(c.name);
        const auto entries = Gen::buildEntries({c.item});
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].title, c.item.summary.title);
        EXPECT_EQ(entries[0].categoryName, displayName(c.item.summary.category));
        EXPECT_EQ(entries[0].notes, c.item.secret.notes);
        EXPECT_EQ(entries[0].fields, c.fields);
    }
}

TEST(BuildEntries, OneEntryPerItemInOrder) {
    std::vector<FullVaultItem> items;
    for (const auto& c : entryCases()) items.push_back(c.item);
    const auto entries = Gen::buildEntries(items);
    ASSERT_EQ(entries.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(entries[i].title, items[i].summary.title);
    EXPECT_TRUE(Gen::buildEntries({}).empty());
}

std::vector<FullVaultItem> sampleItems() {
    std::vector<FullVaultItem> items;
    for (const auto& c : entryCases()) items.push_back(c.item);
    return items;
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t start = text.find(open);
    if (start == std::string::npos) return {};
    const std::size_t end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end - start - open.size());
}

TEST(GenerateHTMLCard, RoundTripsThroughTheReader) {
    const auto items = sampleItems();
    const auto card = Gen::generateHTMLCard("Bàn giao", items, std::string("246810"), kRounds);
    EXPECT_EQ(card.unlockPIN, "246810");
    EXPECT_EQ(card.pbkdf2Iterations, kRounds);
    EXPECT_EQ(Gen::verifyDecryptHTMLCard(card.htmlDocument, "246810"), Gen::buildEntries(items));
    // Nothing of the items is in the clear.
    for (const char* secret : {"pw-1", "sk_live_1", "AAAA-BBBB", "an@example.test", "Cửa hàng", "dòng một"}) {
        EXPECT_EQ(card.htmlDocument.find(secret), std::string::npos) << secret;
    }
    const auto payload = HandoverCardPage::readPayload(card.htmlDocument);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->iterations, kRounds);
    EXPECT_EQ(base64Decode(payload->saltBase64)->size(), 16u);
    EXPECT_EQ(base64Decode(payload->ivBase64)->size(), 12u);
}

TEST(GenerateHTMLCard, EmptyListSealsAnEmptyArray) {
    const auto card = Gen::generateHTMLCard("", {}, std::string("1"), kRounds);
    EXPECT_TRUE(Gen::verifyDecryptHTMLCard(card.htmlDocument, "1").empty());
    const auto payload = HandoverCardPage::readPayload(card.htmlDocument);
    // "[]" and the tag.
    EXPECT_EQ(base64Decode(payload->ciphertextAndTagBase64)->size(), 2u + 16u);
}

TEST(GenerateHTMLCard, FixedHeadOfTheDocument) {
    const auto card = Gen::generateHTMLCard("Thẻ", {}, std::string("1"), kRounds);
    const std::string& html = card.htmlDocument;
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"vi\">", 0), 0u);
    EXPECT_NE(html.find("<meta charset=\"UTF-8\">"), std::string::npos);
    EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"),
              std::string::npos);
    EXPECT_NE(
        html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                  "'unsafe-inline'; script-src 'unsafe-inline';\">"),
        std::string::npos);
    for (const char* text :
         {"AES-256-GCM · GIẢI MÃ OFFLINE TẠI TRÌNH DUYỆT", "id=\"pinInput\"", "type=\"password\"",
          "placeholder=\"Nhập mã PIN mở khóa...\"", ">Giải mã</button>", "id=\"unlockBtn\"",
          ">Mã PIN không chính xác hoặc tệp đã bị thay đổi.<", "id=\"contentBox\"",
          "Được bảo vệ bởi <b>Pelisk</b>", "target=\"_blank\"", "--bg: #0b1120", "--gold: #eab308",
          "max-width: 680px", "border-radius: 18px"}) {
        EXPECT_NE(html.find(text), std::string::npos) << text;
    }
    // Nothing is loaded from anywhere and no vault text is written as markup.
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("innerHTML"), std::string::npos);
    EXPECT_EQ(html.find("insertAdjacentHTML"), std::string::npos);
}

TEST(GenerateHTMLCard, FooterCreditsTheMakerAndLinksNowhereUntilTheSiteIsSet) {
    const std::string html = Gen::generateHTMLCard("", {}, std::string("1"), kRounds).htmlDocument;
    const std::string footer = between(html, "<footer>", "</footer>");
    const std::string site(HandoverCardPage::makerSiteURL);
    EXPECT_EQ(footer, "Được bảo vệ bởi <b>Pelisk</b> · " + std::string(HandoverCardPage::makerCredit) +
                          " · <a href=\"" + site + "\" target=\"_blank\" rel=\"noopener noreferrer\">" +
                          site.substr(8) + "</a>");
    // The only address in the card; a placeholder under the reserved ".invalid"
    // never resolves, so no kept card can lead anywhere unintended.
    EXPECT_EQ(site.rfind("https://", 0), 0u);
    EXPECT_TRUE(site.ends_with(".invalid")) << "set deliberately: " << site;
    EXPECT_EQ(html.find("http://"), std::string::npos);
    EXPECT_EQ(html.find("https://"), html.rfind("https://"));
}

struct TitleCase {
    std::string given;
    std::string shown;
};

class CardTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(CardTitleTest, EscapedInTitleAndHeading) {
    const auto card = Gen::generateHTMLCard(GetParam().given, {}, std::string("1"), kRounds);
    EXPECT_EQ(between(card.htmlDocument, "<title>", "</title>"),
              GetParam().shown + " — Pelisk Encrypted Card");
    EXPECT_EQ(between(card.htmlDocument, "<h1>", "</h1>"), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, CardTitleTest,
    ::testing::Values(TitleCase{"", "Tài liệu bàn giao bảo mật"}, TitleCase{"   ", "   "},
                      TitleCase{"Bàn giao cho Minh", "Bàn giao cho Minh"},
                      TitleCase{"A&B <i>\"x\"</i> 'y' &amp;",
                                "A&amp;B &lt;i&gt;&quot;x&quot;&lt;/i&gt; &#39;y&#39; &amp;amp;"},
                      TitleCase{"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"}));

TEST(GenerateHTMLCard, CustomPINIsTrimmedOfSpacesAndTabs) {
    EXPECT_EQ(Gen::generateHTMLCard("", {}, std::string(" \t 4321 \t"), kRounds).unlockPIN, "4321");
    const auto card = Gen::generateHTMLCard("", {}, std::string("  pin with inner space  "), kRounds);
    EXPECT_EQ(card.unlockPIN, "pin with inner space");
    EXPECT_NO_THROW(Gen::verifyDecryptHTMLCard(card.htmlDocument, "pin with inner space"));
}

TEST(GenerateHTMLCard, OtherwiseSixRandomDigits) {
    const std::regex sixDigits("[0-9]{6}");
    for (const std::optional<std::string>& custom :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{" \t  "}}) {
        const auto card = Gen::generateHTMLCard("", {}, custom, kRounds);
        EXPECT_TRUE(std::regex_match(card.unlockPIN, sixDigits)) << card.unlockPIN;
        EXPECT_NO_THROW(Gen::verifyDecryptHTMLCard(card.htmlDocument, card.unlockPIN));
    }
    // Leading zeros stay: a source of zero bytes gives "000000".
    ScopedRandomSource zeros([](std::uint8_t* out, std::size_t n) {
        std::fill(out, out + n, std::uint8_t{0});
        return true;
    });
    EXPECT_EQ(Gen::generateHTMLCard("", {}, std::nullopt, kRounds).unlockPIN, "000000");
}

TEST(GenerateHTMLCard, FailingRandomSourceFailsTheCall) {
    const auto items = sampleItems();
    // Fails at the PIN, at the salt and at the nonce in turn.
    for (int allowedDraws : {0, 6, 7}) {
        SCOPED_TRACE(allowedDraws);
        int draws = 0;
        ScopedRandomSource failing([&](std::uint8_t* out, std::size_t n) {
            if (draws++ >= allowedDraws) return false;
            std::fill(out, out + n, std::uint8_t{7});
            return true;
        });
        try {
            Gen::generateHTMLCard("", items, std::nullopt, kRounds);
            ADD_FAILURE() << "no error";
        } catch (const PLXCryptoError& e) {
            EXPECT_EQ(e, PLXCryptoError::randomGenerationFailed());
            EXPECT_EQ(e.errorDescription(), "Không thể khởi tạo nguồn ngẫu nhiên phần cứng (CSPRNG).");
        }
    }
}

TEST(GenerateHTMLCard, EveryCardHasItsOwnSaltNonceAndCiphertext) {
    const auto items = sampleItems();
    const auto a = HandoverCardPage::readPayload(
        Gen::generateHTMLCard("", items, std::string("1"), kRounds).htmlDocument);
    const auto b = HandoverCardPage::readPayload(
        Gen::generateHTMLCard("", items, std::string("1"), kRounds).htmlDocument);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->saltBase64, b->saltBase64);
    EXPECT_NE(a->ivBase64, b->ivBase64);
    EXPECT_NE(a->ciphertextAndTagBase64, b->ciphertextAndTagBase64);
}

TEST(GenerateHTMLCard, RefusesIterationCountsOutsideThirtyTwoBits) {
    for (std::int64_t rounds : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4294967296}}) {
        EXPECT_THROW(Gen::generateHTMLCard("", {}, std::string("1"), rounds), PLXCryptoError) << rounds;
    }
}

void expectRefused(const std::string& document, const std::string& pin) {
    try {
        Gen::verifyDecryptHTMLCard(document, pin);
        ADD_FAILURE() << "opened";
    } catch (const PLXCryptoError& e) {
        EXPECT_EQ(e, PLXCryptoError::authenticationFailed());
    }
}

std::string replaced(std::string document, const std::string& from, const std::string& to) {
    const std::size_t at = document.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) document.replace(at, from.size(), to);
    return document;
}

TEST(VerifyDecryptHTMLCard, RefusesWrongPINAlteredAndMalformedCards) {
    const auto card = Gen::generateHTMLCard("", sampleItems(), std::string("135790"), kRounds);
    const auto payload = *HandoverCardPage::readPayload(card.htmlDocument);
    expectRefused(card.htmlDocument, "135791");
    expectRefused(card.htmlDocument, "");

    std::string altered = payload.ciphertextAndTagBase64;
    altered[3] = altered[3] == 'A' ? 'B' : 'A';
    expectRefused(replaced(card.htmlDocument, payload.ciphertextAndTagBase64, altered), "135790");
    expectRefused(replaced(card.htmlDocument, "\"iter\": 1000", "\"iter\": 1001"), "135790");
    expectRefused(replaced(card.htmlDocument, "\"iter\": 1000", "\"iter\": \"1000\""), "135790");
    expectRefused(replaced(card.htmlDocument, "\"iter\": 1000", "\"iter\": 0"), "135790");
    expectRefused(replaced(card.htmlDocument, payload.saltBase64, "not base64!"), "135790");
    expectRefused(replaced(card.htmlDocument, payload.ivBase64, "AAAAAAAAAAAAAAAA"),
                  "135790");  // another nonce
    expectRefused(replaced(card.htmlDocument, "\"ct\": \"", "\"cx\": \""), "135790");
    expectRefused(replaced(card.htmlDocument, "const PAYLOAD = ", "const OTHER = "), "135790");
    expectRefused("", "135790");
}

TEST(VerifyDecryptHTMLCard, RefusesANonceOfAnotherLength) {
    const auto card = Gen::generateHTMLCard("", {}, std::string("1"), kRounds);
    const auto payload = *HandoverCardPage::readPayload(card.htmlDocument);
    expectRefused(replaced(card.htmlDocument, payload.ivBase64, base64Encode(Bytes(16, 1))), "1");
    expectRefused(replaced(card.htmlDocument, payload.ivBase64, ""), "1");
}

struct PbkdfVector {
    std::string password;
    Bytes salt;
    std::int64_t iterations;
    std::string expectedHex;
};

TEST(DerivePBKDF2SHA256, KnownAnswers) {
    const std::vector<PbkdfVector> vectors{
        // RFC 7914, section 11.
        {"passwd", Bytes{'s', 'a', 'l', 't'}, 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c7"
         "1b845b1e30bd509112041d3a19783"},
        {"Password", Bytes{'N', 'a', 'C', 'l'}, 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a2"
         "72bdebba1d078478f62b397f33c8d"},
        {"", Bytes{}, 1, "f7ce0b653d2d72a4108cf5abe912ffdd777616dbbb27a70e8204f3ae2d0f6fad"},
        {"mật khẩu", Bytes(16, 0), 1000, "b0512f78df48ae2ffe5fd5555c516d164f9183ed2e6bba968cd9213c67f584b9"},
    };
    for (const auto& v : vectors) {
        const auto key = Gen::derivePBKDF2SHA256(v.password, v.salt, v.iterations,
                                                 static_cast<std::int64_t>(v.expectedHex.size() / 2));
        EXPECT_EQ(toHex(key->copyData()), v.expectedHex) << v.password;
    }
}

TEST(DerivePBKDF2SHA256, RefusesCountsItCannotTake) {
    const Bytes salt(16, 1);
    for (auto [iterations, length] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 32}, {-5, 32}, {4294967296, 32}, {1, 0}, {1, -1}}) {
        try {
            Gen::derivePBKDF2SHA256("pin", salt, iterations, length);
            ADD_FAILURE() << iterations << " " << length;
        } catch (const PLXCryptoError& e) {
            EXPECT_EQ(e, PLXCryptoError::authenticationFailed());
        }
    }
}

TEST(HandoverCardEntry, JsonKeysAreTheFieldNames) {
    const std::vector<HandoverCardEntry> entries{{"T", "C", {{"L", "V", true}}, "N"}};
    const auto tree = nlohmann::json::parse(encodeJson(entries));
    EXPECT_EQ(
        tree,
        nlohmann::json::parse(
            R"([{"title":"T","categoryName":"C","fields":[{"label":"L","value":"V","isConcealed":true}],"notes":"N"}])"));
    EXPECT_EQ(decodeJson<std::vector<HandoverCardEntry>>(encodeJson(entries)), entries);
}

}  // namespace
}  // namespace pelisk
