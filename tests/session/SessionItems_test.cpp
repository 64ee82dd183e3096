// The item list, drafts and item operations, with their toasts.
#include "session/SessionFixture.hpp"

namespace pelisk::testing {
namespace {

using namespace std::chrono_literals;

// Takes one session through what a reload can meet: a selection still listed, one that was
// trashed, an open draft, an empty list and a locked vault. The steps build on each other, so
// their order counts.
TEST_F(SessionTest, ReloadKeepsOrRepicksTheSelection) {
    const auto ids = unlockedWith({makeSummary("Alpha"), makeSummary("Beta")});
    session->items().selectItem(ids[1]);
    session->reloadSummaries();
    EXPECT_EQ(session->navigation().selectedItemID(), ids[1]);
    EXPECT_NE(session->items().decryptedCurrentSecret(ids[1]), nullptr)
        << "reselecting reads the secret again";

    // Trashed in the store behind the session's back: its list and selection are out of date until
    // the reload.
    storeOf(*session).moveToTrash(ids[1]);
    session->reloadSummaries();
    EXPECT_EQ(session->navigation().selectedItemID(), ids[0])
        << "a selection no longer listed gives way to the first item";

    session->items().beginNewItemDraft(VaultItemCategory::login);
    session->reloadSummaries();
    EXPECT_EQ(session->navigation().selectedItemID(), std::nullopt)
        << "an open draft keeps the selection empty";
    EXPECT_NE(session->items().activeDraftNewItem(), nullptr);
    // Cancelling the draft picks the first listed item again, without another reload.
    session->items().cancelNewItemDraft();
    EXPECT_EQ(session->navigation().selectedItemID(), ids[0]);

    // Both items are in the trash now, so the reload has nothing left to pick.
    storeOf(*session).moveToTrash(ids[0]);
    session->reloadSummaries();
    EXPECT_EQ(session->navigation().selectedItemID(), std::nullopt);

    // A reload with the vault locked must leave the list empty instead of bringing the items back.
    session->unlock().lockNow(std::nullopt);
    session->reloadSummaries();
    EXPECT_TRUE(session->summaries().empty());
}

// A view of the selected item redraws on itemsChanged alone: it comes once,
// after the turn, for each change of what such a view shows, and not for
// the rest of the session's state.
TEST_F(SessionTest, TheItemViewsHearOnceAfterEachChangeOfWhatTheyShow) {
    const auto ids = unlockedWith({makeSummary("Alpha"), makeSummary("Beta")});
    // Work still under way from the unlock could send a signal of its own, which the first row
    // would then count.
    ASSERT_TRUE(waitForSessionWork(*session));
    int heard = 0;
    QObject::connect(&session->items(), &ItemsService::itemsChanged, [&] { ++heard; });
    // The rows run one after another on the same session, so each starts from the state the last
    // one left. The lock comes last, because the other changes need an open vault. expected is the
    // number of signals, not a mere yes or no.
    struct Row {
        const char* change;
        std::function<void()> make;
        int expected;
    };
    const std::vector<Row> table = {
        {"another item selected", [&] { session->items().selectItem(ids[1]); }, 1},
        {"its favourite toggled on the worker", [&] { session->items().toggleFavorite(ids[1]); }, 1},
        {"a draft begun", [&] { session->items().beginNewItemDraft(VaultItemCategory::login); }, 1},
        {"a toast", [&] { session->notices().showToast("x", 5); }, 0},
        {"the vault locked", [&] { session->unlock().lockNow(std::nullopt); }, 1},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.change);
        heard = 0;
        row.make();
        EXPECT_EQ(heard, 0) << "told after the turn, not from inside the change";
        ASSERT_TRUE(waitForSessionWork(*session));
        // Only a row that expects a signal can wait for one; for the toast, the silence during the
        // turning below is the result.
        if (row.expected > 0) {
            ASSERT_TRUE(pumpUntil([&] { return heard > 0; }));
        }
        // Goes on turning after the first signal, so that a second one for the same change is
        // counted too and fails the row.
        EventLoopTurner().turnFor(30);
        EXPECT_EQ(heard, row.expected);
    }
}

// Begins a draft under each kind of filter. Bank cards and crypto wallets ask for step-up, while
// logins, Wi-Fi entries and notes do not. A folder filter passes its folder on, but a tag filter
// leaves the folder unset. Trash and the expiry radar give way to the draft's own category, and
// the other filters stay.
TEST_F(SessionTest, NewDraftsTakeTheirCategoryStepUpAndFolder) {
    unlockedWith({makeSummary("A")});
    // filter and category go in; the other fields are what the draft and the session must show
    // afterwards.
    struct Row {
        SidebarFilter filter;
        VaultItemCategory category;
        bool stepUp;
        std::optional<std::string> folder;
        SidebarFilter filterAfter;
    };
    const auto card = VaultItemCategory::bankCard;
    const std::vector<Row> table = {
        {SidebarFilter::all(), VaultItemCategory::login, false, std::nullopt, SidebarFilter::all()},
        {SidebarFilter::folder("Work"), card, true, "Work", SidebarFilter::folder("Work")},
        {SidebarFilter::all(), VaultItemCategory::cryptoWallet, true, std::nullopt, SidebarFilter::all()},
        {SidebarFilter::trash(), card, true, std::nullopt, SidebarFilter::category(card)},
        {SidebarFilter::expiryRadar(), VaultItemCategory::wifi, false, std::nullopt,
         SidebarFilter::category(VaultItemCategory::wifi)},
        {SidebarFilter::tag("x"), VaultItemCategory::secureNote, false, std::nullopt,
         SidebarFilter::tag("x")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(rawValue(row.category)));
        session->navigation().setSelectedFilter(row.filter);
        // Written after the filter, because a filter change clears the search and would leave no
        // "abc" to follow.
        session->navigation().setSearchQuery("abc");
        session->items().beginNewItemDraft(row.category);
        const FullVaultItem* draft = session->items().activeDraftNewItem();
        ASSERT_NE(draft, nullptr);
        EXPECT_EQ(draft->summary.category, row.category);
        EXPECT_EQ(draft->summary.requiresStepUpAuth, row.stepUp);
        EXPECT_EQ(draft->summary.folder, row.folder);
        EXPECT_EQ(draft->summary.renewalReminderDays, 14);
        EXPECT_EQ(draft->summary.revision, 1);
        // The fixture's clock is not advanced in between, so the times can be compared for
        // equality.
        EXPECT_EQ(draft->summary.createdAt, clock->now());
        EXPECT_TRUE(draft->summary.title.empty());
        // The secret's details must be of the same kind as the summary's category from the start.
        EXPECT_EQ(draft->secret.details.kind(), row.category);
        EXPECT_EQ(session->navigation().selectedFilter(), row.filterAfter);
        // The text goes only when the draft moved the filter: under the Work folder "abc" stays,
        // while going from trash to the bank card category empties it.
        EXPECT_EQ(session->navigation().searchQuery(), row.filter == row.filterAfter ? "abc" : "");
        EXPECT_EQ(session->navigation().selectedItemID(), std::nullopt);
        session->items().cancelNewItemDraft();
    }
}

// Saves a login draft with its title left empty, then a bank card twice: once while the login's
// secret is still released, and once after the card has been selected and so locked.
TEST_F(SessionTest, SavingADraftStoresItSelectsItAndSaysSo) {
    unlockedWith({makeSummary("A")});
    session->items().beginNewItemDraft(VaultItemCategory::login);
    // A copy, because saving ends the draft, and its id is still needed to find the stored item.
    FullVaultItem draft = *session->items().activeDraftNewItem();
    draft.secret.password = "mới-1";
    draft.secret.details = LoginDetails{"an@example.com", {}};
    session->items().saveItem(draft.summary, draft.secret);
    settle();
    EXPECT_EQ(session->items().activeDraftNewItem(), nullptr);
    EXPECT_EQ(session->summaries().size(), 2u);
    const auto saved = summaryOf(draft.summary.id);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->title.empty()) << "an empty title is generated";
    EXPECT_EQ(session->navigation().selectedItemID(), draft.summary.id);
    ASSERT_NE(session->items().decryptedCurrentSecret(draft.summary.id), nullptr);
    EXPECT_EQ(session->items().decryptedCurrentSecret(draft.summary.id)->password, "mới-1");
    // The title was generated on saving, so the expected toast is put together from the stored
    // summary.
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã lưu mã hóa \"" + saved->title + "\"");

    // A step-up item saved while nothing is released stays locked.
    session->items().beginNewItemDraft(VaultItemCategory::bankCard);
    FullVaultItem card = *session->items().activeDraftNewItem();
    card.summary.title = "Thẻ";
    session->items().saveItem(card.summary, card.secret);
    settle();
    EXPECT_EQ(session->navigation().selectedItemID(), card.summary.id);
    EXPECT_TRUE(session->items().isCurrentSecretAuthenticated()) << "left from the item viewed before";
    EXPECT_NE(session->items().decryptedCurrentSecret(card.summary.id), nullptr);
    // Selecting the card drops the released state it had taken over from the login. The second
    // save then starts locked, and must not release the secret just because the item was written.
    session->items().selectItem(card.summary.id);
    card.summary.title = "Thẻ 2";
    session->items().saveItem(card.summary, card.secret);
    settle();
    EXPECT_FALSE(session->items().isCurrentSecretAuthenticated());
    EXPECT_EQ(session->items().decryptedCurrentSecret(card.summary.id), nullptr);
}

