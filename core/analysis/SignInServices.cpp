// Reviewed list of outside services. Keep each service's current public
// sign-in page, web client or sign-in host here; nothing else in the code
// names a service's host.
#include "analysis/SignInServices.hpp"

#include <array>

namespace pelisk::SignInServices {
namespace {

using Words = std::string_view;

// Keywords are lower case; those with Vietnamese marks match only when typed
// with them (the text is not folded).
constexpr std::array<Words, 1> kCloudflare{"cloudflare"};
constexpr std::array<Words, 1> kAzdigi{"azdigi"};
constexpr std::array<Words, 1> kTinohost{"tinohost"};
constexpr std::array<Words, 1> kVietnix{"vietnix"};
// The form without marks is one word, so "Matbao" matches once lower-cased, while "mat bao" with a
// space matches neither keyword.
constexpr std::array<Words, 2> kMatBao{"mắt bão", "matbao"};
constexpr std::array<Words, 2> kPAVietnam{"p.a việt nam", "pavietnam"};
constexpr std::array<Words, 2> kNhanHoa{"nhân hòa", "nhanhoa"};
constexpr std::array<Words, 1> kInet{"inet"};
constexpr std::array<Words, 1> kTenten{"tenten"};
constexpr std::array<Words, 1> kVultr{"vultr"};
constexpr std::array<Words, 1> kDigitalOcean{"digitalocean"};
constexpr std::array<Words, 1> kHetzner{"hetzner"};
constexpr std::array<Words, 2> kLinode{"linode", "akamai"};
constexpr std::array<Words, 1> kNamecheap{"namecheap"};
constexpr std::array<Words, 1> kGoDaddy{"godaddy"};
constexpr std::array<Words, 1> kPorkbun{"porkbun"};
constexpr std::array<Words, 1> kHostinger{"hostinger"};
constexpr std::array<Words, 1> kVercel{"vercel"};
constexpr std::array<Words, 1> kNetlify{"netlify"};
constexpr std::array<Words, 1> kRailway{"railway"};
constexpr std::array<Words, 1> kRender{"render"};
constexpr std::array<Words, 2> kAWS{"aws", "amazon"};
// Hosting and social rows are searched by separate functions, so this never competes with the
// plain "google" keyword of the social table.
constexpr std::array<Words, 2> kGoogleCloud{"google cloud", "gcp"};
constexpr std::array<Words, 1> kAzure{"azure"};

// Row order, not the position in the text, decides when several services are named: "hetzner,
// moved from vultr" gives the Vultr page because that row comes first. The keyword spans view the
// arrays above, which therefore need static storage. The count goes with the rows: one row too
// many does not compile, and a count too large adds empty rows that match nothing.
constexpr std::array<KeywordRow, 24> kHostingProviders{{
    {kCloudflare, "dash.cloudflare.com", "/login"},
    {kAzdigi, "my.azdigi.com", "/clientarea.php"},
    {kTinohost, "my.tinohost.com", "/clientarea.php"},
    {kVietnix, "portal.vietnix.vn", "/clientarea.php"},
    {kMatBao, "id.matbao.net", "/"},
    {kPAVietnam, "support.pavietnam.vn", "/"},
    {kNhanHoa, "id.nhanhoa.com", "/"},
    {kInet, "inet.vn", "/dang-nhap"},
    {kTenten, "id.tenten.vn", "/"},
    {kVultr, "my.vultr.com", "/"},
    {kDigitalOcean, "cloud.digitalocean.com", "/login"},
    {kHetzner, "accounts.hetzner.com", "/login"},
    {kLinode, "login.linode.com", "/login"},
    {kNamecheap, "www.namecheap.com", "/myaccount/login/"},
    {kGoDaddy, "sso.godaddy.com", "/"},
    {kPorkbun, "porkbun.com", "/account/login"},
    {kHostinger, "hpanel.hostinger.com", "/"},
    {kVercel, "vercel.com", "/login"},
    {kNetlify, "app.netlify.com", "/"},
    {kRailway, "railway.com", "/login"},
    {kRender, "dashboard.render.com", "/login"},
    {kAWS, "console.aws.amazon.com", "/"},
    {kGoogleCloud, "console.cloud.google.com", "/"},
    {kAzure, "portal.azure.com", "/"},
}};

constexpr std::array<Words, 3> kFacebook{"facebook", "fb", "fanpage"};
constexpr std::array<Words, 3> kGoogle{"google", "gmail", "youtube"};
constexpr std::array<Words, 2> kApple{"apple", "icloud"};
constexpr std::array<Words, 4> kMicrosoft{"microsoft", "outlook", "hotmail", "live"};
constexpr std::array<Words, 1> kTikTok{"tiktok"};
// Keywords are found inside words too, so "insta" alone already covers "instagram".
constexpr std::array<Words, 2> kInstagram{"instagram", "insta"};
constexpr std::array<Words, 1> kThreads{"threads"};
// A bare "x" would match any text with that letter, so the row asks for longer forms.
constexpr std::array<Words, 3> kX{"twitter", "x.com", "x (twitter)"};
constexpr std::array<Words, 1> kZalo{"zalo"};
constexpr std::array<Words, 1> kTelegram{"telegram"};
constexpr std::array<Words, 1> kDiscord{"discord"};
constexpr std::array<Words, 1> kLinkedIn{"linkedin"};
constexpr std::array<Words, 1> kGitHub{"github"};
constexpr std::array<Words, 1> kGitLab{"gitlab"};
constexpr std::array<Words, 1> kBitbucket{"bitbucket"};
constexpr std::array<Words, 1> kReddit{"reddit"};
constexpr std::array<Words, 1> kYahoo{"yahoo"};
constexpr std::array<Words, 1> kProton{"proton"};
constexpr std::array<Words, 1> kWhatsApp{"whatsapp"};
constexpr std::array<Words, 1> kTwitch{"twitch"};
constexpr std::array<Words, 1> kPinterest{"pinterest"};
constexpr std::array<Words, 2> kBluesky{"bluesky", "bsky"};

// Searched over the title followed by the platform, again first row first: the title "Gmail for
// Facebook ads" gives the Facebook page, as that row precedes the Google one.
constexpr std::array<KeywordRow, 22> kSocialPlatforms{{
    {kFacebook, "www.facebook.com", "/login"},
    {kGoogle, "accounts.google.com", "/"},
    {kApple, "www.icloud.com", "/"},
    {kMicrosoft, "login.live.com", "/"},
    {kTikTok, "www.tiktok.com", "/login/phone-or-email/email"},
    {kInstagram, "www.instagram.com", "/accounts/login/"},
    {kThreads, "www.threads.com", "/login"},
    {kX, "x.com", "/i/flow/login"},
    {kZalo, "chat.zalo.me", "/"},
    {kTelegram, "web.telegram.org", "/"},
    {kDiscord, "discord.com", "/login"},
    {kLinkedIn, "www.linkedin.com", "/login"},
    {kGitHub, "github.com", "/login"},
    {kGitLab, "gitlab.com", "/users/sign_in"},
    {kBitbucket, "id.atlassian.com", "/login"},
    {kReddit, "www.reddit.com", "/login/"},
    {kYahoo, "login.yahoo.com", "/"},
    {kProton, "account.proton.me", "/login"},
    {kWhatsApp, "web.whatsapp.com", "/"},
    {kTwitch, "www.twitch.tv", "/login"},
    {kPinterest, "www.pinterest.com", "/login/"},
    {kBluesky, "bsky.app", "/"},
}};

// Entries are lower case without a leading dot, because a host counts when it equals an entry or
// ends with a dot and the entry. A bare domain such as "yahoo.com" thus takes in all its
// subdomains, while "accounts.google.com" leaves other Google hosts out. A count larger than the
// list would add empty entries, and an empty entry equals an empty host.
constexpr std::array<std::string_view, 18> kTwoStepHosts{
    // Google
    "accounts.google.com",
    "gmail.com",
    "mail.google.com",
    // Microsoft
    "login.live.com",
    "login.microsoftonline.com",
    "outlook.com",
    "account.microsoft.com",
    // Apple
    "icloud.com",
    "appleid.apple.com",
    "account.apple.com",
    // X
    "x.com",
    "twitter.com",
    // Yahoo
    "login.yahoo.com",
    "yahoo.com",
    // Atlassian
    "id.atlassian.com",
    // AWS
    "signin.aws.amazon.com",
    "console.aws.amazon.com",
    // GoDaddy
    "sso.godaddy.com",
};

// Each entry is exactly two lower-case labels, since it is compared with the last two labels of a
// host joined by a dot. Without "com.vn", shop.example.com.vn would shrink to com.vn, a name
// shared by unrelated sites.
constexpr std::array<std::string_view, 9> kTwoLevelSuffixes{"com.vn", "net.vn", "org.vn", "edu.vn", "gov.vn",
                                                            "co.uk",  "co.jp",  "com.au", "com.sg"};

}  // namespace

// The spans returned here and below view constants with static storage, so callers may keep them
// for the whole run without owning anything.
std::span<const KeywordRow> hostingProviders() {
    return kHostingProviders;
}
std::span<const KeywordRow> socialPlatforms() {
    return kSocialPlatforms;
}
std::span<const std::string_view> twoStepSignInHosts() {
    return kTwoStepHosts;
}
std::span<const std::string_view> twoLevelPublicSuffixes() {
    return kTwoLevelSuffixes;
}

}  // namespace pelisk::SignInServices
