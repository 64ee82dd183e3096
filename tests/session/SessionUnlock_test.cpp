// Creation, unlock with its failure count and lockout, Touch ID, switching and locking.
#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include "crypto/VaultCrypto.hpp"
#include "session/SessionFixture.hpp"
#include "store/PXVaultError.hpp"
#include "support/SessionStoreAccess.hpp"
#include "support/SpinUntil.hpp"

namespace pelisk::testing {
namespace {

using namespace std::chrono_literals;

std::optional<SessionError> sessionErrorOf(const std::exception_ptr& e) {
    try {
        // Rethrowing is the portable way to learn the type behind an exception_ptr, and rethrowing
        // a null one is undefined, hence the test. Null and foreign errors both end as nullopt.
        if (e) std::rethrow_exception(e);
    } catch (const SessionError& s) {
        return s;
    } catch (...) {
    }
    return std::nullopt;
}

bool isInvalidCredentials(const std::exception_ptr& e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const PXVaultError& p) {
        // Another kind of PXVaultError gives false, and so does a null pointer, so a true result
        // means precisely that the credentials were judged wrong.
        return p.kind() == PXVaultError::Case::invalidCredentials;
    } catch (...) {
    }
    return false;
}

// Enrols Touch ID for the current vault through the session (unlocked).
void enrolTouchID(VaultSessionController& session, FakeTouchID& touchID) {
    bool finished = false;
    session.unlock().enableTouchIDForCurrentVault([&](std::exception_ptr e) {
        EXPECT_EQ(e, nullptr);
        finished = true;
    });
    // The fake prompt calls back before answerEnrol() returns, so finished, a local captured by
    // reference, can be checked without pumping events.
    touchID.answerEnrol();
    EXPECT_TRUE(finished);
}

TEST_F(SessionTest, WrongPasswordsLockOutForGrowingTimesCappedAtAMinute) {
    startWithVault({makeSummary("A")});
    // Seconds of lockout after the n-th consecutive failure.
    const std::vector<std::int64_t> lockouts = {0, 0, 2, 4, 8, 16, 32, 60, 60};
    for (std::size_t i = 0; i < lockouts.size(); ++i) {
        SCOPED_TRACE("failure " + std::to_string(i + 1));
        const auto error = unlock("sai");
        EXPECT_TRUE(isInvalidCredentials(error)) << textOf(error);
        EXPECT_EQ(session->unlock().failedAttemptCount(), static_cast<int>(i + 1));
        if (lockouts[i] == 0) {
            EXPECT_EQ(session->unlock().lockoutUntil(), std::nullopt);
            continue;
        }
        EXPECT_EQ(session->unlock().lockoutUntil(), clock->now().addingSeconds(lockouts[i]));
        // Half a second into the lockout the message still names the full figure: with 2 s set,
        // 1.5 s are left and rounding up gives 2. The password tried next is the right one, so the
        // lockout outranks even correct credentials.
        clock->advance(500ms);
        const auto refused = unlock(kPassword);
        const auto lockout = sessionErrorOf(refused);
        ASSERT_TRUE(lockout.has_value());
        EXPECT_EQ(lockout->code(), 429);
        EXPECT_STREQ(SessionError::domain, "Pelisk");
        EXPECT_EQ(textOf(refused), "Đang tạm khóa chống dò mật khẩu. Vui lòng thử lại sau " +
                                       std::to_string(lockouts[i]) + " giây.");
        EXPECT_EQ(session->unlock().failedAttemptCount(), static_cast<int>(i + 1))
            << "a refusal is not counted";
        EXPECT_FALSE(session->unlock().isUnlocked());
        // Together with the 500 ms above this ends half a second past the lockout, so the next
        // wrong password is judged and counted instead of being refused.
        clock->advance(std::chrono::seconds(lockouts[i]));
    }
    EXPECT_EQ(unlock(kPassword), nullptr);
    EXPECT_TRUE(session->unlock().isUnlocked());
    EXPECT_EQ(session->unlock().failedAttemptCount(), 0);
    EXPECT_EQ(session->unlock().lockoutUntil(), std::nullopt);
}

TEST_F(SessionTest, ThirdFailureDeletesTheTouchIDEnvelopeOnlyWithThePurgeSetting) {
    for (bool purge : {true, false}) {
        SCOPED_TRACE(purge ? "purge on" : "purge off");
        session.reset();
        startWithVault({makeSummary("A")});
        ASSERT_EQ(unlock(kPassword), nullptr);
        enrolTouchID(*session, *touchID);
        EXPECT_TRUE(session->unlock().hasTouchIDEnrolled());
        session->unlock().lockNow(std::nullopt);
        session->preferences().setPurgeTouchIDAfter3Failures(purge);
        unlock("sai");
        unlock("sai");
        EXPECT_TRUE(session->unlock().hasTouchIDEnrolled()) << "two failures keep the envelope";
        unlock("sai");
        // This was the third failure. With purge on the envelope is gone, with it off it stays;
        // the session's answer and the fake device's own record are checked separately.
        EXPECT_EQ(session->unlock().hasTouchIDEnrolled(), !purge);
        EXPECT_EQ(touchID->hasEnrolledTouchID(vaultFile), !purge);
        // Steps past the 2 s lockout from the third failure and empties the fake, so that the next
        // round starts without leftovers.
        clock->advance(10s);
        touchID->envelopes.clear();
    }
}

TEST_F(SessionTest, DecoyPasswordOpensTheDecoyAndPurgesTheRealVaultsEnvelope) {
    startWithVault({makeSummary("Thật")}, /*withDecoy=*/true);
    ASSERT_EQ(unlock(kPassword), nullptr);
    enrolTouchID(*session, *touchID);
    EXPECT_EQ(session->summaries().size(), 1u);
    session->unlock().lockNow(std::nullopt);

    // The decoy password returns success like the real one; the empty list and the missing
    // enrolment tell the two apart.
    ASSERT_EQ(unlock(kDecoyPassword), nullptr);
    EXPECT_TRUE(session->unlock().isUnlocked());
    EXPECT_TRUE(session->summaries().empty()) << "the decoy holds items of its own";
    EXPECT_FALSE(session->unlock().hasTouchIDEnrolled());
    EXPECT_EQ(touchID->purged, std::vector<std::filesystem::path>{vaultFile});

    // No vault key leaves a decoy session, so Touch ID cannot be enabled there.
    std::exception_ptr error;
    session->unlock().enableTouchIDForCurrentVault([&](std::exception_ptr e) { error = e; });
    // A decoy session counts as unlocked, yet it gets the text that asks the user to unlock first,
    // and no prompt is opened.
    EXPECT_EQ(textOf(error), "Kho mật khẩu đang khóa. Vui lòng mở khóa trước.");
    EXPECT_FALSE(touchID->pendingEnrol);
    EXPECT_FALSE(touchID->hasEnrolledTouchID(vaultFile));
}

TEST_F(SessionTest, UnreadableKeyFileIsReportedAndNotCounted) {
    startWithVault({makeSummary("A")});
    // The password is right, so the failure can only come from the key file. No credentials were
    // judged, and the count stays at 0.
    const auto error = unlock(kPassword, dir.path() / "missing.pxkey");
    EXPECT_EQ(textOf(error), "Không đọc được tệp chìa khóa \"missing.pxkey\".");
    EXPECT_EQ(session->unlock().failedAttemptCount(), 0);
    EXPECT_FALSE(session->unlock().isUnlocked());
}

TEST_F(SessionTest, TouchIDUnlockIgnoresTheLockoutAndACancelChangesNothing) {
    startWithVault({makeSummary("A")});
    ASSERT_EQ(unlock(kPassword), nullptr);
    enrolTouchID(*session, *touchID);
    session->unlock().lockNow(std::nullopt);
    for (int i = 0; i < 3; ++i) unlock("sai");
    ASSERT_TRUE(session->unlock().lockoutUntil().has_value());

    std::optional<std::exception_ptr> result;
    // The fingerprint unlock is accepted while lockoutUntil() is set. The cancel then leaves the
    // count at 3, neither raised as a failure nor reset as a success.
    ASSERT_TRUE(session->unlock().unlockWithTouchID([&](std::exception_ptr e) { result = e; }));
    EXPECT_EQ(touchID->prompts.back(), "Chạm vân tay để chip bảo mật TPM mở khóa Pelisk");
    touchID->answerUnlock(fakeError("Đã hủy"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(textOf(*result), "Đã hủy");
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_EQ(session->unlock().failedAttemptCount(), 3);

    // With purge on the third failure dropped the envelope; enrol again for this check.
    touchID->envelopes[vaultFile] = SecureBytes::fromData(Bytes(32, 0));
    // Without this reset the wait below would end at once on the cancelled attempt's result.
    result.reset();
    session->unlock().unlockWithTouchID([&](std::exception_ptr e) { result = e; });
    touchID->answerUnlock();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));  // the records are opened on the worker
    EXPECT_FALSE(textOf(*result).empty()) << "a key that is not the vault's does not open it";
    // The key handed over must be wiped after a failed opening too, not just after a successful
    // one.
    EXPECT_TRUE(touchID->lastHandedKey->isWiped());
    EXPECT_FALSE(session->unlock().isUnlocked());
}

TEST_F(SessionTest, TouchIDUnlockSucceedsDuringALockoutAndWipesTheKey) {
    startWithVault({makeSummary("A"), makeSummary("B")});
    // With the purge setting on, the third failure below would delete the envelope and leave
    // nothing to unlock with.
    session->preferences().setPurgeTouchIDAfter3Failures(false);
    ASSERT_EQ(unlock(kPassword), nullptr);
    enrolTouchID(*session, *touchID);
    session->unlock().lockNow(std::nullopt);
    for (int i = 0; i < 3; ++i) unlock("sai");

    std::optional<std::exception_ptr> result;
    session->unlock().unlockWithTouchID([&](std::exception_ptr e) { result = e; });
    touchID->answerUnlock();
    // The answer only hands the key over. The session stays locked and busy until the worker's
    // result is delivered through the event loop, so these two checks have to run before pumping.
    EXPECT_FALSE(session->unlock().isUnlocked()) << "the records are opened on the worker";
    EXPECT_TRUE(session->unlock().isUnlockInProgress());
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, nullptr) << textOf(*result);
    EXPECT_TRUE(session->unlock().isUnlocked());
    EXPECT_EQ(session->unlock().failedAttemptCount(), 0);
    EXPECT_EQ(session->unlock().lockoutUntil(), std::nullopt);
    EXPECT_EQ(session->summaries().size(), 2u);
    EXPECT_TRUE(touchID->lastHandedKey->isWiped());
}

