// The tray's quick vault, offscreen, over a real vault file: its two states,
// the seven rows in the session's order, step-up on every copy and type of a
// flagged item, and its lock and quit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "session/SessionFixture.hpp"
#include "ui/quickvault/MenuBarQuickVaultView.hpp"

namespace pelisk::testing {
namespace {

// open() builds the view over a fresh vault, and the tests then press its buttons by object name.
// view is a raw pointer because host owns it as its Qt parent. The destructor drops host first:
// members die in reverse order of declaration, so typed would otherwise be gone before the widgets
// whose callback writes to it.
class QuickVaultTest : public SessionTest {
protected:
    ~QuickVaultTest() override { host.reset(); }

    // Returns void because the ASSERT macros leave the enclosing function with a bare return. ids
    // keeps the order of items, so ids[i] is the id of items[i].
    void open(const std::vector<VaultItemSummary>& items, bool locked = false) {
        ids = startWithVault(items);
        if (!locked) {
            ASSERT_EQ(unlock(kPassword), nullptr);
        }
        // Inside a frame, as the tray's popup holds it.
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        view = new MenuBarQuickVaultView(
            MenuBarQuickVaultView::Parts::of(*session),
            [this](const VaultItemSummary& s, const VaultItemSecret& secret) {
                typed.emplace_back(s.title, secret.password);
            },
            [this] { ++windowOpened; }, host.get());
        layout->addWidget(view);
        view->setLocale(QLocale(QLocale::Vietnamese));
        host->show();
        settle();
    }

    // Runs the events already pending and then returns. It does not wait for work still going on
    // elsewhere, so a test that starts such work has to await that first.
    void settle() { QCoreApplication::processEvents(); }

    template <class T>
    T* child(const char* name) const {
        return view->findChild<T*>(QLatin1String(name));
    }
    std::vector<QWidget*> rows() const {
        auto all = child<QWidget>("quickVaultRows")
                       ->findChildren<QWidget*>(QStringLiteral("quickVaultRow"), Qt::FindDirectChildrenOnly);
        std::vector<QWidget*> shown;
        for (auto* r : all) {
            // isHidden reads the row's own flag and not its parents', so a row counts even where
            // an outer part is out of sight.
            if (!r->isHidden()) shown.push_back(r);
        }
        return shown;
    }
    // at() throws when there is no such row, while a row without that button gives null, which
    // RowActionMatchesTheItemsKind relies on.
    QPushButton* rowButton(std::size_t row, const char* name) const {
        return rows().at(row)->findChild<QPushButton*>(QLatin1String(name));
    }

    std::vector<Uuid> ids;
    std::unique_ptr<QWidget> host;
    MenuBarQuickVaultView* view = nullptr;
    std::vector<std::pair<std::string, std::string>> typed;
    int windowOpened = 0;
};

TEST_F(QuickVaultTest, ShowsTheFirstSevenMatchesOutsideTheTrashInTheSessionsOrder) {
    std::vector<VaultItemSummary> items;
    // The digits are single, so the alphabetical order is the order of the numbers. With item 0 in
    // the trash, 1 to 9 are left, and the first seven are 1 to 7.
    for (int i = 0; i < 10; ++i) items.push_back(makeSummary("Mục " + std::to_string(i)));
    open(items);
    session->preferences().setSortOrder(VaultSortOrder::alphabeticalAZ);
    session->items().trashOrDelete(ids[0]);
    // Trashing finishes as session work, so its end has to be awaited before the view's pending
    // updates are run.
    ASSERT_TRUE(pelisk::testing::waitForSessionWork(*session));
    settle();
    ASSERT_EQ(view->shownItemIDs().size(), 7u);
    EXPECT_EQ(rows().size(), 7u);
    const auto shown = view->shownItemIDs();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), ids[0]), 0) << "a trashed item never shows";
    EXPECT_EQ(shown.front(), ids[1]);
    EXPECT_EQ(shown.back(), ids[7]);

    // The query has neither the capital nor the accent of "Mục 9", so the match has to ignore
    // both. Item 9 was not among the seven rows, which shows that the search reaches past what is
    // on screen.
    child<QLineEdit>("quickVaultSearchField")->setText(QStringLiteral("muc 9"));
    settle();
    ASSERT_EQ(view->shownItemIDs().size(), 1u);
    EXPECT_EQ(view->shownItemIDs().front(), ids[9]);
    child<QLineEdit>("quickVaultSearchField")->setText(QStringLiteral("muc 0"));
    settle();
    EXPECT_TRUE(view->shownItemIDs().empty()) << "the trash is never searched";
}

TEST_F(QuickVaultTest, CopyOfAFlaggedItemAsksEveryTimeAndACancelCopiesNothing) {
    VaultItemSummary flagged = makeSummary("Ngân hàng");
    flagged.requiresStepUpAuth = true;
    open({flagged});
    clipboard->content = "giữ nguyên";

    rowButton(0, "quickVaultRowCopy")->click();
    ASSERT_EQ(stepUp->reasons.size(), 1u);
    EXPECT_EQ(stepUp->reasons.back(), "Chép mật khẩu \"Ngân hàng\"");
    stepUp->answer(fakeError("Đã hủy."));
    EXPECT_EQ(clipboard->content, "giữ nguyên") << "a cancel leaves the clipboard as it was";

    rowButton(0, "quickVaultRowCopy")->click();
    ASSERT_EQ(stepUp->reasons.size(), 2u) << "asked again on the next press";
    stepUp->answer();
    EXPECT_EQ(clipboard->content, "pw-Ngân hàng");

    // A granted copy does not cover typing: the count goes from 2 to 3 although the last step-up
    // was answered with yes.
    rowButton(0, "quickVaultRowType")->click();
    ASSERT_EQ(stepUp->reasons.size(), 3u);
    EXPECT_EQ(stepUp->reasons.back(), "Auto-Type \"Ngân hàng\"");
    stepUp->answer();
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0], std::make_pair(std::string("Ngân hàng"), std::string("pw-Ngân hàng")));
}

