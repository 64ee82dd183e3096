// Filters, derived lists, search, selection, the per-item secret and step-up.
#include <QTimer>

#include "session/SessionFixture.hpp"
#include "session/UnlockService.hpp"

namespace pelisk::testing {
namespace {

using namespace std::chrono_literals;

// A missing folder and an empty one are different inputs here: std::nullopt leaves the item
// without a folder, while "" sets an empty name, which the folder list has to leave out.
VaultItemSummary inFolder(const std::string& title, std::optional<std::string> folder,
                          std::vector<std::string> tags = {}) {
    auto s = makeSummary(title);
    s.folder = std::move(folder);
    s.tags = std::move(tags);
    return s;
}

TEST_F(SessionTest, AFilterChangeDropsTheDraftAndClearsTheSearch) {
    const auto ids = unlockedWith(
        {makeSummary("GitHub"), makeSummary("Gmail"), makeSummary("Wi-Fi nhà", VaultItemCategory::wifi)});
    // Three spaces are still a text to be cleared, with one write, although they search for
    // nothing. Only the truly empty text needs no write.
    const std::vector<std::string> queries = {"abc", "   ", ""};
    for (const auto& q : queries) {
        SCOPED_TRACE("query '" + q + "'");
        // The round before ended under the Wi-Fi filter. Without going back to all, the later
        // write of that filter would be no change and would clear nothing.
        session->navigation().setSelectedFilter(SidebarFilter::all());
        session->navigation().setSearchQuery(q);
        session->items().beginNewItemDraft(VaultItemCategory::login);
        // Made after the round's own text has been written, so it counts only the write that the
        // filter change causes.
        SignalCounter searchWrites(&session->navigation(), &SessionNavigation::searchQueryChanged);
        session->navigation().setSelectedFilter(SidebarFilter::category(VaultItemCategory::wifi));
        EXPECT_EQ(session->items().activeDraftNewItem(), nullptr);
        EXPECT_EQ(session->navigation().searchQuery(), "");
        EXPECT_EQ(searchWrites.count, q.empty() ? 0 : 1) << "an empty text is not written again";
        EXPECT_EQ(session->navigation().selectedItemID(), ids[2]) << "the new list's first item is picked";
    }
    // Writing the same filter again only drops the draft.
    session->navigation().setSearchQuery("nhà");
    session->items().beginNewItemDraft(VaultItemCategory::wifi);
    // The loop left this filter set, and a Wi-Fi draft does not move it, so this write changes
    // nothing. The text stays, no new item is picked, and the draft is dropped all the same.
    session->navigation().setSelectedFilter(SidebarFilter::category(VaultItemCategory::wifi));
    EXPECT_EQ(session->items().activeDraftNewItem(), nullptr);
    EXPECT_EQ(session->navigation().searchQuery(), "nhà");
    EXPECT_EQ(session->navigation().selectedItemID(), std::nullopt) << "the draft had cleared the selection";
}

// Follows the selection through a match, no match, an emptied search, a draft and a lock. Each
// step starts from the selection the one before left, so the order counts.
TEST_F(SessionTest, SearchSelectsItsBestMatchAndEmptyingItKeepsAListedSelection) {
    const auto ids = unlockedWith({makeSummary("Alpha"), makeSummary("Beta"), makeSummary("Gamma")});
    session->items().selectItem(ids[2]);
    session->navigation().setSearchQuery("bet");
    EXPECT_EQ(session->navigation().selectedItemID(), ids[1]);
    EXPECT_NE(session->items().decryptedCurrentSecret(ids[1]), nullptr);
    // With no match there is nothing to select, and the earlier selection is not held on to.
    session->navigation().setSearchQuery("zzz");
    EXPECT_EQ(session->navigation().selectedItemID(), std::nullopt);
    EXPECT_TRUE(session->navigation().filteredSummaries().empty());
    session->navigation().setSearchQuery("");
    // Nothing was selected, so emptying the search picks the first item. It is taken from the list
    // itself, because which one comes first depends on the sort order.
    EXPECT_EQ(session->navigation().selectedItemID(), session->navigation().filteredSummaries().front().id);
    session->items().selectItem(ids[2]);
    session->navigation().setSearchQuery("");
    EXPECT_EQ(session->navigation().selectedItemID(), ids[2]) << "a listed selection stays";

    // A search that matches keeps nothing of a draft; one that matches nothing keeps it.
    session->items().beginNewItemDraft(VaultItemCategory::login);
    session->navigation().setSearchQuery("qqq");
    EXPECT_NE(session->items().activeDraftNewItem(), nullptr);
    session->navigation().setSearchQuery("alp");
    EXPECT_EQ(session->items().activeDraftNewItem(), nullptr);
    EXPECT_EQ(session->navigation().selectedItemID(), ids[0]);

    session->unlock().lockNow(std::nullopt);
    // "beta" matched an item before the lock; now the list is empty and the search finds nothing
    // to select.
    session->navigation().setSearchQuery("beta");
    EXPECT_EQ(session->navigation().selectedItemID(), std::nullopt) << "nothing is selected while locked";
}

// The switch sets a flag that lets the next real filter change keep the text. Going from Wi-Fi to
// all uses it up at once. Asked for again while already under all, it waits, and the change to
// trash takes it. The next change, back to all, finds no flag and clears "git".
TEST_F(SessionTest, SwitchToAllKeepsTheSearchAndTheFlagWaitsForARealChange) {
    const auto ids = unlockedWith({makeSummary("git server", VaultItemCategory::serverSSH),
                                   makeSummary("GitHub"), makeSummary("Wi-Fi", VaultItemCategory::wifi)});
    session->navigation().setSelectedFilter(SidebarFilter::category(VaultItemCategory::wifi));
    session->navigation().setSearchQuery("git");
    EXPECT_TRUE(session->navigation().filteredSummaries().empty());
    // "git server" and "GitHub" both match, and neither is in the Wi-Fi category. This count is
    // what is left to show when the filtered list is empty.
    EXPECT_EQ(session->navigation().globalMatchesOutsideCurrentFilterCount(), 2);
    session->navigation().switchToAllKeepingSearchQuery();
    EXPECT_EQ(session->navigation().selectedFilter(), SidebarFilter::all());
    EXPECT_EQ(session->navigation().searchQuery(), "git");
    EXPECT_EQ(session->navigation().selectedItemID(), session->navigation().filteredSummaries().front().id);
    EXPECT_EQ(session->navigation().globalMatchesOutsideCurrentFilterCount(), 0) << "always 0 under all";

    session->navigation().switchToAllKeepingSearchQuery();  // already all: the flag stays set
    session->navigation().setSelectedFilter(SidebarFilter::trash());
    EXPECT_EQ(session->navigation().searchQuery(), "git");
    EXPECT_EQ(session->navigation().globalMatchesOutsideCurrentFilterCount(), 2)
        << "under trash it counts the active items";
    session->navigation().setSelectedFilter(SidebarFilter::all());
    EXPECT_EQ(session->navigation().searchQuery(), "") << "the flag was used once";
    session->navigation().setSearchQuery("  ");
    // This change clears the spaces as well, so no text is left that could match an active item.
    session->navigation().setSelectedFilter(SidebarFilter::trash());
    EXPECT_EQ(session->navigation().globalMatchesOutsideCurrentFilterCount(), 0);
    (void)ids;
}

// The expiry radar and the security audit give way to all when the search gets the focus; trash
// and folders keep their filter and search within it.
TEST_F(SessionTest, FocusSearchLeavesDashboardsForAllAndKeepsOtherFilters) {
    unlockedWith({makeSummary("A")});
    const std::vector<std::pair<SidebarFilter, SidebarFilter>> table = {
        {SidebarFilter::trash(), SidebarFilter::trash()},
        {SidebarFilter::expiryRadar(), SidebarFilter::all()},
        {SidebarFilter::securityAudit(), SidebarFilter::all()},
        {SidebarFilter::folder("Work"), SidebarFilter::folder("Work")},
    };
    // Read once and then counted along: the trigger must go up by exactly one on each call, even
    // where the filter stays the same, because the search field still has to be focused.
    int trigger = session->navigation().searchFocusTrigger();
    for (const auto& [from, to] : table) {
        session->navigation().setSelectedFilter(from);
        // Written after the filter, since setting the filter would clear it.
        session->navigation().setSearchQuery("x");
        session->navigation().focusCategorySearch();
        EXPECT_EQ(session->navigation().selectedFilter(), to);
        // Leaving a dashboard is an ordinary filter change and clears the text; where the filter
        // stays, "x" stays as well.
        EXPECT_EQ(session->navigation().searchQuery(), from == to ? "x" : "");
        EXPECT_EQ(session->navigation().searchFocusTrigger(), ++trigger);
    }
}

TEST_F(SessionTest, DerivedListsFollowTheirRules) {
    auto overdue = makeSummary("Overdue");
    // The dates are offsets in days of 86'400 s from the same base time. This one is 3 days past
    // and belongs on the radar as overdue.
    overdue.expiresAt = Date::fromSeconds(1'800'000'000 - 86'400 * 3);
    auto soon = makeSummary("Soon");
    soon.expiresAt = Date::fromSeconds(1'800'000'000 + 86'400 * 5);
    // It expires in 5 days, inside its 7 days of reminder, so it is listed. "Later", with the same
    // 7 days but 30 to go, is not.
    soon.renewalReminderDays = 7;
    auto later = makeSummary("Later");
    later.expiresAt = Date::fromSeconds(1'800'000'000 + 86'400 * 30);
    later.renewalReminderDays = 7;
    // Its folder "Zed" and tag "old" are used by no other item, so either of them in the lists
    // below would show that trashed items are counted.
    auto trashedWork = inFolder("Trashed", "Zed", {"old"});
    trashedWork.isTrashed = true;
    // Both spellings are written as UTF-8 bytes, so that an editor cannot turn one form into the
    // other.
    const auto composed = std::string("Vi\xe1\xbb\x87t");         // Việt, composed
    const auto decomposed = std::string("Vie\xcc\xa3\xcc\x82t");  // e + dot below + circumflex
    unlockedWith({overdue, soon, later, inFolder("W1", "Work", {"b", "a"}), inFolder("W2", "work", {""}),
                  inFolder("P", "personal", {composed}), inFolder("S", " Work", {decomposed}),
                  inFolder("E", ""), trashedWork});

    std::vector<std::string> radar;
    for (const auto& s : session->navigation().expiringSoonSummaries()) radar.push_back(s.title);
    EXPECT_EQ(radar, (std::vector<std::string>{"Overdue", "Soon"}));
    // Names are neither trimmed nor folded: " Work", "Work" and "work" are three folders. They
    // sort by byte, so the space comes first, then capitals, then small letters. The empty folder
    // of "E" is left out.
    EXPECT_EQ(session->navigation().allFolders(),
              (std::vector<std::string>{" Work", "Work", "personal", "work"}));
    // The two spellings of Việt give a single entry. The empty tag of "W2" is left out.
    EXPECT_EQ(session->navigation().allTags(), (std::vector<std::string>{composed, "a", "b"}))
        << "code point order";

    session->navigation().setSelectedFilter(SidebarFilter::folder("Work"));
    // Only "W1" is in exactly this folder; " Work" and "work" do not count.
    ASSERT_EQ(session->navigation().baseSummariesForCurrentFilter().size(), 1u);
    EXPECT_EQ(session->navigation().baseSummariesForCurrentFilter()[0].title, "W1");
    session->navigation().setSelectedFilter(SidebarFilter::tag(decomposed));
    EXPECT_EQ(session->navigation().baseSummariesForCurrentFilter().size(), 2u)
        << "composed and decomposed tags are one";
    session->navigation().setSelectedFilter(SidebarFilter::trash());
    ASSERT_EQ(session->navigation().filteredSummaries().size(), 1u);
    EXPECT_EQ(session->navigation().filteredSummaries()[0].title, "Trashed");
    // All 9 items but the trashed one, even while the trash filter is on.
    EXPECT_EQ(session->navigation().activeNonTrashedSummaries().size(), 8u);
    // Only a category filter has a category to give; under trash there is none.
    EXPECT_EQ(session->navigation().activeSidebarCategory(), std::nullopt);
    session->navigation().setSelectedFilter(SidebarFilter::category(VaultItemCategory::wifi));
    EXPECT_EQ(session->navigation().activeSidebarCategory(), VaultItemCategory::wifi);
    EXPECT_EQ(SidebarFilter::folder(composed), SidebarFilter::folder(decomposed));
    // Filters that compare equal must hash equally, or an unordered container could hold the same
    // folder twice.
    EXPECT_EQ(std::hash<SidebarFilter>()(SidebarFilter::folder(composed)),
              std::hash<SidebarFilter>()(SidebarFilter::folder(decomposed)));
    // The kind of filter counts as well as its text.
    EXPECT_FALSE(SidebarFilter::folder("a") == SidebarFilter::tag("a"));
}

TEST_F(SessionTest, TheReleasedSecretAnswersOnlyForItsOwnItem) {
    auto card = makeSummary("Thẻ Visa", VaultItemCategory::bankCard);
    card.requiresStepUpAuth = true;
    const auto ids = unlockedWith({makeSummary("A"), card});
    session->items().selectItem(ids[0]);
    ASSERT_NE(session->items().decryptedCurrentSecret(ids[0]), nullptr);
    EXPECT_EQ(session->items().decryptedCurrentSecret(ids[0])->password, "pw-A");
    // A secret is released at this point, but for another item. Asking with the wrong id gives
    // nullptr, not the secret that happens to be open.
    EXPECT_EQ(session->items().decryptedCurrentSecret(ids[1]), nullptr);
    EXPECT_TRUE(session->items().isCurrentSecretAuthenticated());

    // Selecting the card must also drop the secret of "A", or the page would hold an open secret
    // beside a locked item.
    session->items().selectItem(ids[1]);
    EXPECT_EQ(session->items().decryptedCurrentSecretItemID(), std::nullopt) << "a step-up item stays locked";
    EXPECT_FALSE(session->items().isCurrentSecretAuthenticated());

    const auto unknown = Uuid::random();
    // An id that is not in the list is still taken as the selection, but there is no secret to
    // release for it.
    session->items().selectItem(unknown);
    EXPECT_EQ(session->navigation().selectedItemID(), unknown);
    EXPECT_FALSE(session->items().isCurrentSecretAuthenticated());
}

TEST_F(SessionTest, StepUpReleasesTheSecretAndAFailureGoesToTheAlert) {
    auto card = makeSummary("Thẻ Visa", VaultItemCategory::bankCard);
    card.requiresStepUpAuth = true;
    const auto ids = unlockedWith({card, makeSummary("B")});
    session->items().selectItem(ids[0]);

    // Collects both answers, so the check below shows that each request was answered exactly once,
    // and in order.
    std::vector<bool> results;
    session->items().unlockStepUpForSelectedItem([&](bool ok) { results.push_back(ok); });
    EXPECT_EQ(stepUp->reasons.back(), "Xác nhận danh tính để mở mục bảo mật cao \"Thẻ Visa\"");
    // A failed step-up puts its error text in the alert, answers false and leaves the item locked.
    stepUp->answer(fakeError("Đã hủy"));
    EXPECT_EQ(session->notices().errorAlertMessage(), "Đã hủy");
    EXPECT_FALSE(session->items().isCurrentSecretAuthenticated());

    // A refusal is not final: the same item can be asked for again, and answer without an error
    // stands for a passed prompt.
    session->items().unlockStepUpForSelectedItem([&](bool ok) { results.push_back(ok); });
    stepUp->answer();
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    ASSERT_NE(session->items().decryptedCurrentSecret(ids[0]), nullptr);
    EXPECT_EQ(session->items().decryptedCurrentSecret(ids[0])->password, "pw-Thẻ Visa");

    // Losing focus drops a step-up item's secret but keeps an ordinary one's.
    session->items().handleApplicationResignedActive();
    EXPECT_EQ(session->items().decryptedCurrentSecretItemID(), std::nullopt);
    EXPECT_FALSE(session->items().isCurrentSecretAuthenticated());
    session->items().selectItem(ids[1]);
    session->items().handleApplicationResignedActive();
    EXPECT_NE(session->items().decryptedCurrentSecret(ids[1]), nullptr);

    session->items().selectItem(std::nullopt);
    bool called = false;
    // called turns true only if the callback ran and got false, so a missing answer fails the test
    // as well.
    session->items().unlockStepUpForSelectedItem([&](bool ok) { called = !ok; });
    EXPECT_TRUE(called);
    EXPECT_FALSE(stepUp->pending) << "no prompt without a selection";
}

// A step-up answer that arrives after the session moved on is dropped.
TEST_F(SessionTest, AStepUpResultIsAppliedOnlyToTheStateItWasAskedFor) {
    // meanwhile runs after the prompt is asked for and before it is answered.
    struct Race {
        const char* name;
        std::function<void(VaultSessionController&, const std::vector<Uuid>&)> meanwhile;
    };
    const std::vector<Race> races = {
        {"other item selected", [](auto& s, const auto& ids) { s.items().selectItem(ids[1]); }},
        {"vault locked", [](auto& s, const auto&) { s.unlock().lockNow("Đã khóa kho mật khẩu."); }},
        {"vault switched",
         [this](auto& s, const auto&) { s.unlock().switchVaultFile(dir.path() / "other.pxvault"); }},
        {"locked and unlocked again",
         [this](auto& s, const auto& ids) {
             // Ends with the same item selected in the same vault, so comparing the selected id
             // alone would accept the late answer. The lock in between is what makes it stale.
             s.unlock().lockNow(std::nullopt);
             EXPECT_EQ(unlock(kPassword), nullptr);
             s.items().selectItem(ids[0]);
         }},
    };
    // Passed or refused, the late answer shows nothing.
    for (const auto& race : races)
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(race.name) + (refused ? ", refused" : ", passed"));
            // Each round needs a new session, since the one before may have ended locked or on
            // another vault file.
            session.reset();
            auto card = makeSummary("Ví lạnh", VaultItemCategory::cryptoWallet);
            card.requiresStepUpAuth = true;
            auto other = makeSummary("Ví nóng", VaultItemCategory::cryptoWallet);
            // The other item asks for step-up as well. An ordinary one would release its secret on
            // being selected, and the check for no released secret could not tell that from the
            // late answer.
            other.requiresStepUpAuth = true;
            const auto ids = unlockedWith({card, other});
            session->items().selectItem(ids[0]);
            // Optional, so that a request never answered differs from one answered with false.
            std::optional<bool> result;
            session->items().unlockStepUpForSelectedItem([&](bool ok) { result = ok; });
            race.meanwhile(*session, ids);
            stepUp->answer(refused ? fakeError("Đã hủy xác thực.") : nullptr);
            // The caller is always answered, with false even when the prompt was passed too late.
            EXPECT_EQ(result, false);
            EXPECT_EQ(session->items().decryptedCurrentSecretItemID(), std::nullopt);
            EXPECT_FALSE(session->items().isCurrentSecretAuthenticated());
            // The text of a late refusal is not shown either, as it is about an item or a vault
            // the user has left.
            EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
        }
}