TEST_F(SessionTest, ALockWhileTheFingerprintUnlockOpensTheRecordsLeavesTheVaultLocked) {
    startWithVault({makeSummary("A")});
    ASSERT_EQ(unlock(kPassword), nullptr);
    enrolTouchID(*session, *touchID);
    session->unlock().lockNow(std::nullopt);

    std::optional<std::exception_ptr> result;
    session->unlock().unlockWithTouchID([&](std::exception_ptr e) { result = e; });
    touchID->answerUnlock();
    // No events are pumped between the answer and this lock, so the worker's result cannot have
    // been applied yet, however fast the worker is.
    session->unlock().lockNow(std::nullopt);  // before the worker's opening is applied
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(isSuperseded(*result));
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_FALSE(session->unlock().isUnlockInProgress());
    EXPECT_TRUE(session->summaries().empty());
    EXPECT_TRUE(touchID->lastHandedKey->isWiped());
    // The session and the store are asked separately: the worker may already have opened the store
    // when the lock came, and that opening has to be undone.
    EXPECT_FALSE(VaultSessionTestAccess::store(*session).isUnlocked())
        << "the store stays open behind the lock";
}

TEST_F(SessionTest, CreatingAVaultAdoptsItUnlockedAndEnrolsOnlyWhenAskedAndAvailable) {
    struct Row {
        bool ask;
        bool available;
        bool cancelPrompt;
        bool enrolled;
    };
    // The rows are: prompt confirmed, prompt cancelled, no biometrics, and enrolment not asked
    // for. Just the first ends enrolled.
    const std::vector<Row> table = {{true, true, false, true},
                                    {true, true, true, false},
                                    {true, false, false, false},
                                    {false, true, false, false}};
    int n = 0;
    for (const auto& row : table) {
        SCOPED_TRACE("row " + std::to_string(n));
        session = makeSession();
        touchID->biometricsAvailable = row.available;
        // Two failures stay below the lockout that a third would start, and they give the later
        // check for 0 something to reset.
        for (int i = 0; i < 2; ++i) unlock("sai");  // counted against the remembered file
        // The folder name is new for each row, so creation has to make the folder, and an earlier
        // row's vault is not in the way.
        const auto file = dir.path() / ("new" + std::to_string(n++)) / "Mới.pxvault";
        std::optional<std::exception_ptr> result;
        ASSERT_TRUE(session->unlock().createVault(file, kPassword, std::nullopt, std::nullopt, row.ask,
                                                  [&](std::exception_ptr e) { result = e; }));
        EXPECT_TRUE(session->unlock().isUnlockInProgress());
        // With a prompt open the creation does not finish until it is answered, so waiting for the
        // result alone would get nowhere in the first two rows.
        ASSERT_TRUE(pumpUntil([&] { return result.has_value() || touchID->pendingEnrol; }));
        if (touchID->pendingEnrol) {
            EXPECT_EQ(touchID->prompts.back(), "Chạm vân tay để khóa chìa khóa kho vào chip bảo mật TPM");
            touchID->answerEnrol(row.cancelPrompt ? fakeError("Đã hủy") : nullptr);
        }
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, nullptr) << "enrolment trouble is never reported: " << textOf(*result);
        EXPECT_TRUE(session->unlock().isUnlocked());
        EXPECT_FALSE(session->unlock().isUnlockInProgress());
        EXPECT_EQ(session->unlock().currentVaultURL(), file);
        EXPECT_TRUE(session->unlock().isVaultFilePresent());
        EXPECT_EQ(settings->string(SettingsKeys::activeVaultPath), file.string());
        EXPECT_EQ(session->unlock().recentVaultURLs().front(), file);
        EXPECT_EQ(session->unlock().failedAttemptCount(), 0);
        EXPECT_EQ(session->unlock().hasTouchIDEnrolled(), row.enrolled);
        session->unlock().lockNow(std::nullopt);
    }
}