// Takes GitHub through every state: favourite and back, trash and back, then trash and gone. Each
// operation ends only after the call has returned, so settle comes before each look at the item
// and its toast.
TEST_F(SessionTest, ItemOperationsChangeTheStoreThenToastTheirOwnText) {
    const auto ids = unlockedWith({makeSummary("GitHub"), makeSummary("Gmail")});
    session->items().toggleFavorite(ids[0]);
    settle();
    EXPECT_TRUE(summaryOf(ids[0]).value().isFavorite);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã thêm vào Yêu thích");
    // 2100 ms is still inside the 2.2 s, and the next 100 ms reach the end exactly: the toast is
    // gone at 2200 ms, not just after it.
    clock->advance(2100ms);
    EXPECT_TRUE(session->notices().statusBannerMessage().has_value());
    clock->advance(100ms);
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt) << "favourite toasts last 2.2 s";
    // The same call takes the mark off again, because the item is a favourite by now.
    session->items().toggleFavorite(ids[0]);
    settle();
    EXPECT_FALSE(summaryOf(ids[0]).value().isFavorite);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã bỏ khỏi Yêu thích");

    session->items().trashOrDelete(ids[0]);
    settle();
    EXPECT_TRUE(summaryOf(ids[0]).value().isTrashed);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã chuyển \"GitHub\" vào Thùng rác");
    session->items().restoreFromTrash(ids[0]);
    settle();
    EXPECT_FALSE(summaryOf(ids[0]).value().isTrashed);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã khôi phục \"GitHub\"");
    // The item's state decides what this does: an active item goes to the trash, and one already
    // there is deleted for good. That is why two calls are needed, with a settle between them so
    // that the second one meets a trashed item.
    session->items().trashOrDelete(ids[0]);
    settle();
    session->items().trashOrDelete(ids[0]);
    settle();
    EXPECT_EQ(summaryOf(ids[0]), std::nullopt);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã xóa vĩnh viễn \"GitHub\"");

    // Empties the banner first; otherwise the toast of the last deletion would still be showing
    // and hide the result of the next call.
    session->notices().dismissToast();
    session->items().trashOrDelete(Uuid::random());  // not listed: nothing at all
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);

    // Deletes an item that was never in the trash, in a single step.
    session->items().permanentlyDeleteImmediately(ids[1]);
    settle();
    EXPECT_TRUE(session->summaries().empty());
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã xóa vĩnh viễn \"Gmail\"");
}

