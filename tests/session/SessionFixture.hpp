#pragma once
// A session over real vault files (light Argon2 parameters) with fakes for
// every service, under a private XDG_DATA_HOME.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "i18n/PLXLocalizer.hpp"
#include "session/SessionErrors.hpp"
#include "session/SyncService.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "store/PXVaultStore.hpp"
#include "support/SessionFakes.hpp"
#include "support/SessionStoreAccess.hpp"
#include "support/SpinUntil.hpp"
#include "support/TempDir.hpp"

namespace pelisk::testing {

inline constexpr const char* kPassword = "đúng-mật-khẩu-1";
inline constexpr const char* kDecoyPassword = "mồi-nhử-2";

inline VaultItemSummary makeSummary(const std::string& title,
                                    VaultItemCategory category = VaultItemCategory::login) {
    VaultItemSummary s;
    s.id = Uuid::random();
    s.category = category;
    s.title = title;
    s.revision = 1;
    s.createdAt = Date::fromSeconds(1'700'000'000);
    s.updatedAt = s.createdAt;
    return s;
}

inline VaultItemSecret makeSecret(const std::string& password) {
    VaultItemSecret secret;
    secret.password = password;
    secret.details = LoginDetails{"user", {}};
    return secret;
}

// Counts emissions of one of the session's signals.
// The session's services from a test's fakes, with the light key derivation
// and no process hardening.
inline VaultSessionServices fakeSessionServices(std::shared_ptr<SettingsStore> settings,
                                                PLXLocalizer* localizer, std::shared_ptr<FakeClock> clock,
                                                std::shared_ptr<FakeTouchID> touchID,
                                                std::shared_ptr<FakeStepUp> stepUp,
                                                std::shared_ptr<ConcealedClipboardService> clipboard,
                                                std::shared_ptr<FakeAutoLock::State> autoLock) {
    VaultSessionServices services;
    services.settings = std::move(settings);
    services.localizer = localizer;
    services.clock = std::move(clock);
    services.touchID = std::move(touchID);
    services.stepUp = std::move(stepUp);
    services.clipboard = std::move(clipboard);
    services.autoLockMonitor = std::make_unique<FakeAutoLock>(std::move(autoLock));
    services.newVaultParams = Argon2idParams::interactiveTest();
    services.hardenProcess = [] {};
    return services;
}

class SignalCounter {
public:
    template <class Sender, class Signal>
    SignalCounter(Sender* sender, Signal signal) {
        QObject::connect(sender, signal, &context_, [this] { ++count; });
    }
    int count = 0;

private:
    QObject context_;
};

// Pumps the event loop until done() holds (derivations finish on a worker).
template <class Done>
bool pumpUntil(Done done) {
    return spinUntil(done, 30'000);
}

// A 1 ms timer on the GUI thread: how often its event loop turned since
// start() and the longest gap between two turns, in milliseconds.
struct EventLoopTurns {
    QElapsedTimer sinceTurn;
    QTimer timer;
    qint64 longestGap = 0;
    int turns = 0;
    EventLoopTurns() {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longestGap = std::max(longestGap, sinceTurn.restart());
            ++turns;
        });
        sinceTurn.start();
        timer.start();
    }
};

// Holds a write in its transaction, with the store's lock taken on the worker,
// as a commit writing to disk does: the store's clock waits for open().
struct CommitGate {
    std::mutex mutex;
    std::condition_variable opened;
    std::atomic<bool> armed{true};
    std::atomic<bool> entered{false};
    bool isOpen = false;
    Date hold() {
        if (armed.exchange(false)) {
            entered = true;
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [this] { return isOpen; });
        }
        return Date::now();
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        isOpen = true;
        opened.notify_all();
    }
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest() {
        ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        localizer = std::make_unique<PLXLocalizer>(settings, PLXLocalizer::defaultStringsDirectory(),
                                                   std::vector<std::string>{"vi"});
    }
    ~SessionTest() override { session.reset(); }

    std::unique_ptr<VaultSessionController> makeSession() {
        return std::make_unique<VaultSessionController>(makeServices());
    }

