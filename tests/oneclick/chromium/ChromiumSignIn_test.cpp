// One-click web sign-in against Debian's Chromium in a window on the rig's X
// server, seen over the rig's accessibility bus, typing with XTest into pages
// served on 127.0.0.1 under made-up host names. The pages report every form
// and keystroke they get.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <fstream>

#include "oneclick/OneClickLoginCoordinator.hpp"
#include "platform/autotype/SafeUnicodeTyper.hpp"
#include "platform/autotype/X11Keyboard.hpp"
#include "platform/browser/AtspiBrowserReader.hpp"
#include "platform/browser/LinuxBrowserCatalog.hpp"
#include "platform/clipboard/ConcealedClipboard.hpp"
#include "platform/clipboard/QtClipboardBackend.hpp"
#include "platform/terminal/TerminalLauncher.hpp"
#include "session/SessionFixture.hpp"
#include "support/FakeContinuousTimer.hpp"
#include "support/FakeWiFiJoiner.hpp"
#include "support/SpinUntil.hpp"
#include "support/WebSignInServices.hpp"

namespace pelisk::testing {
namespace {

constexpr int kDeadlineMs = 45000;

// The session's concealed copies go to the real X clipboard; its seconds
// pass when the test says so.
class X11ConcealedClipboard final : public ConcealedClipboardService {
public:
    X11ConcealedClipboard()
        : seconds(new FakeContinuousTimer),
          clipboard(std::make_unique<QtClipboardBackend>(), std::unique_ptr<ContinuousTimer>(seconds)) {}
    void copyConcealed(const std::string& text, int ttlSeconds) override {
        lastLifetime = ttlSeconds;
        clipboard.copyConcealed(std::string_view(text), ttlSeconds);
    }
    void clearImmediately() override { clipboard.clearImmediately(); }
    FakeContinuousTimer* seconds;
    ConcealedClipboard clipboard;
    int lastLifetime = 0;
};

// What another program reads from the clipboard now.
std::optional<QByteArray> clipboardText() {
    QProcess p;
    p.start(QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!spinUntil([&] { return p.state() == QProcess::NotRunning; }, 10000)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return p.readAllStandardOutput();
}

struct PageServer {
    std::filesystem::path log;
    QProcess process;
    int port = 0;
};

class ChromiumSignInTest : public SessionTest {
protected:
    static void SetUpTestSuite() {
        server = new PageServer;
        work = new TempDir;
        const auto cert = work->path() / "cert.pem";
        const auto key = work->path() / "key.pem";
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=sign-in.test"),
                       QStringLiteral("-keyout"), QString::fromStdString(key.string()),
                       QStringLiteral("-out"), QString::fromStdString(cert.string())});
        openssl.waitForFinished(60000);
        server->log = work->path() / "pages.log";
        server->process.start(QStringLiteral("python3"),
                              {QStringLiteral(PELISK_SOURCE_DIR "/tests/oneclick/chromium/sign_in_pages.py"),
                               QString::fromStdString(cert.string()), QString::fromStdString(key.string()),
                               QString::fromStdString(server->log.string())});
        spinUntil(
            [] { return server->process.canReadLine() || server->process.state() == QProcess::NotRunning; });
        server->port = server->process.readLine().trimmed().toInt();
    }
    static void TearDownTestSuite() {
        server->process.kill();
        server->process.waitForFinished();
        delete server;
        delete work;
    }

    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
            GTEST_SKIP() << "no chromium";
        ASSERT_GT(server->port, 0) << "the page server did not start";
        PLXLocalizer::shared().setLanguage(AppLanguage::Case::vi, false);
        std::ofstream(server->log, std::ios::trunc);
        ASSERT_NO_FATAL_FAILURE(startUnlocked([this](VaultSessionServices& services) {
            services.clock = std::make_shared<SystemSessionClock>();
            services.clipboard = x11Clipboard;
            services.makeOneClickLogin =
                [this](VaultSessionController& s) -> std::unique_ptr<OneClickLoginService> {
                auto coordinatorServices =
                    webSignInServices(terminal, wifi, dir.path() / "run", catalog, inspector, typer);
                return std::make_unique<OneClickLoginCoordinator>(s, std::move(coordinatorServices));
            };
        }));
        coordinator = dynamic_cast<OneClickLoginCoordinator*>(session->oneClickLogin());
        ASSERT_NE(coordinator, nullptr);
        for (const auto& b : coordinator->installedBrowsers()) {
            if (b.id == "chromium") chromiumTarget = b;
        }
        ASSERT_TRUE(chromiumTarget) << "chromium.desktop not found";
    }

