#include "platform/clipboard/ConcealedClipboard.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <QCoreApplication>
#include <vector>

#include "support/FakeContinuousTimer.hpp"

namespace pelisk {
namespace {

class ConcealedClipboardTest : public ::testing::Test {
protected:
    ConcealedClipboardTest() {
        auto backend = std::make_unique<FakeClipboardBackend>();
        auto timer = std::make_unique<FakeContinuousTimer>();
        board_ = backend.get();
        timer_ = timer.get();
        clipboard_ = std::make_unique<ConcealedClipboard>(std::move(backend), std::move(timer));
        QObject::connect(clipboard_.get(), &ConcealedClipboard::countdownSecondsChanged,
                         [this](int s) { seen_.push_back(s); });
    }
    void seconds(int n) {
        for (int i = 0; i < n; ++i) timer_->fire();
    }

    FakeClipboardBackend* board_ = nullptr;
    FakeContinuousTimer* timer_ = nullptr;
    std::unique_ptr<ConcealedClipboard> clipboard_;
    std::vector<int> seen_;
};

TEST_F(ConcealedClipboardTest, CountsDownEverySecondAndClearsAnUnchangedClipboard) {
    clipboard_->copyConcealed("hunter2", 15);
    EXPECT_EQ(board_->content, "hunter2");
    EXPECT_TRUE(board_->concealed);
    EXPECT_EQ(clipboard_->countdownSeconds(), 15);
    EXPECT_EQ(timer_->period(), std::chrono::milliseconds(1000));
    seconds(14);
    EXPECT_EQ(clipboard_->countdownSeconds(), 1);
    EXPECT_EQ(board_->content, "hunter2");
    seconds(1);
    EXPECT_EQ(clipboard_->countdownSeconds(), 0);
    EXPECT_EQ(board_->content, "");
    EXPECT_FALSE(timer_->isActive());  // no wake-up while idle
    std::vector<int> expected;
    for (int s = 15; s >= 0; --s) expected.push_back(s);
    EXPECT_EQ(seen_, expected);
}

TEST_F(ConcealedClipboardTest, ANewerCopyByAnotherProgramSurvives) {
    clipboard_->copyConcealed("hunter2", 15);
    seconds(5);
    board_->copyFromOtherProgram("notes for later");
    seconds(10);
    EXPECT_EQ(clipboard_->countdownSeconds(), 0);
    EXPECT_EQ(board_->content, "notes for later");
    EXPECT_EQ(board_->clears, 0);
}

TEST_F(ConcealedClipboardTest, ASecondCopyReplacesTheFirstCountdown) {
    auto first = SecureBytes::fromUtf8("first");
    clipboard_->copyConcealed(first, 45);
    seconds(3);
    clipboard_->copyConcealed("second", 15);
    EXPECT_TRUE(first->isWiped());
    EXPECT_EQ(clipboard_->countdownSeconds(), 15);
    seconds(14);
    EXPECT_EQ(board_->content, "second");
    seconds(1);
    EXPECT_EQ(board_->content, "");
    EXPECT_EQ(board_->clears, 1);
    seconds(40);  // the first countdown is gone for good
    EXPECT_EQ(board_->clears, 1);
}

TEST_F(ConcealedClipboardTest, ZeroOrNegativeTtlClearsOnceTheEventLoopRuns) {
    for (int ttl : {0, -3}) {
        SCOPED_TRACE(ttl);
        board_->clears = 0;
        clipboard_->copyConcealed("pin", ttl);
        EXPECT_EQ(clipboard_->countdownSeconds(), ttl);
        EXPECT_EQ(board_->content, "pin");
        QCoreApplication::processEvents();
        EXPECT_EQ(clipboard_->countdownSeconds(), 0);
        EXPECT_EQ(board_->content, "");
        EXPECT_EQ(board_->clears, 1);
    }
    // A zero-ttl copy replaced before the loop ran does not clear the new one.
    clipboard_->copyConcealed("pin", 0);
    clipboard_->copyConcealed("long", 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(board_->content, "long");
    EXPECT_EQ(clipboard_->countdownSeconds(), 30);
}

TEST_F(ConcealedClipboardTest, ClearImmediatelyEmptiesWhateverIsThereAndWipesTheCopy) {
    auto secret = SecureBytes::fromUtf8("hunter2");
    clipboard_->copyConcealed(secret, 15);
    seconds(2);
    board_->copyFromOtherProgram("something else");
    clipboard_->clearImmediately();
    EXPECT_EQ(board_->content, "");
    EXPECT_EQ(clipboard_->countdownSeconds(), 0);
    EXPECT_TRUE(secret->isWiped());
    EXPECT_FALSE(timer_->isActive());
    // With nothing pending it still empties the clipboard.
    board_->copyFromOtherProgram("more");
    clipboard_->clearImmediately();
    EXPECT_EQ(board_->content, "");
}

TEST_F(ConcealedClipboardTest, TheBufferIsWipedWhenTheCountdownEndsEitherWay) {
    auto cleared = SecureBytes::fromUtf8("a");
    clipboard_->copyConcealed(cleared, 2);
    seconds(2);
    EXPECT_TRUE(cleared->isWiped());
    auto overwritten = SecureBytes::fromUtf8("b");
    clipboard_->copyConcealed(overwritten, 2);
    board_->copyFromOtherProgram("c");
    seconds(2);
    EXPECT_TRUE(overwritten->isWiped());
}

// A clipboard manager may keep what we copy: the copy's toast says so once
// per run, and only the toast of the copy just made.
TEST_F(ConcealedClipboardTest, ManagerNoticeComesOnceWithTheCopyJustMade) {
    clipboard_->copyConcealed("a", 15);
    EXPECT_EQ(clipboard_->takeCopyNotice(), "") << "no manager, nothing to say";

    board_->manager = true;
    clipboard_->copyConcealed("b", 15);
    EXPECT_EQ(clipboard_->takeCopyNotice(), ConcealedClipboard::managerNotice);
    EXPECT_EQ(clipboard_->takeCopyNotice(), "") << "said twice for one copy";
    clipboard_->copyConcealed("c", 15);
    EXPECT_EQ(clipboard_->takeCopyNotice(), "") << "said again in the same run";
}

TEST(ConcealedClipboardNotice, ANoticeNotTakenBeforeTheLoopTurnsIsDropped) {
    auto backend = std::make_unique<FakeClipboardBackend>();
    backend->manager = true;
    ConcealedClipboard clipboard(std::move(backend), std::make_unique<FakeContinuousTimer>());
    clipboard.copyConcealed("a", 15);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QTest::qWait(1);
    EXPECT_EQ(clipboard.takeCopyNotice(), "") << "a later, unrelated toast got the notice";
}

}  // namespace
}  // namespace pelisk
