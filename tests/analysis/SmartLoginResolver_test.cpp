/*
 * Builds vault summaries and secrets by hand, passes them to the resolver and compares the action,
 * address or button that comes back with literal values. Two styles are mixed: tables that send
 * many inputs through one function, and tests for one kind of item that compare a whole payload,
 * so an unexpected change in a title or flag also fails. The TEST_F cases depend on the
 * process-wide localizer, because the expected titles are Vietnamese text. The plain TEST tables
 * check string functions and set no language.
 */
#include "analysis/SmartLoginResolver.hpp"

#include <gtest/gtest.h>

#include "i18n/PLXLocalizer.hpp"

namespace pelisk {
namespace {

namespace R = SmartLoginResolver;
using Web = SmartLoginAction::WebLogin;

class Resolver : public ::testing::Test {
protected:
    // Runs before each TEST_F, so a language left behind by an earlier test does no harm. The
    // strings directory is not reset here, so a test that changes it must put it back itself.
    void SetUp() override { PLXLocalizer::shared().setLanguage(AppLanguage::Case::vi, false); }
};

// Leaves out what the caller does not pass, so isTrashed and the like keep their defaults. A
// missing url means no primary address at all, which is a different input from a blank string; the
// tables use both.
VaultItemSummary summaryOf(VaultItemCategory category, std::string title,
                           std::optional<std::string> url = std::nullopt) {
    VaultItemSummary s;
    s.id = Uuid::random();
    s.category = category;
    s.title = std::move(title);
    s.primaryURL = std::move(url);
    return s;
}

// The details are chosen independently of the summary's category, which lets a test pair, for
// example, a hosting summary with LoginDetails. The fixed password is there to be absent: the
// payloads compared in full below have no place for it.
VaultItemSecret secretOf(VaultCategoryDetails details) {
    VaultItemSecret secret;
    secret.password = "never in an action";
    secret.details = std::move(details);
    return secret;
}

// Keeps three outcomes apart: no action gives nullopt, a web login gives its address, and an
// action of another kind gives a marker text. The marker equals no expected address, so a wrong
// kind of action fails its row instead of passing as "no action".
std::optional<std::string> resolvedURL(const VaultItemSummary& summary, const VaultItemSecret& secret) {
    const auto action = R::resolve(summary, secret);
    if (!action) return std::nullopt;
    const auto* web = action->as<Web>();
    if (web == nullptr) return "not a web login";
    return web->url;
}

// The three arguments are all strings, so a swapped pair still compiles; the order is provider,
// panel, IP. An empty string stands for a field the user left blank.
HostingDetails hosting(std::string provider, std::string panel, std::string ip) {
    HostingDetails h;
    h.providerName = std::move(provider);
    h.panelType = std::move(panel);
    h.serverIP = std::move(ip);
    return h;
}

// One row of the table: name is printed when the row fails, and a url of nullopt means the
// resolver must offer no action.
struct UrlCase {
    const char* name;
    VaultItemSummary summary;
    VaultItemSecret secret;
    std::optional<std::string> url;
};

std::vector<UrlCase> webCases() {
    using C = VaultItemCategory;
    SocialMediaDetails github;
    github.platform = "GitHub";
    LoginDetails two{"an", {"portal.example.test/login", "https://second.example.test"}};
    // The first entry is refused because it has no dot. The second is usable on purpose: if the
    // resolver went on to it, the rows would get second.example.test and fail.
    LoginDetails second{"an", {"just-a-word", "https://second.example.test"}};
    // Several rows pin precedence. "cPanel/WHM" contains "cPanel" but must give 2087, not 2083, so
    // the WHM match has to win. "Vercel + Cloudflare" gives the Cloudflare page although Vercel
    // comes first in the text, so table order decides, not position. "Olive" reaches
    // login.live.com because it contains "live": names match as substrings. "Mat Bao" finds
    // nothing while "Mắt Bão" does, so marks are significant in that spelling. An IP that is
    // filled in but malformed gives no address even with a provider named.
    return {
        // Hosting: primary URL first, then IP with the panel's port, then the provider table.
        {"HostingPrimaryURLWins", summaryOf(C::hosting, "Host", "https://panel.example.test:2083"),
         secretOf(hosting("Vultr", "cPanel", "203.0.113.5")), "https://panel.example.test:2083"},
        {"HostingCPanel", summaryOf(C::hosting, "Host"), secretOf(hosting("", "cPanel", " 203.0.113.5\n")),
         "https://203.0.113.5:2083"},
        {"HostingCPanelWithWHM", summaryOf(C::hosting, "Host"),
         secretOf(hosting("", "cPanel/WHM", "203.0.113.5")), "https://203.0.113.5:2087"},
        {"HostingDirectAdmin", summaryOf(C::hosting, "Host"),
         secretOf(hosting("", "DirectAdmin", "203.0.113.5")), "https://203.0.113.5:2222"},
        {"HostingPlesk", summaryOf(C::hosting, "Host"),
         secretOf(hosting("", "Plesk Obsidian", "203.0.113.5")), "https://203.0.113.5:8443"},
        {"HostingCyberPanel", summaryOf(C::hosting, "Host"),
         secretOf(hosting("", "CyberPanel", "203.0.113.5")), "https://203.0.113.5:8090"},
        {"HostingAaPanel", summaryOf(C::hosting, "Host"), secretOf(hosting("", "aaPanel", "203.0.113.5")),
         "https://203.0.113.5:7800"},
        {"HostingUnknownPanelNoPort", summaryOf(C::hosting, "Host"),
         secretOf(hosting("Vultr", "Webmin", "203.0.113.5")), "https://203.0.113.5"},
        {"HostingIPThatIsNoAddress", summaryOf(C::hosting, "Host"),
         secretOf(hosting("Vultr", "", "203.0 113.5")), std::nullopt},
        {"HostingProviderWithMarks", summaryOf(C::hosting, "Web công ty"),
         secretOf(hosting("Mắt Bão", "", "")), "https://id.matbao.net/"},
        {"HostingProviderWithoutMarksAndSpace", summaryOf(C::hosting, "Web công ty"),
         secretOf(hosting("Mat Bao", "", "")), std::nullopt},
        {"HostingProviderFromTitle", summaryOf(C::hosting, "DigitalOcean droplet"),
         secretOf(hosting("", "", "")), "https://cloud.digitalocean.com/login"},
        {"HostingEarlierRowWins", summaryOf(C::hosting, "Vercel + Cloudflare"), secretOf(hosting("", "", "")),
         "https://dash.cloudflare.com/login"},
        {"HostingWithOtherDetails", summaryOf(C::hosting, "Cloudflare"), secretOf(LoginDetails{}),
         std::nullopt},
        {"HostingUnlistedProvider", summaryOf(C::hosting, "Máy nhà"), secretOf(hosting("Tự dựng", "", "")),
         std::nullopt},
        // Social: primary URL, then title and platform in the platform table.
        {"SocialFanpage", summaryOf(C::socialMedia, "Fanpage shop"), secretOf(SocialMediaDetails{}),
         "https://www.facebook.com/login"},
        {"SocialOliveReachesLive", summaryOf(C::socialMedia, "Olive"), secretOf(SocialMediaDetails{}),
         "https://login.live.com/"},
        {"SocialPlatformField", summaryOf(C::socialMedia, "Tài khoản làm việc"), secretOf(github),
         "https://github.com/login"},
        {"SocialXDomain", summaryOf(C::socialMedia, "x.com cá nhân"), secretOf(SocialMediaDetails{}),
         "https://x.com/i/flow/login"},
        {"SocialPrimaryURL", summaryOf(C::socialMedia, "Facebook", "m.facebook.com"),
         secretOf(SocialMediaDetails{}), "https://m.facebook.com"},
        {"SocialUnknown", summaryOf(C::socialMedia, "Diễn đàn"), secretOf(SocialMediaDetails{}),
         std::nullopt},
        // Everything else: primary URL, the first additional URL, a title that is an address.
        {"LoginPrimaryURL", summaryOf(C::login, "Shop", "  shop.example.test\n"), secretOf(two),
         "https://shop.example.test"},
        {"LoginFirstAdditionalURL", summaryOf(C::login, "Shop"), secretOf(two),
         "https://portal.example.test/login"},
        {"LoginSecondAdditionalURLNeverTried", summaryOf(C::login, "Shop"), secretOf(second), std::nullopt},
        {"LoginPrimaryURLRejectedFallsBack", summaryOf(C::login, "Shop", "ssh://host"), secretOf(two),
         "https://portal.example.test/login"},
        {"LoginRejectedAdditionalURLFallsBackToTitle", summaryOf(C::login, "forum.example.test"),
         secretOf(second), "https://forum.example.test"},
        {"LoginTitleIsAHost", summaryOf(C::login, " forum.example.test "), secretOf(LoginDetails{}),
         "https://forum.example.test"},
        {"LoginTitleWithSpace", summaryOf(C::login, "forum.example.test cũ"), secretOf(LoginDetails{}),
         std::nullopt},
        {"LoginTitleWithoutDot", summaryOf(C::login, "localhost:3000"), secretOf(LoginDetails{}),
         std::nullopt},
        {"ApiEnvPrimaryURL", summaryOf(C::apiEnv, "Stripe", "https://dashboard.example.test"),
         secretOf(ApiEnvDetails{}), "https://dashboard.example.test"},
        {"SecureNoteTitleAddress", summaryOf(C::secureNote, "notes.example.test"),
         secretOf(VaultCategoryDetails::SecureNote{}), "https://notes.example.test"},
    };
}

TEST_F(Resolver, WebTargets) {
    for (const auto& c : webCases()) {
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_EQ(resolvedURL(c.summary, c.secret), c.url) << c.name;
    }
}

TEST_F(Resolver, WebLoginCarriesDomainTwoStepAndTitle) {
    // The address keeps the capitals as typed, while the domain is lowercased and cut to
    // google.com. The two-step flag is true although the IsKnownTwoStepDomain table refuses both
    // "google.com" and "Accounts.Google.com", so passing either of those to that function would
    // not produce it; the lowercased full host would.
    const auto action =
        R::resolve(summaryOf(VaultItemCategory::login, "Mail", "https://Accounts.Google.com/signin"),
                   secretOf(LoginDetails{}));
    // Must stop the test here, because the next lines dereference the optional.
    ASSERT_TRUE(action);
    EXPECT_EQ(*action, SmartLoginAction(Web{"https://Accounts.Google.com/signin", "google.com", true,
                                            "1-Click Đăng nhập"}));
    EXPECT_EQ(action->sfSymbolName(), "safari.fill");
    EXPECT_TRUE(action->supportsBrowserSelection());

    const auto shop =
        R::resolve(summaryOf(VaultItemCategory::login, "Shop", "https://www.shop.example.com.vn/a"),
                   secretOf(LoginDetails{}));
    EXPECT_EQ(*shop, SmartLoginAction(Web{"https://www.shop.example.com.vn/a", "example.com.vn", false,
                                          "1-Click Đăng nhập"}));

    // An IP address is its own domain: the port is dropped but the four numbers stay together,
    // where the last two labels would give "113.5". Hosting also has its own button title.
    const auto panel = R::resolve(summaryOf(VaultItemCategory::hosting, "Host"),
                                  secretOf(hosting("", "cPanel", "203.0.113.5")));
    EXPECT_EQ(*panel,
              SmartLoginAction(Web{"https://203.0.113.5:2083", "203.0.113.5", false, "1-Click Mở Panel"}));

    // Neither a URL nor a platform is given, so the title alone finds the table row. Domain and
    // flag are then derived from the table's address just as from a typed one.
    const auto social =
        R::resolve(summaryOf(VaultItemCategory::socialMedia, "Bitbucket"), secretOf(SocialMediaDetails{}));
    EXPECT_EQ(*social, SmartLoginAction(Web{"https://id.atlassian.com/login", "atlassian.com", true,
                                            "1-Click Đăng nhập"}));
}

TEST_F(Resolver, SSHTerminal) {
    ServerSSHDetails ssh;
    ssh.host = " \tbuild.example.test ";
    // Port 0 stands for "not filled in" and must come out as 22; the second case shows that 2222
    // passes unchanged.
    ssh.port = 0;
    ssh.username = "\tdeploy ";
    // Set so that the secret holds something sensitive; the payload expected below has only host,
    // port, user and title.
    ssh.sudoPassword = "not carried";
    const auto action = R::resolve(summaryOf(VaultItemCategory::serverSSH, "Build"), secretOf(ssh));
    ASSERT_TRUE(action);
    EXPECT_EQ(*action, SmartLoginAction(
                           SmartLoginAction::SSHTerminal{"build.example.test", 22, "deploy", "1-Click SSH"}));
    EXPECT_EQ(action->sfSymbolName(), "terminal.fill");
    EXPECT_FALSE(action->supportsBrowserSelection());

    ssh.port = 2222;
    // A missing user name does not prevent the action. It is passed on as an empty string, unlike
    // a missing host, which does.
    ssh.username.clear();
    EXPECT_EQ(*R::resolve(summaryOf(VaultItemCategory::serverSSH, "Build"), secretOf(ssh)),
              SmartLoginAction(SmartLoginAction::SSHTerminal{"build.example.test", 2222, "", "1-Click SSH"}));

    // Only whitespace, so nothing is left after trimming and there is no host to connect to.
    ssh.host = "  \t ";
    EXPECT_FALSE(R::resolve(summaryOf(VaultItemCategory::serverSSH, "Build"), secretOf(ssh)));
    // The title looks like a host but is not used as one: without ServerSSHDetails there is no
    // action.
    EXPECT_FALSE(
        R::resolve(summaryOf(VaultItemCategory::serverSSH, "build.example.test"), secretOf(LoginDetails{})));
}

TEST_F(Resolver, DatabaseCLI) {
    DatabaseDetails db;
    db.engine = DatabaseEngine::mysql;
    db.host = " db.example.test\t";
    // Unlike SSH, port 0 stays 0 in the action and is not replaced by the engine's usual port, so
    // whoever uses the payload has to deal with 0.
    db.port = 0;
    db.databaseName = " shop ";
    db.username = " app\t";
    using DB = SmartLoginAction::DatabaseCLI;
    const auto plain = R::resolve(summaryOf(VaultItemCategory::database, "DB"), secretOf(db));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, SmartLoginAction(DB{DatabaseEngine::mysql, "db.example.test", 0, "shop", "app",
                                          std::nullopt, "1-Click Kết nối DB"}));
    EXPECT_EQ(plain->sfSymbolName(), "cylinder.split.1x2.fill");
    EXPECT_FALSE(plain->supportsBrowserSelection());