TEST_F(SessionTest, AKeyFileVaultOpensOnlyWithItsKeyFile) {
    session = makeSession();
    // Both key files have the same length and differ in content, so a check of presence or size
    // alone would not tell them apart.
    dir.write("mine.pxkey", std::string(64, '\x5a'));
    dir.write("other.pxkey", std::string(64, '\x5b'));
    const auto file = dir.path() / "kf" / "Kho.pxvault";
    std::optional<std::exception_ptr> result;
    session->unlock().createVault(file, kPassword, dir / "mine.pxkey", std::nullopt, false,
                                  [&](std::exception_ptr e) { result = e; });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    ASSERT_EQ(*result, nullptr) << textOf(*result);
    session->unlock().lockNow(std::nullopt);

    EXPECT_TRUE(isInvalidCredentials(unlock(kPassword)));
    EXPECT_TRUE(isInvalidCredentials(unlock(kPassword, dir / "other.pxkey")));
    // A missing and a wrong key file both look like a wrong password and are counted as one. Two
    // failures set no lockout, so the right pair is accepted immediately afterwards.
    EXPECT_EQ(session->unlock().failedAttemptCount(), 2);
    EXPECT_EQ(unlock(kPassword, dir / "mine.pxkey"), nullptr);
    EXPECT_TRUE(session->unlock().isUnlocked());
}

