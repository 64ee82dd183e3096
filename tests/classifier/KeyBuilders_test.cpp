// Host and port reading, and the two keys the import matches accounts by.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "classifier/ClassifierDetectors.hpp"
#include "classifier/SmartItemClassifier.hpp"

namespace pelisk {
namespace {

using namespace SmartItemClassifier;

// The host comes back trimmed but with its letters as written; lowering the case is left to
// accountIdentityKey. Text that does not read as an address, such as "wifi:S:Home;;", comes back
// whole as the host with no port, so its colons are not taken for a port separator.
TEST(ExtractHostAndPort, Table) {
    struct Case {
        std::string text, host;
        // Empty means no port was written. The postgres row expects that, so a scheme does not
        // supply its default port.
        std::optional<std::int64_t> port;
    };
    const Case cases[] = {
        {"", "", std::nullopt},
        {"  \n", "", std::nullopt},
        {"https://Shop.Example.com:8443/login", "Shop.Example.com", 8443},
        {"db.example.com:5432", "db.example.com", 5432},
        {" 192.168.1.10 ", "192.168.1.10", std::nullopt},
        {"postgres://u:p@10.0.0.5/shop", "10.0.0.5", std::nullopt},
        {"file:///etc/hosts", "", std::nullopt},  // a scheme with an empty host keeps it empty
        {"not a url at all", "not a url at all", std::nullopt},
        {"wifi:S:Home;;", "wifi:S:Home;;", std::nullopt},
    };
    for (const auto& c : cases) {
        // The rows share the same two expectations, so the trace tells which input failed.
        SCOPED_TRACE(c.text);
        const HostAndPort hp = extractHostAndPort(c.text);
        EXPECT_EQ(hp.host, c.host);
        EXPECT_EQ(hp.port, c.port);
    }
}

// The user is stored as login details whatever the category, so a wifi item still has a user field
// to build a key from.
FullVaultItem item(VaultItemCategory category, const std::string& title, std::optional<std::string> url,
                   const std::string& user, const std::string& password) {
    FullVaultItem i;
    i.summary.category = category;
    i.summary.title = title;
    i.summary.primaryURL = std::move(url);
    i.secret.password = password;
    i.secret.details = LoginDetails{user, {}};
    return i;
}

// A usable host gives a key of host, port if written, and user, trimmed and in lower case, so "
// Alice " becomes "alice". Without a URL the category and title stand in. The title is lowered
// beyond ASCII too: "Nhà Riêng" becomes "nhà riêng". An empty user still leaves its "user:" label.
TEST(AccountIdentityKey, HostAndUserOrCategoryAndTitle) {
    EXPECT_EQ(accountIdentityKey(
                  item(VaultItemCategory::login, "X", " https://Shop.Example.com:8443/a", " Alice ", "p")),
              "host:shop.example.com:8443|user:alice");
    EXPECT_EQ(
        accountIdentityKey(item(VaultItemCategory::login, "X", "https://shop.example.com/", "alice", "p")),
        "host:shop.example.com|user:alice");
    EXPECT_EQ(accountIdentityKey(item(VaultItemCategory::wifi, "  Nhà Riêng \n", std::nullopt, "", "p")),
              "cat:wifi|title:nhà riêng|user:");
}

// The signature extends the account key with labelled secrets. An absent TOTP secret still leaves
// "otp:", so the fields keep their places. Notes are trimmed first, which makes "  note \n" and
// "note" equal.
TEST(ExactContentSignature, SeparatesPasswordTotpAndTrimmedNotes) {
    FullVaultItem a = item(VaultItemCategory::login, "X", "https://a.example", "u", "pw");
    a.secret.notes = "  note \n";
    FullVaultItem b = a;
    b.secret.notes = "note";
    EXPECT_EQ(exactContentSignature(a), exactContentSignature(b));
    EXPECT_EQ(exactContentSignature(a), "host:a.example|user:u|pwd:pw|otp:|notes:note");
    b.secret.totpSecret = "JBSWY3DP";
    EXPECT_NE(exactContentSignature(a), exactContentSignature(b));
    // Starting again from a drops the TOTP secret, leaving the password as the difference that
    // matters.
    b = a;
    b.secret.password = "pw ";  // the password counts exactly as stored
    EXPECT_NE(exactContentSignature(a), exactContentSignature(b));
}

// A usable title wins, but one that looks like a URL is passed over for the host. There the label
// before the public suffix is taken: "x.shop.com.vn" loses "com.vn" and gives "Shop". With no such
// label, as in "com.vn" or "localhost", the fallback "D" is returned.
TEST(InferBrandName, TitleThenSecondLevelLabel) {
    using classifier_detail::inferBrandName;
    EXPECT_EQ(inferBrandName("x.shop.com.vn", "", "D"), "Shop");
    EXPECT_EQ(inferBrandName("abc.co.uk", "", "D"), "Abc");
    EXPECT_EQ(inferBrandName("my-bank.io", "", "D"), "My-Bank");
    EXPECT_EQ(inferBrandName("com.vn", "", "D"), "D");
    EXPECT_EQ(inferBrandName("localhost", "", "D"), "D");
    EXPECT_EQ(inferBrandName("203.0.113.9", "", "D"), "D");  // octets are no brand
    EXPECT_EQ(inferBrandName("203.0.113.9", "Panel", "D"), "Panel");
    EXPECT_EQ(inferBrandName("a.example.com", "My Wallet", "D"), "My Wallet");
    EXPECT_EQ(inferBrandName("a.example.com", "https://x", "D"), "Example");
}

TEST(IPv4, ExactAddressesAndFirstMatchInText) {
    using classifier_detail::extractIPv4FromText;
    using classifier_detail::isIPv4Address;
    EXPECT_TRUE(isIPv4Address("0.0.0.0"));
    EXPECT_TRUE(isIPv4Address("255.255.255.255"));
    // The whole string must be the address, so even one trailing space fails.
    for (const char* bad : {"256.0.0.1", "1.2.3", "1.2.3.4.5", "1..2.3", "a.b.c.d", "1.2.3.4 ", ""}) {
        EXPECT_FALSE(isIPv4Address(bad)) << bad;
    }
    EXPECT_EQ(extractIPv4FromText("host 10.0.0.1 and 10.0.0.2"), "10.0.0.1");
    // Only the first candidate counts, even when it is out of range.
    EXPECT_EQ(extractIPv4FromText("999.1.1.1 then 10.0.0.2"), "");
    EXPECT_EQ(extractIPv4FromText("no address"), "");
}

}  // namespace
}  // namespace pelisk
