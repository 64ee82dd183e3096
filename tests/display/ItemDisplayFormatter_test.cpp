/*
 * Feeds hand-built summaries and secrets to the display formatter and compares the texts it
 * derives with literal expectations. Small builders fill just the fields a category needs, and
 * cases() combines them into a table that one test runs through normalizedSummary. Separate tests
 * cover the choice by details instead of category, the masking of hosts, and the short badge taken
 * from a URL or from an existing subtitle. Many rows come in pairs on either side of a limit, so a
 * changed threshold or fallback shows up under the name of its row.
 */
#include "display/ItemDisplayFormatter.hpp"

#include <gtest/gtest.h>

using namespace pelisk;
using namespace pelisk::ItemDisplayFormatter;

namespace {

// Tags and revision get values other than the defaults, so that the comparison of the untouched
// fields would notice if the formatter dropped or reset them.
VaultItemSummary summary(std::string title, std::string subtitle = "",
                         std::optional<std::string> primaryURL = std::nullopt) {
    VaultItemSummary s;
    s.title = std::move(title);
    s.subtitle = std::move(subtitle);
    s.primaryURL = std::move(primaryURL);
    s.tags = {"t"};
    s.revision = 4;
    return s;
}

VaultItemSecret secret(VaultCategoryDetails details, std::string notes = "") {
    VaultItemSecret s;
    s.password = "pw";
    s.notes = std::move(notes);
    s.details = std::move(details);
    return s;
}

LoginDetails login(std::string user) {
    LoginDetails d;
    d.username = std::move(user);
    return d;
}

ServerSSHDetails ssh(std::string host, std::int64_t port, std::string user) {
    ServerSSHDetails d;
    d.host = std::move(host);
    d.port = port;
    d.username = std::move(user);
    return d;
}

HostingDetails hosting(std::string provider, std::string panel, std::string ip, std::string panelUser = "") {
    HostingDetails d;
    d.providerName = std::move(provider);
    d.panelType = std::move(panel);
    d.serverIP = std::move(ip);
    d.panelUsername = std::move(panelUser);
    return d;
}

DatabaseDetails database(DatabaseEngine engine, std::string host, std::string name, std::string user) {
    DatabaseDetails d;
    d.engine = engine;
    d.host = std::move(host);
    d.databaseName = std::move(name);
    d.username = std::move(user);
    return d;
}

// The variables stay empty because the expected texts show nothing but their number.
ApiEnvDetails api(std::string provider, std::string environment, std::size_t vars) {
    ApiEnvDetails d;
    d.provider = std::move(provider);
    d.environment = std::move(environment);
    d.envVars.resize(vars);
    return d;
}

BankCardDetails card(std::string number, std::string bank, std::string holder = "") {
    BankCardDetails d;
    d.cardNumber = std::move(number);
    d.bankName = std::move(bank);
    d.cardholderName = std::move(holder);
    return d;
}

// Fills in the given number of identical words; the subtitle shows how many there are and never
// the words themselves.
CryptoWalletDetails wallet(std::string network, std::string address, std::size_t words) {
    CryptoWalletDetails d;
    d.networkOrWalletName = std::move(network);
    d.publicAddress = std::move(address);
    d.seedWords.assign(words, "w");
    return d;
}

IdentityDocDetails identity(std::string type, std::string name, std::string number) {
    IdentityDocDetails d;
    d.documentType = std::move(type);
    d.fullName = std::move(name);
    d.documentNumber = std::move(number);
    return d;
}

SocialMediaDetails social(std::string platform, std::string handle, std::string email) {
    SocialMediaDetails d;
    d.platform = std::move(platform);
    d.handleOrUsername = std::move(handle);
    d.registeredEmail = std::move(email);
    return d;
}

WifiDetails wifi(std::string ssid, std::string security) {
    WifiDetails d;
    d.ssid = std::move(ssid);
    d.securityType = std::move(security);
    return d;
}

SoftwareLicenseDetails license(std::string name, std::string version, std::string email) {
    SoftwareLicenseDetails d;
    d.softwareName = std::move(name);
    d.version = std::move(version);
    d.licensedToEmail = std::move(email);
    return d;
}

// One row: the two inputs, then the title, subtitle and URL expected from them. The name is
// printed when a check fails, since the loop gives no other hint of the row.
struct Case {
    const char* name;
    VaultItemSummary in;
    VaultItemSecret secret;
    std::string title;
    std::string subtitle;
    std::optional<std::string> primaryURL;
};

// A title that starts with "Mục" and ends with "mới" counts as not yet chosen, so the formatter
// replaces it just like a blank one.
const std::string kPlaceholder = "Mục Website & App mới";
// 12 + 1 + 47 characters, with one that takes several bytes in UTF-8. The note row expects 12 + 1
// + 35 = 48 of them, so the subtitle is cut by characters; a cut at 48 bytes would come out
// shorter.
const std::string k60 = std::string(12, 'a') + "ạ" + std::string(47, 'b');  // 60 characters

std::vector<Case> cases() {
    std::vector<Case> c;
    // Adds the project slug, which summary() leaves unset, to a finished summary.
    auto slugged = [](VaultItemSummary s, std::string slug) {
        s.projectSlug = std::move(slug);
        return s;
    };
    // Login.
    c.push_back({"login ip placeholder", summary(kPlaceholder, "", "https://192.0.2.10/login"),
                 secret(login("admin")), "••.2.10", "admin · ••.2.10", "https://192.0.2.10/login"});
    // Title and subtitle are decided separately: the placeholder is replaced while the subtitle
    // already there stays.
    c.push_back({"login keeps own subtitle", summary(kPlaceholder, "mine", "https://192.0.2.10/login"),
                 secret(login("admin")), "••.2.10", "mine", "https://192.0.2.10/login"});
    c.push_back({"login nothing", summary(""), secret(login("")), "Tài khoản Web", "", std::nullopt});
    // White space alone counts as empty for both texts. The host loses its port and path but keeps
    // its capitals, and the user name is trimmed.
    c.push_back({"login host name", summary(" \n\t ", "  ", "https://GitHub.com:443/x"),
                 secret(login(" me ")), "GitHub.com", "me · GitHub.com", "https://GitHub.com:443/x"});
    // The same placeholder spelt with combining marks and a trailing line break. It must be
    // recognised too, so a plain byte comparison with the composed letters would fail here.
    c.push_back({"placeholder decomposed", summary("Mu\u0323c Wi-Fi mo\u031B\u0301i\n"), secret(login("ann")),
                 "ann", "ann", std::nullopt});
    // Nothing needs to stand between the two placeholder words.
    c.push_back({"login user only", summary("Mục mới"), secret(login("ann")), "ann", "ann", std::nullopt});
    c.push_back(
        {"login title stays", summary("My bank", "x"), secret(login("ann")), "My bank", "x", std::nullopt});
    // "mới" is present but not at the end, so this is a title of the user's own and stays.
    c.push_back({"placeholder goes on", summary("Mục Website mới nhất", ""), secret(login("a")),
                 "Mục Website mới nhất", "a", std::nullopt});
    // The match is case-sensitive, so capitals make it an ordinary title.
    c.push_back({"placeholder in capitals", summary("MỤC Website mới", ""), secret(login("a")),
                 "MỤC Website mới", "a", std::nullopt});
    // Server.
    c.push_back({"ssh ip port", summary(""), secret(ssh("192.0.2.7", 2222, "deploy")), "VPS ••.2.7:2222",
                 "deploy @ ••.2.7:2222", "192.0.2.7"});
    // An empty string in the optional URL is treated like no URL and is replaced by the host.
    c.push_back({"ssh empty url replaced", summary("", "", ""), secret(ssh("192.0.2.7", 2222, "deploy")),
                 "VPS ••.2.7:2222", "deploy @ ••.2.7:2222", "192.0.2.7"});
    // Port 22 is the SSH default and is left out; 2222 above is shown.
    c.push_back({"ssh port 22", summary(""), secret(ssh("192.0.2.7", 22, "deploy")), "VPS ••.2.7",
                 "deploy @ ••.2.7", "192.0.2.7"});
    // Port 0 is left out as well. A host name is shown unmasked, and without a user the " @ "
    // disappears with it.
    c.push_back({"ssh port 0 no user", summary(""), secret(ssh("srv.example.com", 0, "")),
                 "VPS srv.example.com", "srv.example.com", "srv.example.com"});
    // A URL already present wins over the host, while title and subtitle still come from the host.
    c.push_back({"ssh keeps url", summary("", "", "ssh://jump"), secret(ssh("192.0.2.7", 22, "")),
                 "VPS ••.2.7", "••.2.7", "ssh://jump"});
    // With no host, no user and the default port there is nothing to build a subtitle from, so the
    // old one survives. The title falls back to "root".
    c.push_back({"ssh no host no user", summary("", "old"), secret(ssh("", 22, "")), "Server SSH (root)",
                 "old", std::nullopt});
    // Unlike a login, a server replaces an existing subtitle as soon as it can build one: "old"
    // gives way to "bob:2200". The blank host is ignored for the texts, yet is copied to the URL
    // untrimmed.
    c.push_back({"ssh blank host keeps url as stored", summary("", "old"), secret(ssh("  ", 2200, "bob")),
                 "Server SSH (bob)", "bob:2200", "  "});
    // Hosting.
    c.push_back(
        {"hosting nothing", summary(""), secret(hosting("", "", "")), "Hosting Web", "", std::nullopt});
    // Without a provider the panel name leads, and the masked address follows in both texts.
    c.push_back({"hosting panel ip", summary(""), secret(hosting("", "cPanel", "192.0.2.9")), "cPanel ••.2.9",
                 "cPanel · ••.2.9", std::nullopt});
    // With no server address the host comes from the URL. The panel user keeps its surrounding
    // spaces, unlike the user name of a login.
    c.push_back({"hosting provider url", summary("", "", "https://panel.host.vn/"),
                 secret(hosting("Mắt Bão", "", "", " u ")), "Mắt Bão (panel.host.vn)", " u  · panel.host.vn",
                 "https://panel.host.vn/"});
    // The provider gets the prefix "Hosting" only when no host can follow it, and alone it does
    // not produce a subtitle.
    c.push_back({"hosting provider only", summary(""), secret(hosting("Acme", "", "")), "Hosting Acme", "",
                 std::nullopt});
    c.push_back({"hosting no panel", summary(""), secret(hosting("", "", "192.0.2.9")), "Hosting ••.2.9",
                 "••.2.9", std::nullopt});
    // Database.
    c.push_back({"db mssql no name", summary(""),
                 secret(database(DatabaseEngine::mssql, "192.0.2.5", "", "")), "SQLSERVER (••.2.5)",
                 "SQLSERVER · ••.2.5", std::nullopt});
    // The user appears in the subtitle alone, joined to the host by "@"; the title is the same as
    // without one.
    c.push_back({"db mssql user", summary(""), secret(database(DatabaseEngine::mssql, "192.0.2.5", "", "sa")),
                 "SQLSERVER (••.2.5)", "SQLSERVER · sa@••.2.5", std::nullopt});
    // A database name goes before host and user: it is trimmed and shown after the engine, and the
    // user "u" is not used.
    c.push_back({"db name no host", summary(""),
                 secret(database(DatabaseEngine::postgresql, "", " app ", "u")), "POSTGRESQL · app",
                 "POSTGRESQL · app", std::nullopt});
    // Social.
    c.push_back({"social full", summary(""), secret(social("Facebook", "", "a@b.vn")), "Facebook (a@b.vn)",
                 "Facebook · a@b.vn", std::nullopt});
    c.push_back({"social platform only", summary(""), secret(social("X", "", "")), "X", "X", std::nullopt});
    // The handle is preferred to the email address, which serves as the account only when the
    // handle is empty, as in the full row above.
    c.push_back({"social account only", summary(""), secret(social("", "@me", "a@b.vn")), "@me", "@me",
                 std::nullopt});
    c.push_back({"social nothing", summary(""), secret(social("", "", "")), "Tài khoản Mạng xã hội", "",
                 std::nullopt});
    // API.
    c.push_back({"api slug", slugged(summary(""), "shop"), secret(api("Payments", "", 3)), "shop [ENV]",
                 "Payments · slug: shop · 3 biến", std::nullopt});
    // The environment is trimmed and put in capitals in both texts. Zero variables add no count to
    // the subtitle.
    c.push_back({"api env", slugged(summary(""), "shop"), secret(api("", " prod ", 0)), "shop [PROD]",
                 "[PROD] · slug: shop", std::nullopt});
    // Without a slug the title is built from the provider.
    c.push_back({"api provider", summary(""), secret(api("Stripe", "", 1)), "Stripe API", "Stripe · 1 biến",
                 std::nullopt});
    c.push_back({"api nothing", summary(""), secret(api("", "", 0)), "API & .env", "", std::nullopt});
    // Cards.
    c.push_back({"card 16", summary(""), secret(card("4111 1111 1111 1234", "VCB", " NGUYEN VAN A ")),
                 "VCB •••• 1234", "VCB · •••• 1234 · NGUYEN VAN A", std::nullopt});
    // Fewer than four digits give no masked number at all, so a short entry is not shown in full.
    c.push_back({"card 3 digits", summary(""), secret(card("123", "")), "Thẻ Ngân hàng", "", std::nullopt});
    // Spaces are removed before counting, so "1 2 3" is three digits and just the trimmed bank
    // name remains.
    c.push_back(
        {"card 3 digits bank", summary(""), secret(card("1 2 3", " ACB ")), "ACB", "ACB", std::nullopt});
    // Arabic-Indic digits count as digits. The last four of the five are taken as whole
    // characters; counting bytes would split them.
    c.push_back({"card unicode digits", summary(""), secret(card("١٢٣٤٥", "")), "Thẻ Ngân hàng •••• ٢٣٤٥",
                 "•••• ٢٣٤٥", std::nullopt});
    // Wallets.
    c.push_back({"wallet 11", summary(""), secret(wallet("", "0x123456789", 12)), "Ví Crypto",
                 "0x1234…6789 · 12 từ seed", std::nullopt});
    // Ten characters are shown whole. The eleven of the row above are shortened to the first six
    // and the last four, "0x1234…6789".
    c.push_back({"wallet 10", summary(""), secret(wallet("ETH", "0x12345678", 0)), "ETH", "ETH · 0x12345678",
                 std::nullopt});
    // Identity.
    c.push_back({"id 5", summary(""), secret(identity("CCCD", "An", "12345")), "CCCD An",
                 "CCCD · An · •••2345", std::nullopt});
    // Four characters are shown as they are, while the five of the row above become "•••2345".
    // There is no fallback title here: blank type and name leave it empty.
    c.push_back({"id 4", summary(""), secret(identity(" ", "  ", "1234")), "", "1234", std::nullopt});
    // Wi-Fi.
    c.push_back({"wifi no security", summary(""), secret(wifi("Home", "")), "Wi-Fi Home", "SSID: Home · ",
                 std::nullopt});
    // The blank SSID is dropped together with its label, so the security type stands alone.
    c.push_back({"wifi no ssid", summary(""), secret(wifi(" ", "WPA2")), "Mạng Wi-Fi", "WPA2", std::nullopt});
    // Licences.
    c.push_back({"license", summary(""), secret(license("Office", "", "me@x.vn")), "Office",
                 "Office · me@x.vn", std::nullopt});
    // Name and version are trimmed before they are joined, so no double spaces appear.
    c.push_back({"license version", summary(""), secret(license(" Office ", "2021 ", "")), "Office 2021",
                 "Office · 2021", std::nullopt});
    // A version alone is not enough for a title, but it still fills the subtitle.
    c.push_back({"license nothing", summary(""), secret(license("", "1.0", "")), "Bản quyền Phần mềm", "1.0",
                 std::nullopt});
    // Notes.
    c.push_back({"note line", summary(""), secret(VaultCategoryDetails::SecureNote{}, "\n\r\n" + k60 + "\nx"),
                 "Ghi chú Bảo mật", k60.substr(0, 12) + "ạ" + std::string(35, 'b'), std::nullopt});
    c.push_back({"note keeps subtitle", summary("", "s"), secret(VaultCategoryDetails::SecureNote{}, "x"),
                 "Ghi chú Bảo mật", "s", std::nullopt});
    // U+2028 also ends a line, so these notes have no line with text. The blank subtitle is then
    // emptied instead of being kept as a space.
    c.push_back({"note empty", summary("", " "), secret(VaultCategoryDetails::SecureNote{}, "\n\u2028"),
                 "Ghi chú Bảo mật", "", std::nullopt});
    return c;
}

}  // namespace