TEST_F(SessionTest, CreationFailureLeavesTheSessionAsItWas) {
    startWithVault({makeSummary("A")});
    std::optional<std::exception_ptr> result;
    // The same text as password and as decoy password makes the creation fail. The session must
    // then keep its old vault, and no file may stay at the new path.
    session->unlock().createVault(dir.path() / "x.pxvault", "giống", std::nullopt, std::string("giống"),
                                  false, [&](std::exception_ptr e) { result = e; });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(textOf(*result), "Mật khẩu Mồi nhử không được trùng với Mật khẩu Thật.");
    EXPECT_EQ(session->unlock().currentVaultURL(), vaultFile);
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.pxvault"));
}

TEST_F(SessionTest, EnablingAndRemovingTouchIDAnnounceThemselves) {
    unlockedWith({makeSummary("A")});
    enrolTouchID(*session, *touchID);
    EXPECT_TRUE(session->unlock().hasTouchIDEnrolled());
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã bật mở khóa nhanh bằng vân tay.");

    bool finished = false;
    session->unlock().enableTouchIDForCurrentVault([&](std::exception_ptr e) {
        EXPECT_EQ(textOf(e), "Đã hủy");
        finished = true;
    });
    // Dismisses the toast of the first enrolment; otherwise it would still be showing and the
    // check for no success toast below would fail because of it.
    session->notices().dismissToast();
    touchID->answerEnrol(fakeError("Đã hủy"));
    EXPECT_TRUE(finished);
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt) << "no success toast after a failure";

    session->unlock().disableTouchIDForCurrentVault();
    EXPECT_FALSE(session->unlock().hasTouchIDEnrolled());
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã xóa khóa vân tay khỏi máy tính này.");
}