    // Resolves the current db with the given primary URL and returns the admin page from the
    // payload. It also checks for each input that a browser can be chosen exactly when there is
    // such a page. The marker text keeps a missing or wrong action apart from a database action
    // without a page.
    const auto adminPage = [&](std::string url) -> std::optional<std::string> {
        const auto action =
            R::resolve(summaryOf(VaultItemCategory::database, "DB", std::move(url)), secretOf(db));
        const DB* payload = action ? action->as<DB>() : nullptr;
        if (payload == nullptr) return "not a database action";
        EXPECT_EQ(action->supportsBrowserSelection(), payload->webAdminURL.has_value());
        return payload->webAdminURL;
    };
    // Outer whitespace goes, and the scheme is recognised in capitals but kept as typed.
    EXPECT_EQ(adminPage(" HTTPS://pma.example.test/\n"), "HTTPS://pma.example.test/");
    EXPECT_EQ(adminPage("http://10.0.0.5:8080"), "http://10.0.0.5:8080");
    // Only an http(s) address, as typed, is an admin page.
    EXPECT_EQ(adminPage("pma.example.test"), std::nullopt);
    // The scheme alone is not enough, since the space makes the address invalid. The action itself
    // survives, only without an admin page; otherwise the marker text would come back.
    EXPECT_EQ(adminPage("https://pma example"), std::nullopt);