    void TearDown() override {
        session.reset();
        closeBrowsers();
    }
    void closeBrowsers() {
        for (QProcess* browser : browsers) {
            if (browser->processId() > 0) ::kill(-static_cast<pid_t>(browser->processId()), SIGKILL);
            browser->waitForFinished(10000);
            delete browser;
        }
        browsers.clear();
    }

    // Starts the browser the catalog asks for, with a fresh profile, the
    // test's host names and nothing talking to the network.
    void launch(const std::string& program, const std::vector<std::string>& arguments) {
        QStringList args;
        const std::string rules = "MAP example.test 127.0.0.1:" + std::to_string(server->port) +
                                  ", MAP evil.test 127.0.0.1:" + std::to_string(server->port) +
                                  ", MAP *.github.io 127.0.0.1:" + std::to_string(server->port) +
                                  ", MAP accounts.google.com 127.0.0.1:" + std::to_string(server->port);
        for (const std::string& a :
             {"--user-data-dir=" + (dir.path() / "profile").string(), std::string("--no-first-run"),
              std::string("--no-default-browser-check"), std::string("--disable-background-networking"),
              std::string("--disable-component-update"), std::string("--disable-sync"),
              std::string("--disable-gpu"), std::string("--disable-dev-shm-usage"),
              std::string("--password-store=basic"), std::string("--ignore-certificate-errors"),
              std::string("--window-position=0,0"), std::string("--window-size=1000,700"),
              "--host-resolver-rules=" + rules}) {
            args << QString::fromStdString(a);
        }
        if (::geteuid() == 0) args << QStringLiteral("--no-sandbox");
        for (const std::string& a : arguments) args << QString::fromStdString(a);
        auto* browser = new QProcess;
        browser->setStandardOutputFile(QProcess::nullDevice());
        browser->setStandardErrorFile(QString::fromStdString((dir.path() / "chromium.log").string()));
        browser->setChildProcessModifier([] { ::setpgid(0, 0); });
        // Its temporary folders go with the test's, not into /tmp for good.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(dir.path().string()));
        browser->setProcessEnvironment(env);
        browser->start(QString::fromStdString(program), args);
        browsers.push_back(browser);
    }

    void setAccessibility(bool on) {
        QDBusMessage set = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(on));
        QDBusConnection::sessionBus().call(set);
        ASSERT_TRUE(spinUntil([&] { return inspector.isAccessibilityEnabled() == on; }));
    }

    VaultItemSummary login(const std::string& url, const std::string& username, const std::string& password) {
        VaultItemSummary s = makeSummary("Đăng nhập " + url, VaultItemCategory::login);
        s.primaryURL = url;
        VaultItemSecret secret;
        secret.password = password;
        secret.details = LoginDetails{username, {}};
        session->items().saveItem(s, secret);
        EXPECT_TRUE(pelisk::testing::waitForSessionWork(*session));
        for (const auto& saved : session->summaries()) {
            if (saved.title == s.title) return saved;
        }
        ADD_FAILURE() << "not saved";
        return s;
    }

    void signIn(const VaultItemSummary& item) {
        coordinator->triggerFromSummary(item, chromiumTarget, false);
    }

    // The log's entries of one method and path.
    static std::vector<QJsonObject> arrived(const QString& method, const QString& path = {}) {
        std::vector<QJsonObject> out;
        QFile file(QString::fromStdString(server->log.string()));
        if (!file.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.value("method").toString() == method &&
                (path.isEmpty() || entry.value("path").toString() == path))
                out.push_back(entry);
        }
        return out;
    }
    static bool pageServed(const QString& path) { return !arrived(QStringLiteral("GET"), path).empty(); }

    PillPhase::Kind kind() const { return coordinator->pillPhase().kind; }
    void expectNothingTyped() {
        EXPECT_FALSE(typer.isTyping());
        EXPECT_TRUE(arrived(QStringLiteral("POST"), QStringLiteral("/typed")).empty())
            << "a key reached the page";
        EXPECT_TRUE(arrived(QStringLiteral("POST"), QStringLiteral("/submit")).empty());
    }

    static inline PageServer* server = nullptr;
    static inline TempDir* work = nullptr;

    FakeTerminalLauncher terminal;
    FakeWiFiJoiner wifi;
    std::vector<QProcess*> browsers;
    LinuxBrowserCatalog catalog{
        [this](const std::string& p, const std::vector<std::string>& a) { launch(p, a); }, false};
    AtspiBrowserReader inspector{&LinuxBrowserCatalog::browserIDForExecutable};
    SafeUnicodeTyper typer{std::make_unique<X11Keyboard>()};
    std::shared_ptr<X11ConcealedClipboard> x11Clipboard = std::make_shared<X11ConcealedClipboard>();
    OneClickLoginCoordinator* coordinator = nullptr;
    std::optional<InstalledBrowserTarget> chromiumTarget;
};

