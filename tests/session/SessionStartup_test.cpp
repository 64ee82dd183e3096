// Start-up, the recent list, stored settings and their observers.
#include "session/SessionStartup.hpp"

#include <fstream>
#include <sys/stat.h>
#include "session/BridgeService.hpp"
#include "session/QSettingsStore.hpp"
#include "session/SessionFixture.hpp"

namespace pelisk::testing {
namespace {

// Starts from a store without any keys, so each value checked here is a built-in default. The
// default vault becomes current and enters the recent list although its file does not exist, so
// callers have to ask isVaultFilePresent() before treating the current path as an existing vault.
TEST_F(SessionTest, FirstStartTakesTheDefaultsAndRecordsTheDefaultVault) {
    session = makeSession();
    const auto expected = dir.path() / "data" / "Pelisk" / "Personal.pxvault";
    EXPECT_EQ(session->unlock().currentVaultURL(), expected);
    EXPECT_EQ(session->unlock().recentVaultURLs(), std::vector<std::filesystem::path>{expected});
    EXPECT_EQ(settings->stringList(SettingsKeys::recentVaultPaths),
              std::vector<std::string>{expected.string()});
    EXPECT_FALSE(session->unlock().isVaultFilePresent());
    EXPECT_FALSE(std::filesystem::exists(expected.parent_path())) << "start-up creates nothing on disk";
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_TRUE(session->preferences().isScreenCaptureBlocked());
    EXPECT_EQ(session->preferences().autoLockMinutes(), 3);
    EXPECT_TRUE(session->preferences().purgeTouchIDAfter3Failures());
    EXPECT_FALSE(session->preferences().isCLISocketEnabled());
    EXPECT_EQ(session->preferences().sortOrder(), VaultSortOrder::recentlyUpdated);
    EXPECT_FALSE(session->unlock().hasTouchIDEnrolled());
    EXPECT_EQ(session->navigation().selectedFilter(), SidebarFilter::all());
    // Only stored values are applied (and written back): absent keys stay absent.
    EXPECT_FALSE(settings->contains(SettingsKeys::screenGuard));
    EXPECT_FALSE(settings->contains(SettingsKeys::autoLockMin));
    // The monitor is started with the session and told the idle time.
    EXPECT_TRUE(autoLock->running);
    // The preference is held in minutes and the monitor takes seconds: the default 3 gives 3 * 60
    // = 180.
    EXPECT_EQ(autoLock->idleTimeoutSeconds, 180);
    ASSERT_NE(session->oneClickLogin(), nullptr);
}

// One start-up case: stored is put under key before the session is built, applied inspects the
// session, and storedAfter is read back from the store. storedAfter differs from stored where an
// accepted value is rewritten in its proper kind, as text "15" becomes integer 15 and "no" becomes
// false. A rejected value such as -5 or "newest" keeps its stored form while the session runs on
// the default.
struct StoredSetting {
    std::string_view key;
    SettingsValue stored;
    std::function<bool(const VaultSessionController&)> applied;
    SettingsValue storedAfter;  // the key keeps this
};

TEST_F(SessionTest, StoredSettingsApplyOnlyWithinTheirRangesAndOthersStayInPlace) {
    const std::vector<StoredSetting> table = {
        {SettingsKeys::autoLockMin, std::int64_t{0},
         [](auto& s) { return s.preferences().autoLockMinutes() == 3; }, std::int64_t{0}},
        {SettingsKeys::autoLockMin, std::int64_t{-5},
         [](auto& s) { return s.preferences().autoLockMinutes() == 3; }, std::int64_t{-5}},
        {SettingsKeys::autoLockMin, std::string("15"),
         [](auto& s) { return s.preferences().autoLockMinutes() == 15; }, std::int64_t{15}},
        {SettingsKeys::sortOrder, std::string("newest"),
         [](auto& s) { return s.preferences().sortOrder() == VaultSortOrder::recentlyUpdated; },
         std::string("newest")},
        {SettingsKeys::sortOrder, std::string("az"),
         [](auto& s) { return s.preferences().sortOrder() == VaultSortOrder::alphabeticalAZ; },
         std::string("az")},
        {SettingsKeys::screenGuard, false, [](auto& s) { return !s.preferences().isScreenCaptureBlocked(); },
         false},
        {SettingsKeys::purgeBioOnFail, std::string("no"),
         [](auto& s) { return !s.preferences().purgeTouchIDAfter3Failures(); }, false},
        {SettingsKeys::cliSocketEnabled, true, [](auto& s) { return s.preferences().isCLISocketEnabled(); },
         true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.key));
        // Each row gets a new store, put in place before makeSession(), so a value written by an
        // earlier row cannot satisfy or disturb this one.
        settings = std::make_shared<InMemorySettingsStore>();
        settings->setValue(row.key, row.stored);
        session = makeSession();
        EXPECT_TRUE(row.applied(*session));
        EXPECT_EQ(settings->value(row.key), row.storedAfter);
    }
    // The accepted value has to reach the monitor as well as the preference: 15 minutes become 900
    // seconds, not the default 180.
    settings = std::make_shared<InMemorySettingsStore>();
    settings->setInteger(SettingsKeys::autoLockMin, 15);
    session = makeSession();
    EXPECT_EQ(autoLock->idleTimeoutSeconds, 900);
}

TEST_F(SessionTest, RecentListKeepsEightNewestFirstWithoutDuplicates) {
    std::vector<std::string> stored;
    // The list is newest first, so v1 at index 0 is the newest and v8 at index 7 the oldest. Eight
    // entries fill it exactly, and the next new path has to push one out.
    for (int i = 1; i <= 8; ++i)
        stored.push_back((dir.path() / ("v" + std::to_string(i) + ".pxvault")).string());
    settings->setStringList(SettingsKeys::recentVaultPaths, stored);
    // The active vault is already the head of the list, so recording it at start-up leaves the
    // eight entries and their order as they are.
    settings->setString(SettingsKeys::activeVaultPath, stored[0]);
    session = makeSession();
    EXPECT_EQ(session->unlock().recentVaultURLs().size(), 8u);

    const auto ninth = dir.path() / "gone" / "ninth.pxvault";  // need not exist
    session->unlock().switchVaultFile(ninth);
    // Read back from the store rather than the session, to show that the switch itself persisted
    // the list.
    auto recent = *settings->stringList(SettingsKeys::recentVaultPaths);
    ASSERT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent.front(), ninth.string());
    // The list is now ninth, v1 to v7. v8, which was stored[7], fell off, which leaves stored[6]
    // last.
    EXPECT_EQ(recent.back(), stored[6]) << "the oldest entry is dropped";
    EXPECT_EQ(settings->string(SettingsKeys::activeVaultPath), ninth.string());
    EXPECT_EQ(session->unlock().currentVaultURL(), ninth);