    // Waits until the item writes handed to the worker were applied.
    void settle() { ASSERT_TRUE(waitForSessionWork(*session)); }
    // Runs an item write with its completion and waits for it: its error, if any.
    std::exception_ptr written(const std::function<void(SessionCompletion)>& start) {
        bool ended = false;
        std::exception_ptr error;
        start([&](std::exception_ptr e) {
            error = e;
            ended = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return ended; }));
        return error;
    }

    // The fakes, the light key derivation and no process hardening.
    VaultSessionServices makeServices() {
        VaultSessionServices services =
            fakeSessionServices(settings, localizer.get(), clock, touchID, stepUp, clipboard, autoLock);
        services.makeOneClickLogin =
            [this](VaultSessionController&) -> std::unique_ptr<OneClickLoginService> {
            if (makeOneClick) return makeOneClick();
            return std::make_unique<FakeOneClick>(oneClickCloses);
        };
        return services;
    }

    // A vault file with the given items; returns their ids in order.
    std::vector<Uuid> writeVault(const std::filesystem::path& file,
                                 const std::vector<VaultItemSummary>& items, bool withDecoy = false) {
        auto store = PXVaultStore::createNewVault(
            file, kPassword, std::nullopt,
            withDecoy ? std::optional<std::string_view>(kDecoyPassword) : std::nullopt,
            Argon2idParams::interactiveTest());
        std::vector<Uuid> ids;
        for (const auto& s : items) ids.push_back(store->saveItem(s, makeSecret("pw-" + s.title)).id);
        return ids;
    }

    // A session whose current vault is a new file with these items, still locked.
    std::vector<Uuid> startWithVault(const std::vector<VaultItemSummary>& items, bool withDecoy = false) {
        vaultFile = dir.path() / "vaults" / "Test.pxvault";
        auto ids = writeVault(vaultFile, items, withDecoy);
        settings->setString(SettingsKeys::activeVaultPath, vaultFile.string());
        if (makeSessionOnStart) session = makeSession();
        return ids;
    }

    // Runs an unlock to its end; the error, or nullptr.
    std::exception_ptr unlock(const std::string& password,
                              std::optional<std::filesystem::path> keyfile = std::nullopt) {
        bool finished = false;
        std::exception_ptr result;
        const bool started =
            session->unlock().unlockWithPassword(password, keyfile, [&](std::exception_ptr e) {
                result = e;
                finished = true;
            });
        EXPECT_TRUE(started);
        EXPECT_TRUE(pumpUntil([&] { return finished; }));
        // The look at the vault's folder that every unlock starts runs on the
        // worker: a test that changes files next must not race it.
        if (!result) {
            EXPECT_TRUE(pumpUntil([&] { return !session->sync().isSyncPassPending(); }));
            // That look may have held the store while the first item was
            // selected: its secret then comes from the reader a moment later.
            EXPECT_TRUE(pumpUntil([&] { return firstSecretSettled(); }));
        }
        return result;
    }

    bool firstSecretSettled() const {
        const auto selected = session->navigation().selectedItemID();
        if (!selected || session->items().isCurrentSecretAuthenticated()) return true;
        const auto& items = session->summaries();
        const auto it =
            std::find_if(items.begin(), items.end(), [&](const auto& s) { return s.id == *selected; });
        return it == items.end() || it->requiresStepUpAuth;
    }

    // An empty vault and a session made from the fakes as adjust() changes
    // them, unlocked.
    void startUnlocked(const std::function<void(VaultSessionServices&)>& adjust) {
        makeSessionOnStart = false;
        startWithVault({});
        VaultSessionServices services = makeServices();
        adjust(services);
        session = std::make_unique<VaultSessionController>(std::move(services));
        ASSERT_EQ(unlock(kPassword), nullptr);
    }

    std::vector<Uuid> unlockedWith(const std::vector<VaultItemSummary>& items) {
        auto ids = startWithVault(items);
        EXPECT_EQ(unlock(kPassword), nullptr);
        return ids;
    }

    std::optional<VaultItemSummary> summaryOf(const Uuid& id) const {
        for (const auto& s : session->summaries()) {
            if (s.id == id) return s;
        }
        return std::nullopt;
    }

    TempDir dir;
    std::filesystem::path vaultFile;
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    std::unique_ptr<PLXLocalizer> localizer;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeTouchID> touchID = std::make_shared<FakeTouchID>();
    std::shared_ptr<FakeStepUp> stepUp = std::make_shared<FakeStepUp>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeAutoLock::State> autoLock = std::make_shared<FakeAutoLock::State>();
    std::shared_ptr<int> oneClickCloses = std::make_shared<int>(0);
    // Another one-click coordinator for the sessions made from now on.
    std::function<std::unique_ptr<OneClickLoginService>()> makeOneClick;
    std::unique_ptr<VaultSessionController> session;
    // Off for fixtures whose session is made by something else (the program's delegate).
    bool makeSessionOnStart = true;
};

inline std::string textOf(const std::exception_ptr& e) {
    return errorText(e);
}

}  // namespace pelisk::testing