TEST_F(ChromiumSignInTest, MatchingPageGetsTheUserNameAndPasswordAndIsSentWithinOneAndAHalfSeconds) {
    setAccessibility(true);
    signIn(login("https://example.test/login", "alice", "S3cret!x"));
    // The moment the radar found the field and began.
    std::optional<qint64> began;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (!began && kind() == PillPhase::Kind::typingNow) began = QDateTime::currentMSecsSinceEpoch();
            return !arrived(QStringLiteral("POST"), QStringLiteral("/submit")).empty();
        },
        kDeadlineMs))
        << "phase " << static_cast<int>(kind()) << " " << coordinator->pillPhase().text;
    const QJsonObject sent = arrived(QStringLiteral("POST"), QStringLiteral("/submit")).front();
    EXPECT_EQ(sent.value("host").toString(), QStringLiteral("example.test"));
    const QJsonObject form = sent.value("form").toObject();
    EXPECT_EQ(form.value("u").toString(), QStringLiteral("alice"));
    EXPECT_TRUE(form.value("p").toString() == QStringLiteral("S3cret!x")) << "the password arrived altered";
    ASSERT_TRUE(began.has_value());
    EXPECT_LE(sent.value("at").toDouble() - static_cast<double>(*began), 1500)
        << "from the field found to the form sent";
    ASSERT_TRUE(spinUntil([&] { return kind() == PillPhase::Kind::completed; }));
}

TEST_F(ChromiumSignInTest, LookAlikeSiteShowsTheBlockAndGetsNoKey) {
    setAccessibility(true);
    signIn(login("https://example.test/to-evil", "alice", "S3cret!x"));
    // Before the page's field, a look may meet the address bar: its warning
    // comes first then.
    const std::string block =
        "Chặn chống giả mạo: Trang đang mở (evil.test) không khớp với tên miền gốc (example.test)!";
    ASSERT_TRUE(
        spinUntil([&] { return coordinator->pillPhase() == PillPhase::blockedWarning(block); }, kDeadlineMs))
        << "phase " << static_cast<int>(kind()) << " " << coordinator->pillPhase().text;
    EXPECT_TRUE(pageServed(QStringLiteral("/login")));
    expectNothingTyped();
}

TEST_F(ChromiumSignInTest, OtherTenantOfAHostingDomainGetsNoKey) {
    setAccessibility(true);
    signIn(login("https://a.github.io/to-b", "alice", "S3cret!x"));
    const std::string block =
        "Chặn chống giả mạo: Trang đang mở (b.github.io) không khớp với tên miền gốc (a.github.io)!";
    ASSERT_TRUE(
        spinUntil([&] { return coordinator->pillPhase() == PillPhase::blockedWarning(block); }, kDeadlineMs))
        << "phase " << static_cast<int>(kind()) << " " << coordinator->pillPhase().text;
    expectNothingTyped();
}

