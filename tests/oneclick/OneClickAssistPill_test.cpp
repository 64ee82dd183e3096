// The coordinator and its pill window, on a recording window: made once at the
// first web sign-in and reused, shown and then fitted centred at every
// sign-in, refitted in place after each phase or watch-flag write, hidden on
// close.
#include <gtest/gtest.h>

#include "oneclick/OneClickLoginCoordinator.hpp"
#include "session/SessionFixture.hpp"
#include "support/OneClickCoordinatorTestAccess.hpp"

namespace pelisk::testing {
namespace {

using Access = OneClickCoordinatorTestAccess;

class RecordingPillWindow final : public OneClickLoginCoordinator::AssistPillWindow {
public:
    explicit RecordingPillWindow(std::vector<std::string>& calls) : calls_(calls) {}
    void show() override { calls_.push_back("show"); }
    void hide() override { calls_.push_back("hide"); }
    void fitToContent(bool recenter) override { calls_.push_back(recenter ? "fit centred" : "fit"); }

private:
    std::vector<std::string>& calls_;
};

class OneClickAssistPillTest : public SessionTest {
protected:
    void SetUp() override {
        session = makeSession();
        OneClickLoginCoordinator::Services services;
        services.openWebPage = [](const std::string&, const std::optional<InstalledBrowserTarget>&, bool) {};
        services.makePillWindow = [this](OneClickLoginCoordinator&) {
            ++made;
            return std::make_unique<RecordingPillWindow>(calls);
        };
        coordinator = std::make_unique<OneClickLoginCoordinator>(*session, std::move(services));
    }
    ~OneClickAssistPillTest() override { coordinator.reset(); }

    void signIn(const std::string& title) {
        VaultItemSummary summary = makeSummary(title);
        summary.primaryURL = "https://accounts.example.com/login";
        coordinator->executeResolvedLogin(summary, makeSecret("pw"), std::nullopt, false);
    }

    std::vector<std::string> calls;
    int made = 0;
    std::unique_ptr<OneClickLoginCoordinator> coordinator;
};

TEST_F(OneClickAssistPillTest, PhaseWritesBeforeTheFirstPillMakeNoWindow) {
    Access::setPhase(*coordinator, PillPhase::typingNow("x"));
    Access::setAutoWatchEnabled(*coordinator, false);
    coordinator->closeAssistPill();
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(OneClickAssistPillTest, WebSignInShowsTheOneWindowAndWritesRefitIt) {
    signIn("Gmail");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "fit centred"}));
    EXPECT_EQ(coordinator->activeTitle(), "Gmail");
    EXPECT_EQ(coordinator->activeDomain(), "example.com");

    calls.clear();
    Access::setPhase(*coordinator, PillPhase::waitingForPasswordField());
    Access::setPhase(*coordinator, PillPhase::waitingForPasswordField());  // the same value refits too
    Access::setAutoWatchEnabled(*coordinator, true);
    EXPECT_EQ(calls, (std::vector<std::string>{"fit", "fit", "fit"}));

    calls.clear();
    coordinator->closeAssistPill();
    Access::setPhase(*coordinator, PillPhase::completed("x"));  // also while hidden
    signIn("GitHub");
    EXPECT_EQ(made, 1) << "the window is kept and reused";
    // The new sign-in writes its first phase and the watch flag, each refitting
    // the kept window, before showing it centred.
    EXPECT_EQ(calls, (std::vector<std::string>{"hide", "fit", "hide", "fit", "fit", "show", "fit centred"}));
}

}  // namespace
}  // namespace pelisk::testing