TEST_F(SessionTest, LockNowClearsExactlyTheSessionsOpenState) {
    const auto ids = unlockedWith({makeSummary("A"), makeSummary("B")});
    session->navigation().setSelectedFilter(SidebarFilter::category(VaultItemCategory::login));
    session->preferences().setSortOrder(VaultSortOrder::alphabeticalAZ);
    // The query "b" narrows the list to item B, and the selection follows to ids[1].
    session->navigation().setSearchQuery("b");
    ASSERT_EQ(session->navigation().selectedItemID(), ids[1]);
    // The test now builds up state that the lock has to clear: a decrypted secret, a draft, a
    // toast with a timer and a clipboard copy.
    ASSERT_NE(session->items().decryptedCurrentSecret(ids[1]), nullptr);
    session->items().beginNewItemDraft(VaultItemCategory::wifi);
    session->notices().showToast("Đã sao chép", 3.2);
    clipboard->copyConcealed("pw-B", 30);
    const int closesBefore = *oneClickCloses;

    // The second round locks a session that is already locked. The cleanup is repeated in full, so
    // the clipboard clears stand at 1 after the first round and at 2 after the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first lock" : "second lock");
        session->unlock().lockNow("Đã khóa kho chủ động.");
        EXPECT_FALSE(session->unlock().isUnlocked());
        EXPECT_FALSE(storeOf(*session).isUnlocked());
        EXPECT_EQ(session->items().activeDraftNewItem(), nullptr);
        EXPECT_EQ(session->items().decryptedCurrentSecretItemID(), std::nullopt);
        EXPECT_FALSE(session->items().isCurrentSecretAuthenticated());
        EXPECT_EQ(session->navigation().selectedItemID(), std::nullopt);
        EXPECT_TRUE(session->summaries().empty());
        EXPECT_TRUE(session->navigation().filteredSummaries().empty());
        EXPECT_EQ(clipboard->content, std::nullopt);
        EXPECT_EQ(clipboard->clears, round + 1);
        EXPECT_EQ(*oneClickCloses, closesBefore + round + 1);
        EXPECT_EQ(session->notices().statusBannerMessage(), "Đã khóa kho chủ động.");
        // What the user chose stays for the next unlock.
        EXPECT_EQ(session->navigation().selectedFilter(), SidebarFilter::category(VaultItemCategory::login));
        EXPECT_EQ(session->preferences().sortOrder(), VaultSortOrder::alphabeticalAZ);
    }
    // 5 s is past the toast's 3.2 s, so a dismissal timer still running would have removed the
    // lock's reason by now.
    clock->advance(5s);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã khóa kho chủ động.")
        << "the lock cancelled the toast's dismissal";
    session->unlock().lockNow(std::nullopt);
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);
}

TEST_F(SessionTest, SwitchingLocksTheOldVaultAndTheLockoutCarriesOver) {
    startWithVault({makeSummary("A")});
    for (int i = 0; i < 3; ++i) unlock("sai");
    // The lockout after three failures lasts 2 s, so this ends it exactly, and the unlock sets the
    // count back to 0. Three more failures then bring it to 3, not 6.
    clock->advance(2s);
    ASSERT_EQ(unlock(kPassword), nullptr);
    session->unlock().lockNow(std::nullopt);
    for (int i = 0; i < 3; ++i) unlock("sai");
    ASSERT_EQ(session->unlock().failedAttemptCount(), 3);
    sharedStoreOf(*session)->unlock(kPassword, std::nullopt);  // the old file is open at the switch
    // This shared pointer keeps the old store alive after the switch; without it there might be no
    // object left to ask whether it was locked.
    auto oldStore = sharedStoreOf(*session);
    session->notices().showToast("x", 3.2);
    clipboard->copyConcealed("pw-A", 30);

    const auto other = dir.path() / "other.pxvault";
    session->unlock().switchVaultFile(other);
    EXPECT_FALSE(oldStore->isUnlocked());
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);
    EXPECT_EQ(clipboard->content, std::nullopt);
    EXPECT_NE(sharedStoreOf(*session), oldStore);
    EXPECT_FALSE(session->unlock().isVaultFilePresent());
    EXPECT_EQ(session->unlock().recentVaultURLs().front(), other);
    EXPECT_EQ(session->unlock().failedAttemptCount(), 3);
    // The new path holds no file, yet the answer is the lockout's 429, so the lockout is looked at
    // before the file.
    EXPECT_EQ(sessionErrorOf(unlock("x"))->code(), 429);
}