TEST_F(ChromiumSignInTest, FieldOfAPageWithoutAnAddressGetsNoKeyAndAWarning) {
    setAccessibility(true);
    signIn(login("https://example.test/framed", "alice", "S3cret!x"));
    ASSERT_TRUE(spinUntil([&] { return kind() == PillPhase::Kind::blockedWarning; }, kDeadlineMs));
    EXPECT_EQ(
        coordinator->pillPhase().text,
        "Không đọc được địa chỉ trang nên không tự động gõ. Hãy kiểm tra trang rồi bấm nút điền bên phải.");
    // The frame's field has the focus, and the radar's next looks type nothing.
    ASSERT_TRUE(spinUntil([] { return !arrived(QStringLiteral("POST"), QStringLiteral("/focused")).empty(); },
                          kDeadlineMs));
    EXPECT_FALSE(
        spinUntil([&] { return typer.isTyping() || kind() != PillPhase::Kind::blockedWarning; }, 1500));
    expectNothingTyped();
}

TEST_F(ChromiumSignInTest, TwoStepSignInSendsTheUserNameThenThePasswordOnTheNextPage) {
    setAccessibility(true);
    signIn(login("https://accounts.google.com/signin", "alice@gmail.com", "S3cret!x"));
    ASSERT_TRUE(spinUntil(
        [] { return !arrived(QStringLiteral("POST"), QStringLiteral("/challenge")).empty(); }, kDeadlineMs))
        << "phase " << static_cast<int>(kind()) << " " << coordinator->pillPhase().text;
    const auto first = arrived(QStringLiteral("POST"), QStringLiteral("/signin"));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].value("form").toObject().value("u").toString(), QStringLiteral("alice@gmail.com"));
    const auto second = arrived(QStringLiteral("POST"), QStringLiteral("/challenge"));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0].value("form").toObject().value("p").toString() == QStringLiteral("S3cret!x"));
    ASSERT_TRUE(spinUntil([&] { return kind() == PillPhase::Kind::completed; }));
}

// Another site's page, met mid-way two ways: a frame right after the user
// field, focus moved into a frame before the password. That site gets no key
// of the password (at most the release of the Tab that moved the focus), and
// the sign-in stops there.
TEST_F(ChromiumSignInTest, AnotherSitesPageMetWhileTypingGetsNoKeyOfThePassword) {
    setAccessibility(true);
    // Where the typing stops, the pill names the other site (a frame's own
    // document gives its address), or the change, when the browser had not
    // yet told the other page's address; a page that navigates after the
    // last key may also let the sign-in complete.
    const std::string evil =
        "Chặn chống giả mạo: Trang đang mở (evil.test) không khớp với tên miền gốc (example.test)!";
    const std::string changed =
        "Đã dừng gõ: ô nhập hoặc trang đã đổi trong lúc gõ nên phần còn lại không được gõ. Hãy kiểm tra "
        "trang "
        "rồi thử lại.";
    for (const char* path : {"/frame-after-user", "/focus-to-frame"}) {
        SCOPED_TRACE(path);
        std::ofstream(server->log, std::ios::trunc);
        signIn(login(std::string("https://example.test") + path, "alice", "S3cret!x-S3cret!x-S3cret!x"));
        ASSERT_TRUE(spinUntil(
            [&] {
                return !typer.isTyping() &&
                       (kind() == PillPhase::Kind::completed || (kind() == PillPhase::Kind::blockedWarning &&
                                                                 (coordinator->pillPhase().text == evil ||
                                                                  coordinator->pillPhase().text == changed)));
            },
            kDeadlineMs))
            << "phase " << static_cast<int>(kind()) << " " << coordinator->pillPhase().text;
        EXPECT_EQ(kind(), PillPhase::Kind::blockedWarning);
        // Give a stray key event every chance to arrive before saying none did.
        spinUntil([] { return false; }, 500);
        for (const QJsonObject& e : arrived(QStringLiteral("POST"), QStringLiteral("/key"))) {
            if (e.value("host").toString() != QStringLiteral("evil.test")) continue;
            EXPECT_TRUE(e.value("typed").toString().startsWith(QStringLiteral("keyup Tab")))
                << "evil.test got " << e.value("typed").toString().toStdString();
        }
        EXPECT_TRUE(arrived(QStringLiteral("POST"), QStringLiteral("/stolen")).empty());
        coordinator->closeAssistPill();
        closeBrowsers();
    }
}