    db.host = "   ";
    EXPECT_FALSE(R::resolve(summaryOf(VaultItemCategory::database, "DB"), secretOf(db)));
}

TEST_F(Resolver, WifiJoin) {
    using Wifi = SmartLoginAction::WifiJoin;
    WifiDetails wifi;
    // Trimming takes the outer whitespace only; the space inside the network name belongs to it
    // and must stay.
    wifi.ssid = " Nhà Minh\n";
    const auto action = R::resolve(summaryOf(VaultItemCategory::wifi, "Wi-Fi nhà"), secretOf(wifi));
    ASSERT_TRUE(action);
    EXPECT_EQ(*action, SmartLoginAction(Wifi{"Nhà Minh", "1-Click Vào Wi-Fi"}));
    EXPECT_EQ(action->sfSymbolName(), "wifi");
    EXPECT_FALSE(action->supportsBrowserSelection());

    wifi.ssid = " \n";
    // With a blank ssid the title, trimmed too, serves as the network name.
    EXPECT_EQ(*R::resolve(summaryOf(VaultItemCategory::wifi, "\tCafe 5G "), secretOf(wifi)),
              SmartLoginAction(Wifi{"Cafe 5G", "1-Click Vào Wi-Fi"}));
    EXPECT_FALSE(R::resolve(summaryOf(VaultItemCategory::wifi, "  "), secretOf(wifi)));
    // The fallback to the title needs WifiDetails in the secret; with other details a good title
    // gives nothing.
    EXPECT_FALSE(R::resolve(summaryOf(VaultItemCategory::wifi, "Cafe"), secretOf(LoginDetails{})));
}

TEST_F(Resolver, ButtonTitlesPassThroughTheLocalizer) {
    auto& localizer = PLXLocalizer::shared();
    // Saved because the localizer is shared by the whole process and SetUp restores only the
    // language.
    const auto savedDirectory = localizer.stringsDirectory();
    localizer.setStringsDirectory(std::string(PELISK_SOURCE_DIR) + "/resources/strings");
    localizer.setLanguage(AppLanguage::Case::en, false);
    const auto action =
        R::resolve(summaryOf(VaultItemCategory::login, "example.test"), secretOf(LoginDetails{}));
    const auto meta = R::quickRowActionMeta(summaryOf(VaultItemCategory::wifi, "Cafe"));
    // Restored before the first assertion on purpose. A failing ASSERT_TRUE leaves the function at
    // once, and a restore placed after it would be skipped, leaving later tests with the wrong
    // directory.
    localizer.setStringsDirectory(savedDirectory);
    localizer.setLanguage(AppLanguage::Case::vi, false);
    ASSERT_TRUE(action && meta);
    // The language is Vietnamese again by now, so an English title shows that the text was
    // translated when the action was built, not when it is read.
    EXPECT_EQ(action->buttonTitle(), "1-Click Sign In");
    // Checks only that the title was translated, so the English wording can change without
    // breaking the test.
    EXPECT_NE(meta->title, "Vào Wi-Fi");
}

struct NormalizeCase {
    const char* typed;
    std::optional<std::string> expected;
};

TEST(NormalizeWebURL, Table) {
    const std::vector<NormalizeCase> cases{
        {"", std::nullopt},
        {" \n\t", std::nullopt},
        {"https://example.test/login", "https://example.test/login"},
        {"  http://example.test  ", "http://example.test"},
        {"HTTPS://Example.Test/X", "HTTPS://Example.Test/X"},
        {"example.test", "https://example.test"},
        {"example.test/a?b=c", "https://example.test/a?b=c"},
        {"localhost:8080", "https://localhost:8080"},
        {"localhost", "https://localhost"},
        {"192.168.1.1", "https://192.168.1.1"},
        {"ssh://host", std::nullopt},
        {"SSH://host", std::nullopt},
        {"sftp://host", std::nullopt},
        {"postgres://u@h/db", std::nullopt},
        {"PostgreSQL://u@h/db", std::nullopt},
        {"mysql://h", std::nullopt},
        {"mongodb://h", std::nullopt},
        {"redis://h", std::nullopt},
        {"WIFI:T:WPA;S:x;;", std::nullopt},
        {"intranet", std::nullopt},
        {"my site.example", std::nullopt},
        {"https://exa mple.test", std::nullopt},
        {"example.test:99999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(R::normalizeWebURL(c.typed), c.expected) << c.typed;
}

TEST(CanonicalRegistrableDomain, Table) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"www.example.com", "example.com"},
        {"  Login.Example.COM \n", "example.com"},
        {"a.b.shop.example.com.vn", "example.com.vn"},
        {"shop.com.vn", "shop.com.vn"},
        {"com.vn", "com.vn"},
        {"bbc.co.uk", "bbc.co.uk"},
        {"news.bbc.co.uk", "bbc.co.uk"},
        {"192.168.1.20", "192.168.1.20"},
        {"192.168.1.256", "1.256"},
        {"1.2.3", "2.3"},
        {"localhost", "localhost"},
        {"", ""},
        {"a..example.com.", "example.com"},
        {"cdn.example.net.vn", "example.net.vn"},
    };
    for (const auto& [host, domain] : cases) EXPECT_EQ(R::canonicalRegistrableDomain(host), domain) << host;
}