TEST_F(SessionTest, OnlyOneUnlockRunsAtATime) {
    startWithVault({makeSummary("A")});
    int completions = 0;
    ASSERT_TRUE(session->unlock().unlockWithPassword(kPassword, std::nullopt,
                                                     [&](std::exception_ptr) { ++completions; }));
    EXPECT_TRUE(session->unlock().isUnlockInProgress());
    // The refused calls return false. They share one counter with the accepted unlock, so a
    // refused call that also called back would push it above 1.
    EXPECT_FALSE(session->unlock().unlockWithPassword(kPassword, std::nullopt,
                                                      [&](std::exception_ptr) { ++completions; }));
    EXPECT_FALSE(session->unlock().unlockWithTouchID([&](std::exception_ptr) { ++completions; }));
    EXPECT_FALSE(session->unlock().createVault(dir.path() / "n.pxvault", "p", std::nullopt, std::nullopt,
                                               false, [&](std::exception_ptr) { ++completions; }));
    EXPECT_FALSE(runStoreDerivationOf(
        *session, [](PXVaultStore&) {}, [&](std::exception_ptr) { ++completions; }));
    ASSERT_TRUE(pumpUntil([&] { return completions > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(session->unlock().isUnlocked());
    EXPECT_FALSE(session->unlock().isUnlockInProgress());
}

TEST_F(SessionTest, AnUnlockThatFinishesAfterALockOrSwitchIsUndone) {
    for (bool switchFile : {false, true}) {
        SCOPED_TRACE(switchFile ? "switched" : "locked");
        session.reset();
        startWithVault({makeSummary("A")});
        // Taken before the switch, which gives the session another store; the worker unlocks this
        // one.
        auto store = sharedStoreOf(*session);
        std::optional<std::exception_ptr> result;
        session->unlock().unlockWithPassword(kPassword, std::nullopt,
                                             [&](std::exception_ptr e) { result = e; });
        // Neither branch pumps events first, so the lock or the switch is in place before the
        // unlock's result can be applied.
        if (switchFile) {
            session->unlock().switchVaultFile(dir.path() / "other.pxvault");
        } else {
            session->unlock().lockNow("Đã khóa kho mật khẩu.");
        }
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(isSuperseded(*result));
        EXPECT_FALSE(session->unlock().isUnlocked());
        EXPECT_FALSE(store->isUnlocked()) << "the worker's unlock does not stand";
        EXPECT_TRUE(session->summaries().empty());
        EXPECT_EQ(session->unlock().failedAttemptCount(), 0);
    }
}

// The derivation held on the worker (as the gallery holds it): the session
// stays busy until it is let go, and a lock meanwhile still wins.
TEST_F(SessionTest, AHeldDerivationKeepsTheSessionBusyAndALockMeanwhileWins) {
    for (bool lockWhileHeld : {false, true}) {
        SCOPED_TRACE(lockWhileHeld ? "locked while held" : "let go");
        session.reset();
        // startWithVault() is to write the vault without building a session, because the session
        // here needs services that carry the beforeDerivation hook.
        makeSessionOnStart = false;
        startWithVault({makeSummary("A")});
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        // Let go however the case ends, before the session waits for its worker.
        struct LetGo {
            std::shared_ptr<std::promise<void>> release;
            bool done = false;
            void now() {
                // exchange returns the old flag, so the promise is set once, whether now() is
                // called by the test or by the destructor after a failed ASSERT. A second
                // set_value() would throw.
                if (!std::exchange(done, true)) release->set_value();
            }
            ~LetGo() { now(); }
        } letGo{release};
        // Atomic because the worker writes these two while the test's thread reads them.
        std::atomic<int> held{0};
        std::atomic<bool> onWorker{false};
        VaultSessionServices services = makeServices();
        services.beforeDerivation = [&held, &onWorker, released, gui = std::this_thread::get_id()] {
            // Stored before held is raised, so a test that sees held == 1 also sees the final
            // value of onWorker.
            onWorker = std::this_thread::get_id() != gui;
            ++held;
            released.wait();
        };
        session = std::make_unique<VaultSessionController>(std::move(services));
        auto store = sharedStoreOf(*session);

        std::optional<std::exception_ptr> result;
        ASSERT_TRUE(session->unlock().unlockWithPassword(kPassword, std::nullopt,
                                                         [&](std::exception_ptr e) { result = e; }));
        ASSERT_TRUE(pumpUntil([&] { return held.load() == 1; }));
        // Gives a completion that came too early the chance to arrive; the checks below then show
        // that the held unlock has neither finished nor failed.
        QCoreApplication::processEvents();
        EXPECT_TRUE(onWorker);
        EXPECT_TRUE(session->unlock().isUnlockInProgress());
        EXPECT_FALSE(result.has_value());
        EXPECT_FALSE(session->unlock().unlockWithTouchID([](std::exception_ptr) {}));
        // The lock lands while the derivation is still held, so the unlock's result can only
        // arrive after it. It ends superseded with the lock and unlocked without it.
        if (lockWhileHeld) session->unlock().lockNow(std::nullopt);
        letGo.now();
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
        EXPECT_EQ(isSuperseded(*result), lockWhileHeld) << textOf(*result);
        EXPECT_EQ(session->unlock().isUnlocked(), !lockWhileHeld);
        EXPECT_EQ(store->isUnlocked(), !lockWhileHeld) << "the worker's unlock stands only without the lock";
        EXPECT_FALSE(session->unlock().isUnlockInProgress());
        EXPECT_EQ(held.load(), 1);
        // The hook refers to held and onWorker, which die at the end of this round, so the session
        // that was given the hook goes first.
        session.reset();
    }
}

TEST_F(SessionTest, RecoveryAndPasswordChecksRunOffTheGuiThread) {
    unlockedWith({makeSummary("A")});
    std::optional<std::exception_ptr> result;
    // A plain bool is enough: the worker writes it before the completion is delivered, and the
    // test reads it after that.
    bool matched = false;
    ASSERT_TRUE(runStoreDerivationOf(
        *session,
        [&matched](PXVaultStore& store) {
            matched = store.verifyActiveMasterPassword(kPassword, std::nullopt);
        },
        [&](std::exception_ptr e) { result = e; }));
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, nullptr);
    EXPECT_TRUE(matched);
}

}  // namespace
}  // namespace pelisk::testing