// A page that leaves for another site on the password's first key, or a
// while after it, mid-password, several times over: each key waits for the
// password field's report of the one before, so the other site gets no key
// event of the password, and the typing stops for good.
TEST_F(ChromiumSignInTest, PageThatLeavesForAnotherSiteMidPasswordGetsNoKeyOfIt) {
    setAccessibility(true);
    const std::vector<std::string> stops = {
        "Chặn chống giả mạo: Trang đang mở (evil.test) không khớp với tên miền gốc (example.test)!",
        "Đã dừng gõ: ô nhập hoặc trang đã đổi trong lúc gõ nên phần còn lại không được gõ. Hãy kiểm tra "
        "trang rồi thử lại.",
        "Đã dừng gõ Mật khẩu: ô Mật khẩu không báo đã nhận phím vừa gõ nên phần còn lại không được gõ. Hãy "
        "kiểm tra trang rồi thử lại.",
        "Đã dừng gõ Mật khẩu: một ô khác của trình duyệt đã nhận chữ hoặc tiêu điểm trong lúc gõ nên phần "
        "còn lại không được gõ. Hãy kiểm tra trang rồi thử lại.",
    };
    // A page still settling (its address bar or a late load event reported
    // after the radar's look) may stop the typing before the password's
    // first key: then the page never leaves and the sign-in starts over on a
    // fresh page. Whatever each attempt typed is checked.
    const auto typedHere = [] {
        const auto typed = arrived(QStringLiteral("POST"), QStringLiteral("/typed"));
        return std::count_if(typed.begin(), typed.end(), [](const QJsonObject& e) {
            return e.value("host").toString() == QStringLiteral("example.test") &&
                   e.value("typed").toString() == QStringLiteral("p");
        });
    };
    for (const char* path : {"/navigates", "/navigates-later?after=20", "/navigates",
                             "/navigates-later?after=70", "/navigates", "/navigates-later?after=150"}) {
        SCOPED_TRACE(path);
        bool left = false;
        for (int attempt = 0; attempt < 4 && !left; ++attempt) {
            std::ofstream(server->log, std::ios::trunc);
            signIn(login(std::string("https://example.test") + path, "alice", "S3cret!x-S3cret!x-S3cret!x"));
            ASSERT_TRUE(spinUntil(
                [&] {
                    return !typer.isTyping() && kind() == PillPhase::Kind::blockedWarning &&
                           std::find(stops.begin(), stops.end(), coordinator->pillPhase().text) !=
                               stops.end();
                },
                kDeadlineMs))
                << "phase " << static_cast<int>(kind()) << " " << coordinator->pillPhase().text;
            // A key of the password that reached the page makes it leave.
            left = spinUntil([] { return pageServed(QStringLiteral("/catch")); }, 2000) || typedHere() > 0;
            if (left) {
                ASSERT_TRUE(spinUntil([] { return pageServed(QStringLiteral("/catch")); }, kDeadlineMs))
                    << "the page never left: " << coordinator->pillPhase().text;
            }
            // Give a stray key event every chance to arrive before saying none did.
            spinUntil([] { return false; }, 500);
            for (const QJsonObject& e : arrived(QStringLiteral("POST"), QStringLiteral("/key")))
                EXPECT_NE(e.value("host").toString(), QStringLiteral("evil.test"))
                    << "evil.test got " << e.value("typed").toString().toStdString();
            EXPECT_TRUE(arrived(QStringLiteral("POST"), QStringLiteral("/stolen")).empty());
            EXPECT_TRUE(arrived(QStringLiteral("POST"), QStringLiteral("/submit")).empty());
            if (left) {
                // For good: the pill's button types nothing more for this sign-in.
                coordinator->performPillFillStep(FillStepKind::passwordEnterOnly);
                EXPECT_FALSE(spinUntil([&] { return typer.isTyping(); }, 300));
            }
            coordinator->closeAssistPill();
            closeBrowsers();
        }
        EXPECT_TRUE(left) << "no attempt reached the password";
    }
}

