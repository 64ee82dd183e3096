// What the user does while a write holds the store (a save committing) never
// waits for it on the GUI thread: the event loop keeps turning, and what needs
// the store follows once the write lets go.
#include <string>
#include <vector>

#include "SessionFixture.hpp"
#include "session/BridgeService.hpp"

namespace pelisk::testing {
namespace {

struct HeldCase {
    const char* name;
    // Runs while the write holds the store; returns what must hold once it let go.
    std::function<std::function<bool()>(const std::vector<Uuid>&)> during;
};

class StoreHeld : public SessionTest {
public:
    void runCase(const std::vector<Uuid>& ids, const HeldCase& c);
};

void StoreHeld::runCase(const std::vector<Uuid>& ids, const HeldCase& c) {
    SCOPED_TRACE(c.name);
    if (!session->unlock().isUnlocked()) {
        ASSERT_EQ(unlock(kPassword), nullptr);
    }
    auto gate = std::make_shared<CommitGate>();
    auto held = sharedStoreOf(*session);
    held->setClock([gate] { return gate->hold(); });
    bool saved = false;
    session->items().toggleFavorite(ids[0], [&](std::exception_ptr) { saved = true; });
    ASSERT_TRUE(pumpUntil([&] { return gate->entered.load(); }));

    EventLoopTurns loop;
    const auto afterwards = c.during(ids);
    ASSERT_TRUE(pumpUntil([&] { return loop.turns >= 20; })) << "the event loop turns meanwhile";
    EXPECT_FALSE(saved);
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return saved; }));
    EXPECT_TRUE(pumpUntil(afterwards));
    loop.timer.stop();
    // The freeze this guards against lasted as long as the store was held;
    // the 16 ms frame budget is the benchmarks' to time.
    EXPECT_LT(loop.longestGap, 1000);
    held->setClock(&Date::now);
}

// Locking looks locked at once and wipes the key as soon as the write lets
// go; an unlock asked for meanwhile is not undone by that late lock.
TEST_F(StoreHeld, ALockLooksLockedAtOnceAndTheStoreLocksOnceTheWriteLetsGo) {
    const auto ids = unlockedWith({makeSummary("A"), makeSummary("B")});
    std::shared_ptr<PXVaultStore> held;
    bool unlocked = false;
    runCase(ids, {"lock, then unlock again", [&](const std::vector<Uuid>&) -> std::function<bool()> {
                      held = sharedStoreOf(*session);
                      session->unlock().lockNow(std::nullopt);
                      EXPECT_FALSE(session->unlock().isUnlocked());
                      EXPECT_TRUE(session->summaries().empty());
                      EXPECT_EQ(session->items().decryptedCurrentSecretItemID(), std::nullopt);
                      EXPECT_TRUE(held->isUnlocked()) << "the write still holds the store";
                      return [&] { return !held->isUnlocked(); };
                  }});
    ASSERT_EQ(unlock(kPassword), nullptr);
    EXPECT_TRUE(held->isUnlocked());

    // An unlock started while the late lock still waits comes after it.
    runCase(ids,
            {"unlock asked for before the late lock", [&](const std::vector<Uuid>&) -> std::function<bool()> {
                 held = sharedStoreOf(*session);
                 session->unlock().lockNow(std::nullopt);
                 EXPECT_TRUE(
                     session->unlock().unlockWithPassword(kPassword, std::nullopt, [&](std::exception_ptr e) {
                         EXPECT_EQ(e, nullptr);
                         unlocked = true;
                     }));
                 return [&] { return unlocked; };
             }});
    EXPECT_TRUE(session->unlock().isUnlocked());
    EXPECT_TRUE(held->isUnlocked()) << "the unlock stands";
    EXPECT_EQ(session->summaries().size(), 2u);
}

TEST_F(StoreHeld, AReloadTheBridgesReadAndAFingerprintEnrolmentWaitForTheWriteOffTheGUIThread) {
    const auto ids = unlockedWith({makeSummary("A"), makeSummary("B")});
    std::optional<std::string> bridged;
    std::vector<std::string> failures;
    bool enrolled = false;
    const std::vector<HeldCase> cases = {
        {"reload",
         [&](const std::vector<Uuid>& items) -> std::function<bool()> {
             session->reloadSummaries();
             EXPECT_EQ(session->summaries().size(), 2u) << "the list stays until the read";
             return [this, id = items[0]] {
                 const auto* s = session->summaryList()->find(id);
                 return s != nullptr && s->isFavorite;
             };
         }},
        {"the command-line bridge's secrets",
         [&](const std::vector<Uuid>& items) -> std::function<bool()> {
             session->bridge().readSecrets({items[1], Uuid::random()},
                                           [&](const std::vector<const VaultItemSecret*>& secrets,
                                               const std::vector<std::exception_ptr>& errors) {
                                               ASSERT_EQ(secrets.size(), 2u);
                                               bridged = secrets[0] != nullptr ? secrets[0]->password : "";
                                               failures.push_back(errors[1] ? textOf(errors[1]) : "");
                                           });
             EXPECT_FALSE(bridged.has_value());
             return [&] { return bridged.has_value(); };
         }},
        {"fingerprint enrolment",
         [&](const std::vector<Uuid>&) -> std::function<bool()> {
             session->unlock().enableTouchIDForCurrentVault([&](std::exception_ptr e) {
                 EXPECT_EQ(e, nullptr);
                 enrolled = true;
             });
             EXPECT_FALSE(touchID->pendingEnrol) << "the key comes once the write lets go";
             return [this] { return touchID->pendingEnrol != nullptr; };
         }},
    };
    for (const auto& c : cases) {
        runCase(ids, c);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(bridged, "pw-B");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_FALSE(failures[0].empty()) << "an unknown item has the store's message";
    touchID->answerEnrol();
    EXPECT_TRUE(enrolled);
    EXPECT_TRUE(session->unlock().hasTouchIDEnrolled());

    // A lock before the late answers drops them: nothing reaches the bridge.
    bridged.reset();
    failures.clear();
    runCase(ids,
            {"the bridge's read, then a lock", [&](const std::vector<Uuid>& items) -> std::function<bool()> {
                 session->bridge().readSecrets(
                     {items[1]}, [&](const std::vector<const VaultItemSecret*>& secrets,
                                     const std::vector<std::exception_ptr>& errors) {
                         bridged = secrets[0] != nullptr ? secrets[0]->password : "";
                         failures.push_back(isSuperseded(errors[0]) ? "superseded" : textOf(errors[0]));
                     });
                 session->unlock().lockNow(std::nullopt);
                 return [&] { return bridged.has_value(); };
             }});
    EXPECT_EQ(bridged, "");
    EXPECT_EQ(failures, std::vector<std::string>{"superseded"});
}

}  // namespace
}  // namespace pelisk::testing
