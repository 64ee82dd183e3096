// The quick auto-type panel offscreen over a real vault: the eight newest rows
// outside the trash, the locked body with and without a fingerprint
// enrolment, step-up on every choice of a flagged item, and dismissal.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "session/SessionFixture.hpp"
#include "ui/autotype/QuickSpotlightOverlayView.hpp"

namespace pelisk::testing {
namespace {

class QuickSpotlightTest : public SessionTest {
protected:
    ~QuickSpotlightTest() override { view.reset(); }

    void open(const std::vector<VaultItemSummary>& items, bool locked = false) {
        ids = startWithVault(items);
        if (!locked) {
            ASSERT_EQ(unlock(kPassword), nullptr);
        }
        view = std::make_unique<QuickSpotlightOverlayView>(
            QuickSpotlightOverlayView::Parts::of(*session), QStringLiteral("Firefox"),
            [this] { ++dismissed; },
            [this](const VaultItemSummary& s, const VaultItemSecret& secret, AutoTypeSequenceMode mode) {
                performed.push_back({s.title, secret.password, mode});
            });
        view->show();
        QCoreApplication::processEvents();
    }
    template <class T>
    T* child(const char* name) const {
        return view->findChild<T*>(QLatin1String(name));
    }
    QPushButton* button(std::size_t row, const char* name) const {
        auto rows = view->findChildren<QWidget*>(QStringLiteral("quickSpotlightRow"));
        std::vector<QWidget*> shown;
        for (QWidget* r : rows)
            if (!r->isHidden()) shown.push_back(r);
        return shown.at(row)->findChild<QPushButton*>(QLatin1String(name));
    }

    struct Performed {
        std::string title, password;
        AutoTypeSequenceMode mode;
    };
    std::vector<Uuid> ids;
    std::unique_ptr<QuickSpotlightOverlayView> view;
    std::vector<Performed> performed;
    int dismissed = 0;
};

TEST_F(QuickSpotlightTest, ListsTheEightNewestOutsideTheTrashAndFilters) {
    std::vector<VaultItemSummary> items;
    for (int i = 0; i < 11; ++i) {
        auto s = makeSummary("Mục " + std::to_string(i));
        s.updatedAt = Date::fromSeconds(1'700'000'000 + i);
        items.push_back(s);
    }
    open(items);
    session->items().trashOrDelete(ids[10]);
    ASSERT_TRUE(pelisk::testing::waitForSessionWork(*session));
    QCoreApplication::processEvents();
    const auto shown = view->shownItemIDs();
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown.front(), ids[9]) << "newest first, the trashed one never";
    EXPECT_EQ(shown.back(), ids[2]);
    EXPECT_TRUE(child<QLabel>("quickSpotlightTitle")->text().contains(QStringLiteral("Firefox")));

    child<QLineEdit>("quickSpotlightSearch")->setText(QStringLiteral("Mục 3"));
    EXPECT_EQ(view->shownItemIDs(), std::vector<Uuid>{ids[3]});
    child<QLineEdit>("quickSpotlightSearch")->setText(QStringLiteral("không có gì"));
    EXPECT_TRUE(view->shownItemIDs().empty());
    EXPECT_TRUE(child<QLineEdit>("quickSpotlightSearch")->isVisible());
    // Return in the search chooses nothing.
    QTest::keyClick(child<QLineEdit>("quickSpotlightSearch"), Qt::Key_Return);
    EXPECT_TRUE(performed.empty());
}

TEST_F(QuickSpotlightTest, ButtonsHandOverTheDecryptedSecretWithTheirMode) {
    open({makeSummary("Ngân hàng")});
    const std::pair<const char*, AutoTypeSequenceMode> buttons[] = {
        {"quickSpotlightRowUserPass", AutoTypeSequenceMode::usernameTabPasswordEnter},
        {"quickSpotlightRowPassOnly", AutoTypeSequenceMode::passwordOnly},
        {"quickSpotlightRowTotpOnly", AutoTypeSequenceMode::totpOnly},
    };
    for (const auto& [name, mode] : buttons) {
        performed.clear();
        button(0, name)->click();
        ASSERT_EQ(performed.size(), 1u) << name;
        EXPECT_EQ(performed[0].password, "pw-Ngân hàng");
        EXPECT_EQ(performed[0].mode, mode);
    }
    EXPECT_TRUE(stepUp->reasons.empty());
}

TEST_F(QuickSpotlightTest, FlaggedItemAsksEveryTimeAndTypesOnlyWhenApproved) {
    auto flagged = makeSummary("Ví lạnh");
    flagged.requiresStepUpAuth = true;
    open({flagged});
    button(0, "quickSpotlightRowPassOnly")->click();
    ASSERT_EQ(stepUp->reasons.size(), 1u);
    EXPECT_EQ(stepUp->reasons[0], "Xác nhận vân tay để Ghost Auto-Type \"Ví lạnh\"");
    stepUp->answer(std::make_exception_ptr(std::runtime_error("cancelled")));
    EXPECT_TRUE(performed.empty());
    button(0, "quickSpotlightRowPassOnly")->click();
    ASSERT_EQ(stepUp->reasons.size(), 2u) << "no approval is remembered";
    stepUp->answer();
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_EQ(performed[0].password, "pw-Ví lạnh");
}

TEST_F(QuickSpotlightTest, LockedBodyOffersTheFingerprintOnlyWhenEnrolled) {
    open({makeSummary("A")}, true);
    EXPECT_TRUE(child<QLabel>("quickSpotlightLockedText")->isVisible());
    EXPECT_FALSE(child<QLineEdit>("quickSpotlightSearch")->isVisible());
    EXPECT_TRUE(view->shownItemIDs().empty());
    const bool enrolled = session->unlock().hasTouchIDEnrolled();
    EXPECT_EQ(child<QPushButton>("quickSpotlightTouchID")->isVisible(), enrolled);
    EXPECT_EQ(child<QLabel>("quickSpotlightLockedHint")->isVisible(), !enrolled);
    // Unlocking turns the same panel into the search.
    ASSERT_EQ(unlock(kPassword), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(child<QLineEdit>("quickSpotlightSearch")->isVisible());
    EXPECT_EQ(view->shownItemIDs().size(), 1u);
}

TEST_F(QuickSpotlightTest, EscapeAndTheCloseButtonDismiss) {
    open({makeSummary("A")});
    QTest::keyClick(view.get(), Qt::Key_Escape);
    child<QPushButton>("quickSpotlightClose")->click();
    EXPECT_EQ(dismissed, 2);
}

}  // namespace
}  // namespace pelisk::testing