TEST_F(SessionTest, ATouchIDUnlockAnsweredAfterASwitchIsDroppedAndItsKeyWiped) {
    startWithVault({makeSummary("A")});
    ASSERT_EQ(unlock(kPassword), nullptr);
    bool finished = false;
    // Touch ID has to be enrolled before it can unlock. The fixture answers its prompts only when
    // told to, which lets the switch below come between question and answer.
    session->unlock().enableTouchIDForCurrentVault([&](std::exception_ptr) { finished = true; });
    touchID->answerEnrol();
    ASSERT_TRUE(finished);
    session->unlock().lockNow(std::nullopt);

    std::optional<std::exception_ptr> result;
    session->unlock().unlockWithTouchID([&](std::exception_ptr e) { result = e; });
    session->unlock().switchVaultFile(dir.path() / "other.pxvault");
    touchID->answerUnlock();
    // Dropped does not mean silent: the caller still hears back, with an error that says its
    // request was superseded.
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(isSuperseded(*result));
    // The key came with the late answer and was meant for the vault left behind, so it has to be
    // wiped instead of kept in memory.
    EXPECT_TRUE(touchID->lastHandedKey->isWiped());
    EXPECT_FALSE(session->unlock().isUnlocked());
    // The attempt must also count as over, not only as failed.
    EXPECT_FALSE(session->unlock().isUnlockInProgress());
}

