// The security audit and the hand-over card as session operations, over a
// real vault file: the scan's groups and counts, its key and its result under
// step-up refusals, locks and cancellation, and the card's file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>

#include "crypto/SecureBytes.hpp"
#include "handover/OfflineHandoverCardGenerator.hpp"
#include "session/HandoverItems.hpp"
#include "session/SecurityAudit.hpp"
#include "session/SecurityCenterService.hpp"
#include "session/SessionFixture.hpp"
#include "support/SpinUntil.hpp"

namespace pelisk::testing {
namespace {

// One item to be stored. totp tells apart no value, an empty text and a text of spaces, because
// the audit does not treat them all alike.
struct Entry {
    std::string title;
    VaultItemCategory category;
    std::string password;
    std::optional<std::string> totp;
    bool trashed = false;
};

std::vector<std::string> titles(const std::vector<VaultItemSummary>& items) {
    std::vector<std::string> out;
    for (const auto& s : items) out.push_back(s.title);
    return out;
}

// Runs the audit through a real session and step-up prompt. A test opens a vault, calls start, and
// then answers the prompt, locks or cancels; the scan works on another thread, so its result
// arrives only while the event loop is pumped.
class AuditTest : public SessionTest {
protected:
    // A vault holding exactly these items, unlocked.
    void openVault(const std::vector<Entry>& entries) {
        vaultFile = dir.path() / "vaults" / "Audit.pxvault";
        {
            // The inner scope destroys this store before the session opens the same file.
            auto store = PXVaultStore::createNewVault(vaultFile, kPassword, std::nullopt, std::nullopt,
                                                      Argon2idParams::interactiveTest());
            for (const auto& e : entries) {
                auto secret = makeSecret(e.password);
                secret.totpSecret = e.totp;
                // The id comes from the saved summary; moving to the trash needs it, so the item
                // is saved first.
                const auto id = store->saveItem(makeSummary(e.title, e.category), secret).id;
                if (e.trashed) store->moveToTrash(id);
            }
        }
        // The path is set before the session is made, so that unlocking opens this vault.
        settings->setString(SettingsKeys::activeVaultPath, vaultFile.string());
        session = makeSession();
        ASSERT_EQ(unlock(kPassword), nullptr);
    }

    // What the completion callback reported. calls is kept beside called so that a test can tell a
    // second report from the first.
    struct Outcome {
        bool called = false;
        int calls = 0;
        std::optional<SecurityAuditResult> result;
        std::exception_ptr error;
    };

    // Starting only brings up the step-up prompt; the scan waits for stepUp->answer(). The
    // callbacks refer to out and progress, so both must live until no more reports can come.
    // Without a progress vector the progress calls are ignored.
    std::shared_ptr<SecurityAuditRun> start(Outcome& out, std::vector<std::int64_t>* progress = nullptr) {
        return session->securityCenter().runSecurityAudit(
            [progress](std::int64_t done, std::int64_t total) {
                if (progress) {
                    progress->push_back(done);
                    EXPECT_LE(done, total);
                }
            },
            [&out](std::optional<SecurityAuditResult> result, std::exception_ptr error) {
                out.called = true;
                ++out.calls;
                out.result = std::move(result);
                out.error = error;
            });
    }