TEST(IsKnownTwoStepDomain, Table) {
    // Subdomains of a listed name count too, for example eu.login.yahoo.com.
    for (const char* host : {"accounts.google.com", "gmail.com", "login.microsoftonline.com", "x.com",
                             "twitter.com", "eu.login.yahoo.com", "id.atlassian.com",
                             "us-east-1.signin.aws.amazon.com", "sso.godaddy.com", "www.icloud.com"}) {
        EXPECT_TRUE(R::isKnownTwoStepDomain(host)) << host;
    }
    // A match must begin at a dot, so notgmail.com fails although it ends in gmail.com. Callers
    // have to lowercase the host first: "Accounts.Google.com" is not recognised.
    for (const char* host : {"notgmail.com", "evilx.com", "google.com", "gmail.com.example.test", "",
                             "github.com", "Accounts.Google.com"}) {
        EXPECT_FALSE(R::isKnownTwoStepDomain(host)) << host;
    }
}

TEST_F(Resolver, QuickRowButtons) {
    using C = VaultItemCategory;
    struct Case {
        VaultItemSummary summary;
        std::optional<QuickRowActionMeta> meta;
    };
    const QuickRowActionMeta signIn{"Đăng nhập", "arrow.up.right.square.fill"};
    // Has a usable address, so the trashed flag is the only reason for it to have no button.
    auto trashed = summaryOf(C::login, "Shop", "https://shop.example.test");
    trashed.isTrashed = true;
    // The function gets only the summary and cannot see the secret. Login, hosting and social
    // items therefore get the button even without an address, although resolve may later find
    // nothing to open. Cards, API entries, wallets and licences need a primary URL that can be
    // normalised: "ibank.example.test" qualifies, "wallet" has no dot. Identity documents and
    // notes get none even with a good address.
    const std::vector<Case> cases{
        {summaryOf(C::serverSSH, "Build"), QuickRowActionMeta{"1-Click SSH", "terminal.fill"}},
        {summaryOf(C::database, "DB"), QuickRowActionMeta{"Kết nối DB", "cylinder.split.1x2.fill"}},
        {summaryOf(C::wifi, "Cafe"), QuickRowActionMeta{"Vào Wi-Fi", "wifi"}},
        {summaryOf(C::login, "No URL at all"), signIn},
        {summaryOf(C::hosting, "Host"), signIn},
        {summaryOf(C::socialMedia, "Diễn đàn"), signIn},
        {trashed, std::nullopt},
        {summaryOf(C::identityDoc, "CCCD", "https://id.example.test"), std::nullopt},
        {summaryOf(C::secureNote, "Ghi chú", "https://notes.example.test"), std::nullopt},
        {summaryOf(C::bankCard, "Thẻ"), std::nullopt},
        {summaryOf(C::bankCard, "Thẻ", " \n"), std::nullopt},
        {summaryOf(C::bankCard, "Thẻ", "ssh://bank"), std::nullopt},
        {summaryOf(C::bankCard, "Thẻ", "ibank.example.test"), signIn},
        {summaryOf(C::apiEnv, "API", "https://dashboard.example.test"), signIn},
        {summaryOf(C::cryptoWallet, "Ví", "wallet"), std::nullopt},
        {summaryOf(C::softwareLicense, "IDE", "account.example.test"), signIn},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::quickRowActionMeta(c.summary), c.meta)
            << rawValue(c.summary.category) << " " << c.summary.title;
    }
}

}  // namespace
}  // namespace pelisk