TEST(ItemDisplayFormatter, NormalizedSummaries) {
    for (const Case& c : cases()) {
        const VaultItemSummary out = normalizedSummary(c.in, c.secret);
        EXPECT_EQ(out.title, c.title) << c.name;
        EXPECT_EQ(out.subtitle, c.subtitle) << c.name;
        EXPECT_EQ(out.primaryURL, c.primaryURL) << c.name;
        // Nothing else changes.
        VaultItemSummary expected = c.in;
        // The three fields checked above are copied into the input, so the comparison of the whole
        // struct can fail only through some other field.
        expected.title = out.title;
        expected.subtitle = out.subtitle;
        expected.primaryURL = out.primaryURL;
        EXPECT_EQ(out, expected) << c.name;
    }
}

// The category says Wi-Fi but the details are a login. The title "ann" shows that the type held in
// the details picks the rules.
TEST(ItemDisplayFormatter, DetailsDecideNotCategory) {
    VaultItemSummary s = summary("");
    s.category = VaultItemCategory::wifi;
    EXPECT_EQ(normalizedSummary(s, secret(login("ann"))).title, "ann");
}

TEST(ItemDisplayFormatter, MaskedHostBadges) {
    // A valid IPv4 address keeps its last two parts as written, so a plus sign or leading zeros
    // stay, but 256, 1000 or a minus sign make it plain text that is not masked. IPv6 keeps the
    // last two non-empty groups: "2001:db8::1" gives "••:db8:1", and "::" has none to mask. Text
    // that yields no host from a URL is cut at the first colon or slash, which is why "https" can
    // be a result; if nothing precedes the cut there is no badge.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"", std::nullopt},
        {" \n\t", std::nullopt},
        {"https://[2001:db8::1]:8443/x", "••:db8:1"},
        {"2001:db8::1", "••:db8:1"},
        {"[2001:db8::1]", "••:db8:1]"},
        {"::1", "••:1"},
        {"::", "::"},
        {"192.0.2.1:8080", "••.2.1"},
        {" 192.0.2.1\n", "••.2.1"},
        {"http://user:pw@192.0.2.44:81/a?b", "••.2.44"},
        {"256.1.2.3", "256.1.2.3"},
        {"1.2.3", "1.2.3"},
        {"1.2.3.4.5", "1.2.3.4.5"},
        {"1..3.4", "1..3.4"},
        {"+10.0.+7.008", "••.+7.008"},
        {"10.0.-7.8", "10.0.-7.8"},
        {"10.0.0.0255", "••.0.0255"},
        {"10.0.0.1000", "10.0.0.1000"},
        {"example.com:8080", "example.com"},
        {"Example.COM/path/x", "Example.COM"},
        {"https://Sub.Example.com/login", "Sub.Example.com"},
        {"https://exa mple.com/x", "https"},
        {"ftp:///only/path", "ftp"},
        {"/only/path", std::nullopt},
        {":8080", std::nullopt},
    };
    for (const auto& [input, badge] : cases) EXPECT_EQ(maskedHostBadge(input), badge) << input;
}

TEST(ItemDisplayFormatter, QuickBadges) {
    struct QuickCase {
        std::optional<std::string> url;
        std::string subtitle;
        std::optional<std::string> badge;
    };
    // A non-empty URL decides and is masked afresh; otherwise the subtitle is used. There the last
    // word counts, without brackets or separators around it, and only if it already carries the
    // mask: "(••.2.9)" gives "••.2.9", while an unmasked address gives nothing. A port after a
    // masked host stays.
    const QuickCase cases[] = {
        {std::nullopt, "root @ ••.2.7:2222", "••.2.7:2222"},
        {std::nullopt, "cPanel · u (••.2.9)", "••.2.9"},
        {std::nullopt, "x [••:db8:1]·", "••:db8:1"},
        {std::nullopt, "no badge here · 192.0.2.1", std::nullopt},
        {std::nullopt, "", std::nullopt},
        {"https://192.0.2.10/x", "root @ ••.2.7", "••.2.10"},
        {"", "root @ ••.2.7", "••.2.7"},
        {"github.com", "", "github.com"},
    };
    for (const QuickCase& c : cases) {
        VaultItemSummary s = summary("t", c.subtitle, c.url);
        EXPECT_EQ(quickBadge(s), c.badge) << c.subtitle;
    }
}
