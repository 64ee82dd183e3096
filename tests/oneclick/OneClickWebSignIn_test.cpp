// Web sign-in through a real session over a vault file: the radar on the
// session's fake clock, a fake browser catalog and inspector, and the real
// typer on a keyboard that records what it was asked to press.
#include <gtest/gtest.h>

#include <QTimer>
#include <map>

#include "oneclick/OneClickLoginCoordinator.hpp"
#include "platform/autotype/SafeUnicodeTyper.hpp"
#include "platform/browser/BrowserAccess.hpp"
#include "platform/terminal/TerminalLauncher.hpp"
#include "session/SessionFixture.hpp"
#include "support/FakeWiFiJoiner.hpp"
#include "support/SpinUntil.hpp"
#include "support/WebSignInServices.hpp"

namespace pelisk::testing {
namespace {

using namespace std::chrono_literals;
using Kind = PillPhase::Kind;

// Shared by the keyboard's focus and the inspector's snapshots, so a target read from a page
// matches the focused window until a test changes `focus`.
constexpr KeyboardTarget kBrowserWindow{0x1200007, 0x1200000, 4242};

// Every symbol has a key; what was pressed is kept as text (Tab and Return
// as \t and \n).
struct RecordingKeyboard final : KeyboardBackend {
    // The window that has the keys. Setting it to another value makes tapInto() refuse keys aimed
    // at the browser, as when the user switches programs.
    unsigned long focus = kBrowserWindow.window;
    // Grows by one with each lookup; the position of a symbol here is the key code handed out for
    // it.
    std::vector<std::uint32_t> symbols;
    std::string typed;
    // Runs inside tapInto() after the key is recorded, so `typed.size()` already counts that key
    // and a hook can change the page before the typer goes on.
    std::function<void()> onKey;

    bool available() const override { return true; }
    std::optional<KeyboardTarget> focusedTarget() override {
        return KeyboardTarget{focus, kBrowserWindow.owner, kBrowserWindow.pid};
    }
    // Hands out a fresh code for each lookup, repeated symbols included: the first symbol gets 0,
    // the next 1. tapInto() uses the code as an index to find the symbol again, so entries must
    // not be removed while a test types.
    std::optional<Key> keyFor(std::uint32_t keysym) override {
        symbols.push_back(keysym);
        return Key{static_cast<unsigned>(symbols.size() - 1), false};
    }
    // Never needed to reach a symbol, because keyFor() answers each one with a key of its own.
    std::optional<Key> remapSpare(std::uint32_t) override { return std::nullopt; }
    void restoreSpare() override {}
    // A target that is no longer focused gets nothing: the key isn't recorded, onKey isn't run,
    // and the typer learns of it from the false result.
    bool tapInto(const KeyboardTarget& target, const Key& key) override {
        if (target.window != focus) return false;
        const std::uint32_t s = symbols.at(key.keycode);
        // Other symbols are narrowed to one char, so the credentials used in these tests have to
        // stay plain ASCII for `typed` to compare equal.
        typed.push_back(s == SafeUnicodeTyper::kTab      ? '\t'
                        : s == SafeUnicodeTyper::kReturn ? '\n'
                                                         : static_cast<char>(s));
        if (onKey) onKey();
        return true;
    }
};

// Stands for the browser's page. Tests set `front`, and `events` counts the changes the browser
// has reported; a snapshot carries the count at the time it was taken, which lets its reader tell
// whether the page has changed since.
struct FakeInspector final : BrowserInspector {
    bool enabled = true;
    int grantRequests = 0;
    int looks = 0;
    bool hold = false;  // keep the answers until the test gives them
    // What a look finds. Empty means the frontmost program is not a browser.
    std::optional<BrowserFieldSnapshot> front;
    // Callbacks of looks made under `hold`, oldest first. A test calls them itself to answer late.
    std::vector<std::function<void(std::optional<BrowserFieldSnapshot>)>> held;