// The one way to a secret for one use: step-up when the item asks for it, the
// secret only while the session is still the one asked in, failures in the alert.
TEST_F(SessionTest, ASecretForOneUseIsGivenOnlyAfterStepUpAndOnlyToTheSessionThatAsked) {
    auto card = makeSummary("Thẻ Visa", VaultItemCategory::bankCard);
    card.requiresStepUpAuth = true;
    const auto ids = unlockedWith({card, makeSummary("B")});
    // Returns a copy, so guarded and plain stay usable after the lock has emptied the session's
    // list. For an unknown id it returns an empty summary.
    const auto byId = [&](const Uuid& id) {
        for (const auto& s : session->summaries())
            if (s.id == id) return s;
        return VaultItemSummary{};
    };
    const VaultItemSummary guarded = byId(ids[0]);
    const VaultItemSummary plain = byId(ids[1]);
    // The passwords in the order they were given out: the size tells whether a request was served,
    // the last entry which item it was for.
    std::vector<std::string> used;
    const auto use = [&](const VaultItemSecret& secret) { used.push_back(secret.password); };

    session->items().useSecretOnce(plain, "lý do", use);
    EXPECT_EQ(used, std::vector<std::string>{"pw-B"}) << "no prompt for an ordinary item";
    EXPECT_FALSE(stepUp->pending);

    // The caller's reason is what the prompt shows, word for word.
    session->items().useSecretOnce(guarded, "Chép mật khẩu \"Thẻ Visa\"", use);
    EXPECT_EQ(stepUp->reasons.back(), "Chép mật khẩu \"Thẻ Visa\"");
    EXPECT_EQ(used.size(), 1u) << "nothing before the step-up";
    stepUp->answer(fakeError("Đã hủy xác thực."));
    EXPECT_EQ(session->notices().errorAlertMessage(), "Đã hủy xác thực.");
    EXPECT_EQ(used.size(), 1u);

    // After the refusal this request is asked and passed like a first one, which makes it the
    // second secret given out.
    session->items().useSecretOnce(guarded, "lại", use);
    stepUp->answer();
    EXPECT_EQ(used.back(), "pw-Thẻ Visa");

    // A lock while the prompt is up: the answer finds nothing to give.
    session->items().useSecretOnce(guarded, "lần nữa", use);
    session->unlock().lockNow(std::nullopt);
    // The prompt is passed, but the session was locked after the request, so the count stays at 2.
    stepUp->answer();
    EXPECT_EQ(used.size(), 2u);
    session->items().useSecretOnce(plain, "khóa rồi", use);
    EXPECT_EQ(used.size(), 2u) << "nothing while locked";
}

