#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ModelSamples.hpp"

using namespace pelisk;
using namespace pelisk::testing;
using Case = VaultCategoryDetails::Case;
using Kind = JsonError::Kind;

TEST(VaultCategoryDetails, EmptyForEveryCategory) {
    using C = VaultItemCategory;
    HostingDetails hosting;
    hosting.panelType = "cPanel";
    hosting.ftpPort = 21;
    ServerSSHDetails ssh;
    ssh.port = 22;
    ssh.username = "root";
    DatabaseDetails db{DatabaseEngine::postgresql, "127.0.0.1", 5432, "", "", "require", ""};
    ApiEnvDetails api;
    api.environment = "prod";
    IdentityDocDetails doc;
    doc.documentType = "CCCD";
    WifiDetails wifi{"", "WPA", false, "", ""};
    SoftwareLicenseDetails license;
    license.maxActivations = 1;

    const std::vector<std::pair<C, VaultCategoryDetails>> table = {
        {C::login, LoginDetails{}},
        {C::hosting, hosting},
        {C::serverSSH, ssh},
        {C::database, db},
        {C::socialMedia, SocialMediaDetails{}},
        {C::apiEnv, api},
        {C::bankCard, BankCardDetails{}},
        {C::cryptoWallet, CryptoWalletDetails{}},
        {C::identityDoc, doc},
        {C::wifi, wifi},
        {C::softwareLicense, license},
        {C::secureNote, VaultCategoryDetails::SecureNote{}}};
    ASSERT_EQ(table.size(), allCases<C>().size());
    for (const auto& [category, expected] : table) {
        const auto blank = VaultCategoryDetails::empty(category);
        EXPECT_EQ(blank.kind(), category);
        EXPECT_TRUE(blank == expected) << rawValue(category);
        for (const auto& [write, read] :
             {std::pair{JsonWriteOptions::vault(), JsonReadOptions::vault()},
              std::pair{JsonWriteOptions::interchange(), JsonReadOptions::interchange()}}) {
            EXPECT_TRUE(decodeJson<VaultCategoryDetails>(encodeJson(blank, write), read) == blank)
                << rawValue(category);
        }
    }
}

TEST(VaultCategoryDetails, WrittenUnderTheCaseNameWithPayloadInUnderscoreZero) {
    EXPECT_EQ(encodeJson(VaultCategoryDetails::empty(VaultItemCategory::secureNote)), R"({"secureNote":{}})");
    EXPECT_EQ(
        encodeJson(VaultCategoryDetails::empty(VaultItemCategory::serverSSH)),
        R"({"serverSSH":{"_0":{"host":"","port":22,"username":"root","sudoPassword":"","privateKeyPEM":"",)"
        R"("privateKeyPassphrase":"","publicKeyFingerprint":"","jumpHost":""}}})");
    EXPECT_EQ(
        encodeJson(VaultCategoryDetails::empty(VaultItemCategory::identityDoc)),
        R"({"identityDoc":{"_0":{"documentType":"CCCD","fullName":"","documentNumber":"","issueDate":"",)"
        R"("issuingAuthority":"","address":""}}})");
}

TEST(VaultCategoryDetails, ReadingTheUnionForm) {
    const std::string login = R"({"username":"u","additionalURLs":[]})";
    const struct {
        std::string text;
        std::optional<Case> reads;
        Kind kind;
        std::string path;
        std::string description;
    } cases[] = {
        {R"({"secureNote":{}})", Case::secureNote, {}, "", ""},
        {R"({"secureNote":{"_0":{"x":1}}})", Case::secureNote, {}, "", ""},
        {R"({"login":{"_0":)" + login + R"(},"note":"x"})", Case::login, {}, "", ""},
        {R"({"login":{"_0":)" + login + R"(,"extra":1}})", Case::login, {}, "", ""},
        {"{}", {}, Kind::typeMismatch, "", "Invalid number of keys found, expected one."},
        {R"({"note":{},"server_ssh":{"_0":{}}})",
         {},
         Kind::typeMismatch,
         "",
         "Invalid number of keys found, expected one."},
        {R"({"login":{"_0":)" + login + R"(},"wifi":{}})",
         {},
         Kind::typeMismatch,
         "",
         "Invalid number of keys found, expected one."},
        {R"({"bankCard":{},"cryptoWallet":{}})",
         {},
         Kind::typeMismatch,
         "",
         "Invalid number of keys found, expected one."},
        {R"({"login":{}})", {}, Kind::keyNotFound, "login._0", ""},
        {R"({"login":{"_0":{"username":"u"}}})", {}, Kind::keyNotFound, "login._0.additionalURLs", ""},
        {R"({"login":[]})", {}, Kind::typeMismatch, "login", ""},
        {R"({"secureNote":true})", {}, Kind::typeMismatch, "secureNote", ""},
        {R"({"secureNote":null})", {}, Kind::valueNotFound, "secureNote", ""},
        {R"(["login"])", {}, Kind::typeMismatch, "", ""},
    };
    for (const auto& c : cases) {
        if (c.reads) {
            EXPECT_EQ(decodeJson<VaultCategoryDetails>(c.text).kind(), *c.reads) << c.text;
            continue;
        }
        const auto err = decodeError<VaultCategoryDetails>(c.text);
        ASSERT_TRUE(err) << c.text;
        EXPECT_EQ(err->kind(), c.kind) << c.text;
        EXPECT_EQ(err->path(), c.path) << c.text;
        if (!c.description.empty()) {
            EXPECT_EQ(err->description(), c.description);
        }
    }
}