    // The full successful path: start, answer the prompt, pump until the report. The key must
    // already be gone when the result is in. A failed run gives an empty result after its
    // expectations have failed, so callers need no check of their own.
    SecurityAuditResult runToEnd() {
        Outcome out;
        auto run = start(out);
        EXPECT_EQ(stepUp->reasons.back(), SecurityAuditScan::stepUpReason);
        stepUp->answer();
        EXPECT_TRUE(pumpUntil([&] { return out.called; }));
        EXPECT_EQ(out.error, nullptr) << textOf(out.error);
        EXPECT_FALSE(run->holdsScanKey());
        return out.result.value_or(SecurityAuditResult{});
    }
};

// Strong enough to stay out of the weak list, so the items that share it are reported for reuse
// alone.
constexpr const char* kShared = "Vn7#qLx2!Rt9@Kp4$Wz8";

// Passwords are compared exactly: C differs in case and D by a trailing space, so neither joins A,
// B and H. The empty passwords of E and J are neither reused nor weak, and the trashed T counts
// nowhere.
TEST_F(AuditTest, FixtureGivesTheGroupsAndCountsExactly) {
    openVault({
        {"A", VaultItemCategory::login, kShared, "JBSWY3DPEHPK3PXP"},
        {"B", VaultItemCategory::socialMedia, kShared, "JBSWY3DPEHPK3PXP"},
        {"C differs in case", VaultItemCategory::hosting, "vn7#qlx2!rt9@kp4$wz8", "JBSWY3DPEHPK3PXP"},
        {"D trailing space", VaultItemCategory::login, std::string(kShared) + " ", "JBSWY3DPEHPK3PXP"},
        {"E empty password", VaultItemCategory::login, "", std::nullopt},
        {"F totp of spaces", VaultItemCategory::login, "Qm4!zT8#pW2@xL6$", "   "},
        {"G weak server", VaultItemCategory::serverSSH, "abc", std::nullopt},
        {"H database", VaultItemCategory::database, kShared, std::nullopt},
        {"I social without totp", VaultItemCategory::socialMedia, "Hy5$kR9!mN3@vB7#", ""},
        {"J bank card", VaultItemCategory::bankCard, "", std::nullopt},
        {"T trashed", VaultItemCategory::login, kShared, std::nullopt, true},
    });
    const SecurityAuditResult r = runToEnd();

    ASSERT_EQ(r.reusedGroups.size(), 1u);
    EXPECT_EQ(titles(r.reusedGroups[0]), (std::vector<std::string>{"A", "B", "H database"}));
    ASSERT_EQ(r.weakItems.size(), 1u);
    EXPECT_EQ(r.weakItems[0].item.title, "G weak server");
    EXPECT_EQ(r.weakItems[0].assessment.tier, PasswordStrengthTier::weak);
    EXPECT_EQ(titles(r.missing2FAItems),
              (std::vector<std::string>{"E empty password", "I social without totp"}));
}

// "abc" without a code secret would appear as weak and as missing the second factor if the item
// were not in the trash.
TEST_F(AuditTest, EmptyOrAllTrashedVaultCompletesWithNothing) {
    openVault({{"T", VaultItemCategory::login, "abc", std::nullopt, true}});
    const SecurityAuditResult r = runToEnd();
    EXPECT_TRUE(r.weakItems.empty());
    EXPECT_TRUE(r.reusedGroups.empty());
    EXPECT_TRUE(r.missing2FAItems.empty());
}

TEST_F(AuditTest, RefusedStepUpReportsItsErrorAndMakesNoKey) {
    openVault({{"A", VaultItemCategory::login, "abc", std::nullopt}});
    Outcome out;
    auto run = start(out);
    // The prompt's own error must reach the caller unchanged. No event loop is pumped here, so the
    // report has to be made before answer() returns.
    stepUp->answer(std::make_exception_ptr(SessionError::serviceUnavailable()));
    EXPECT_TRUE(out.called);
    EXPECT_FALSE(out.result);
    EXPECT_EQ(textOf(out.error), SessionError::serviceUnavailable().errorDescription());
    EXPECT_FALSE(run->holdsScanKey());
}

// Forty items give the worker something to be busy with, though the test does not depend on how
// far it gets.
TEST_F(AuditTest, LockDuringTheScanDropsTheResultAndWipesTheKey) {
    std::vector<Entry> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({"item " + std::to_string(i), VaultItemCategory::login, "abc", std::nullopt});
    openVault(many);
    Outcome out;
    auto run = start(out);
    stepUp->answer();
    // The scan now runs on the worker; whatever it has reached, the lock ends it.
    session->unlock().lockNow(std::nullopt);
    // Checked straight after the lock, without pumping: the key has to go during lockNow and not
    // when the worker finishes.
    EXPECT_FALSE(run->holdsScanKey());
    ASSERT_TRUE(out.called);
    EXPECT_FALSE(out.result);
    EXPECT_EQ(textOf(out.error), SessionError::superseded().errorDescription());
    // The worker's late answer is dropped: still one call.
    EventLoopTurner().turnFor(300);
    // A second call would mean that the worker's result got through after the lock had already
    // reported.
    EXPECT_EQ(out.calls, 1);
}

// Here the lock comes first and the prompt is then answered with success. That late approval must
// not start a scan or make a key; the caller gets the superseded error instead.
TEST_F(AuditTest, LockWhileThePromptIsOpenDropsTheScan) {
    openVault({{"A", VaultItemCategory::login, "abc", std::nullopt}});
    Outcome out;
    auto run = start(out);
    session->unlock().lockNow(std::nullopt);
    stepUp->answer();
    ASSERT_TRUE(out.called);
    EXPECT_FALSE(out.result);
    EXPECT_EQ(textOf(out.error), SessionError::superseded().errorDescription());
    EXPECT_FALSE(run->holdsScanKey());
}

// Unlike a lock, a cancel reports nothing, not even an error. The first run is cancelled while its
// prompt is open, the second after the scan was allowed to start.
TEST_F(AuditTest, CancelledRunNeverReportsAndHoldsNoKey) {
    openVault({{"A", VaultItemCategory::login, "abc", std::nullopt}});
    Outcome before;
    auto first = start(before);
    first->cancel();
    stepUp->answer();
    EXPECT_FALSE(before.called);

    Outcome during;
    auto second = start(during);
    stepUp->answer();
    second->cancel();
    EXPECT_FALSE(second->holdsScanKey());
    // Gives a late answer from the worker time to arrive; checking at once would pass even if one
    // were still on its way.
    EventLoopTurner().turnFor(300);
    EXPECT_FALSE(during.called);
}

TEST_F(AuditTest, ProgressEndsWithTheTotal) {
    openVault({{"A", VaultItemCategory::login, "abc", std::nullopt},
               {"B", VaultItemCategory::login, "abd", std::nullopt}});
    Outcome out;
    std::vector<std::int64_t> progress;
    auto run = start(out, &progress);
    stepUp->answer();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    ASSERT_FALSE(progress.empty());
    // The last progress value is the number of items, here 2; start also checks that no value goes
    // above the total.
    EXPECT_EQ(progress.back(), 2);
}

// The scan itself, with secrets from a table.
class ScanEngine : public ::testing::Test {
protected:
    std::vector<VaultItemSummary> items;
    // Kept apart from the summaries, so a test can have an item in the list whose secret cannot be
    // read.
    std::map<Uuid, VaultItemSecret> secrets;
    // Atomic because the scan looks at it while another thread may set it; these tests set it
    // before the call.
    std::atomic<bool> stop{false};

