// The security center's sidebar entries open the real dashboards, each built
// anew whenever it is shown again, and the item page opens the hand-over sheet.
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include "WorkspaceFixture.hpp"
#include "support/TextContrast.hpp"
#include "ui/security/DependencyGraphDashboardView.hpp"
#include "ui/security/ExpiryRadarDashboardView.hpp"
#include "ui/security/OfflineHandoverSheetView.hpp"
#include "ui/security/SecurityAuditDashboardView.hpp"

namespace pelisk::testing {
namespace {

TEST_F(WorkspaceTest, SecurityCenterEntriesOpenTheirDashboardsAfresh) {
    const auto f = openFixtureVault();
    const auto shown = [&](SidebarFilter filter) {
        session->navigation().setSelectedFilter(filter);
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

// At the program's minimum and default sizes a dashboard has the width beside
// the sidebar, and its first rows show without scrolling.
TEST_F(WorkspaceTest, ADashboardTakesTheListAndDetailArea) {
    openFixtureVault();
    for (const QSize size : {QSize(960, 640), QSize(1120, 720)}) {
        view->resize(size);
        for (const SidebarFilter& filter : {SidebarFilter::expiryRadar(), SidebarFilter::dependencyGraph(),
                                            SidebarFilter::securityAudit()}) {
            session->navigation().setSelectedFilter(filter);
            settle();
            SCOPED_TRACE(view->contentColumn()->currentWidget()->objectName().toStdString() + " at " +
                         std::to_string(size.width()));
            EXPECT_FALSE(view->detailColumn()->isVisible());
            auto* sidebar = view->findChild<QWidget*>(QStringLiteral("sidebarColumn"));
            ASSERT_NE(sidebar, nullptr);
            EXPECT_GE(view->contentColumn()->width() + sidebar->width() + 2, size.width());
        }
    }
    session->navigation().setSelectedFilter(SidebarFilter::all());
    settle();
    EXPECT_TRUE(view->detailColumn()->isVisible());
    EXPECT_LE(view->contentColumn()->width(), 330);
}

// The sidebar's section headers, as its delegate draws them on the list.
TEST_F(WorkspaceTest, SidebarHeadersAreReadable) {
    openFixtureVault();
    auto* list = view->findChild<QListWidget*>(QStringLiteral("sidebarList"));
    ASSERT_NE(list, nullptr);
    const QImage drawn = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int headers = 0;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (!item->data(WorkspaceSidebar::HeaderRole).toBool() || item->text().isEmpty()) continue;
        ++headers;
        const QRect r = list->visualItemRect(item);
        const qreal scale = drawn.devicePixelRatio();
        EXPECT_GE(drawnContrast(drawn, QRect(r.topLeft() * scale, r.size() * scale)), 4.5)
            << item->text().toStdString();
    }
    EXPECT_GE(headers, 2);
}

TEST_F(WorkspaceTest, ItemPageOpensTheHandoverSheetForItsItem) {
    const auto f = openFixtureVault();
    session->items().selectItem(f.github);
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
    session->unlock().lockNow(std::nullopt);
    settle();
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace pelisk::testing