// The error is handed to the completion and not thrown at the caller. A result other than nullptr
// from written therefore means that the operation failed, as it must for an id the store does not
// hold.
TEST_F(SessionTest, FailedOperationsEndWithTheStoresErrorAndShowNoToast) {
    const auto ids = unlockedWith({makeSummary("A")});
    const auto missing = Uuid::random();
    // The banner starts empty, so the one check after the three failures covers them all.
    session->notices().dismissToast();
    EXPECT_NE(written([&](SessionCompletion done) {
                  session->items().permanentlyDeleteImmediately(missing, done);
              }),
              nullptr);
    EXPECT_NE(written([&](SessionCompletion done) { session->items().restoreFromTrash(missing, done); }),
              nullptr);
    EXPECT_NE(written([&](SessionCompletion done) { session->items().toggleFavorite(missing, done); }),
              nullptr);
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);

    // An item the store holds but the list does not show yet: the toast says "Mục".
    auto hidden = makeSummary("Ẩn");
    // Trashed before it is saved, so that there is something to restore. No reload follows, so the
    // session has no title for the toast.
    hidden.isTrashed = true;
    storeOf(*session).saveItem(hidden, makeSecret("x"));
    session->items().restoreFromTrash(hidden.id);
    settle();
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã khôi phục \"Mục\"");
    EXPECT_FALSE(summaryOf(hidden.id).value().isTrashed);

    // The lock leaves a text of its own in the banner. The save that follows must fail and leave
    // that text alone.
    session->unlock().lockNow("Đã khóa kho chủ động.");
    auto item = makeSummary("Sau khi khóa");
    EXPECT_NE(
        written([&](SessionCompletion done) { session->items().saveItem(item, makeSecret("x"), done); }),
        nullptr);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã khóa kho chủ động.")
        << "no success toast after a failure";
    (void)ids;
}

// Two of the three items are trashed, so the toast counts 2 and only "C" is left. Emptying an
// already empty trash is no error: it shows its toast again, with a count of 0.
TEST_F(SessionTest, EmptyTrashDeletesEveryTrashedItemAndCountsThem) {
    auto a = makeSummary("A");
    a.isTrashed = true;
    auto b = makeSummary("B");
    b.isTrashed = true;
    unlockedWith({a, b, makeSummary("C")});
    session->items().emptyTrash();
    settle();
    EXPECT_EQ(session->summaries().size(), 1u);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã dọn sạch Thùng rác (2 mục)");
    session->items().emptyTrash();
    settle();
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã dọn sạch Thùng rác (0 mục)");
}

