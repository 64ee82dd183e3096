// Web sign-in of the one-click coordinator: opening the page, the radar that
// waits for a sign-in field of the frontmost browser, the fill steps and the
// pill's auto-close. Keys go only into a page whose address was read and
// belongs to the item's site (or to the exact sign-in host of an identity
// provider the item is tied to); everything here runs on timers of the
// session's clock and on the inspector's later answers, never blocking.
#include <algorithm>
#include <array>
#include <string_view>

#include "crypto/ScopedWipe.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "oneclick/OneClickLoginCoordinator.hpp"
#include "platform/autotype/SafeUnicodeTyper.hpp"
#include "platform/browser/BrowserAccess.hpp"
#include "platform/browser/RegistrableDomain.hpp"
#include "session/VaultSessionController.hpp"
#include "text/Url.hpp"

namespace pelisk {

namespace {

using std::chrono::milliseconds;

// The first look comes after this wait plus one kRadarInterval, 950 + 250 = 1200 ms; later looks
// wait the interval alone.
constexpr milliseconds kRadarFirstWait{950};
constexpr milliseconds kRadarInterval{250};
// Counts polls, including those that skip the look because a step is running or the pill is not
// waiting. The last one comes no earlier than 1.2 + 179 × 0.25 = 45.95 s after the start; slow
// answers and fill steps push it further out, as the next poll is planned only when they end.
constexpr int kRadarPolls = 180;
constexpr milliseconds kBeforeTyping{55};
constexpr milliseconds kBeforeTypingCode{45};
constexpr milliseconds kAfterUsername{50};
constexpr milliseconds kAfterTab{55};
constexpr milliseconds kBeforeReturn{35};
constexpr milliseconds kAfterFirstStep{650};
constexpr milliseconds kCloseAfterLogin{2000};
// Much longer than after a plain login, because the user still has to ask for the code while the
// pill is up.
constexpr milliseconds kCloseWhileOfferingCode{18000};
constexpr milliseconds kCloseAfterCode{1800};

// Hosts are compared below as plain strings, so both sides must take this form first:
// "Accounts.Google.com." becomes "accounts.google.com". Only the ASCII letters A to Z are folded;
// other bytes stay as they are.
std::string lowerHost(std::string host) {
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

// The host of an address, lower case; empty when it has none. A bare
// "example.com/x" (as items often keep it) is read as a web address.
std::string hostOf(const std::string& address) {
    auto url = text::Url::parse(address);
    // The second parse needs both an empty scheme and no host, so an address that has a scheme but
    // no host is not retried and gives an empty string.
    if (url && url->scheme.empty() && !url->host) url = text::Url::parse("https://" + address);
    if (!url || !url->host) return {};
    return lowerHost(*url->host);
}

// Identity providers, the registrable domains their accounts live on, and
// the hosts that serve their sign-in pages. Tenant providers serve each
// customer on a host of its own under their domain: the tied item's host.
struct IdentityProvider {
    // Unused slots of this array and the next are empty views, so code that searches or copies
    // them must rule out empty strings itself.
    std::array<std::string_view, 3> domains;
    std::array<std::string_view, 2> signInHosts;
    bool tenantHosts;
};
constexpr std::array<IdentityProvider, 5> kIdentityProviders{{
    {{"google.com"}, {"accounts.google.com"}, false},
    {{"microsoft.com", "live.com", "microsoftonline.com"},
     {"login.microsoftonline.com", "login.live.com"},
     false},
    {{"apple.com", "icloud.com"}, {"appleid.apple.com", "idmsa.apple.com"}, false},
    {{"auth0.com"}, {}, true},
    {{"okta.com"}, {}, true},
}};

// The sign-in hosts of the providers the item signs in through.
std::vector<std::string> providerHostsFor(const VaultItemSummary& summary,
                                          const VaultSessionController& session) {
    // May hold the same host twice when two links lead to one provider; checkPage only searches
    // the list, so duplicates do no harm.
    std::vector<std::string> hosts;
    for (const AccountDependencyLink& link : summary.links) {
        if (link.relation != DependencyRelationKind::oauthLoginVia) continue;
        const auto& all = session.summaries();
        const auto provider = std::find_if(
            all.begin(), all.end(), [&](const VaultItemSummary& s) { return s.id == link.targetItemID; });
        // A link whose target is no longer among the summaries, or has no address, adds no host;
        // the item's own site still works.
        if (provider == all.end() || !provider->primaryURL) continue;
        const std::string host = hostOf(*provider->primaryURL);
        const std::string site = pslRegistrableDomain(host);
        // An empty site has to be dropped here: it would compare equal to the empty unused slots
        // of known.domains and so match a provider it has nothing to do with.
        if (site.empty()) continue;
        for (const IdentityProvider& known : kIdentityProviders) {
            // The match is on the registrable domain and brings in all the sign-in hosts of the
            // entry: a tied item whose site is live.com adds both login.microsoftonline.com and
            // login.live.com.
            if (std::find(known.domains.begin(), known.domains.end(), site) == known.domains.end()) continue;
            for (std::string_view h : known.signInHosts) {
                if (!h.empty()) hosts.emplace_back(h);
            }
            // With the host acme.okta.com and the site okta.com, just acme.okta.com is added, so
            // another customer's host does not pass as this provider. The bare okta.com adds
            // nothing, since it names no tenant.
            if (known.tenantHosts && host != site) hosts.push_back(host);
        }
    }
    return hosts;
}

// Used when the inspector gives no snapshot, and when the typer ends in a way that is neither
// completed nor targetChanged. Neither case is final: the user may press the button again.
std::string pausedText() {
    return PLXLocalizer::tr(
        "Đã tạm dừng gõ: Cửa sổ đang chọn không phải trình duyệt! "
        "Hãy bấm vào ô nhập trên trình duyệt rồi thử lại.");
}

std::string changedText() {
    return PLXLocalizer::tr(
        "Đã dừng gõ: ô nhập hoặc trang đã đổi trong lúc gõ nên phần còn lại không được gõ. Hãy kiểm tra "
        "trang rồi thử lại.");
}

// Why a password's typing stopped between two keys.
std::string keyCheckText(KeyCheck check) {
    // The gate in typeSegment stores only results other than acknowledged, so that case is listed
    // here just to cover the enum; pageChanged shares the general text.
    switch (check) {
        case KeyCheck::noAcknowledgement:
            return PLXLocalizer::tr(
                "Đã dừng gõ Mật khẩu: ô Mật khẩu không báo đã nhận phím vừa gõ nên phần còn lại không được "
                "gõ. Hãy kiểm tra trang rồi thử lại.");
        case KeyCheck::otherField:
            return PLXLocalizer::tr(
                "Đã dừng gõ Mật khẩu: một ô khác của trình duyệt đã nhận chữ hoặc tiêu điểm trong lúc gõ nên "
                "phần còn lại không được gõ. Hãy kiểm tra trang rồi thử lại.");
        case KeyCheck::acknowledged:
        case KeyCheck::pageChanged:
            break;
    }
    return changedText();
}

// Why a segment's value was not typed into the focused control.
std::string wrongFieldText(bool password, bool code) {
    // At most one flag is set by the caller; with both false the value was the username.
    if (password)
        return PLXLocalizer::tr(
            "Mật khẩu không được gõ: ô đang chọn không phải ô Mật khẩu. Hãy bấm vào ô Mật khẩu rồi bấm nút "
            "điền bên phải.");
    if (code)
        return PLXLocalizer::tr("Chưa gõ mã 2FA: không thấy ô nhập mã. Hãy bấm vào ô nhập mã rồi thử lại.");
    return PLXLocalizer::tr(
        "Chưa gõ gì: không thấy ô Tài khoản trên trang này. Hãy bấm vào ô Tài khoản rồi thử lại.");
}

// A second look finds the keys' target as it was: the same window, control
// and kind of field, in a document at the same address.
bool samePlace(const BrowserFieldSnapshot& now, const BrowserFieldSnapshot& before) {
    // pageAddress is tested on its own because two absent addresses would compare equal, and a
    // page that could not be read must not count as unchanged. Addresses are compared whole, so
    // moving to another path of the same site also counts as a change. pageEvents is left out,
    // since the caller expects it to have grown.
    return now.window == before.window && now.focusedField == before.focusedField &&
           now.focusedRole == before.focusedRole && now.signInField == before.signInField &&
           now.pageAddress && now.pageAddress == before.pageAddress;
}

}  // namespace

void OneClickLoginCoordinator::launchWebAutoLogin(
    const VaultItemSummary& summary, const VaultItemSecret& secret, const std::string& url,
    const std::string& domainHost, bool isTwoStep,
    const std::optional<InstalledBrowserTarget>& preferredBrowser, bool incognito) {
    closeAssistPill();
    activeSummary_ = summary;
    // The coordinator owns this copy for the length of the sign-in. Later callbacks take a null
    // activeSecret_ as the sign that nothing may be typed any more.
    activeSecret_ = std::make_unique<VaultItemSecret>(secret);
    activeTitle_ = summary.title;
    activeDomain_ = domainHost;
    isTwoStepFlow_ = isTwoStep;
    // checkPage compares pages with this host, taken from the opened address and not from
    // domainHost. If the address has no host, it stays empty, each page counts as unreadable and
    // the radar types nothing.
    activeHost_ = hostOf(url);
    providerHosts_ = providerHostsFor(summary, session_);
    // A final stop belongs to one sign-in; left set, it would make each fill step of the new one
    // end with the old reason.
    stoppedForGood_.reset();
    setAutoWatchEnabled(accessibilityUsable());
    setPillPhase(waitingPhase());

    // Read after closeAssistPill and compared in each later callback, so an answer meant for an
    // earlier sign-in is dropped instead of acting on this item's secret. The QPointer covers the
    // other case, a coordinator destroyed in the meantime.
    const std::uint64_t serial = signInSerial_;
    QPointer<OneClickLoginCoordinator> self(this);
    openURLInBrowser(url, preferredBrowser, incognito, [self, serial](std::optional<std::string> browserId) {
        OneClickLoginCoordinator* c = self.data();
        if (c == nullptr || c->signInSerial_ != serial || !c->activeSecret_) return;
        // Stored before the radar starts, because each look passes it to the inspector to say
        // which browser is expected.
        c->expectedBrowserBundleID_ = std::move(browserId);
        c->showFloatingAssistPill();
        c->startBrowserFocusRadar();
    });
}

void OneClickLoginCoordinator::openURLInBrowser(const std::string& url,
                                                const std::optional<InstalledBrowserTarget>& preferredBrowser,
                                                bool incognito,
                                                std::function<void(std::optional<std::string>)> done) {
    if (services_.browsers != nullptr) {
        services_.browsers->openURLInBrowser(url, preferredBrowser, incognito, installedBrowsers_,
                                             std::move(done));
        return;
    }
    if (services_.openWebPage) services_.openWebPage(url, preferredBrowser, incognito);
    // Without the browser service, done runs before this function returns, so callers must have
    // their state in place by then. With no preferred browser it gets no id.
    done(preferredBrowser ? std::optional<std::string>(preferredBrowser->bundleID) : std::nullopt);
}

// Asked again at each poll and each fill step, since the permission can be switched while a
// sign-in runs. The code that follows a true answer uses inspector and typer without testing them
// for null.
bool OneClickLoginCoordinator::accessibilityUsable() const {
    return services_.inspector != nullptr && services_.typer != nullptr &&
           services_.inspector->isAccessibilityEnabled();
}

PillPhase OneClickLoginCoordinator::waitingPhase() const {
    return hasUsernameToFill() ? PillPhase::waitingForUsernameField() : PillPhase::waitingForPasswordField();
}

bool OneClickLoginCoordinator::activeHasTOTP() const {
    if (!activeSecret_ || !activeSecret_->totpSecret) return false;
    const std::string& s = *activeSecret_->totpSecret;
    // A secret made only of white space counts as none. Whether a code can really be made from it
    // is tested later, when the code step starts.
    return s.find_first_not_of(" \t\r\n\v\f") != std::string::npos;
}

OneClickLoginCoordinator::PageVerdict OneClickLoginCoordinator::checkPage(
    const BrowserFieldSnapshot& snapshot, std::string& warning) const {
    // Writes warning only for blocked. A missing page address, a page address without a host and
    // an item without a host all give unreadable, which leaves the decision to the caller: the
    // radar refuses, a button may go on.
    if (!snapshot.pageAddress) return PageVerdict::unreadable;
    const auto url = text::Url::parse(*snapshot.pageAddress);
    if (!url || !url->host || url->host->empty()) return PageVerdict::unreadable;
    const std::string pageHost = lowerHost(*url->host);
    if (activeHost_.empty()) return PageVerdict::unreadable;
    // Providers match on the exact host, not the site: with accounts.google.com in the list, a
    // page on mail.google.com does not pass here and must match the item's own site instead.
    if (std::find(providerHosts_.begin(), providerHosts_.end(), pageHost) != providerHosts_.end())
        return PageVerdict::matches;
    const std::string itemSite = pslRegistrableDomain(activeHost_);
    const std::string pageSite = pslRegistrableDomain(pageHost);
    // An item on an address without a registrable domain (an IP address,
    // localhost) matches only that very host.
    const bool same = itemSite.empty() ? pageHost == activeHost_ : pageSite == itemSite;
    if (same) return PageVerdict::matches;
    warning =
        PLXLocalizer::tr("Chặn chống giả mạo: Trang đang mở (%1) không khớp với tên miền gốc (%2)!",
                         {pageSite.empty() ? pageHost : pageSite, itemSite.empty() ? activeHost_ : itemSite});
    return PageVerdict::blocked;
}

// The radar: a first look 1.2 s after the page was asked for, then every
// 0.25 s, 180 looks in all. It waits for each look and each fill step it
// starts before it plans the next one.
void OneClickLoginCoordinator::startBrowserFocusRadar() {
    radarCall_.reset();
    // Late inspector answers and polls test this flag, so clearing it is enough to end the chain.
    radarRunning_ = true;
    radarPolls_ = 0;
    scheduleRadarPoll(kRadarFirstWait + kRadarInterval);
}

void OneClickLoginCoordinator::scheduleRadarPoll(milliseconds delay) {
    radarCall_ = session_.clock().callAfter(delay, [this] { radarPoll(); });
}

void OneClickLoginCoordinator::radarPoll() {
    if (!radarRunning_) return;
    // Counted before the tests below, so a poll that has nothing to do still uses up one of the
    // 180 and a forgotten pill does not keep the radar alive.
    ++radarPolls_;
    const bool usable = accessibilityUsable();
    if (usable != isAutoWatchEnabled_) {
        setAutoWatchEnabled(usable);
        if (usable && pillPhase_.kind == PillPhase::Kind::blockedWarning && !stoppedForGood_) {
            // After the username step of a two-step login the remembered phase is the password
            // one; falling back to waitingPhase there would send the pill back to the username.
            // The value is read before setPillPhase changes the pill.
            const std::optional<PillPhase::Kind> under = waitingUnderWarning_;
            setPillPhase(under == PillPhase::Kind::waitingForPasswordField
                             ? PillPhase::waitingForPasswordField()
                             : waitingPhase());
        }
    }
    // stepRunning_ is also true while a button's step is under way, so the radar cannot start a
    // second one on top of it.
    if (!usable || !radarWaitingFor() || stepRunning_) return radarPollDone();
    const std::uint64_t serial = signInSerial_;
    QPointer<OneClickLoginCoordinator> self(this);
    services_.inspector->inspectFrontmost(
        expectedBrowserBundleID_, [self, serial](std::optional<BrowserFieldSnapshot> snapshot) {
            OneClickLoginCoordinator* c = self.data();
            if (c == nullptr || c->signInSerial_ != serial || !c->radarRunning_) return;
            c->radarPollInspected(snapshot);
        });
}

// The phase the radar acts on: the pill's own, or the one remembered beneath the
// unreadable-address warning. With neither, for example while typing or offering the code, polls
// go on counting but do not look.
std::optional<PillPhase::Kind> OneClickLoginCoordinator::radarWaitingFor() const {
    if (pillPhase_.kind == PillPhase::Kind::waitingForUsernameField ||
        pillPhase_.kind == PillPhase::Kind::waitingForPasswordField)
        return pillPhase_.kind;
    return waitingUnderWarning_;
}

void OneClickLoginCoordinator::radarPollInspected(const std::optional<BrowserFieldSnapshot>& snapshot) {
    const std::optional<PillPhase::Kind> waitingFor = radarWaitingFor();
    // All this is tested again because the answer comes later than the question: the user may have
    // pressed a button, or the pill may have moved on, in between.
    if (!snapshot || !activeSecret_ || stepRunning_ || !waitingFor) return radarPollDone();
    const PillPhase::Kind phase = *waitingFor;
    std::string warning;
    const PageVerdict verdict = checkPage(*snapshot, warning);
    if (verdict == PageVerdict::blocked) {
        setPillPhase(PillPhase::blockedWarning(std::move(warning)));
        return radarPollDone();
    }
    std::optional<FillStepKind> step;
    const BrowserFieldRole role = snapshot->focusedRole;
    // The username needs a text field that the inspector marks as a sign-in field, so a focused
    // search box without that mark is left alone. A focused password field gets the password even
    // while the pill waits for the username, as on pages that already know the account. In the
    // password phase a text field starts nothing.
    if (phase == PillPhase::Kind::waitingForUsernameField &&
        (role == BrowserFieldRole::text || role == BrowserFieldRole::comboBox) && snapshot->signInField) {
        step = isTwoStepFlow_ ? FillStepKind::usernameEnterForTwoStep
                              : FillStepKind::fullOneStepUserTabPassEnter;
    } else if (role == BrowserFieldRole::password) {
        step = FillStepKind::passwordEnterOnly;
    }
    if (!step) return radarPollDone();
    if (verdict == PageVerdict::unreadable) {
        // Nothing is typed into a page whose site is unknown; the pill's
        // buttons still fill on the user's word.
        if (!waitingUnderWarning_) {
            setPillPhase(PillPhase::blockedWarning(
                PLXLocalizer::tr("Không đọc được địa chỉ trang nên không tự động gõ. Hãy kiểm tra trang rồi "
                                 "bấm nút điền bên phải.")));
            // Keeps the looks going under the warning, so that the step starts by itself once the
            // address can be read. The test above keeps later polls from setting the same warning
            // again.
            waitingUnderWarning_ = phase;
        }
        return radarPollDone();
    }
    // The look that chose the step is handed on, so the step is judged on the same field and page.
    runFillStep(*step, true, snapshot);
}

// Each poll must lead here once, directly or through endFillStep. A path that misses it silently
// stops the radar; one that comes twice would run two chains of polls side by side.
void OneClickLoginCoordinator::radarPollDone() {
    if (!radarRunning_) return;
    if (radarPolls_ >= kRadarPolls) {
        // Only the automatic looks end here; the pill's buttons do not depend on radarRunning_.
        radarRunning_ = false;
        radarCall_.reset();
        return;
    }
    scheduleRadarPoll(kRadarInterval);
}

void OneClickLoginCoordinator::performPillFillStep(FillStepKind kind) {
    runFillStep(kind, false, std::nullopt);
}

void OneClickLoginCoordinator::runFillStep(FillStepKind kind, bool fromRadar,
                                           const std::optional<BrowserFieldSnapshot>& snapshot) {
    if (!activeSecret_ || stepRunning_) {
        // A radar step turned away still has to plan the next poll. A button pressed during a step
        // is simply ignored.
        if (fromRadar) radarPollDone();
        return;
    }
    const bool usable = accessibilityUsable();
    setAutoWatchEnabled(usable);
    if (!usable) {
        copyForPaste(kind);
        if (fromRadar) radarPollDone();
        return;
    }
    // Set before the inspector is asked, so a second press during the wait is turned away. From
    // here on each way out must go through endFillStep, or no later step could start.
    stepRunning_ = true;
    // Remembered because the later callbacks of the step no longer carry fromRadar.
    stepFromRadar_ = fromRadar;
    if (fromRadar) return fillStepInspected(kind, fromRadar, snapshot);
    const std::uint64_t serial = signInSerial_;
    QPointer<OneClickLoginCoordinator> self(this);
    services_.inspector->inspectFrontmost(
        expectedBrowserBundleID_, [self, serial, kind](std::optional<BrowserFieldSnapshot> seen) {
            OneClickLoginCoordinator* c = self.data();
            if (c == nullptr || c->signInSerial_ != serial || !c->stepRunning_) return;
            c->fillStepInspected(kind, false, seen);
        });
}

void OneClickLoginCoordinator::copyForPaste(FillStepKind kind) {
    std::string value;
    // Declared after value, so it is destroyed first and wipes the characters while the string
    // still exists.
    ScopedWipe wipeValue(value);
    std::string label;
    const std::string username = activeSecret_->primaryUsernameForAutoType();
    switch (kind) {
        case FillStepKind::fullOneStepUserTabPassEnter:
            // The clipboard holds one value, so the full step copies the username if there is one
            // and the password otherwise; the password then needs its own button.
            value = username.empty() ? activeSecret_->password : username;
            label = username.empty() ? "Mật khẩu" : "Tài khoản";
            break;
        case FillStepKind::usernameEnterForTwoStep:
            value = username;
            label = "Tài khoản";
            break;
        case FillStepKind::passwordEnterOnly:
            value = activeSecret_->password;
            label = "Mật khẩu";
            break;
        case FillStepKind::totpEnterOnly:
            value = currentLiveTOTPCode().value_or(std::string());
            label = "Mã 2FA";
            break;
    }
    // With nothing to copy, a missing 2FA code included, the clipboard is left as it is and the
    // pill only asks for the permission.
    if (value.empty()) {
        setPillPhase(PillPhase::blockedWarning(
            PLXLocalizer::tr("Bấm 'Cấp lại Trợ năng' bên phải và bật công tắc Pelisk để tự động gõ phím.")));
        return;
    }
    session_.clipboard().copyConcealed(value, kPasswordClipboardSeconds);
    setPillPhase(PillPhase::blockedWarning(
        PLXLocalizer::tr("Đã chép ẩn %1 (bấm Ctrl+V để dán ngay) — Bấm 'Cấp lại Trợ năng' bên phải để "
                         "bật tự gõ 100% cho bản cập nhật mới này.",
                         {PLXLocalizer::tr(label)})));
}

void OneClickLoginCoordinator::fillStepInspected(FillStepKind kind, bool fromRadar,
                                                 const std::optional<BrowserFieldSnapshot>& snapshot) {
    if (!activeSecret_) return endFillStep(fromRadar);
    // A final stop also holds for the buttons: a press shows the stored reason again and types
    // nothing until launchWebAutoLogin clears it.
    if (stoppedForGood_) {
        setPillPhase(PillPhase::blockedWarning(*stoppedForGood_));
        return endFillStep(fromRadar);
    }
    if (!snapshot) {
        setPillPhase(PillPhase::blockedWarning(pausedText()));
        return endFillStep(fromRadar);
    }
    std::string warning;
    // An unreadable address stops only the radar: a button is the user's word.
    const PageVerdict verdict = checkPage(*snapshot, warning);
    if (verdict == PageVerdict::blocked) {
        // No key has been sent yet in this step, so this stop is not final: once the right page is
        // in front, a button can fill it.
        setPillPhase(PillPhase::blockedWarning(std::move(warning)));
        return endFillStep(fromRadar);
    }

    const VaultItemSecret& secret = *activeSecret_;
    const bool hasUsername = !secret.primaryUsernameForAutoType().empty();
    const bool hasPassword = !secret.password.empty();
    using Value = FillSegment::Value;
    segments_.clear();
    std::string typingText;
    switch (kind) {
        case FillStepKind::fullOneStepUserTabPassEnter:
            typingText = "Đang điền Tài khoản & Mật khẩu...";
            // For a username and password the plan is: wait 55 ms, type, wait 50 ms, Tab, wait 55
            // ms, look again, type the password, wait 35 ms, Return. The password starts with no
            // wait of its own after a username, because the pause after Tab has already passed.
            if (hasUsername)
                segments_.push_back({Value::username, true, kBeforeTyping, kAfterUsername, kAfterTab});
            if (hasPassword)
                segments_.push_back({Value::password, false, hasUsername ? milliseconds{0} : kBeforeTyping,
                                     kBeforeReturn, milliseconds{0}});
            break;
        case FillStepKind::usernameEnterForTwoStep:
            if (!hasUsername) {
                // With no username to give, the first half of a two-step login is skipped and the
                // pill waits for the password.
                setPillPhase(PillPhase::waitingForPasswordField());
                return endFillStep(fromRadar);
            }
            typingText = "Đang điền Email / Tài khoản (Bước 1/2)...";
            segments_.push_back({Value::username, false, kBeforeTyping, kBeforeReturn, milliseconds{0}});
            break;
        case FillStepKind::passwordEnterOnly:
            if (!hasPassword) return endFillStep(fromRadar);
            typingText = "Đang điền Mật khẩu...";
            segments_.push_back({Value::password, false, kBeforeTyping, kBeforeReturn, milliseconds{0}});
            break;
        case FillStepKind::totpEnterOnly:
            // Only tests that a code exists. The value is fetched again in typeSegment, so a code
            // that rolls over while the focus is being moved is not typed stale.
            if (!currentLiveTOTPCode()) return endFillStep(fromRadar);
            typingText = "Đang điền mã 2FA 6 số...";
            segments_.push_back({Value::code, false, kBeforeTypingCode, kBeforeReturn, milliseconds{0}});
            break;
    }
    setPillPhase(PillPhase::typingNow(PLXLocalizer::tr(typingText)));
    typingKind_ = kind;
    segmentIndex_ = 0;
    fieldFocusTried_ = false;
    // Fixed for the whole step. If the address was readable here and is not at a later segment,
    // that counts as a page change; a button's step that began on an unreadable page may go on.
    pageWasRead_ = verdict == PageVerdict::matches;
    // A full step with nothing to type finishes as a sign-in all the same.
    if (segments_.empty()) {
        finishOrOffer2FA(activeHasTOTP());
        return endFillStep(fromRadar);
    }
    typeSegment(*snapshot);
}

// Ends in one of three ways: it starts the typer, whose end comes back through typerFinished; it
// asks for the right field and returns through segmentLooked; or it stops the step.
void OneClickLoginCoordinator::typeSegment(const BrowserFieldSnapshot& look) {
    if (!activeSecret_) return endFillStep(stepFromRadar_);
    const FillSegment segment = segments_[segmentIndex_];
    std::string warning;
    const PageVerdict verdict = checkPage(look, warning);
    // fillStepInspected already let this step begin, so a blocked page here means the browser
    // moved to another site during it. That is why the stop is final.
    if (verdict == PageVerdict::blocked) return stopFillStep(std::move(warning), true);
    const BrowserFieldRole role = look.focusedRole;
    const bool textField = role == BrowserFieldRole::text || role == BrowserFieldRole::comboBox;
    // The password goes only into a password field. A code may go into a text, combo or password
    // field, as sites use each of these; the username also needs the sign-in mark.
    const bool fits = segment.value == FillSegment::Value::password ? role == BrowserFieldRole::password
                      : segment.value == FillSegment::Value::code
                          ? textField || role == BrowserFieldRole::password
                          : textField && look.signInField;
    if (!fits) {
        const bool password = segment.value == FillSegment::Value::password;
        // One attempt per segment: without this the step could go round between focusing and
        // looking for ever on a page that has no such field.
        if (fieldFocusTried_)
            return stopFillStep(wrongFieldText(password, segment.value == FillSegment::Value::code), false);
        // The page's own field gets the focus through the accessibility bus,
        // then the page is looked at again.
        fieldFocusTried_ = true;
        const std::uint64_t serial = signInSerial_;
        QPointer<OneClickLoginCoordinator> self(this);
        services_.inspector->focusPageField(
            look, password ? BrowserFieldRole::password : BrowserFieldRole::text,
            [self, serial](std::optional<BrowserFieldSnapshot> seen) {
                OneClickLoginCoordinator* c = self.data();
                if (c == nullptr || c->signInSerial_ != serial || !c->stepRunning_) return;
                c->segmentLooked(seen);
            });
        return;
    }
    // The next segment gets its own attempt at moving the focus.
    fieldFocusTried_ = false;
    // The page read before is no longer the one under the focus. A frame of
    // another site may tell its address only after its field has the focus:
    // the next change is awaited to name it.
    if (verdict == PageVerdict::unreadable && pageWasRead_) return stopAfterChange(look, false);

    using Step = SafeUnicodeTyper::Step;
    const auto pause = [](milliseconds ms) {
        return Step::wait(std::chrono::duration_cast<std::chrono::microseconds>(ms));
    };
    std::string value;
    ScopedWipe wipeValue(value);
    switch (segment.value) {
        case FillSegment::Value::username:
            value = activeSecret_->primaryUsernameForAutoType();
            break;
        case FillSegment::Value::password:
            value = activeSecret_->password;
            break;
        case FillSegment::Value::code:
            value = currentLiveTOTPCode().value_or(std::string());
            break;
    }
    // A page may leave for another site on any key of the password, and
    // nothing tells that a key started it: its keys go one at a time, each
    // once the password field reported the one before and the focus and the
    // page's address were read again (the Return after the last one too).
    const bool checked = segment.value == FillSegment::Value::password;
    std::vector<Step> steps;
    // A zero pause adds no step. The password after a username therefore becomes three steps:
    // checked text, a 35 ms wait and a checked Return.
    if (segment.before.count() > 0) steps.push_back(pause(segment.before));
    steps.push_back(checked ? Step::typeCheckedText(value) : Step::typeText(value));
    steps.push_back(pause(segment.beforeKey));
    const std::uint32_t key = segment.tabAfter ? SafeUnicodeTyper::kTab : SafeUnicodeTyper::kReturn;
    steps.push_back(checked ? Step::pressCheckedKey(key) : Step::pressKey(key));
    if (segment.afterKey.count() > 0) steps.push_back(pause(segment.afterKey));
    // Set before the typer starts, because typerFinished ignores reports while it is false.
    typerRunning_ = true;
    segmentLook_ = look;
    // A failure left from an earlier segment would otherwise be given as the reason for this one
    // and make its stop final.
    keyCheckFailed_.reset();
    BrowserInspector* inspector = services_.inspector;
    // The browser's count of focus and page events when the page was last
    // found as this segment began: a page still loading reports more of them
    // long after its field was read.
    auto seen = std::make_shared<std::uint64_t>(look.pageEvents);
    SafeUnicodeTyper::Gate gate;
    if (checked) {
        const std::uint64_t serial = signInSerial_;
        QPointer<OneClickLoginCoordinator> self(this);
        gate = [self, serial, inspector, look, seen](int sent, std::function<void(bool)> go) {
            BrowserFieldSnapshot current = look;
            current.pageEvents = *seen;
            inspector->checkKeyTyped(current, sent, [self, serial, go = std::move(go)](KeyCheck check) {
                OneClickLoginCoordinator* c = self.data();
                // go is answered even when the sign-in is over, so the typer is told to stop
                // rather than left waiting.
                if (c == nullptr || c->signInSerial_ != serial) return go(false);
                // typerFinished reads this to choose the text and to make the stop final.
                if (check != KeyCheck::acknowledged) c->keyCheckFailed_ = check;
                go(check == KeyCheck::acknowledged);
            });
        };
    }
    // After an event the page is read again: keys go on only into the same
    // field of a document at the same address.
    SafeUnicodeTyper::Recheck recheck = [self = QPointer<OneClickLoginCoordinator>(this),
                                         serial = signInSerial_, inspector, look,
                                         seen](std::function<void(bool)> go) {
        BrowserFieldSnapshot since = look;
        since.pageEvents = *seen;
        inspector->inspectAfterChange(
            since, [self, serial, look, seen, go = std::move(go)](std::optional<BrowserFieldSnapshot> now) {
                OneClickLoginCoordinator* c = self.data();
                // samePlace needs a readable address, so typing that began on an unreadable page
                // ends at the first recheck.
                if (c == nullptr || c->signInSerial_ != serial || !now || !samePlace(*now, look))
                    return go(false);
                *seen = now->pageEvents;
                go(true);
            });
    };
    // Every key goes to the browser window seen now, only while the focus is
    // there and the browser reports no focus or page change since this look.
    services_.typer->start(
        look.window, std::move(steps),
        [inspector, pid = look.window.pid, seen] { return inspector->pageEvents(pid) == *seen; },
        std::move(gate), std::move(recheck));
}

void OneClickLoginCoordinator::segmentLooked(const std::optional<BrowserFieldSnapshot>& look) {
    if (!activeSecret_) return endFillStep(stepFromRadar_);
    // Not final: the browser is merely no longer in front, and a button can start over.
    if (!look) return stopFillStep(pausedText(), false);
    typeSegment(*look);
}

void OneClickLoginCoordinator::stopFillStep(std::string why, bool forGood) {
    if (forGood) {
        // Copied before why is moved into the pill below. Clearing the remembered phase as well
        // keeps the radar from looking on beneath a final warning.
        stoppedForGood_ = why;
        waitingUnderWarning_.reset();
    }
    setPillPhase(PillPhase::blockedWarning(std::move(why)));
    endFillStep(stepFromRadar_);
}

// After a segment: the next one under a new look, or the step's end.
void OneClickLoginCoordinator::typerFinished(int outcome) {
    // Drops a report that comes when no segment is being typed, such as a second one for the same
    // run.
    if (!typerRunning_) return;
    typerRunning_ = false;
    const bool fromRadar = stepFromRadar_;
    const auto result = static_cast<SafeUnicodeTyper::Outcome>(outcome);
    // In a full step with both values, the username ends with index 0 and 0 + 1 < 2, so the
    // password follows; after it, 1 + 1 < 2 is false and the step ends.
    const bool more = result == SafeUnicodeTyper::Outcome::completed && segmentIndex_ + 1 < segments_.size();
    if (result == SafeUnicodeTyper::Outcome::targetChanged) {
        // A password's key the page did not account for ends this sign-in's typing.
        std::optional<std::string> why;
        if (keyCheckFailed_) why = keyCheckText(*keyCheckFailed_);
        // Without a failed key check the stop carries no final reason, and a later button press
        // may try again unless the next look shows another site.
        return stopAfterChange(segmentLook_, true, std::move(why));
    }
    if (more) {
        ++segmentIndex_;
        const std::uint64_t serial = signInSerial_;
        QPointer<OneClickLoginCoordinator> self(this);
        // After a Tab, the look waits for the focus to have moved.
        services_.inspector->inspectAfterChange(
            segmentLook_, [self, serial](std::optional<BrowserFieldSnapshot> seen) {
                OneClickLoginCoordinator* c = self.data();
                if (c == nullptr || c->signInSerial_ != serial || !c->stepRunning_) return;
                c->segmentLooked(seen);
            });
        return;
    }
    if (result != SafeUnicodeTyper::Outcome::completed) {
        setPillPhase(PillPhase::blockedWarning(pausedText()));
        return endFillStep(fromRadar);
    }
    switch (typingKind_) {
        case FillStepKind::fullOneStepUserTabPassEnter:
        case FillStepKind::passwordEnterOnly:
            // The second half of a two-step login arrives here as passwordEnterOnly, so both kinds
            // of login end alike.
            finishOrOffer2FA(activeHasTOTP());
            return endFillStep(fromRadar);
        case FillStepKind::usernameEnterForTwoStep: {
            const std::uint64_t serial = signInSerial_;
            // stepRunning_ stays true during these 650 ms, which holds off the radar and the
            // buttons while the page moves to its password step. The phase is set before
            // endFillStep, so the next poll already looks for the password.
            stepCall_ = session_.clock().callAfter(kAfterFirstStep, [this, serial, fromRadar] {
                if (signInSerial_ != serial) return;
                setPillPhase(PillPhase::waitingForPasswordField());
                endFillStep(fromRadar);
            });
            return;
        }
        case FillStepKind::totpEnterOnly:
            scheduleAutoClose(PLXLocalizer::tr("Đã đăng nhập & xác thực 2FA hoàn tất!"), kCloseAfterCode);
            return endFillStep(fromRadar);
    }
}

// Typing does not resume from here; the next look only decides which reason is shown. Another site
// comes first and is final, then the reason passed in, then the general change text.
void OneClickLoginCoordinator::stopAfterChange(const BrowserFieldSnapshot& since, bool followAgain,
                                               std::optional<std::string> forGood) {
    const std::uint64_t serial = signInSerial_;
    QPointer<OneClickLoginCoordinator> self(this);
    services_.inspector->inspectAfterChange(
        since, [self, serial, followAgain, forGood](std::optional<BrowserFieldSnapshot> seen) {
            OneClickLoginCoordinator* c = self.data();
            if (c == nullptr || c->signInSerial_ != serial || !c->stepRunning_) return;
            std::string warning;
            if (seen && c->checkPage(*seen, warning) == PageVerdict::blocked)
                return c->stopFillStep(std::move(warning), true);
            // With no field focused the page may still be changing, so one more change is awaited.
            // The second call passes false, which limits this to two looks.
            if (seen && followAgain && seen->focusedRole == BrowserFieldRole::none)
                return c->stopAfterChange(*seen, false, forGood);
            c->stopFillStep(forGood.value_or(changedText()), forGood.has_value());
        });
}

void OneClickLoginCoordinator::endFillStep(bool fromRadar) {
    // Cleared before the next poll is planned, since a poll skips its look while a step is marked
    // as running.
    stepRunning_ = false;
    stepFromRadar_ = false;
    if (fromRadar) radarPollDone();
}

void OneClickLoginCoordinator::finishOrOffer2FA(bool hasTOTP) {
    if (!hasTOTP) {
        scheduleAutoClose(PLXLocalizer::tr("Đã tự động điền đăng nhập an toàn (0% qua Clipboard)!"),
                          kCloseAfterLogin);
        return;
    }
    setPillPhase(PillPhase::awaitingTwoFactor());
    // No message is passed, so the pill keeps offering the code until it closes.
    scheduleAutoClose(std::nullopt, kCloseWhileOfferingCode);
}

void OneClickLoginCoordinator::scheduleAutoClose(std::optional<std::string> message, milliseconds delay) {
    if (message) setPillPhase(PillPhase::completed(std::move(*message)));
    const std::uint64_t serial = signInSerial_;
    // One member holds the planned close: a code typed while it is offered puts a 1.8 s close in
    // place of the 18 s one. The serial keeps an old close from shutting the pill of a newer
    // sign-in.
    autoCloseCall_ = session_.clock().callAfter(delay, [this, serial] {
        if (signInSerial_ == serial) closeAssistPill();
    });
}

}  // namespace pelisk