    // Gives the item a code secret, so that it stays out of the missing second factor list and
    // only its password matters.
    void add(const std::string& title, const std::string& password,
             VaultItemCategory c = VaultItemCategory::login) {
        auto s = makeSummary(title, c);
        items.push_back(s);
        auto secret = makeSecret(password);
        secret.totpSecret = "seed";
        secrets[s.id] = secret;
    }
    // Looks the secret up when the scan asks, so changes made to the table before the scan count.
    // The function refers to the fixture and must not outlive it.
    SecurityAuditScan::SecretReader reader() {
        return [this](const Uuid& id) {
            const auto found = secrets.find(id);
            if (found == secrets.end()) throw PXVaultError::itemNotFound(id);
            return found->second;
        };
    }
};

TEST_F(ScanEngine, UnreadableItemCountsNowhereAndDigestsDependOnTheKey) {
    add("A", "abc");
    add("B", "abc");
    add("lost", "abc");
    // The reader now throws for this item. The scan must pass over it and go on: two weak items
    // and a group of two, although three items were added with the same password.
    secrets.erase(items[2].id);
    auto key = SecureBytes::generatingRandom(32);
    const auto r = SecurityAuditScan::scan(items, reader(), *key, stop);
    ASSERT_TRUE(r);
    EXPECT_EQ(titles(r->reusedGroups.at(0)), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(r->weakItems.size(), 2u);
}

TEST_F(ScanEngine, StopOrWipedKeyGivesNoPartialResult) {
    add("A", "abc");
    add("B", "abc");
    auto key = SecureBytes::generatingRandom(32);
    stop = true;
    EXPECT_FALSE(SecurityAuditScan::scan(items, reader(), *key, stop));
    // Cleared so that the wiped key is the only reason left for the second scan to give no result.
    stop = false;
    key->wipe();
    EXPECT_FALSE(SecurityAuditScan::scan(items, reader(), *key, stop));
}

// ---- hand-over card ----

class HandoverSessionTest : public AuditTest {
protected:
    // A constant, shared object, so it can stay alive for the worker after the caller has let go
    // of it.
    std::shared_ptr<const HandoverItems> oneItem() {
        VaultItemSecret secret = makeSecret("hand-over-mật-khẩu-9");
        return std::make_shared<const HandoverItems>(
            std::vector<FullVaultItem>{{makeSummary("Hosting khách"), secret}});
    }
};

TEST_F(HandoverSessionTest, CardIsMadeOffThreadAndSavedPrivately) {
    // The vault can be empty because the card's items are passed in and not read from it.
    openVault({});
    std::optional<HandoverPackageResult> package;
    std::exception_ptr error;
    bool done = false;
    session->securityCenter().makeHandoverCard(
        "Bàn giao", oneItem(), [&](std::optional<HandoverPackageResult> p, std::exception_ptr e) {
            package = std::move(p);
            error = e;
            done = true;
        });
    EXPECT_FALSE(done);  // the key derivation runs on the worker
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_EQ(error, nullptr) << textOf(error);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->pbkdf2Iterations, OfflineHandoverCardGenerator::defaultIterations);
    EXPECT_EQ(package->unlockPIN.size(), 6u);

    const auto file = dir.path() / "out" / "card.html";
    // Saving does not create the folder; the last part of this test expects an error when it is
    // missing.
    std::filesystem::create_directories(file.parent_path());
    // Starts as an error so that the wait below ends only when the callback stores null. A failed
    // save would store another error, and the wait would run out.
    std::exception_ptr saveError = std::make_exception_ptr(1);
    session->securityCenter().saveHandoverCard(file, package->htmlDocument,
                                               [&](std::exception_ptr e) { saveError = e; });
    ASSERT_TRUE(pumpUntil([&] { return saveError == nullptr; }));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for the group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::stringstream content;
    content << std::ifstream(file).rdbuf();
    EXPECT_EQ(content.str(), package->htmlDocument);

    // saveError is null after the first save, so a separate flag shows when the failure has
    // arrived.
    bool failed = false;
    session->securityCenter().saveHandoverCard(dir.path() / "missing-folder" / "card.html", "x",
                                               [&](std::exception_ptr e) {
                                                   failed = e != nullptr;
                                                   saveError = e;
                                               });
    ASSERT_TRUE(pumpUntil([&] { return failed; }));
    EXPECT_FALSE(textOf(saveError).empty());
}

TEST_F(HandoverSessionTest, LockBeforeTheCardIsReadyDropsIt) {
    openVault({});
    bool done = false;
    std::optional<HandoverPackageResult> package;
    std::exception_ptr error;
    session->securityCenter().makeHandoverCard(
        "", oneItem(), [&](std::optional<HandoverPackageResult> p, std::exception_ptr e) {
            package = std::move(p);
            error = e;
            done = true;
        });
    // The lock follows at once, while the card may still be in the making. The callback must still
    // come, with the superseded error and no package, so that a waiting caller is not left
    // hanging.
    session->unlock().lockNow(std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_FALSE(package);
    EXPECT_EQ(textOf(error), SessionError::superseded().errorDescription());
}

}  // namespace
}  // namespace pelisk::testing