TEST_F(SessionTest, UnlockUpgradesLegacyPlaceholderTitlesOnce) {
    // The flag says whether the title must change. Capitals count: "Mục Website mới" is upgraded,
    // but the same words with a small first letter are kept as a title of the user's own.
    const std::vector<std::pair<std::string, bool>> titles = {
        {"Mục Website mới", true}, {"Mục mới", true}, {"mục Website mới", false}, {"GitHub", false}};
    std::vector<VaultItemSummary> items;
    for (const auto& [t, upgraded] : titles) items.push_back(makeSummary(t));
    const auto ids = unlockedWith(items);
    // The upgrade is still to be waited for when the unlock returns.
    settle();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i].first);
        const auto s = summaryOf(ids[i]);
        ASSERT_TRUE(s.has_value());
        // Compares "has changed" with the flag, so one check covers both kinds of row, whatever
        // title was generated.
        EXPECT_EQ(s->title != titles[i].first, titles[i].second);
    }
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt) << "the upgrade shows no toast";
}

// The notice goes on a line below the copy's text, and only once: the second toast has the same
// text but comes without it. No vault is needed for toasts, so the session is made without one.
TEST_F(SessionTest, TheCopysToastCarriesTheClipboardManagerNotice) {
    session = makeSession();
    clipboard->notice = "Một trình quản lý bộ nhớ tạm đang chạy.";
    session->notices().showToast("Đã sao chép mật khẩu", 3.2);
    EXPECT_EQ(session->notices().statusBannerMessage(),
              "Đã sao chép mật khẩu\nMột trình quản lý bộ nhớ tạm đang chạy.");
    session->notices().showToast("Đã sao chép mật khẩu", 3.2);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã sao chép mật khẩu");
}

// "Một" would end at 3.2 s. "Hai" starts at 1 s and so ends at 4.2 s. The looks at the banner come
// at 3.3 s, where the first toast's end must not have taken the second away, at 4.1 s, where it
// still shows, and at 4.2 s, where it is gone.
TEST_F(SessionTest, OverlappingToastsEachLastTheirOwnTime) {
    session = makeSession();
    session->notices().showToast("Một", 3.2);
    clock->advance(1s);
    session->notices().showToast("Hai", 3.2);
    clock->advance(2300ms);  // past the first toast's end
    EXPECT_EQ(session->notices().statusBannerMessage(), "Hai");
    clock->advance(800ms);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Hai");
    clock->advance(100ms);
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);

    session->notices().showToast("Ba", 3.2);
    session->notices().dismissToast();
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);
    // Starts at the same clock time at which "Ba" was shown and dismissed, so its own end is 3200
    // ms from here: still there after 3100 ms, gone after 100 more.
    session->notices().showToast("Bốn", 3.2);
    clock->advance(3100ms);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Bốn")
        << "a dismissal does not shorten the next toast";
    clock->advance(100ms);
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);

    // Dismissing an empty banner is allowed and changes nothing.
    session->notices().dismissToast();
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);

    // A direct write does not cancel a dismissal that is still due.
    session->notices().showToast("Năm", 3.2);
    // Replaces only the text. The end set for "Năm" still comes after 3.2 s and clears whatever
    // the banner then holds.
    session->notices().setStatusBannerMessage("Đã khôi phục mật khẩu chủ.");
    clock->advance(3200ms);
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);

    // Leaves a dismissal waiting when the session is released. It has to be cancelled with the
    // session, or the clock would later call into an object that is gone.
    session->notices().showToast("Sáu", 3.2);
    session.reset();
    EXPECT_EQ(clock->pendingCalls(), 0u) << "a released session leaves no dismissal behind";
}

TEST_F(SessionTest, ClosingTheAlertClearsItsTextAndTheAccessibilityButton) {
    session = makeSession();
    session->notices().setErrorAlertMessage("Một");
    session->notices().setShowAccessibilitySettingsButtonInAlert(true);
    // A second message while the alert is open replaces the first; they do not queue up, so a
    // single close is enough.
    session->notices().setErrorAlertMessage("Hai");
    EXPECT_EQ(session->notices().errorAlertMessage(), "Hai");
    // The button goes with the text, so that the next alert does not show it without having asked
    // for it.
    session->notices().closeErrorAlert();
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
    EXPECT_FALSE(session->notices().showAccessibilitySettingsButtonInAlert());
}

}  // namespace
}  // namespace pelisk::testing
