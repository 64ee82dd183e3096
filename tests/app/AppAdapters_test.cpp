// The adapters from the desktop services onto the session: one-click SSH with
// its toast or alert, the auto-lock monitor locking inside the sleep signal,
// and the termination signals.
#include <gtest/gtest.h>

#include <QTest>
#include <csignal>

#include "AppFixture.hpp"
#include "app/SessionServiceAdapters.hpp"
#include "app/TerminationSignalWatcher.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "platform/autolock/AutoLockMonitor.hpp"
#include "platform/clipboard/ConcealedClipboard.hpp"
#include "platform/terminal/OneClickSSHError.hpp"
#include "platform/terminal/OneClickSSHLauncher.hpp"
#include "support/FakeContinuousTimer.hpp"

namespace pelisk::testing {
namespace {

// Host, password and key are passed on unchecked, so tests can supply an empty or hostile-looking
// host. An empty password or key means there is none to hand over.
VaultItemSecret sshSecret(std::string host, std::string password, std::string key = {}) {
    VaultItemSecret secret;
    ServerSSHDetails d;
    d.host = std::move(host);
    d.port = 22;
    d.username = "deploy";
    d.privateKeyPEM = std::move(key);
    secret.details = d;
    secret.password = std::move(password);
    return secret;
}

class OneClickSSHSessionTest : public SessionTest {
protected:
    OneClickSSHSessionTest() {
        // The fake is handed over to the clipboard, so a plain pointer is taken before the move to
        // let tests read its content. It does not own the fake and must not be used after the
        // clipboard is gone.
        auto backend = std::make_unique<FakeClipboardBackend>();
        clipboardBackend = backend.get();
        concealed =
            std::make_unique<ConcealedClipboard>(std::move(backend), std::make_unique<FakeContinuousTimer>());
        launcher = std::make_unique<OneClickSSHLauncher>(agent, terminal, *concealed, dir.path() / "connect");
    }
    // The session belongs to the base class and would outlive this class's members, yet its SSH
    // adapter was built on the launcher. Resetting it here ends it while the launcher and the
    // fakes still exist.
    ~OneClickSSHSessionTest() override { session.reset(); }

    void startUnlocked() {
        // The base must not create the session itself, because the SSH adapter has to be among the
        // services before the controller is built.
        makeSessionOnStart = false;
        startWithVault({makeSummary("prod box", VaultItemCategory::serverSSH)});
        auto services = makeServices();
        services.oneClickSSH = std::make_shared<OneClickSSHAdapter>(*launcher);
        session = std::make_unique<VaultSessionController>(std::move(services));
        // A failing ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(unlock(kPassword), nullptr);
        // Clears any text left from unlocking, since the tests take a banner as the result of the
        // launch.
        session->notices().setStatusBannerMessage(std::nullopt);
    }

