// The list model turns one list into the next with removals, one layout
// change and insertions, under QAbstractItemModelTester.
#include <QSignalSpy>
#include <random>

#include "ui/workspace/WorkspaceFixture.hpp"

namespace pelisk::testing {
namespace {

// Builds a list from positions in all. Positions may come in any order and may repeat, but each
// must be a valid index, as the access is unchecked.
std::vector<VaultItemSummary> pick(const std::vector<VaultItemSummary>& all, const std::vector<int>& order) {
    std::vector<VaultItemSummary> out;
    for (int i : order) out.push_back(all[static_cast<std::size_t>(i)]);
    return out;
}

std::vector<std::string> titlesOf(const WorkspaceItemListModel& m) {
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.summaryAt(r)->title);
    return out;
}

std::vector<std::string> titlesOf(const std::vector<VaultItemSummary>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.title);
    return out;
}

// Every test gets twelve summaries, an empty model and a model tester in fatal mode, which stops
// the run as soon as the model's signals and contents disagree.
class ItemListModelTest : public ::testing::Test {
protected:
    ItemListModelTest() {
        for (int i = 0; i < 12; ++i) all.push_back(makeSummary("item " + std::to_string(i)));
    }
    std::vector<VaultItemSummary> all;
    WorkspaceItemListModel model;
    // Declared after model, so it is built once the model exists and destroyed before it.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    Date now = Date::fromSeconds(1'800'000'000);
};

TEST_F(ItemListModelTest, TransitionsNeverReset) {
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    // The steps share one model, so each starts from the list the previous one left. For example,
    // going from 0 to 9 to the even items removes 1, 3, 5, 7 and 9, which are not adjacent and so
    // make five removals.
    struct Step {
        std::vector<int> order;
        int inserts, removals, layouts;  // signals this step emits
    } steps[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 0, 0},          // first fill: one run
        {{0, 2, 4, 6, 8}, 0, 5, 0},                         // a keystroke narrows: five runs leave
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 5, 0, 0},          // the text cleared
        {{10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 0, 0},  // a reload above
        {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0, 1, 1},          // another sort order
        {{}, 0, 1, 0},
        {{3}, 1, 0, 0},
        {{3, 3, 5}, 1, 0, 0},  // an id lists once
    };
    for (const auto& step : steps) {
        const auto list = pick(all, step.order);
        // The spies keep counting across steps, so the counts before the change are taken off
        // afterwards.
        const auto i0 = inserts.size(), r0 = removals.size(), l0 = layouts.size();
        model.setItems(list, now);
        std::vector<std::string> want;
        // Expects the first occurrence of each title only. From {3}, the list {3, 3, 5} becomes
        // items 3 and 5, so one insertion is enough.
        for (const auto& t : titlesOf(list))
            if (std::find(want.begin(), want.end(), t) == want.end()) want.push_back(t);
        EXPECT_EQ(titlesOf(model), want);
        EXPECT_EQ(inserts.size() - i0, step.inserts);
        EXPECT_EQ(removals.size() - r0, step.removals);
        EXPECT_EQ(layouts.size() - l0, step.layouts);
    }
    // A reset would drop the view's selection and scroll position, so none may occur in any step.
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(ItemListModelTest, RandomTransitionsKeepPersistentIndexes) {
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<int> order;
        // Each item stays in with a chance of about two in three. The order is ascending except in
        // every fourth round, which is shuffled, so rows also move.
        for (int i = 0; i < 12; ++i)
            if (random() % 3 != 0) order.push_back(i);
        if (round % 4 == 0) std::shuffle(order.begin(), order.end(), random);
        std::optional<Uuid> trackedID;
        QPersistentModelIndex tracked;
        // An empty list, as in the first round, has no row to track.
        if (model.rowCount() > 0) {
            tracked = model.index(static_cast<int>(random() % static_cast<unsigned>(model.rowCount())));
            trackedID = model.idAt(tracked.row());
        }
        const auto list = pick(all, order);
        model.setItems(list, now);
        ASSERT_EQ(titlesOf(model), titlesOf(list));
        if (trackedID) {
            // The model gives a negative row for an id that has left. The persistent index must
            // then be invalid; otherwise it must have followed its item to the new row.
            const int row = model.rowOf(*trackedID);
            if (row < 0)
                EXPECT_FALSE(tracked.isValid());
            else
                EXPECT_EQ(tracked.row(), row);
        }
    }
}

TEST_F(ItemListModelTest, ChangedSummariesRefreshTheirRow) {
    model.setItems(pick(all, {0, 1, 2}), now);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    auto edited = pick(all, {0, 1, 2});
    edited[1].title = "renamed";
    // The copy keeps its id, so the model has to treat this as a change to an existing row, not as
    // a removal and an insertion.
    edited[1].revision += 1;
    edited[1].isFavorite = true;
    model.setItems(edited, now);
    // Only the edited row may be announced, and in a single signal.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(model.index(1).data().toString(), "renamed");
    EXPECT_TRUE(model.index(1).data(WorkspaceItemListModel::FavoriteRole).toBool());
    model.setItems(edited, now);
    EXPECT_EQ(changed.size(), 1);  // unchanged rows stay quiet
}

}  // namespace
}  // namespace pelisk::testing