    // stored[3] is v4, by now at index 4. Switching to it moves the entry instead of adding one,
    // giving v4, ninth, v1, v2, v3, v5, v6, v7: still eight, with nothing dropped.
    session->unlock().switchVaultFile(stored[3]);
    recent = *settings->stringList(SettingsKeys::recentVaultPaths);
    EXPECT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent[0], stored[3]);
    EXPECT_EQ(recent[1], ninth.string());
    EXPECT_EQ(std::count(recent.begin(), recent.end(), stored[3]), 1);
    EXPECT_EQ(session->unlock().recentVaultURLs().front(), std::filesystem::path(stored[3]));
}

TEST_F(SessionTest, EverySettingWriteStoresNotifiesAndRunsItsFollowUpAlsoWhenUnchanged) {
    session = makeSession();
    std::vector<bool> toggles;
    session->preferences().setOnCLISocketToggle([&](bool on) { toggles.push_back(on); });
    SignalCounter cli(&session->preferences(), &SessionPreferences::isCLISocketEnabledChanged);
    // The switch is off by default, so setting it to false changes nothing in memory. Removing the
    // key first means that a false found afterwards was written by this very call.
    settings->remove(SettingsKeys::cliSocketEnabled);
    session->preferences().setIsCLISocketEnabled(false);
    // The getter's result is empty for an absent key, and an empty optional does not equal false,
    // so this also proves that the key exists.
    EXPECT_EQ(settings->boolean(SettingsKeys::cliSocketEnabled), false);
    EXPECT_EQ(toggles, std::vector<bool>{false});
    EXPECT_EQ(cli.count, 1);

    // 3 is the default and start-up leaves the key absent, so finding it stored shows that an
    // unchanged value is written too.
    session->preferences().setAutoLockMinutes(3);
    EXPECT_EQ(settings->integer(SettingsKeys::autoLockMin), 3);
    session->preferences().setAutoLockMinutes(15);
    EXPECT_EQ(autoLock->idleTimeoutSeconds, 900);
    session->preferences().setSortOrder(VaultSortOrder::favoritesFirst);
    EXPECT_EQ(settings->string(SettingsKeys::sortOrder), "favorites");
    session->preferences().setAppLanguage(AppLanguage::Case::de);
    EXPECT_EQ(localizer->language(), AppLanguage(AppLanguage::Case::de));
    EXPECT_EQ(settings->string(SettingsKeys::appLanguage), "de");
}