    bool isAccessibilityEnabled() const override { return enabled; }
    void requestAccessibility() override { ++grantRequests; }
    void inspectFrontmost(const std::optional<std::string>&,
                          std::function<void(std::optional<BrowserFieldSnapshot>)> done) override {
        // Counted when the look is asked for, so a look whose answer is held counts too.
        ++looks;
        // Stamped at each look: without it a page set up before some event would seem out of date
        // however often it was read again.
        if (front) front->pageEvents = events;
        // Without `hold` the answer arrives before this call returns, so a test needs no event
        // loop for a look.
        if (hold)
            held.push_back(std::move(done));
        else
            done(front);
    }
    // Acts as a plain look unless a test has queued `nextChange`. Then the caller gets the page
    // from before the queued change, while the fake already stands at the page after it.
    void inspectAfterChange(const BrowserFieldSnapshot&,
                            std::function<void(std::optional<BrowserFieldSnapshot>)> done) override {
        if (hold || !nextChange) return inspectFrontmost(std::nullopt, std::move(done));
        // This look sees the page as it is; the browser reports the next change after it.
        ++looks;
        // Copied first, because change() below replaces `front`.
        std::optional<BrowserFieldSnapshot> seen = front;
        if (seen) seen->pageEvents = events;
        change(nextChange->first, nextChange->second);
        // Used once: the look after this one sees the changed page and no further change follows.
        nextChange.reset();
        done(seen);
    }
    // Role and address of one change that comes right after the next inspectAfterChange(), for
    // focus that passes through one place on its way to another.
    std::optional<std::pair<BrowserFieldRole, std::optional<std::string>>> nextChange;
    std::uint64_t pageEvents(std::int64_t) const override { return events; }
    // The page's own sign-in fields, by role, that focusPageField() can focus.
    std::vector<BrowserFieldRole> fieldsOnPage{BrowserFieldRole::text, BrowserFieldRole::password};
    int fieldFocuses = 0;
    // When the page lacks the wanted field, `front` goes back with its role unchanged, and that is
    // how the caller learns that nothing was focused. The attempt is counted either way.
    void focusPageField(const BrowserFieldSnapshot&, BrowserFieldRole wanted,
                        std::function<void(std::optional<BrowserFieldSnapshot>)> done) override {
        ++fieldFocuses;
        if (front && std::find(fieldsOnPage.begin(), fieldsOnPage.end(), wanted) != fieldsOnPage.end()) {
            front->focusedRole = wanted;
            front->focusedField = fieldNamed(wanted);
            // A focus move is an event like any other. The snapshot is stamped after this, so the
            // answer already includes the move and it doesn't look like a later change.
            ++events;
        }
        if (front) front->pageEvents = events;
        done(front);
    }
    // How each key of a password is accounted for: by default the field
    // reports it; `keyChecks[n]` answers the check after n keys instead.
    std::map<int, KeyCheck> keyChecks;
    // The key counts passed to checkKeyTyped(), in order, so a test can prove which keys were
    // checked and that none was skipped.
    std::vector<int> keyChecksAsked;
    void checkKeyTyped(const BrowserFieldSnapshot&, int sent, std::function<void(KeyCheck)> done) override {
        keyChecksAsked.push_back(sent);
        const auto it = keyChecks.find(sent);
        done(it == keyChecks.end() ? KeyCheck::acknowledged : it->second);
    }
    // The same role gives the same name each time, so a field read twice counts as the same field.
    // A test that needs a second field of one role passes its own name.
    static std::string fieldNamed(BrowserFieldRole role) {
        return ":1.42:/field/" + std::to_string(static_cast<int>(role));
    }
    // The page's field of that role is focused, unless another is named.
    void focus(BrowserFieldRole role, std::optional<std::string> address, std::string field = {}) {
        if (field.empty()) field = fieldNamed(role);
        front = BrowserFieldSnapshot{
            "chromium.desktop", kBrowserWindow, role, std::move(address), true, events, std::move(field)};
    }
    // The browser reports a focus or page change: the page under the keys is
    // now `address` with `role` focused.
    void change(BrowserFieldRole role, std::optional<std::string> address, std::string field = {}) {
        // Raised before the new snapshot is built, so that snapshot carries the new count while
        // those taken earlier keep the lower one.
        ++events;
        focus(role, std::move(address), std::move(field));
    }
    // Goes up in change() and in a successful focusPageField(), and is never set back between the
    // cases of a test.
    std::uint64_t events = 0;
};

// Offers one installed browser and records each request to open an address in place of starting a
// program.
struct FakeCatalog final : BrowserCatalog {
    struct Open {
        std::string url;
        std::optional<std::string> browser;
        bool incognito;
    };
    std::vector<Open> opens;
    // The desktop id is the same one that FakeInspector puts in its snapshots and that
    // openURLInBrowser() answers with, so the opened browser and the inspected one agree.
    std::vector<InstalledBrowserTarget> discoverInstalledBrowsers() override {
        return {{"chromium", "Chromium", "chromium.desktop", "/usr/share/applications/chromium.desktop",
                 "/usr/bin/chromium", InstalledBrowserTarget::Engine::chromium}};
    }
    void openURLInBrowser(const std::string& url, const std::optional<InstalledBrowserTarget>& preferred,
                          bool incognito, const std::vector<InstalledBrowserTarget>&,
                          std::function<void(std::optional<std::string>)> done) override {
        // `browser` stays empty when the caller asked for no particular browser.
        opens.push_back({url, preferred ? std::optional(preferred->id) : std::nullopt, incognito});
        done("chromium.desktop");
    }
};

// Kept apart from the window because the coordinator owns the window and may destroy it; the
// counts belong to the fixture and can still be read afterwards.
struct PillCounts {
    int shown = 0, hidden = 0, fits = 0;
};
struct FakePill final : OneClickLoginCoordinator::AssistPillWindow {
    explicit FakePill(PillCounts& c) : counts(c) {}
    void show() override { ++counts.shown; }
    void hide() override { ++counts.hidden; }
    void fitToContent(bool) override { ++counts.fits; }
    PillCounts& counts;
};

// The expected pill texts are compared whole with what the coordinator shows, in the Vietnamese
// that the fixture selects. A change of wording there has to be made here too.
const std::string kSignedIn = "Đã tự động điền đăng nhập an toàn (0% qua Clipboard)!";
const std::string kPaused =
    "Đã tạm dừng gõ: Cửa sổ đang chọn không phải trình duyệt! Hãy bấm vào ô nhập trên trình duyệt rồi thử "
    "lại.";
const std::string kTurningOn =
    "Đang bật Trợ năng cho Pelisk… Trình duyệt đã mở từ trước khi bật cần được mở lại để Pelisk đọc được "
    "trang.";
const std::string kUnreadable =
    "Không đọc được địa chỉ trang nên không tự động gõ. Hãy kiểm tra trang rồi bấm nút điền bên phải.";

// Builds the warning for a page of another site. Both names are given as the site and not as the
// full host: a page at example.test.evil.test is reported as evil.test.
std::string blocked(const std::string& page, const std::string& item) {
    return "Chặn chống giả mạo: Trang đang mở (" + page + ") không khớp với tên miền gốc (" + item + ")!";
}

// Puts a real coordinator into a real unlocked session, with fakes for the browser, pill, terminal
// and Wi-Fi. A test sets the page with `inspector.focus`, starts with signIn(), moves the clock
// with firstLook() and waits for the keys with finishTyping().
class WebSignInTest : public SessionTest {
protected:
    // Chosen before SetUp() starts the session, since the expected texts above are Vietnamese.
    WebSignInTest() { PLXLocalizer::shared().setLanguage(AppLanguage::Case::vi, false); }
    // The session belongs to the base class and would outlive the members declared here. It is
    // ended first because its coordinator works with the typer, inspector and catalog of this
    // fixture.
    ~WebSignInTest() override { session.reset(); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startUnlocked([this](VaultSessionServices& services) {
            // Called by the session when it builds its services, so the coordinator is made with
            // this fixture's fakes from the start.
            services.makeOneClickLogin =
                [this](VaultSessionController& s) -> std::unique_ptr<OneClickLoginService> {
                auto coordinatorServices =
                    webSignInServices(terminal, wifi, dir.path() / "run", catalog, inspector, typer);
                // Replaces the pill's window with one that only counts, so no real window opens.
                coordinatorServices.makePillWindow = [this](OneClickLoginCoordinator&) {
                    return std::make_unique<FakePill>(pill);
                };
                return std::make_unique<OneClickLoginCoordinator>(s, std::move(coordinatorServices));
            };
        }));
        // The session keeps the ownership; this pointer serves to call the concrete class and is
        // valid only while the session lives.
        coordinator = dynamic_cast<OneClickLoginCoordinator*>(session->oneClickLogin());
        ASSERT_NE(coordinator, nullptr);
    }