TEST_F(QuickVaultTest, StepUpAnsweredAfterALockCopiesNothing) {
    VaultItemSummary flagged = makeSummary("Ví");
    flagged.requiresStepUpAuth = true;
    open({flagged});
    rowButton(0, "quickVaultRowCopy")->click();
    // The vault is open again when the answer arrives, so a check for an unlocked session alone
    // would let the copy through. The request has to end with the lock that came after it.
    session->unlock().lockNow(std::nullopt);
    ASSERT_EQ(unlock(kPassword), nullptr);
    stepUp->answer();
    EXPECT_EQ(clipboard->content, std::nullopt);
}

TEST_F(QuickVaultTest, PlainItemCopiesWithoutPrompt) {
    open({makeSummary("Gmail")});
    rowButton(0, "quickVaultRowCopy")->click();
    EXPECT_TRUE(stepUp->reasons.empty());
    EXPECT_EQ(clipboard->content, "pw-Gmail");
}

TEST_F(QuickVaultTest, LockedStateOffersFingerprintOnlyWithAnEnrolment) {
    open({makeSummary("A")}, /*locked=*/true);
    EXPECT_TRUE(child<QPushButton>("quickVaultLockButton")->isHidden());
    EXPECT_FALSE(child<QLabel>("quickVaultLockedText")->isHidden());
    EXPECT_EQ(child<QLabel>("quickVaultLockedText")->text(), QStringLiteral("Kho đang khóa bảo mật."));
    EXPECT_TRUE(child<QPushButton>("quickVaultFingerprintButton")->isHidden());
    EXPECT_TRUE(child<QWidget>("quickVaultUnlockedPart")->isHidden());

    // An envelope stored under the vault's file counts as an enrolment. The refresh makes the
    // session look again, and settle() lets the view follow before the button is checked.
    touchID->envelopes[vaultFile] = SecureBytes::fromUtf8("k");
    session->unlock().refreshTouchIDEnrollmentState();
    settle();
    EXPECT_FALSE(child<QPushButton>("quickVaultFingerprintButton")->isHidden());
    child<QPushButton>("quickVaultFingerprintButton")->click();
    EXPECT_EQ(touchID->prompts.size(), 1u);
}

TEST_F(QuickVaultTest, LockKeepsItsReasonAndQuitLocksWithoutOne) {
    open({makeSummary("A")});
    EXPECT_FALSE(child<QPushButton>("quickVaultLockButton")->isHidden());
    child<QPushButton>("quickVaultLockButton")->click();
    settle();
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã khóa kho mật khẩu.");
    EXPECT_TRUE(rows().empty());

    // Quit needs an open vault here, or the check that it locks would pass without it doing
    // anything. That check comes without settle(), so the lock has to happen within the click.
    ASSERT_EQ(unlock(kPassword), nullptr);
    settle();
    child<QPushButton>("quickVaultQuitButton")->click();
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);

    child<QPushButton>("quickVaultOpenWindowButton")->click();
    EXPECT_EQ(windowOpened, 1);
}

TEST_F(QuickVaultTest, ExpiryBannerCountsExpiringItems) {
    VaultItemSummary soon = makeSummary("Tên miền");
    // Three days ahead lies within the 14 days of the reminder, so the item counts; "B" gets no
    // date here, which leaves a count of 1.
    soon.expiresAt = clock->wall.addingSeconds(3 * 86400);
    soon.renewalReminderDays = 14;
    open({soon, makeSummary("B")});
    ASSERT_FALSE(child<QWidget>("quickVaultExpiryBanner")->isHidden());
    EXPECT_EQ(child<QLabel>("quickVaultExpiryText")->text(),
              QStringLiteral("Radar: 1 hạ tầng/thẻ sắp hết hạn!"));

    view->setLocale(QLocale(QLocale::English));
    settle();
    EXPECT_EQ(child<QLabel>("quickVaultExpiryText")->text(),
              QStringLiteral("Radar: 1 service/card expiring soon!"));
    EXPECT_EQ(child<QPushButton>("quickVaultQuitButton")->text(), QStringLiteral("Quit"));
    EXPECT_EQ(child<QLineEdit>("quickVaultSearchField")->placeholderText(),
              QStringLiteral("Quick search passwords / IP endings / 2FA..."));
}

TEST_F(QuickVaultTest, RowActionMatchesTheItemsKind) {
    VaultItemSummary note = makeSummary("Ghi chú", VaultItemCategory::secureNote);
    VaultItemSummary login = makeSummary("Trang web");
    open({note, login});
    // Puts "Ghi chú" before "Trang web", so row 0 is the note and row 1 the login.
    session->preferences().setSortOrder(VaultSortOrder::alphabeticalAZ);
    settle();
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rowButton(0, "quickVaultRowAction"), nullptr) << "a secure note has no quick action";
    ASSERT_NE(rowButton(1, "quickVaultRowAction"), nullptr);
}

}  // namespace
}  // namespace pelisk::testing