TEST_F(SessionTest, ManyChangesInOneTurnGiveOneStateChanged) {
    session = makeSession();
    SignalCounter spy(session.get(), &VaultSessionController::stateChanged);
    session->navigation().setSearchQuery("a");
    session->preferences().setSortOrder(VaultSortOrder::alphabeticalAZ);
    session->notices().showToast("x", 3.2);
    // The three setters have returned and nothing has been emitted yet: the signal waits for the
    // event loop, which is what lets several changes share it.
    EXPECT_EQ(spy.count, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count, 1);
    // A change after the delivery has to schedule a new signal. If the pending state were not
    // reset on delivery, the count would stay at 1.
    session->preferences().setIsScreenCaptureBlocked(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count, 2);
}

TEST_F(SessionTest, AutoLockLocksOnlyAnUnlockedVaultAndKeepsTheEarlierBanner) {
    unlockedWith({makeSummary("A")});
    EXPECT_GE(autoLock->resets, 1) << "an unlock restarts the idle timer";
    // The monitor's callback is called directly, so the test does not depend on real idle time.
    autoLock->onLock("Đã tự khóa do không hoạt động.");
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã tự khóa do không hoạt động.");
    // The vault is already locked when this second reason arrives. It has to be ignored, or the
    // banner would no longer tell why the vault was locked.
    autoLock->onLock("Đã khóa do máy ngủ.");
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã tự khóa do không hoạt động.");
}

TEST_F(SessionTest, BridgeSwitchStartsStopsAndDropsAServerThatFailedToStart) {
    session = makeSession();
    // The log is shared with the factory because a retry builds a new server object; the counts
    // have to outlive the one that was dropped.
    auto log = std::make_shared<FakeBridgeServer::Log>();
    BridgeService& bridge = session->bridge();
    bridge.serveWith([log] { return std::make_unique<FakeBridgeServer>(log); });
    log->failNextStart = true;
    session->preferences().setIsCLISocketEnabled(true);
    EXPECT_FALSE(bridge.isServerRunning());
    EXPECT_EQ(session->notices().errorAlertMessage(), "listen errno 98");
    EXPECT_FALSE(session->preferences().isCLISocketEnabled()) << "the switch shows what runs";
    // The failed start also turns the stored value back to false, so the store agrees with what
    // the switch shows.
    EXPECT_EQ(settings->boolean(SettingsKeys::cliSocketEnabled), false);
    session->preferences().setIsCLISocketEnabled(true);  // the next switch-on retries
    EXPECT_TRUE(bridge.isServerRunning());
    // The failed attempt counts as a start as well: one failure plus one retry makes 2.
    EXPECT_EQ(log->starts, 2);
    // Setting an unchanged value still runs the follow-up, so the bridge itself has to notice that
    // a server is running and not start another.
    session->preferences().setIsCLISocketEnabled(true);
    EXPECT_EQ(log->starts, 2) << "a running server is kept";
    session->preferences().setIsCLISocketEnabled(false);
    EXPECT_FALSE(bridge.isServerRunning());
    // One stop belongs to the server that ran; dropping the one that failed to start added none.
    EXPECT_EQ(log->stops, 1);
}

// The stored language holds from the first text on: the store is installed
// before the shared localizer is first used, and the session takes its language.
TEST(SessionStartupOrder, TheLocalizerIsSetUpFromTheInstalledStoreBeforeTheSession) {
    auto store = std::make_shared<InMemorySettingsStore>();
    store->setString(SettingsKeys::appLanguage, "de");
    PLXLocalizer& localizer = installSettingsAndLocalizer(store);
    // Checked before any session exists, so the language can have come from the store alone.
    EXPECT_EQ(localizer.language(), AppLanguage(AppLanguage::Case::de));
    VaultSessionServices services;
    // An empty hook keeps the session from applying process hardening to the test runner.
    services.hardenProcess = [] {};
    VaultSessionController session(std::move(services));
    EXPECT_EQ(session.preferences().appLanguage(), AppLanguage(AppLanguage::Case::de));
    session.preferences().setAppLanguage(AppLanguage::Case::fr);
    EXPECT_EQ(store->string(SettingsKeys::appLanguage), "fr");
    EXPECT_EQ(store->stringList(SettingsKeys::recentVaultPaths)->size(), 1u)
        << "the session uses the standard store";
}