    FakeSSHKeyAgent agent;
    FakeTerminalLauncher terminal;
    FakeClipboardBackend* clipboardBackend = nullptr;
    // Declared before the launcher, and members are destroyed in reverse order, so the launcher
    // goes before the clipboard it was given.
    std::unique_ptr<ConcealedClipboard> concealed;
    std::unique_ptr<OneClickSSHLauncher> launcher;
};

TEST_F(OneClickSSHSessionTest, ToastOnlyOnceTheTerminalStartedElseTheErrorInTheAlert) {
    // A row with a key but keyLoads false checks the fallback: the agent refuses, and the password
    // is handed over instead with the same toast as the first row. A toast of nullopt means the
    // error alert is expected.
    const struct {
        const char* what;
        VaultItemSecret secret;
        bool terminalStarts;
        std::optional<bool> keyLoads;  // the agent's answer, when a key is handed over
        std::optional<std::string> toast;
        std::string clipboard;
    } cases[] = {
        {"password to ssh through askpass", sshSecret("db.example.org", "pw-1"), true, std::nullopt,
         "Đã mở Terminal SSH: mật khẩu trao thẳng cho ssh một lần, không qua bộ nhớ tạm", ""},
        {"key to the agent", sshSecret("db.example.org", "pw-1", "-----KEY-----"), true, true,
         "Đã nạp khóa SSH vào RAM Agent (tự hủy sau 30s, 0 byte chạm đĩa)!", ""},
        {"key refused, password instead", sshSecret("db.example.org", "pw-2", "-----KEY-----"), true, false,
         "Đã mở Terminal SSH: mật khẩu trao thẳng cho ssh một lần, không qua bộ nhớ tạm", ""},
        {"nothing to hand over", sshSecret("db.example.org", ""), true, std::nullopt,
         "Đã khởi chạy kết nối SSH tới %1", ""},
        {"terminal did not start", sshSecret("db.example.org", "pw-3"), false, std::nullopt, std::nullopt,
         ""},
    };
    startUnlocked();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The session is shared by the rows. A toast or alert left from the previous one would end
        // the wait below at once and be taken for this row's result.
        session->notices().closeErrorAlert();
        session->notices().dismissToast();
        clipboardBackend->content.clear();
        terminal.succeeds = c.terminalStarts;
        // The list of opened terminals grows over the rows, so the check below compares with this
        // count and not with 1.
        const auto opened = terminal.opened.size();
        session->items().launchOneClickSSH(session->summaries().front(), c.secret);
        EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt)
            << "nothing before the terminal started";
        if (c.keyLoads) {
            // Two rows hand over a key and both expect exactly one request, so an answered request
            // must leave the list.
            ASSERT_EQ(agent.requests.size(), 1u);
            agent.answer(*c.keyLoads);
        }
        // Either outcome ends the wait, so a launch that fails unexpectedly shows its alert in the
        // checks below instead of running into the timeout.
        ASSERT_TRUE(pumpUntil([&] {
            return session->notices().statusBannerMessage() || session->notices().errorAlertMessage();
        }));
        // Counts attempts: the row whose terminal does not start is recorded here as well.
        EXPECT_EQ(terminal.opened.size(), opened + 1);
        // The toast in the program's language; %1 is the destination.
        EXPECT_EQ(
            session->notices().statusBannerMessage(),
            c.toast ? std::optional(PLXLocalizer::tr(*c.toast, {"deploy@db.example.org"})) : std::nullopt);
        // Empty in each row, including those with a password, because the secret must not travel
        // through the clipboard.
        EXPECT_EQ(clipboardBackend->content, c.clipboard);
        if (c.toast) {
            EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
        } else {
            EXPECT_EQ(session->notices().errorAlertMessage(),
                      OneClickSSHError::terminalNotOpened("fake-terminal -e").errorDescription());
        }
    }
}

TEST_F(OneClickSSHSessionTest, LockWhileTheKeyIsWithTheAgentEndsTheLaunch) {
    startUnlocked();
    // The key makes the launch stop and wait for the agent, which leaves a moment in which to
    // lock.
    session->items().launchOneClickSSH(session->summaries().front(),
                                       sshSecret("db.example.org", "pw", "-----KEY-----"));
    ASSERT_EQ(agent.requests.size(), 1u);
    session->unlock().lockNow("Đã khóa kho bằng phím tắt.");
    EXPECT_TRUE(agent.requests.empty()) << "the agent request is dropped";
    // Nothing signals that a launch did not happen, so the event loop runs briefly to let a late
    // callback show itself.
    QTest::qWait(20);
    EXPECT_TRUE(terminal.opened.empty());
    // The lock message must still stand; a launch that carried on would have replaced it with its
    // own toast.
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã khóa kho bằng phím tắt.");
    EXPECT_EQ(clipboardBackend->content, "");
}

TEST_F(OneClickSSHSessionTest, RefusedValuesThrowAndOtherItemsDoNothing) {
    startUnlocked();
    // ssh would read a host that begins with a dash as an option, so the launch is refused with an
    // exception straight from the call, not through the alert.
    EXPECT_THROW(session->items().launchOneClickSSH(session->summaries().front(),
                                                    sshSecret("-oProxyCommand=id", "pw")),
                 OneClickSSHError);
    // The summary is the SSH item in both calls. Login details in the secret, or an empty host,
    // are enough to make the launch end silently.
    session->items().launchOneClickSSH(session->summaries().front(), makeSecret("login-pw"));
    session->items().launchOneClickSSH(session->summaries().front(), sshSecret("", "pw"));
    QTest::qWait(20);
    EXPECT_TRUE(terminal.opened.empty());
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
    EXPECT_EQ(clipboardBackend->content, "");
}

class AutoLockAdapterTest : public SessionTest {
protected:
    ~AutoLockAdapterTest() override { session.reset(); }
    // Both pointers only observe: events is set when the adapter runs the factory given to it, and
    // adapter points to an object owned by the session's services.
    FakeSessionEventSource* events = nullptr;
    AutoLockMonitorAdapter* adapter = nullptr;