// While a write holds the store, selecting an item on the item page and copying
// from the tray never wait for it: the event loop keeps turning, the page shows
// that it is decrypting, and both secrets arrive once the write lets go. A lock
// meanwhile drops both late answers: nothing is shown or copied.
TEST_F(SessionTest, SecretsAskedForWhileAWriteHoldsTheStoreArriveAfterItWithoutStoppingTheEventLoop) {
    const auto ids = unlockedWith({makeSummary("A"), makeSummary("B")});
    enum class Then { letGo, lockTheVault };
    for (const Then then : {Then::letGo, Then::lockTheVault}) {
        SCOPED_TRACE(static_cast<int>(then));
        // A round that ends locked would leave the next one without items to select; unlocking
        // here keeps the rounds independent of their order.
        if (!session->unlock().isUnlocked()) {
            ASSERT_EQ(unlock(kPassword), nullptr);
        }
        session->items().selectItem(ids[0]);
        ASSERT_NE(session->items().decryptedCurrentSecret(ids[0]), nullptr) << "a free store answers at once";
        // Shared with the store's clock, which keeps the gate alive for as long as it may be
        // called.
        auto gate = std::make_shared<CommitGate>();
        // A write asks the store's clock for the time, so a clock that waits in the gate stops the
        // write halfway, with the store held.
        storeOf(*session).setClock([gate] { return gate->hold(); });
        bool saved = false;
        session->items().toggleFavorite(ids[0], [&](std::exception_ptr) { saved = true; });
        // The write has to be inside the gate before anything is asked for. Otherwise the store
        // could still be free and answer at once, and nothing below would be tested.
        ASSERT_TRUE(pumpUntil([&] { return gate->entered.load(); }));

        EventLoopTurns loop;
        int pageChanges = 0;
        // Disconnected with this round's counter, not with the session.
        QObject pageWatch;
        QObject::connect(&session->items(), &ItemsService::decryptedCurrentSecretChanged, &pageWatch,
                         [&] { ++pageChanges; });
        session->items().selectItem(ids[1]);
        EXPECT_EQ(session->items().decryptedCurrentSecret(ids[1]), nullptr) << "the store is held";
        EXPECT_FALSE(session->items().isCurrentSecretAuthenticated())
            << "the page shows it decrypting, not failed";
        // The tray's copy.
        std::optional<std::exception_ptr> trayOutcome;
        // The tray asks for the other item, so the two late answers can be told apart. It is an
        // ordinary item, so no prompt comes up and the reason can stay empty.
        session->items().useSecretOnce(
            *session->summaryList()->find(ids[0]), {},
            [&](const VaultItemSecret& secret) { session->clipboard().copyConcealed(secret.password, 30); },
            [&](std::exception_ptr e) { trayOutcome = e; });
        EXPECT_FALSE(trayOutcome.has_value());
        ASSERT_TRUE(pumpUntil([&] { return loop.turns >= 20; })) << "the event loop turns meanwhile";
        // The write is still in the gate, which shows that all those turns took place while the
        // store was held.
        EXPECT_FALSE(saved);
        EXPECT_EQ(session->items().decryptedCurrentSecret(ids[1]), nullptr);
        EXPECT_FALSE(trayOutcome.has_value());
        EXPECT_FALSE(clipboard->content.has_value());

        if (then == Then::letGo) {
            gate->open();
            ASSERT_TRUE(pumpUntil([&] { return trayOutcome.has_value() && saved; }));
            EXPECT_EQ(*trayOutcome, nullptr);
            EXPECT_EQ(clipboard->content, "pw-A");
            // Waited for on its own, because the page's secret need not arrive together with the
            // tray's.
            ASSERT_TRUE(
                pumpUntil([&] { return session->items().decryptedCurrentSecret(ids[1]) != nullptr; }));
            EXPECT_EQ(session->items().decryptedCurrentSecret(ids[1])->password, "pw-B");
            EXPECT_TRUE(session->items().isCurrentSecretAuthenticated());
            EXPECT_GE(pageChanges, 2) << "the page heard the clearing and the late release";
        } else {
            // The lock never waits for the store: the reader locks it after the write.
            session->unlock().lockNow(std::nullopt);
            // Checked before the gate opens: the session counts as locked while the write still
            // holds the store.
            EXPECT_FALSE(session->unlock().isUnlocked());
            gate->open();
            ASSERT_TRUE(pumpUntil([&] { return trayOutcome.has_value() && saved; }));
            // The tray hears that its request was superseded, so it can tell this from a copy that
            // was made.
            EXPECT_TRUE(isSuperseded(*trayOutcome));
            EXPECT_FALSE(clipboard->content.has_value()) << "a late answer copies nothing";
            EXPECT_EQ(session->navigation().selectedItemID(), std::nullopt);
            EXPECT_EQ(session->items().decryptedCurrentSecretItemID(), std::nullopt);
        }
        // Stopped before longestGap is read, so that the rest of the round adds nothing to it.
        loop.timer.stop();
        // The freeze this guards against lasted as long as the store was held;
        // the 16 ms frame budget is the benchmark's to time.
        EXPECT_LT(loop.longestGap, 1000);
        // Takes the gate out of the store again, so that the next round's first steps run with an
        // ordinary clock.
        storeOf(*session).setClock(&Date::now);
        // The next round expects an empty clipboard until its own copy arrives.
        clipboard->clearImmediately();
    }
}

}  // namespace
}  // namespace pelisk::testing
