// The security center's sidebar entries open the real dashboards, each built
// anew whenever it is shown again, and the item page opens the hand-over sheet.
#include <QDialog>
#include <QPushButton>
#include <QStackedWidget>

#include "WorkspaceFixture.hpp"
#include "ui/security/DependencyGraphDashboardView.hpp"
#include "ui/security/ExpiryRadarDashboardView.hpp"
#include "ui/security/OfflineHandoverSheetView.hpp"
#include "ui/security/SecurityAuditDashboardView.hpp"

namespace pelisk::testing {
namespace {

TEST_F(WorkspaceTest, SecurityCenterEntriesOpenTheirDashboardsAfresh) {
    const auto f = openFixtureVault();
    const auto shown = [&](SidebarFilter filter) {
        session->setSelectedFilter(filter);
        settle();
        return view->contentColumn()->currentWidget();
    };
    EXPECT_NE(qobject_cast<ExpiryRadarDashboardView*>(shown(SidebarFilter::expiryRadar())), nullptr);
    EXPECT_NE(qobject_cast<DependencyGraphDashboardView*>(shown(SidebarFilter::dependencyGraph())), nullptr);
    auto* audit = qobject_cast<SecurityAuditDashboardView*>(shown(SidebarFilter::securityAudit()));
    ASSERT_NE(audit, nullptr);
    EXPECT_FALSE(audit->property("isPlaceholder").toBool());

    audit->runLocalAudit();
    stepUp->answer();
    ASSERT_TRUE(pumpUntil([&] { return audit->hasRunScan(); }));
    shown(SidebarFilter::all());
    auto* again = qobject_cast<SecurityAuditDashboardView*>(shown(SidebarFilter::securityAudit()));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->hasRunScan());  // results went with the old dashboard
    (void)f;
}

TEST_F(WorkspaceTest, ItemPageOpensTheHandoverSheetForItsItem) {
    const auto f = openFixtureVault();
    session->selectItem(f.github);
    settle();
    auto* button = view->findChild<QPushButton*>(QStringLiteral("itemHandoverButton"));
    ASSERT_NE(button, nullptr);
    button->click();
    settle();
    auto* dialog = view->window()->findChild<QDialog*>(QStringLiteral("offlineHandoverDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* sheet = dialog->findChild<OfflineHandoverSheetView*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(
        sheet->findChild<QLabel*>(QStringLiteral("handoverDescription"))->text().startsWith("Xuất 1 mục"));
    // A lock closes it.
    bool closed = false;
    QObject::connect(dialog, &QDialog::finished, [&closed] { closed = true; });
    session->lockNow(std::nullopt);
    settle();
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace pelisk::testing