namespace pelisk::testing {
namespace {

// Keystrokes on the unlock screen fault in the derivation's memory on another
// thread; it is let go a while after the last keystroke, or taken by the unlock.
TEST_F(SessionTest, TypingThePasswordPreparesTheDerivationMemoryForAWhile) {
    startWithVault({makeSummary("Mail")});
    const std::size_t prepared = std::size_t{Argon2idParams::interactiveTest().memoryKiB} * 1024;
    const auto bytes = [] { return VaultCrypto::preparedDerivationMemoryBytes(); };
    // The prepared memory is shared by the process and does not belong to the session, so what an
    // earlier test may have left is dropped first.
    VaultCrypto::releasePreparedDerivationMemory();

    session->unlock().prepareForUnlock();
    ASSERT_TRUE(spinUntil([&] { return bytes() == prepared; }));
    clock->advance(UnlockService::preparedMemoryHold - std::chrono::seconds(1));
    session->unlock().prepareForUnlock();  // another keystroke: held for another while
    // This is 1 s past the end of the first hold but just 2 s into the second. The memory is still
    // there, so the second call must have started the time over.
    clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(bytes(), prepared);
    clock->advance(UnlockService::preparedMemoryHold);
    EXPECT_EQ(bytes(), 0u) << "let go when no unlock came";

    session->unlock().prepareForUnlock();
    ASSERT_TRUE(spinUntil([&] { return bytes() == prepared; }));
    ASSERT_EQ(unlock(kPassword), nullptr);
    EXPECT_EQ(bytes(), 0u) << "the unlock's derivation took it";
    session->unlock().prepareForUnlock();
    EXPECT_EQ(bytes(), 0u) << "nothing is prepared while unlocked";
}

}  // namespace
}  // namespace pelisk::testing