TEST(VaultCategoryDetails, TheCountErrorCarriesThePathOfTheUnion) {
    const auto err = decodeError<VaultItemSecret>(
        R"({"password":"","notes":"","customFields":[],"passwordHistory":[],"details":{"login":{},"wifi":{}}})");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind(), Kind::typeMismatch);
    EXPECT_EQ(err->path(), "details");
    EXPECT_EQ(err->description(), "Invalid number of keys found, expected one.");
}

TEST(VaultCategoryDetails, Equality) {
    EXPECT_FALSE(VaultCategoryDetails::empty(VaultItemCategory::login) ==
                 VaultCategoryDetails::empty(VaultItemCategory::wifi));
    EXPECT_TRUE(VaultCategoryDetails() == VaultCategoryDetails::empty(VaultItemCategory::secureNote));
    EXPECT_FALSE(VaultCategoryDetails(BankCardDetails{}) == VaultCategoryDetails(CryptoWalletDetails{}));
    BankCardDetails a = sampleCard(), b = sampleCard();
    b.cvv = "124";
    EXPECT_FALSE(VaultCategoryDetails(a) == VaultCategoryDetails(b));
    IdentityDocDetails d1 = sampleIdentity(), d2 = sampleIdentity();
    d1.fullName = "Nguy\xE1\xBB\x85n";       // precomposed ễ
    d2.fullName = "Nguye\xCC\x82\xCC\x83n";  // e + circumflex + tilde
    EXPECT_TRUE(VaultCategoryDetails(d1) == VaultCategoryDetails(d2));
    CryptoWalletDetails w1 = sampleWallet(), w2 = sampleWallet();
    std::swap(w2.seedWords[0], w2.seedWords[2]);
    EXPECT_FALSE(w1 == w2);
}

TEST(VaultCategoryDetails, PersonalRecordsReadStrictly) {
    const struct {
        std::string text;
        Kind kind;
        std::string path;
    } cases[] = {
        {R"({"bankCard":{"_0":{"cardholderName":"","cardNumber":"","expiryMonthYear":"","cvv":"","bankName":""}}})",
         Kind::keyNotFound, "bankCard._0.atmPIN"},
        {R"({"cryptoWallet":{"_0":{"networkOrWalletName":"","publicAddress":"","seedWords":"a b c",)"
         R"("passphrase25thWord":"","rawPrivateKey":""}}})",
         Kind::typeMismatch, "cryptoWallet._0.seedWords"},
        {R"({"cryptoWallet":{"_0":{"networkOrWalletName":"","publicAddress":"","seedWords":["a",1],)"
         R"("passphrase25thWord":"","rawPrivateKey":""}}})",
         Kind::typeMismatch, "cryptoWallet._0.seedWords[1]"},
        {R"({"softwareLicense":{"_0":{"softwareName":"","version":"","licenseKey":"","licensedToEmail":"",)"
         R"("maxActivations":"1","vendorName":""}}})",
         Kind::typeMismatch, "softwareLicense._0.maxActivations"},
    };
    for (const auto& c : cases) {
        const auto err = decodeError<VaultCategoryDetails>(c.text);
        ASSERT_TRUE(err) << c.text;
        EXPECT_EQ(err->kind(), c.kind) << c.text;
        EXPECT_EQ(err->path(), c.path) << c.text;
    }
    const auto wallet = decodeJson<VaultCategoryDetails>(
        R"({"cryptoWallet":{"_0":{"networkOrWalletName":"","publicAddress":"","seedWords":[],"passphrase25thWord":"","rawPrivateKey":""}}})");
    ASSERT_TRUE(wallet.as<CryptoWalletDetails>());
    EXPECT_TRUE(wallet.as<CryptoWalletDetails>()->seedWords.empty());
}

namespace {

// Every member path of a tree ("serverSSH._0.jumpHost", "socialMedia._0.backupCodes[].usedAt").
void collectPaths(const JsonValue& v, const std::string& at, std::set<std::string>& out) {
    if (v.is_object()) {
        for (const auto& [key, member] : v.items()) {
            const std::string path = at.empty() ? std::string(key) : at + "." + std::string(key);
            out.insert(path);
            collectPaths(member, path, out);
        }
    } else if (v.is_array()) {
        for (const auto& element : v) collectPaths(element, at + "[]", out);
    }
}

}  // namespace

TEST(VaultCategoryDetails, HandWrittenFixtureOfEveryCase) {
    std::ifstream in(std::string(PELISK_TEST_FIXTURES) + "/model/details-every-case.json");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    const auto details = decodeJson<std::vector<VaultCategoryDetails>>(text.str());
    const std::vector<VaultCategoryDetails> expected = {
        sampleLogin(),    sampleHosting(), sampleSSH(),     sampleDatabase(),
        sampleSocial(),   sampleApi(),     sampleCard(),    sampleWallet(),
        sampleIdentity(), sampleWifi(),    sampleLicense(), VaultCategoryDetails::SecureNote{}};
    ASSERT_EQ(details.size(), expected.size());
    for (std::size_t i = 0; i < details.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(details[i].kind()), i);
        EXPECT_TRUE(details[i] == expected[i]) << VaultCategoryDetails::caseName(details[i].kind());
    }
    // Written back, every record carries exactly the members written by hand.
    const auto fixture = parseJson(text.str());
    const auto written = parseJson(encodeJson(details));
    ASSERT_EQ(written.size(), fixture.size());
    for (std::size_t i = 0; i < fixture.size(); ++i) {
        std::set<std::string> want, got;
        collectPaths(fixture[i], "", want);
        collectPaths(written[i], "", got);
        EXPECT_EQ(got, want) << i;
    }
}