TEST(QSettingsStoreTest, EveryValueKindReadsBackThroughTheFile) {
    TempDir dir;
    const QString file = QString::fromStdString((dir.path() / "Pelisk.conf").string());
    // QSettings keeps lists as comma-separated text in its INI format, where an empty list, a
    // one-element list and a plain string are easily confused. The rows cover those cases, with a
    // comma inside a single path, next to non-ASCII text, an integer and a false.
    const std::vector<std::pair<std::string, SettingsValue>> table = {
        {"plx.recentVaultPaths", std::vector<std::string>{}},
        {"plx.one", std::vector<std::string>{"/a, b/Personal.pxvault"}},
        {"plx.two", std::vector<std::string>{"/x", "/y"}},
        {"plx.activeVaultPath", std::string("/home/u/Kho mới.pxvault")},
        {"plx.autoLockMin", std::int64_t{15}},
        {"plx.screenGuard", false},
    };
    {
        // The inner scope destroys the writer before the file is opened again, so its pending
        // changes are written out by then.
        QSettingsStore store(file);
        for (const auto& [key, value] : table) store.setValue(key, value);
        store.setValue("plx.two", std::string("now text"));  // a key changes kind
    }
    QSettingsStore reopened(file);
    // An empty list has to come back as a present, empty list, which differs from the nullopt of
    // an absent key.
    EXPECT_EQ(reopened.stringList("plx.recentVaultPaths"), std::vector<std::string>{});
    EXPECT_EQ(reopened.stringList("plx.one"), std::vector<std::string>{"/a, b/Personal.pxvault"});
    EXPECT_EQ(reopened.string("plx.two"), "now text");
    // Text is not passed off as a one-element list: the getter of the wrong kind gives nullopt.
    EXPECT_EQ(reopened.stringList("plx.two"), std::nullopt);
    EXPECT_EQ(reopened.string("plx.activeVaultPath"), "/home/u/Kho mới.pxvault");
    EXPECT_EQ(reopened.integer("plx.autoLockMin"), 15);
    EXPECT_EQ(reopened.boolean("plx.screenGuard"), false);
    EXPECT_FALSE(reopened.contains("plx.absent"));
    reopened.remove("plx.one");
    EXPECT_FALSE(reopened.contains("plx.one"));
}

TEST(QSettingsStoreTest, TheFileIsTheOwnersAloneWhateverTheUmask) {
    TempDir dir;
    // Under 022 a plainly created file would get 0644 and a folder 0755, so the stricter modes
    // below have to be set by the store itself. The mask belongs to the whole process, hence the
    // old one is kept and put back at the end.
    const mode_t oldMask = ::umask(022);
    const auto modeOf = [](const std::filesystem::path& p) {
        // The mask 07777 strips the file type and keeps the permission bits. A failed stat gives
        // 0, which matches neither expected mode, so a missing file fails the test.
        struct stat info {};
        return ::stat(p.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    // A new folder and file, and a file left 0644 by an older version.
    const std::filesystem::path fresh = dir.path() / "Pelisk" / "Pelisk.ini";
    const std::filesystem::path older = dir.path() / "older.ini";
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the mode is changed and the store opens it.
    std::ofstream(older) << "[General]\nplx.autoLockMin=5\n";
    ::chmod(older.c_str(), 0644);
    for (const auto& file : {fresh, older}) {
        SCOPED_TRACE(file.string());
        QSettingsStore store(QString::fromStdString(file.string()));
        store.setValue("plx.activeVaultPath", std::string("/home/u/Personal.pxvault"));
        EXPECT_EQ(modeOf(file), 0600u);
    }
    EXPECT_EQ(modeOf(fresh.parent_path()), 0700u);
    // Tightening the mode and adding a key has to preserve what the file already held, here the 5
    // written by hand above.
    EXPECT_EQ(QSettingsStore(QString::fromStdString(older.string())).integer("plx.autoLockMin"), 5);
    ::umask(oldMask);
}

}  // namespace
}  // namespace pelisk::testing