    // Saves a login through the session and returns the session's own summary of it, which is what
    // a sign-in is started from.
    VaultItemSummary login(const std::string& url, const std::string& username, const std::string& password,
                           std::optional<std::string> totp = std::nullopt,
                           std::vector<AccountDependencyLink> links = {}) {
        // The running number makes each title unique in the vault. The search below finds the
        // saved item by title, so two logins with equal titles could be mixed up.
        VaultItemSummary s = makeSummary("Đăng nhập " + std::to_string(++count), VaultItemCategory::login);
        s.primaryURL = url;
        s.links = std::move(links);
        VaultItemSecret secret;
        secret.password = password;
        secret.totpSecret = std::move(totp);
        secret.details = LoginDetails{username, {}};
        session->items().saveItem(s, secret);
        // Saving finishes in the background; the summaries are read only after that work is done.
        EXPECT_TRUE(pelisk::testing::waitForSessionWork(*session));
        session->notices().setStatusBannerMessage(std::nullopt);
        for (const auto& saved : session->summaries()) {
            if (saved.title == s.title) return saved;
        }
        // Marks the test as failed without stopping it, so the unsaved summary is returned just to
        // give the caller a value.
        ADD_FAILURE() << "not saved";
        return s;
    }

    void signIn(const VaultItemSummary& item, bool incognito = false) {
        coordinator->triggerFromSummary(item, std::nullopt, incognito);
    }
    // Asks the coordinator anew at each call, so an expectation sees the phase as it is at that
    // moment.
    const PillPhase& phase() const { return coordinator->pillPhase(); }
    // Lets the radar make its first look, 1.2 s after the start.
    void firstLook() { clock->advance(1200ms); }
    // Also fine when nothing was typed: it then runs the event loop once and returns, so tests
    // call it before checking that no key was sent.
    void finishTyping() {
        // The typer reports each segment's end through the event loop, and
        // the next segment may start from there: until none does.
        do {
            // Fails if the typer doesn't come to rest in time. The assertion leaves this helper
            // only, and the test itself goes on.
            ASSERT_TRUE(spinUntil([&] { return !typer.isTyping(); }));
            QCoreApplication::processEvents();
        } while (typer.isTyping());
    }
    bool active() const { return coordinator->currentLiveTOTPCode() || coordinator->hasUsernameToFill(); }

