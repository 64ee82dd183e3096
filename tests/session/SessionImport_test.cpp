// The import's new list is made with its search index on the worker; the
// GUI thread only swaps it in, unless its own list changed meanwhile.
#include <atomic>
#include <chrono>
#include <thread>

#include "session/ImportService.hpp"
#include "session/SessionFixture.hpp"

namespace pelisk::testing {
namespace {

// Puts each title into the URL, user name and password too, so different titles give rows that
// differ in those columns. The row for "a.example.org" ends in a comma, which leaves its note
// empty. Nothing is quoted, so a title must not hold a comma, quote or line break.
std::shared_ptr<Bytes> chromeExport(const std::vector<std::string>& titles) {
    std::string csv = "name,url,username,password,note\n";
    for (const auto& t : titles) csv += t + ",https://" + t + "/login,buyer@" + t + ",pw-" + t + "-x9!,\n";
    return std::make_shared<Bytes>(csv.begin(), csv.end());
}

// What the import's callback handed over. Before it runs, report and error are both empty, so only
// finished tells "no answer yet" from "ended without an error".
struct Outcome {
    std::optional<SmartImportReport> report;
    std::exception_ptr error;
    bool finished = false;
};

// Copies the ids out, in list order, so that they outlast the next query or reload, and comparing
// two results compares their order as well.
std::vector<Uuid> filteredIDs(VaultSessionController& s) {
    std::vector<Uuid> ids;
    const auto& list = s.navigation().filteredList();
    for (std::size_t i = 0; i < list.size(); ++i) ids.push_back(list[i].id);
    return ids;
}

// The filtered ids of every query, in the session's order.
std::vector<std::vector<Uuid>> resultsOf(VaultSessionController& s, const std::vector<std::string>& queries) {
    std::vector<std::vector<Uuid>> out;
    for (const auto& q : queries) {
        s.navigation().setSearchQuery(q);
        out.push_back(filteredIDs(s));
    }
    // Both runs in a comparison end on the same empty query, so the selections read after them can
    // be compared.
    s.navigation().setSearchQuery("");
    return out;
}

class SessionImportTest : public SessionTest {
protected:
    // Starts the import, then runs meanwhile before turning the event loop, so what it does comes
    // before the import's result is taken in here.
    Outcome runImport(const std::vector<std::string>& titles, const std::function<void()>& meanwhile = {}) {
        Outcome outcome;
        // EXPECT rather than ASSERT, because an ASSERT returns without a value and cannot be used
        // in a function that returns an Outcome.
        EXPECT_TRUE(session->importer().importExportData(
            chromeExport(titles), false, {}, [&](std::optional<SmartImportReport> r, std::exception_ptr e) {
                outcome.report = std::move(r);
                outcome.error = e;
                outcome.finished = true;
            }));
        if (meanwhile) meanwhile();
        EXPECT_TRUE(pumpUntil([&] { return outcome.finished; }));
        return outcome;
    }
};

TEST_F(SessionImportTest, TheListMadeOnTheWorkerSearchesAndSortsAsAReloadDoes) {
    // The order matters: applied[0], applied[1] and applied[4] below stand for "", "shop" and
    // "zzz-none".
    const std::vector<std::string> queries = {"", "shop", "ví", "b.example", "zzz-none", "a"};
    for (const VaultSortOrder order :
         {VaultSortOrder::recentlyUpdated, VaultSortOrder::alphabeticalAZ, VaultSortOrder::favoritesFirst}) {
        SCOPED_TRACE(static_cast<int>(order));
        session.reset();
        auto favorite = makeSummary("Ví điện tử");
        favorite.isFavorite = true;
        unlockedWith(
            {makeSummary("bank.example"), favorite, makeSummary("Ảnh gia đình"), makeSummary("shop-old")});
        session->preferences().setSortOrder(order);
        session->navigation().setSearchQuery(
            "shop");  // the current index is made, so the import's one borrows from it
        ASSERT_FALSE(session->navigation().filteredList().empty());
        session->navigation().setSearchQuery("");

        const Outcome outcome = runImport(
            {"shop1.example.org", "a.example.org", "b.example.org", "vi.example.net", "shop2.example.org"});
        ASSERT_EQ(outcome.error, nullptr);
        ASSERT_TRUE(outcome.report);
        EXPECT_EQ(outcome.report->insertedNewCount, 5);
        // The 4 items of the vault and the 5 imported ones.
        ASSERT_EQ(session->summaries().size(), 9u);

        const auto applied = resultsOf(*session, queries);
        // Read after the queries, since a search moves the selection.
        const auto selected = session->navigation().selectedItemID();
        session->reloadSummaries();
        EXPECT_EQ(resultsOf(*session, queries), applied);
        EXPECT_EQ(session->navigation().selectedItemID(), selected);
        EXPECT_EQ(applied[0].size(), 9u);
        EXPECT_FALSE(applied[1].empty());
        EXPECT_TRUE(applied[4].empty());
    }
}

TEST_F(SessionImportTest, AListChangedMeanwhileOnTheGUIThreadWinsOverTheWorkersList) {
    const auto ids = unlockedWith({makeSummary("bank.example"), makeSummary("mail.example")});
    ASSERT_EQ(session->navigation().filteredList().size(), 2u);
    const Outcome outcome = runImport({"shop1.example.org", "shop2.example.org"}, [&] {
        // The worker runs one task at a time: once this one runs, the import
        // has read its list, and its result waits for this thread.
        auto listed = std::make_shared<std::atomic<bool>>(false);
        // A failed ASSERT in here leaves only this lambda; runImport still waits for the import.
        ASSERT_TRUE(runStoreDerivationOf(
            *session, [listed](PXVaultStore&) { *listed = true; }, [](std::exception_ptr) {}));
        // Yields instead of turning the event loop, which could deliver the import's result before
        // the list has changed. The flag is shared, so a task that runs after the deadline still
        // writes to live memory.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!*listed && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_TRUE(*listed);
        // The store is free now; the list changes here, on the GUI thread.
        PXVaultStore& store = storeOf(*session);
        auto favorite = store.summary(ids[1]);
        favorite.isFavorite = true;
        // saveItem takes the secret along with the summary, so the stored one is read and written
        // back as it was.
        VaultItemSecret secret = store.decryptSecret(ids[1]);
        store.saveItem(favorite, secret);
        // Only this reload makes the session's own list differ from the one the import started
        // with.
        session->reloadSummaries();
    });
    ASSERT_EQ(outcome.error, nullptr);
    ASSERT_TRUE(outcome.report);
    EXPECT_EQ(outcome.report->insertedNewCount, 2);
    ASSERT_EQ(session->summaries().size(), 4u);
    ASSERT_TRUE(summaryOf(ids[1]));
    EXPECT_TRUE(summaryOf(ids[1])->isFavorite) << "the change made meanwhile is kept";

    session->navigation().setSelectedFilter(SidebarFilter::favorites());
    ASSERT_EQ(session->navigation().filteredList().size(), 1u);
    EXPECT_EQ(session->navigation().filteredList().front().id, ids[1]);
    session->navigation().setSelectedFilter(SidebarFilter::all());
    session->navigation().setSearchQuery("shop");
    EXPECT_EQ(session->navigation().filteredList().size(), 2u) << "the imported items are searched too";
}

}  // namespace
}  // namespace pelisk::testing