    void startUnlocked() {
        makeSessionOnStart = false;
        startWithVault({makeSummary("A")});
        auto services = makeServices();
        // Builds the monitor's services from fakes. It captures the fixture, which therefore has
        // to outlive the adapter; the destructor sees to that by resetting the session first.
        auto monitor = std::make_unique<AutoLockMonitorAdapter>([this] {
            AutoLockMonitor::Services s;
            s.idle = std::make_unique<FakeSystemIdleSource>();
            auto source = std::make_unique<FakeSessionEventSource>();
            events = source.get();
            s.session = std::move(source);
            s.watchdog = std::make_unique<FakeContinuousTimer>();
            // Both clocks return constants, so the monitor sees no time pass and a slow test run
            // cannot look like idle time.
            s.clocks = {[] { return std::int64_t{1'800'000'000'000}; },
                        [] { return std::int64_t{5'000'000}; }};
            return s;
        });
        // Taken before the move below, which leaves monitor empty.
        adapter = monitor.get();
        services.autoLockMonitor = std::move(monitor);
        session = std::make_unique<VaultSessionController>(std::move(services));
        ASSERT_EQ(unlock(kPassword), nullptr);
    }
};

TEST_F(AutoLockAdapterTest, SessionEventsLockInsideTheirSignalWithTheirOwnText) {
    startUnlocked();
    bool lockedWithinSignal = false;
    QObject probe;
    // Connected after the monitor, so each runs once the monitor's handler returned.
    const auto check = [&] { lockedWithinSignal = !session->unlock().isUnlocked(); };
    QObject::connect(events, &SessionEventSource::systemWillSleep, &probe, check);
    QObject::connect(events, &SessionEventSource::screenLocked, &probe, check);
    QObject::connect(events, &SessionEventSource::sessionResignedActive, &probe, check);
    const struct {
        const char* what;
        std::function<void()> emitIt;
        AutoLockCause cause;
    } cases[] = {
        {"sleep", [&] { emit events->systemWillSleep(); }, AutoLockCause::systemSleep},
        {"screen lock", [&] { emit events->screenLocked(); }, AutoLockCause::screenLocked},
        {"session switch", [&] { emit events->sessionResignedActive(); },
         AutoLockCause::sessionResignedActive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each event leaves the vault locked, and without unlocking again the next row would pass
        // without doing anything.
        if (!session->unlock().isUnlocked()) {
            ASSERT_EQ(unlock(kPassword), nullptr);
        }
        // Cleared so that the true from the previous row cannot stand in for a signal that never
        // arrived.
        lockedWithinSignal = false;
        c.emitIt();
        EXPECT_TRUE(lockedWithinSignal);
        EXPECT_EQ(session->notices().statusBannerMessage(),
                  AutoLockMonitor::reasonText(c.cause).toStdString());
    }
}

TEST_F(AutoLockAdapterTest, IdleSettingReachesTheMonitor) {
    startUnlocked();
    ASSERT_NE(adapter->monitor(), nullptr);
    // The preference is in minutes and the monitor counts seconds, so 15 minutes below must arrive
    // as 15 * 60 = 900.
    EXPECT_EQ(adapter->monitor()->idleTimeoutSeconds(), session->preferences().autoLockMinutes() * 60);
    // Changed after the monitor exists, to show that a new value reaches the running one and not
    // just the next one created.
    session->preferences().setAutoLockMinutes(15);
    EXPECT_EQ(adapter->monitor()->idleTimeoutSeconds(), 900);
}

TEST(TerminationSignalWatcherTest, TermAndHangUpArriveOnTheEventLoop) {
    // Must exist before the signals are raised, because by default SIGTERM and SIGHUP would end
    // the test process.
    TerminationSignalWatcher watcher;
    std::vector<int> received;
    QObject::connect(&watcher, &TerminationSignalWatcher::terminationRequested,
                     [&](int number) { received.push_back(number); });
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    // raise returns only after the signal handler has run, so an empty list shows that the slot
    // was not called from within it.
    EXPECT_TRUE(received.empty()) << "nothing runs inside the handler";
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }));
    // Both signals are delivered, separately and in the order they were raised.
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGHUP}));
}

}  // namespace
}  // namespace pelisk::testing