    FakeTerminalLauncher terminal;
    FakeWiFiJoiner wifi;
    FakeCatalog catalog;
    FakeInspector inspector;
    // Made here but owned by the typer below; the plain pointer is kept to read and steer it. It
    // must be declared before the typer, which takes it over during construction.
    RecordingKeyboard* keyboard = new RecordingKeyboard;
    SafeUnicodeTyper typer{std::unique_ptr<KeyboardBackend>(keyboard)};
    PillCounts pill;
    OneClickLoginCoordinator* coordinator = nullptr;
    int count = 0;
};

TEST_F(WebSignInTest, OneStepSignInTypesIntoTheMatchingPageThenClosesAfterTwoSeconds) {
    const auto item = login("https://example.test/login", "alice", "S3cret!");
    // The address differs from the item's in host prefix and query, yet belongs to the same site,
    // so it must be accepted.
    inspector.focus(BrowserFieldRole::text, "https://www.example.test/login?next=/");
    signIn(item, /*incognito=*/true);

    // The browser is opened by the start itself, before the clock moves and before any look at a
    // page.
    ASSERT_EQ(catalog.opens.size(), 1u);
    EXPECT_EQ(catalog.opens[0].url, "https://example.test/login");
    EXPECT_TRUE(catalog.opens[0].incognito);
    EXPECT_EQ(pill.shown, 1);
    EXPECT_EQ(coordinator->activeTitle(), item.title);
    EXPECT_EQ(coordinator->activeDomain(), "example.test");
    EXPECT_TRUE(coordinator->isAutoWatchEnabled());
    EXPECT_EQ(phase(), PillPhase::waitingForUsernameField());

    // One millisecond short of the first look, then exactly on it, which pins the delay from both
    // sides.
    clock->advance(1199ms);
    EXPECT_EQ(inspector.looks, 0) << "the first look comes 1.2 s after the start";
    clock->advance(1ms);
    EXPECT_EQ(inspector.looks, 1);
    EXPECT_EQ(phase(), PillPhase::typingNow("Đang điền Tài khoản & Mật khẩu..."));
    finishTyping();
    EXPECT_EQ(keyboard->typed, "alice\tS3cret!\n");
    EXPECT_EQ(phase(), PillPhase::completed(kSignedIn));
    // Before the password's first key, then after each of its keys (the
    // last before Return): the user name and Tab are not checked this way.
    EXPECT_EQ(inspector.keyChecksAsked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    // The same two-sided check for the closing delay: still open at 1999 ms, hidden at 2000 ms.
    clock->advance(1999ms);
    EXPECT_EQ(pill.hidden, 0);
    // The radar's look and the one after Tab, before the password.
    EXPECT_EQ(inspector.looks, 2) << "the radar waits while a sign-in is completed";
    clock->advance(1ms);
    EXPECT_EQ(pill.hidden, 1);
    EXPECT_FALSE(coordinator->hasUsernameToFill()) << "the secret is dropped with the pill";
    // Far longer than the radar's 250 ms step, so a radar still running would have added looks.
    clock->advance(60s);
    EXPECT_EQ(inspector.looks, 2) << "a closed pill's radar is over";
}

// Which pages get keys from the radar, and what the pill says otherwise.
TEST_F(WebSignInTest, OnlyThePagesOfTheItemsSiteOrItsProvidersSignInHostGetKeys) {
    const auto google = login("https://mail.google.com", "alice@gmail.com", "g");
    // The link says that the item is signed in to through the Google login. It allows the
    // provider's sign-in host for this item and nothing else of the provider, as the cases with
    // evil.google.com and without the link show.
    AccountDependencyLink viaGoogle;
    viaGoogle.id = Uuid::random();
    viaGoogle.targetItemID = google.id;
    viaGoogle.relation = DependencyRelationKind::oauthLoginVia;
    struct Case {
        std::string itemURL;
        std::optional<std::string> page;
        bool tiedToGoogle;
        std::optional<std::string> warning;  // none: typed
    };
    const Case cases[] = {
        {"https://example.test/login", "https://accounts.example.test/x", false, std::nullopt},
        {"https://example.test/login", "https://EXAMPLE.test./", false, std::nullopt},
        {"https://example.test/login", "https://evil.test/login", false,
         blocked("evil.test", "example.test")},
        {"https://example.test/login", "https://example.test.evil.test/", false,
         blocked("evil.test", "example.test")},
        {"https://a.github.io/", "https://b.github.io/login", false, blocked("b.github.io", "a.github.io")},
        {"https://example.test/login", std::nullopt, false, kUnreadable},
        {"https://example.test/login", "about:blank", false, kUnreadable},
        {"https://example.test/login", "https://accounts.google.com/signin", true, std::nullopt},
        {"https://example.test/login", "https://accounts.google.com/signin", false,
         blocked("google.com", "example.test")},
        {"https://example.test/login", "https://evil.google.com/signin", true,
         blocked("google.com", "example.test")},
        {"http://192.168.1.10:8080/admin", "http://192.168.1.10:8080/login", false, std::nullopt},
        {"http://192.168.1.10:8080/admin", "http://192.168.1.11/login", false,
         blocked("192.168.1.11", "192.168.1.10")},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, because the checks below are the same lines for
        // each of them.
        SCOPED_TRACE(c.itemURL + " on " + c.page.value_or("(unreadable)"));
        keyboard->typed.clear();
        const auto item =
            login(c.itemURL, "alice", "pw", std::nullopt,
                  c.tiedToGoogle ? std::vector{viaGoogle} : std::vector<AccountDependencyLink>{});
        inspector.focus(BrowserFieldRole::text, c.page);
        signIn(item);
        firstLook();
        finishTyping();
        if (c.warning) {
            EXPECT_EQ(phase(), PillPhase::blockedWarning(*c.warning));
            EXPECT_EQ(keyboard->typed, "");
            // Twenty steps of the radar at 250 ms, time enough for a key to slip out if the
            // warning didn't hold.
            clock->advance(5s);
            EXPECT_EQ(keyboard->typed, "") << "nothing is typed while the warning stands";
        } else {
            EXPECT_EQ(keyboard->typed, "alice\tpw\n");
            EXPECT_EQ(phase(), PillPhase::completed(kSignedIn));
        }
        // Also cancels the two-second closing of a completed case, so that it can't fall into the
        // next one.
        coordinator->closeAssistPill();
    }
}

// The page under the keys changes at some step: the typing stops before the
// next character of a secret; another site's page ends the sign-in's typing.
TEST_F(WebSignInTest, ChangeOfFocusOrPageAtAnyStepStopsBeforeTheNextSecretCharacter) {
    // The warning that names the other site. It is expected wherever that site's address could be
    // read, even if an earlier look showed only a moved focus.
    const std::string evil = blocked("evil.test", "example.test");
    const std::string changed =
        "Đã dừng gõ: ô nhập hoặc trang đã đổi trong lúc gõ nên phần còn lại không được gõ. Hãy kiểm tra "
        "trang "
        "rồi thử lại.";
    const std::string noReport =
        "Đã dừng gõ Mật khẩu: ô Mật khẩu không báo đã nhận phím vừa gõ nên phần còn lại không được gõ. Hãy "
        "kiểm tra trang rồi thử lại.";
    const std::string otherField =
        "Đã dừng gõ Mật khẩu: một ô khác của trình duyệt đã nhận chữ hoặc tiêu điểm trong lúc gõ nên phần "
        "còn lại không được gõ. Hãy kiểm tra trang rồi thử lại.";
    const std::string notPassword =
        "Mật khẩu không được gõ: ô đang chọn không phải ô Mật khẩu. Hãy bấm vào ô Mật khẩu rồi bấm nút điền "
        "bên phải.";
    struct Case {
        const char* name;
        // Counted over everything typed: in "alice\tS3cret!\n" the user name is 5 keys, Tab makes
        // 6 and the first two password characters make 8. The full text has 14 keys, so 99 means
        // that the page never changes in that case.
        std::size_t afterKeys;  // the change comes once this many keys were typed
        BrowserFieldRole role;
        // Empty when the browser gives no address for the page.
        std::optional<std::string> page;
        // What focusPageField() can find. With a password field here, a Tab that lands in the
        // wrong place is put right; without one the password isn't typed.
        std::vector<BrowserFieldRole> fieldsOnPage;
        // Everything expected on the keyboard, including what went out before the change.
        std::string typed;
        std::string pill;  // empty: the sign-in completed
        // Where the focus goes next, reported after the first look at the change.
        std::optional<std::pair<BrowserFieldRole, std::optional<std::string>>> then = std::nullopt;
        // The browser's account of the password's keys: the check after
        // this many of them fails so.
        std::optional<std::pair<int, KeyCheck>> keyCheck = std::nullopt;
        // The focused control after the change, when not the page's field of its role.
        std::string field = {};
    };
    const std::vector<BrowserFieldRole> both{BrowserFieldRole::text, BrowserFieldRole::password};
    // In the case that passes through the page, the look after 8 keys sees example.test with no
    // field focused; only then does the evil.test frame take the focus, and the next look finds
    // it, so the site warning wins over the general one. For key checks the number is the count of
    // password keys already sent: failing at 0 leaves "alice\t", failing at 2 leaves "alice\tS3",
    // and failing at 7 holds back just the Return.
    const Case cases[] = {
        {"another site after the user name", 5, BrowserFieldRole::password, "https://evil.test/", both,
         "alice", evil},
        {"another site's frame after Tab", 6, BrowserFieldRole::password, "https://evil.test/frame", both,
         "alice\t", evil},
        {"a navigation mid-password", 8, BrowserFieldRole::none, "https://evil.test/", both, "alice\tS3",
         evil},
        {"the focus moved on the same page mid-password", 8, BrowserFieldRole::text, "https://example.test/",
         both, "alice\tS3", changed},
        {"mid-password the focus passes through the page into another site's frame", 8,
         BrowserFieldRole::none, "https://example.test/", both, "alice\tS3", evil,
         std::pair(BrowserFieldRole::password, std::optional<std::string>("https://evil.test/frame"))},
        {"an unreadable page after Tab", 6, BrowserFieldRole::password, std::nullopt, both, "alice\t",
         changed},
        {"another site's frame that tells its address once its field has the focus", 6,
         BrowserFieldRole::password, std::nullopt, both, "alice\t", evil,
         std::pair(BrowserFieldRole::password, std::optional<std::string>("https://evil.test/frame"))},
        {"Tab into an e-mail field: the page's password field is focused", 6, BrowserFieldRole::text,
         "https://example.test/", both, "alice\tS3cret!\n", ""},
        {"Tab into an e-mail field of a page without a password field",
         6,
         BrowserFieldRole::text,
         "https://example.test/",
         {BrowserFieldRole::text},
         "alice\t",
         notPassword},
        {"the password field reports no second key", 99, BrowserFieldRole::none, std::nullopt, both,
         "alice\tS3", noReport, std::nullopt, std::pair(2, KeyCheck::noAcknowledgement)},
        {"another control reports the last key", 99, BrowserFieldRole::none, std::nullopt, both,
         "alice\tS3cret!", otherField, std::nullopt, std::pair(7, KeyCheck::otherField)},
        {"the focus moved between the look after Tab and the first key", 99, BrowserFieldRole::none,
         std::nullopt, both, "alice\t", otherField, std::nullopt, std::pair(0, KeyCheck::otherField)},
        {"the document changed after the first key", 99, BrowserFieldRole::none, std::nullopt, both,
         "alice\tS", changed, std::nullopt, std::pair(1, KeyCheck::pageChanged)},
        // A page still loading reports events after its fields were read:
        // read again, the same field at the same address gets the rest.
        {"a late event of the same page mid-user-name", 3, BrowserFieldRole::text,
         "https://example.test/login", both, "alice\tS3cret!\n", ""},
        {"a late event of the same page mid-password", 8, BrowserFieldRole::password,
         "https://example.test/login", both, "alice\tS3cret!\n", ""},
        {"the focus moved to another text field of the same page mid-user-name", 3, BrowserFieldRole::text,
         "https://example.test/login", both, "ali", changed, std::nullopt, std::nullopt,
         ":1.42:/field/other"},
        {"the same field at another address of the same site mid-user-name", 3, BrowserFieldRole::text,
         "https://example.test/next", both, "ali", changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyboard->typed.clear();
        // The inspector is shared by the cases, so the fields and key checks left by the previous
        // one are replaced before each start.
        inspector.fieldsOnPage = c.fieldsOnPage;
        inspector.keyChecks.clear();
        if (c.keyCheck) inspector.keyChecks.insert(*c.keyCheck);
        const auto item = login("https://example.test/login", "alice", "S3cret!");
        inspector.focus(BrowserFieldRole::text, "https://example.test/login");
        // Runs within a key press, so the change is in place before the typer can ask for the next
        // key.
        keyboard->onKey = [&] {
            // Equality and not "at least": the count passes each number once, so the change
            // happens a single time.
            if (keyboard->typed.size() != c.afterKeys) return;
            inspector.change(c.role, c.page, c.field);
            // Set in each case, with an empty value too, so a queued change from an earlier case
            // can't remain.
            inspector.nextChange = c.then;
        };
        signIn(item);
        firstLook();
        finishTyping();
        // The hook refers to this case's data and must be gone before the loop moves on.
        keyboard->onKey = nullptr;
        EXPECT_EQ(keyboard->typed, c.typed);
        EXPECT_EQ(phase(),
                  c.pill.empty() ? PillPhase::completed(kSignedIn) : PillPhase::blockedWarning(c.pill));
        // Cases that end with the general "changed" text are left out here: those don't end the
        // sign-in for good.
        if (c.pill == evil || c.keyCheck) {
            // For good: neither the radar nor a button types for this sign-in.
            inspector.focus(BrowserFieldRole::password, "https://example.test/login");
            clock->advance(1s);
            coordinator->performPillFillStep(FillStepKind::passwordEnterOnly);
            finishTyping();
            EXPECT_EQ(keyboard->typed, c.typed);
            EXPECT_EQ(phase(), PillPhase::blockedWarning(c.pill));
        }
        coordinator->closeAssistPill();
    }
}

// The pill's button with the focus on the page's body: the page's own
// user-name field is focused first, or nothing is typed.
TEST_F(WebSignInTest, ButtonFocusesThePagesUserNameFieldFirstOrTypesNothing) {
    const auto item = login("https://example.test/login", "alice", "pw");
    inspector.focus(BrowserFieldRole::none, "https://example.test/login");
    signIn(item);
    // Pressed without moving the clock, so the radar hasn't looked yet and the keys come from the
    // button alone.
    coordinator->performPillFillStep(FillStepKind::fullOneStepUserTabPassEnter);
    finishTyping();
    // The user-name field, then (a fake Tab moves no focus) the password field.
    EXPECT_EQ(inspector.fieldFocuses, 2);
    EXPECT_EQ(keyboard->typed, "alice\tpw\n");

    keyboard->typed.clear();
    // Now the page offers no field to focus: the request comes back with the focus still on the
    // body, and the step must end before its first key.
    inspector.fieldsOnPage.clear();
    inspector.focus(BrowserFieldRole::none, "https://example.test/login");
    signIn(item);
    coordinator->performPillFillStep(FillStepKind::fullOneStepUserTabPassEnter);
    finishTyping();
    EXPECT_EQ(keyboard->typed, "");
    EXPECT_EQ(phase(), PillPhase::blockedWarning("Chưa gõ gì: không thấy ô Tài khoản trên trang này. Hãy bấm "
                                                 "vào ô Tài khoản rồi thử lại."));
    coordinator->performPillFillStep(FillStepKind::passwordEnterOnly);
    finishTyping();
    EXPECT_EQ(keyboard->typed, "") << "nor the password into a field that is not one";
}

TEST_F(WebSignInTest, UnreadableAddressWaitsForAReadableOneOrTheUsersButton) {
    const auto item = login("https://example.test/login", "alice", "pw");
    // The address bar, say: an entry outside any page.
    inspector.focus(BrowserFieldRole::text, std::nullopt);
    signIn(item);
    firstLook();
    EXPECT_EQ(phase(), PillPhase::blockedWarning(kUnreadable));
    // One step of the radar. The count of 2 shows that this warning pauses nothing, unlike the one
    // for another site.
    clock->advance(250ms);
    EXPECT_EQ(inspector.looks, 2) << "the radar keeps looking under this warning";
    EXPECT_EQ(keyboard->typed, "");
    inspector.focus(BrowserFieldRole::text, "https://example.test/login");
    clock->advance(250ms);
    finishTyping();
    EXPECT_EQ(keyboard->typed, "alice\tpw\n");

    keyboard->typed.clear();
    inspector.focus(BrowserFieldRole::text, std::nullopt);
    signIn(item);
    firstLook();
    EXPECT_EQ(phase(), PillPhase::blockedWarning(kUnreadable));
    // The user has seen the warning and decides. The same page that the radar wouldn't type into
    // gets the password from the button.
    coordinator->performPillFillStep(FillStepKind::passwordEnterOnly);
    finishTyping();
    EXPECT_EQ(keyboard->typed, "pw\n");

    keyboard->typed.clear();
    signIn(item);
    // The limit of that permission: an address that can be read and belongs to another site is
    // refused for the button too.
    inspector.focus(BrowserFieldRole::text, "https://evil.test/");
    coordinator->performPillFillStep(FillStepKind::fullOneStepUserTabPassEnter);
    finishTyping();
    EXPECT_EQ(keyboard->typed, "");
    EXPECT_EQ(phase(), PillPhase::blockedWarning(blocked("evil.test", "example.test")));
}

TEST_F(WebSignInTest, FocusedRoleDecidesTheStep) {
    struct Case {
        std::string username;
        BrowserFieldRole role;
        std::string typed;
    };
    // A combo box is treated as a user-name field. A focused password field gets just the
    // password, even when the item has a user name, since typing both there would put the name
    // into it. Without a user name there is nothing for a text field, so the sign-in waits.
    const Case cases[] = {
        {"alice", BrowserFieldRole::comboBox, "alice\tpw\n"},
        {"alice", BrowserFieldRole::password, "pw\n"},
        {"alice", BrowserFieldRole::none, ""},
        {"", BrowserFieldRole::text, ""},  // waiting for the password field
        {"", BrowserFieldRole::password, "pw\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.username + " " + std::to_string(static_cast<int>(c.role)));
        keyboard->typed.clear();
        const auto item = login("https://example.test/", c.username, "pw");
        inspector.focus(c.role, "https://example.test/login");
        signIn(item);
        // Before any look the phase depends on the item alone: it waits for the first thing it has
        // to type.
        EXPECT_EQ(phase(), c.username.empty() ? PillPhase::waitingForPasswordField()
                                              : PillPhase::waitingForUsernameField());
        firstLook();
        finishTyping();
        // A second step of the radar, which must neither type a finished case again nor start one
        // that is waiting.
        clock->advance(250ms);
        finishTyping();
        EXPECT_EQ(keyboard->typed, c.typed);
        coordinator->closeAssistPill();
    }
}

// Without a password there is no Return either, so the half-filled form isn't submitted, and the
// sign-in still counts as completed.
TEST_F(WebSignInTest, FullStepWithAnEmptyPasswordSendsTheUserNameAndTabOnly) {
    const auto item = login("https://example.test/", "alice", "");
    inspector.focus(BrowserFieldRole::text, "https://example.test/");
    signIn(item);
    firstLook();
    finishTyping();
    EXPECT_EQ(keyboard->typed, "alice\t");
    EXPECT_EQ(phase(), PillPhase::completed(kSignedIn));
}

TEST_F(WebSignInTest, TwoStepSignInThenTheCodeClosesAfterOnePointEightSeconds) {
    // A known two-step host; the item has a TOTP secret.
    const auto item =
        login("https://accounts.google.com/signin", "alice@gmail.com", "pw", "JBSWY3DPEHPK3PXP");
    // The host decides for two steps: the user name is followed by Return and not by Tab, and the
    // password waits for a page of its own.
    inspector.focus(BrowserFieldRole::text, "https://accounts.google.com/v3/signin/identifier");
    signIn(item);
    firstLook();
    EXPECT_EQ(phase(), PillPhase::typingNow("Đang điền Email / Tài khoản (Bước 1/2)..."));
    finishTyping();
    EXPECT_EQ(keyboard->typed, "alice@gmail.com\n");
    // After the user name's last key the typing phase stands for another 650 ms before the wait
    // for the password begins.
    clock->advance(649ms);
    EXPECT_EQ(phase().kind, Kind::typingNow);
    clock->advance(1ms);
    EXPECT_EQ(phase(), PillPhase::waitingForPasswordField());

    inspector.focus(BrowserFieldRole::text, "https://accounts.google.com/v3/signin/challenge");
    clock->advance(250ms);
    EXPECT_EQ(keyboard->typed, "alice@gmail.com\n") << "a text field while waiting for the password";
    inspector.focus(BrowserFieldRole::password, "https://accounts.google.com/v3/signin/challenge");
    clock->advance(250ms);
    finishTyping();
    EXPECT_EQ(keyboard->typed, "alice@gmail.com\npw\n");
    EXPECT_EQ(phase(), PillPhase::awaitingTwoFactor());

    // Ten of the offer's eighteen seconds are used up before the code is asked for, so the two
    // delays can be told apart below.
    clock->advance(10s);
    coordinator->performPillFillStep(FillStepKind::totpEnterOnly);
    EXPECT_EQ(phase(), PillPhase::typingNow("Đang điền mã 2FA 6 số..."));
    // Taken before the keys are awaited, to compare with what they spell. value() throws, and so
    // fails the test, if no code is live at this point.
    const std::string codeNow = coordinator->currentLiveTOTPCode().value();
    finishTyping();
    EXPECT_EQ(keyboard->typed, "alice@gmail.com\npw\n" + codeNow + "\n");
    EXPECT_EQ(phase(), PillPhase::completed("Đã đăng nhập & xác thực 2FA hoàn tất!"));
    clock->advance(1799ms);
    EXPECT_EQ(pill.hidden, 0);
    clock->advance(1ms);
    EXPECT_EQ(pill.hidden, 1) << "the code's 1.8 s replaced the 18 s of the offer";
    // Carries the clock past the moment when the first delay would have ended; a leftover timer
    // would hide the pill a second time.
    clock->advance(20s);
    EXPECT_EQ(pill.hidden, 1);
}

TEST_F(WebSignInTest, OfferOfTheCodeClosesAfterEighteenSecondsUnlessClosedFirst) {
    const auto item = login("https://example.test/", "alice", "pw", "JBSWY3DPEHPK3PXP");
    inspector.focus(BrowserFieldRole::text, "https://example.test/");
    signIn(item);
    firstLook();
    finishTyping();
    EXPECT_EQ(phase(), PillPhase::awaitingTwoFactor());
    clock->advance(17999ms);
    EXPECT_EQ(pill.hidden, 0);
    clock->advance(1ms);
    EXPECT_EQ(pill.hidden, 1);

    // A blank TOTP secret is no TOTP: the sign-in completes.
    keyboard->typed.clear();
    const auto blank = login("https://example.test/", "alice", "pw", " \n ");
    signIn(blank);
    firstLook();
    finishTyping();
    EXPECT_EQ(phase(), PillPhase::completed(kSignedIn));
    coordinator->closeAssistPill();
    // Read after the close, which hides the pill itself, so that only a further hide would change
    // the number.
    const int hidden = pill.hidden;
    // Longer than the two seconds that a completed sign-in waits.
    clock->advance(3s);
    EXPECT_EQ(pill.hidden, hidden) << "a close cancels the pending auto-close";
}

TEST_F(WebSignInTest, WithoutAccessibilityTheButtonsCopyForPasteAndTheRadarWaitsForTheGrant) {
    inspector.enabled = false;
    const auto item = login("https://example.test/", "alice", "pw");
    inspector.focus(BrowserFieldRole::text, "https://example.test/");
    signIn(item);
    EXPECT_FALSE(coordinator->isAutoWatchEnabled());
    firstLook();
    // Eight steps of the radar pass without a look, because a page can't be read before the grant.
    clock->advance(2s);
    EXPECT_EQ(inspector.looks, 0);

    coordinator->performPillFillStep(FillStepKind::fullOneStepUserTabPassEnter);
    EXPECT_EQ(clipboard->content, "alice") << "the user name first";
    EXPECT_EQ(phase(),
              PillPhase::blockedWarning("Đã chép ẩn Tài khoản (bấm Ctrl+V để dán ngay) — Bấm 'Cấp lại Trợ "
                                        "năng' bên phải để bật tự gõ 100% cho bản cập nhật mới này."));
    coordinator->performPillFillStep(FillStepKind::passwordEnterOnly);
    EXPECT_EQ(clipboard->content, "pw");
    // Emptied so that "pw" from the press before can't be taken for something the next press
    // copied.
    clipboard->content.reset();
    coordinator->performPillFillStep(FillStepKind::totpEnterOnly);
    EXPECT_EQ(clipboard->content, std::nullopt) << "no TOTP secret: nothing to copy";
    EXPECT_EQ(phase(), PillPhase::blockedWarning(
                           "Bấm 'Cấp lại Trợ năng' bên phải và bật công tắc Pelisk để tự động gõ phím."));
    EXPECT_EQ(keyboard->typed, "");

    coordinator->triggerRefreshAccessibility();
    EXPECT_EQ(inspector.grantRequests, 1);
    EXPECT_EQ(phase(), PillPhase::blockedWarning(kTurningOn)) << "the button's press shows at once";
    inspector.enabled = true;
    // A single step is enough: the radar was still running and only skipped its looks, so no new
    // start delay applies.
    clock->advance(250ms);
    EXPECT_TRUE(coordinator->isAutoWatchEnabled());
    finishTyping();
    EXPECT_EQ(keyboard->typed, "alice\tpw\n") << "the grant resumes the radar at once";
}

// The radar had ended (its 180 looks) before the grant: the button starts it again.
TEST_F(WebSignInTest, GrantAfterTheRadarEndedStartsItAgain) {
    inspector.enabled = false;
    const auto item = login("https://example.test/", "alice", "pw");
    inspector.focus(BrowserFieldRole::text, "https://example.test/");
    signIn(item);
    // The 180th step falls at 1200 + 179 × 250 = 45950 ms. This goes to 51200 ms, well past the
    // end of the radar.
    clock->advance(1200ms + 200 * 250ms);
    coordinator->triggerRefreshAccessibility();
    EXPECT_EQ(phase(), PillPhase::blockedWarning(kTurningOn));
    inspector.enabled = true;
    // A restarted radar has its full delay before the first look again, where one that still runs
    // takes up the work at its next 250 ms step.
    clock->advance(1200ms);
    finishTyping();
    EXPECT_EQ(keyboard->typed, "alice\tpw\n");
    EXPECT_EQ(phase(), PillPhase::completed(kSignedIn));
}

TEST_F(WebSignInTest, FrontmostProgramThatIsNoBrowserPausesTheButtonsAndTheRadarKeepsWaiting) {
    const auto item = login("https://example.test/", "alice", "pw");
    // The radar meets this state quietly and keeps its waiting phase, as the user may still be on
    // the way to the browser. A button press is answered with the reason.
    inspector.front.reset();
    signIn(item);
    firstLook();
    clock->advance(1s);
    EXPECT_EQ(phase(), PillPhase::waitingForUsernameField());
    coordinator->performPillFillStep(FillStepKind::fullOneStepUserTabPassEnter);
    EXPECT_EQ(phase(), PillPhase::blockedWarning(kPaused));
    EXPECT_EQ(keyboard->typed, "");
}

TEST_F(WebSignInTest, FocusThatLeavesTheBrowserWhileTypingStopsTheKeys) {
    const auto item = login("https://example.test/", "alice", "pw");
    inspector.focus(BrowserFieldRole::text, "https://example.test/");
    // The inspector still shows the browser's page, so it is the keyboard that stops the typing:
    // after "al" the focused window is another one and tapInto() refuses the third key.
    keyboard->onKey = [this] {
        if (keyboard->typed.size() == 2) keyboard->focus = 7;
    };
    signIn(item);
    firstLook();
    finishTyping();
    EXPECT_EQ(keyboard->typed, "al");
    EXPECT_EQ(phase(), PillPhase::blockedWarning(kPaused));
}

TEST_F(WebSignInTest, LockDuringASignInDropsLateLooksAndStopsTheKeys) {
    const auto item = login("https://example.test/", "alice", "pw");
    inspector.focus(BrowserFieldRole::text, "https://example.test/");
    // Keeps the first look unanswered, so that the lock falls between the question and its answer.
    inspector.hold = true;
    signIn(item);
    firstLook();
    ASSERT_EQ(inspector.held.size(), 1u);
    session->unlock().lockNow(std::nullopt);
    EXPECT_EQ(pill.hidden, 1);
    // The answer is a page that would have been typed into, which leaves the lock as the reason
    // that no key follows.
    inspector.held[0](inspector.front);
    finishTyping();
    EXPECT_EQ(keyboard->typed, "") << "a look answered after the lock types nothing";
    EXPECT_FALSE(coordinator->hasUsernameToFill());

    // A null result means that the unlock gave no error. The coordinator of this session is used
    // again for the second half.
    ASSERT_EQ(unlock(kPassword), nullptr);
    inspector.hold = false;
    // The lock is queued for the event loop and not called here, because this hook runs in the
    // middle of a key press.
    keyboard->onKey = [this] {
        if (keyboard->typed.size() == 3)
            QTimer::singleShot(0, [this] { session->unlock().lockNow(std::nullopt); });
    };
    signIn(item);
    firstLook();
    finishTyping();
    EXPECT_EQ(keyboard->typed, "ali") << "the lock cancels the typing";
    // Time for any radar or typing that had outlived the lock to show itself.
    clock->advance(60s);
    EXPECT_EQ(keyboard->typed, "ali");
}

TEST_F(WebSignInTest, RadarMakesOneHundredEightyLooksAndANewSignInReplacesIt) {
    const auto item = login("https://example.test/", "alice", "pw");
    // The right site but no focused field, so each look ends without typing and the radar runs to
    // its limit.
    inspector.focus(BrowserFieldRole::none, "https://example.test/");
    signIn(item);
    // The first look at 1.2 s and 179 more at 250 ms make 180.
    clock->advance(1200ms + 179 * 250ms);
    EXPECT_EQ(inspector.looks, 180);
    clock->advance(60s);
    EXPECT_EQ(inspector.looks, 180);
    EXPECT_EQ(pill.hidden, 0) << "the pill stays after the radar";

    signIn(item);
    // Half of the first radar's delay. It would look 600 ms after the second start, and the 1199
    // ms below go past that moment, so an unchanged count proves that it was stopped.
    clock->advance(600ms);
    signIn(item);
    clock->advance(1199ms);
    EXPECT_EQ(inspector.looks, 180) << "the first radar went with its sign-in";
    clock->advance(1ms);
    EXPECT_EQ(inspector.looks, 181);
    // One for each of the three starts: a new sign-in shows the pill again even when it is still
    // open.
    EXPECT_EQ(pill.shown, 3);
}

}  // namespace
}  // namespace pelisk::testing
