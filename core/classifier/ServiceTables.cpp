// Domains, hosts and token prefixes of outside services, as they publish them.
// Reviewed together; keep each list in its rule order.
#include "classifier/ServiceTables.hpp"

#include <array>

namespace pelisk::ServiceTables {

namespace {

using sv = std::string_view;

constexpr std::array<sv, 13> kWalletDomains = {
    "metamask.io", "phantom.app",  "trustwallet.com", "ledger.com",   "trezor.io",
    "rabby.io",    "solflare.com", "binance.com",     "coinbase.com", "okx.com",
    "bybit.com",   "remitano.com", "kucoin.com",
};

constexpr std::array<sv, 7> kWalletKeywords = {
    "seed phrase", "12 words", "24 words", "metamask", "ví crypto", "mnemonic", "recovery phrase",
};

constexpr std::array<DatabaseRule, 13> kDatabaseRules = {{
    {"postgres://", "postgresql://", std::nullopt, "", "", DatabaseEngine::postgresql},
    {"", "", 5432, "", "", DatabaseEngine::postgresql},
    {"", "", std::nullopt, "", "neon.tech", DatabaseEngine::postgresql},
    {"", "", std::nullopt, "", "supabase.com", DatabaseEngine::postgresql},
    {"mysql://", "", 3306, "", "", DatabaseEngine::mysql},
    {"", "", std::nullopt, "phpmyadmin", "", DatabaseEngine::mysql},
    {"", "", std::nullopt, "", "planetscale.com", DatabaseEngine::mysql},
    {"mariadb://", "", std::nullopt, "", "", DatabaseEngine::mariadb},
    {"mongodb://", "mongodb+srv://", 27017, "", "", DatabaseEngine::mongodb},
    {"", "", std::nullopt, "", "mongodb.com", DatabaseEngine::mongodb},
    {"redis://", "rediss://", 6379, "", "", DatabaseEngine::redis},
    {"", "", std::nullopt, "", "upstash.com", DatabaseEngine::redis},
    {"sqlserver://", "", 1433, "", "", DatabaseEngine::mssql},
}};

constexpr std::array<sv, 7> kServerUsers = {"root",   "ubuntu", "ec2-user", "debian",
                                            "centos", "rocky",  "fedora"};
constexpr std::array<std::int64_t, 8> kPanelPorts = {2082, 2083, 2086, 2087, 8443, 8090, 8888, 7800};
// The spaces belong to the keywords: "my vps" matches, "vps" alone does not.
constexpr std::array<sv, 6> kSshTitleKeywords = {"ssh ", " vps", "vps ", "bastion", "proxmox", "esxi"};

constexpr std::array<PanelPortRow, 9> kPanelPortTable = {{
    {2082, false, "Web Hosting", "cPanel"},
    {2083, false, "Web Hosting", "cPanel"},
    {2086, false, "WHM Server", "WHM"},
    {2087, false, "WHM Server", "WHM"},
    {2222, true, "Web Hosting", "DirectAdmin"},
    {7800, false, "VPS Panel", "aaPanel"},
    {8888, false, "VPS Panel", "aaPanel"},
    {8090, false, "VPS Panel", "CyberPanel"},
    {8443, false, "Web Hosting", "Plesk"},
}};

constexpr std::array<ProviderRow, 28> kHostingProviders = {{
    {"cloudflare.com", "Cloudflare", "Cloudflare DNS & Edge"},
    {"azdigi.com", "AZDIGI", "Portal / Hosting"},
    {"tinohost.com", "TinoHost", "Portal / Hosting"},
    {"matbao.net", "Mắt Bão", "Domain & Hosting"},
    {"pavietnam.vn", "P.A Việt Nam", "Domain & Hosting"},
    {"nhanhoa.com", "Nhân Hòa", "Domain & Hosting"},
    {"tenten.vn", "TENTEN", "Domain & Hosting"},
    {"inet.vn", "iNET", "Domain & Hosting"},
    {"vietnix.vn", "Vietnix", "Portal / Hosting"},
    {"hostvn.net", "HOSTVN", "Portal / Hosting"},
    {"vultr.com", "Vultr", "Cloud Console"},
    {"digitalocean.com", "DigitalOcean", "Cloud Console"},
    {"hetzner.com", "Hetzner", "Cloud Console"},
    {"linode.com", "Akamai / Linode", "Cloud Console"},
    {"contabo.com", "Contabo", "VPS Control"},
    {"ovhcloud.com", "OVHcloud", "Cloud Console"},
    {"namecheap.com", "Namecheap", "Domain & DNS"},
    {"godaddy.com", "GoDaddy", "Domain & DNS"},
    {"porkbun.com", "Porkbun", "Domain & DNS"},
    {"namesilo.com", "NameSilo", "Domain & DNS"},
    {"hostinger.", "Hostinger", "hPanel"},  // every country domain
    {"vercel.com", "Vercel", "Deploy Dashboard"},
    {"netlify.com", "Netlify", "Deploy Dashboard"},
    {"railway.com", "Railway", "Cloud Dashboard"},
    {"render.com", "Render", "Cloud Dashboard"},
    {"console.aws.amazon.com", "Amazon AWS", "AWS Console"},
    {"console.cloud.google.com", "Google Cloud", "GCP Console"},
    {"portal.azure.com", "Microsoft Azure", "Azure Portal"},
}};

constexpr std::array<TokenRule, 10> kApiTokenRules = {{
    {"sk-ant-", "", "", std::nullopt, std::nullopt, "Anthropic Claude"},
    {"sk-proj-", "", "", std::nullopt, std::nullopt, "OpenAI"},
    {"sk-", "", "", 32, std::nullopt, "OpenAI"},
    {"re_", "", "", 19, std::nullopt, "Resend"},
    {"ghp_", "github_pat_", "", std::nullopt, std::nullopt, "GitHub Token"},
    {"glpat-", "", "", std::nullopt, std::nullopt, "GitLab Token"},
    {"sk_live_", "sk_test_", "rk_live_", std::nullopt, std::nullopt, "Stripe"},
    {"AKIA", "", "", std::nullopt, 20, "AWS IAM"},
    {"AIza", "", "", 34, std::nullopt, "Google Cloud / Gemini"},
    {"xoxb-", "xoxp-", "", std::nullopt, std::nullopt, "Slack Bot"},
}};

constexpr std::array<HostProviderRow, 5> kApiDashboardHosts = {{
    {"platform.openai.com", "OpenAI"},
    {"console.anthropic.com", "Anthropic"},
    {"dashboard.stripe.com", "Stripe"},
    {"resend.com", "Resend"},
    {"payos.vn", "PayOS"},
}};

constexpr std::array<sv, 5> kApiTitleKeywords = {"api key", "secret key", "access token", "webhook secret",
                                                 "biến .env"};

constexpr std::array<sv, 19> kBankingKeys = {
    "vietcombank", "techcombank", "mbbank",     "acb.com.vn", "tpb.vn",     "vpbank",     "bidv.com.vn",
    "vietinbank",  "sacombank",   "vib.com.vn", "hdbank",     "ocb.com.vn", "shb.com.vn", "timo.vn",
    "momo.vn",     "zalopay.vn",  "vnpay.vn",   "paypal.com", "wise.com",
};

constexpr std::array<sv, 4> kFacebook = {"facebook.com", "fb.com", "messenger.com", "facebook"};
constexpr std::array<sv, 5> kGoogle = {"accounts.google.com", "gmail.com", "mail.google.com",
                                       "google account", "gmail"};
constexpr std::array<sv, 4> kApple = {"appleid.apple.com", "icloud.com", "apple.com", "apple id"};
constexpr std::array<sv, 2> kTikTok = {"tiktok.com", "tiktok"};
constexpr std::array<sv, 2> kInstagram = {"instagram.com", "instagram"};
constexpr std::array<sv, 1> kThreads = {"threads.com"};
constexpr std::array<sv, 3> kX = {"x.com", "twitter.com", "twitter"};
constexpr std::array<sv, 2> kZalo = {"zalo.me", "zalo"};
constexpr std::array<sv, 3> kTelegram = {"telegram.org", "web.telegram.org", "telegram"};
constexpr std::array<sv, 3> kDiscord = {"discord.com", "discord.gg", "discord"};
constexpr std::array<sv, 2> kLinkedIn = {"linkedin.com", "linkedin"};
constexpr std::array<sv, 1> kYouTube = {"youtube.com"};
constexpr std::array<sv, 2> kReddit = {"reddit.com", "reddit"};
constexpr std::array<sv, 3> kGit = {"github.com", "gitlab.com", "bitbucket.org"};
constexpr std::array<sv, 3> kMicrosoft = {"live.com", "outlook.com", "login.microsoftonline.com"};
constexpr std::array<sv, 1> kYahoo = {"yahoo.com"};
constexpr std::array<sv, 1> kWhatsApp = {"whatsapp.com"};
constexpr std::array<sv, 1> kTwitch = {"twitch.tv"};
constexpr std::array<sv, 1> kPinterest = {"pinterest.com"};
constexpr std::array<sv, 1> kBluesky = {"bsky.app"};

const std::array<SocialRow, 20> kSocialPlatforms = {{
    {kFacebook, "Facebook"},   {kGoogle, "Google / Gmail"},
    {kApple, "Apple ID"},      {kTikTok, "TikTok"},
    {kInstagram, "Instagram"}, {kThreads, "Threads"},
    {kX, "X (Twitter)"},       {kZalo, "Zalo"},
    {kTelegram, "Telegram"},   {kDiscord, "Discord"},
    {kLinkedIn, "LinkedIn"},   {kYouTube, "YouTube"},
    {kReddit, "Reddit"},       {kGit, "Git / Developer Social"},
    {kMicrosoft, "Microsoft"}, {kYahoo, "Yahoo"},
    {kWhatsApp, "WhatsApp"},   {kTwitch, "Twitch"},
    {kPinterest, "Pinterest"}, {kBluesky, "Bluesky"},
}};

constexpr std::array<sv, 5> kLicenceKeywords = {"license key", "serial number", "product key",
                                                "activation key", "bản quyền"};
constexpr std::array<sv, 6> kIdentityKeywords = {"cccd",     "cmnd",       "hộ chiếu",
                                                 "passport", "mã số thuế", "bằng lái"};

constexpr std::array<sv, 10> kMailProviderHosts = {"google.com", "gmail.com",   "apple.com", "icloud.com",
                                                   "live.com",   "outlook.com", "microsoft", "yahoo.com",
                                                   "proton.me",  "zoho.com"};
constexpr std::array<sv, 4> kMailProviderTitles = {"gmail", "google", "apple id", "icloud"};

}  // namespace

std::span<const std::string_view> walletDomains() {
    return kWalletDomains;
}
std::span<const std::string_view> walletKeywords() {
    return kWalletKeywords;
}
std::span<const DatabaseRule> databaseRules() {
    return kDatabaseRules;
}

std::int64_t defaultPort(DatabaseEngine engine) {
    switch (engine) {
        case DatabaseEngine::postgresql:
            return 5432;
        case DatabaseEngine::mysql:
            return 3306;
        case DatabaseEngine::mongodb:
            return 27017;
        case DatabaseEngine::redis:
            return 6379;
        case DatabaseEngine::mariadb:
            return 3306;
        case DatabaseEngine::mssql:
            return 1433;
    }
    return 0;
}

std::span<const std::string_view> serverUserNames() {
    return kServerUsers;
}
std::span<const std::int64_t> panelPorts() {
    return kPanelPorts;
}
std::span<const std::string_view> sshTitleKeywords() {
    return kSshTitleKeywords;
}
std::span<const PanelPortRow> panelPortTable() {
    return kPanelPortTable;
}
std::span<const ProviderRow> hostingProviders() {
    return kHostingProviders;
}
std::span<const TokenRule> apiTokenRules() {
    return kApiTokenRules;
}
std::span<const HostProviderRow> apiDashboardHosts() {
    return kApiDashboardHosts;
}
std::span<const std::string_view> apiTitleKeywords() {
    return kApiTitleKeywords;
}
std::span<const std::string_view> bankingKeys() {
    return kBankingKeys;
}
std::span<const SocialRow> socialPlatforms() {
    return kSocialPlatforms;
}
std::span<const std::string_view> licenceKeywords() {
    return kLicenceKeywords;
}
std::span<const std::string_view> identityKeywords() {
    return kIdentityKeywords;
}
std::span<const std::string_view> mailProviderHostKeys() {
    return kMailProviderHosts;
}
std::span<const std::string_view> mailProviderTitleKeys() {
    return kMailProviderTitles;
}

}  // namespace pelisk::ServiceTables
