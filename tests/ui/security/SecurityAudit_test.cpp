// The audit dashboard over a real vault: the placeholder, the tiles and
// their colours, the groups and weak rows, "Đổi ngay", a refused step-up, and
// leaving the dashboard while a scan runs.
#include "ui/security/SecurityAuditDashboardView.hpp"

#include "SecurityCenterFixture.hpp"
#include "support/SpinUntil.hpp"

namespace pelisk::testing {
namespace {

constexpr const char* kShared = "Vn7#qLx2!Rt9@Kp4$Wz8";

class AuditDashboardTest : public SecurityCenterTest {
protected:
    ~AuditDashboardTest() override { view.reset(); }
    void makeView() {
        view = std::make_unique<SecurityAuditDashboardView>(SecurityCenterParts::of(*session));
        show(view.get());
    }
    void scan() {
        one<QPushButton>(view.get(), "auditScanButton")->click();
        ASSERT_TRUE(stepUp->pending);
        stepUp->answer();
        ASSERT_TRUE(pumpUntil([&] { return !view->isScanning(); }));
        QApplication::processEvents();
    }
    struct Tile {
        QString count;
        QString color;
    };
    Tile tile(const char* name) {
        auto* t = one(view.get(), name);
        if (!t) return {};
        return {textIn(t, "auditTileCount"),
                colorOf(t->findChild<QLabel*>(QStringLiteral("auditTileCount")))};
    }
    std::unique_ptr<SecurityAuditDashboardView> view;
};

TEST_F(AuditDashboardTest, BeforeTheFirstScanOnlyThePlaceholder) {
    openVault({entry("A")});
    makeView();
    EXPECT_EQ(one<QPushButton>(view.get(), "auditScanButton")->text(), "Bắt đầu Quét Bảo mật");
    EXPECT_EQ(textIn(view.get(), "auditPlaceholderTitle"),
              "Nhấn \"Bắt đầu Quét Bảo mật\" để kiểm tra toàn bộ kho");
    EXPECT_TRUE(all(view.get(), "auditWeakTile").empty());
    EXPECT_FALSE(stepUp->pending);  // showing the dashboard starts nothing
}

TEST_F(AuditDashboardTest, FindingsShowAsTilesGroupsAndWeakRows) {
    auto weak = entry("Weak login", VaultItemCategory::login, "abc");
    openVault({entry("Mail", VaultItemCategory::login, kShared),
               entry("Shop", VaultItemCategory::socialMedia, kShared),
               entry("Panel", VaultItemCategory::hosting, kShared), weak,
               entry("No seed 1", VaultItemCategory::login, "Qm4!zT8#pW2@xL6$", std::nullopt),
               entry("No seed 2", VaultItemCategory::hosting, "Hy5$kR9!mN3@vB7#", "")});
    session->navigation().setSelectedFilter(SidebarFilter::securityAudit());
    makeView();
    scan();

    EXPECT_TRUE(view->hasRunScan());
    EXPECT_EQ(one<QPushButton>(view.get(), "auditScanButton")->text(), "Quét lại Kho");
    EXPECT_EQ(tile("auditWeakTile").count, "1");
    EXPECT_EQ(tile("auditWeakTile").color, "red");
    EXPECT_EQ(tile("auditReusedTile").count, "1");
    EXPECT_EQ(tile("auditReusedTile").color, "orange");
    EXPECT_EQ(tile("auditMissing2FATile").count, "2");
    EXPECT_EQ(tile("auditMissing2FATile").color, "yellow");

    const auto groups = all(view.get(), "reusedGroupRow");
    ASSERT_EQ(groups.size(), 1u);
    // Inside a group, the session's list order.
    QStringList order;
    for (const auto& s : session->navigation().activeNonTrashedSummaries()) {
        if (s.title == "Mail" || s.title == "Shop" || s.title == "Panel")
            order << QString::fromStdString(s.title);
    }
    EXPECT_EQ(textIn(groups[0], "reusedGroupTitles"), order.join(QStringLiteral("  \u00B7  ")));
    EXPECT_EQ(textIn(groups[0], "reusedGroupCount"), "3 tài khoản chung pass");

    const auto weakRows = all(view.get(), "weakPasswordRow");
    ASSERT_EQ(weakRows.size(), 1u);
    EXPECT_EQ(textIn(weakRows[0], "weakTitle"), "Weak login");
    const auto bits = static_cast<long long>(PasswordGenerator::assessStrength("abc").entropyBits);
    EXPECT_EQ(textIn(weakRows[0], "weakEntropy"), QStringLiteral("(%1 bits)").arg(bits));

    one<QPushButton>(weakRows[0], "weakChangeButton")->click();
    EXPECT_EQ(session->navigation().selectedFilter(), SidebarFilter::all());
    EXPECT_EQ(session->navigation().selectedItemID(), weak.summary.id);
}

TEST_F(AuditDashboardTest, CleanVaultGivesThreeGreenZeros) {
    openVault({entry("Strong", VaultItemCategory::login, kShared)});
    makeView();
    scan();
    for (const char* name : {"auditWeakTile", "auditReusedTile", "auditMissing2FATile"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tile(name).count, "0");
        EXPECT_EQ(tile(name).color, "green");
    }
    EXPECT_TRUE(all(view.get(), "reusedSection").empty());
    EXPECT_TRUE(all(view.get(), "weakSection").empty());
}

TEST_F(AuditDashboardTest, RefusedStepUpAlertsAndKeepsEarlierResults) {
    openVault({entry("Weak", VaultItemCategory::login, "abc")});
    makeView();
    scan();
    ASSERT_EQ(tile("auditWeakTile").count, "1");

    one<QPushButton>(view.get(), "auditScanButton")->click();
    stepUp->answer(std::make_exception_ptr(SessionError::serviceUnavailable()));
    EXPECT_EQ(session->notices().errorAlertMessage(), SessionError::serviceUnavailable().errorDescription());
    QApplication::processEvents();
    EXPECT_EQ(tile("auditWeakTile").count, "1");
    EXPECT_EQ(all(view.get(), "weakPasswordRow").size(), 1u);
}

TEST_F(AuditDashboardTest, LeavingTheDashboardEndsItsScan) {
    openVault({entry("Weak", VaultItemCategory::login, "abc")});
    makeView();
    one<QPushButton>(view.get(), "auditScanButton")->click();
    view.reset();  // the workspace drops the dashboard when the filter moves on
    stepUp->answer();
    EventLoopTurner().turnFor(200);
    EXPECT_FALSE(session->notices().errorAlertMessage());
}

}  // namespace
}  // namespace pelisk::testing