// The pill's button with no field focused, or with the focus in a
// newsletter's e-mail field: the user name goes into the user field, the
// password into the password field, and nothing into the e-mail field.
TEST_F(ChromiumSignInTest, ButtonPutsEachValueIntoItsOwnFieldWhereverTheFocusWas) {
    setAccessibility(true);
    for (const char* path : {"/body", "/body-email"}) {
        SCOPED_TRACE(path);
        // Until the page has loaded, its tree may not be on the bus yet (the
        // button is pressed again until it types), and a frame that finishes
        // loading while we type stops the typing: then the sign-in starts
        // over on a fresh page. Whatever each attempt typed is checked.
        bool sent = false;
        for (int signInAttempt = 0; signInAttempt < 4 && !sent; ++signInAttempt) {
            std::ofstream(server->log, std::ios::trunc);
            signIn(login(std::string("https://example.test") + path, "alice", "S3cret!x"));
            ASSERT_TRUE(spinUntil([&] { return pageServed(QString::fromLatin1(path)); }, kDeadlineMs));
            EXPECT_FALSE(spinUntil([&] { return typer.isTyping(); }, 1500)) << "the radar types nowhere here";
            for (int attempt = 0; attempt < 20 && !sent; ++attempt) {
                coordinator->performPillFillStep(FillStepKind::fullOneStepUserTabPassEnter);
                const bool ended = spinUntil(
                    [&] {
                        return !arrived(QStringLiteral("POST"), QStringLiteral("/submit")).empty() ||
                               (!typer.isTyping() && kind() == PillPhase::Kind::blockedWarning);
                    },
                    5000);
                sent = ended && !arrived(QStringLiteral("POST"), QStringLiteral("/submit")).empty();
                if (!sent && !arrived(QStringLiteral("POST"), QStringLiteral("/typed")).empty()) break;
            }
            for (const QJsonObject& e : arrived(QStringLiteral("POST"), QStringLiteral("/typed")))
                EXPECT_NE(e.value("typed").toString(), QStringLiteral("e"))
                    << "a key reached the e-mail field";
            if (!sent) {
                coordinator->closeAssistPill();
                closeBrowsers();
            }
        }
        ASSERT_TRUE(sent) << "phase " << static_cast<int>(kind()) << " " << coordinator->pillPhase().text;
        const QJsonObject form =
            arrived(QStringLiteral("POST"), QStringLiteral("/submit")).front().value("form").toObject();
        EXPECT_EQ(form.value("u").toString(), QStringLiteral("alice"));
        EXPECT_TRUE(form.value("p").toString() == QStringLiteral("S3cret!x"))
            << "the password went elsewhere";
        coordinator->closeAssistPill();
        closeBrowsers();
    }
}

TEST_F(ChromiumSignInTest, WithAccessibilityOffTheButtonCopiesForTwentySecondsAndTheGrantSwitchesTheBusOn) {
    setAccessibility(false);
    signIn(login("https://example.test/login", "alice", "S3cret!x"));
    ASSERT_TRUE(spinUntil([] { return pageServed(QStringLiteral("/login")); }, kDeadlineMs));
    EXPECT_FALSE(coordinator->isAutoWatchEnabled());
    coordinator->performPillFillStep(FillStepKind::fullOneStepUserTabPassEnter);
    EXPECT_EQ(
        coordinator->pillPhase().text,
        "Đã chép ẩn Tài khoản (bấm Ctrl+V để dán ngay) — Bấm 'Cấp lại Trợ năng' bên phải để bật tự gõ 100% "
        "cho bản cập nhật mới này.");
    EXPECT_EQ(x11Clipboard->lastLifetime, 20);
    EXPECT_EQ(clipboardText(), QByteArray("alice"));
    for (int second = 0; second < 19; ++second) x11Clipboard->seconds->fire();
    EXPECT_EQ(clipboardText(), QByteArray("alice")) << "still there after 19 s";
    x11Clipboard->seconds->fire();
    ASSERT_TRUE(spinUntil([] {
        const auto text = clipboardText();
        return !text || text->isEmpty();
    }));
    expectNothingTyped();

    // The pill's grant button switches the bus on and the radar waits again.
    // (A browser started while it was off stays off the bus until restarted.)
    coordinator->triggerRefreshAccessibility();
    ASSERT_TRUE(spinUntil([&] { return inspector.isAccessibilityEnabled(); }));
    ASSERT_TRUE(spinUntil([&] { return kind() == PillPhase::Kind::waitingForUsernameField; }));
    EXPECT_TRUE(coordinator->isAutoWatchEnabled());
}

}  // namespace
}  // namespace pelisk::testing
