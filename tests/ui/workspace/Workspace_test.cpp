// The window: sidebar, toolbar and its shortcuts, detail column, toast,
// countdown, sheets and the security alert.
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

#include "ui/PeliskViewText.hpp"
#include "ui/workspace/WorkspaceFixture.hpp"

namespace pelisk::testing {
namespace {

QString rowCount(WorkspaceSidebar* sidebar, const SidebarFilter& f) {
    auto* row = sidebar->rowFor(f);
    return row ? row->data(WorkspaceSidebar::CountRole).toString() : QStringLiteral("<no row>");
}

TEST_F(WorkspaceTest, SidebarListsSectionsCountsBadgeAndTrash) {
    const auto f = openFixtureVault();
    auto* sidebar = view->sidebar();
    auto* list = sidebar->list();

    QStringList headers, titles;
    for (int i = 0; i < list->count(); ++i) {
        auto* item = list->item(i);
        (item->data(WorkspaceSidebar::HeaderRole).toBool() ? headers : titles) << item->text();
    }
    EXPECT_EQ(headers, (QStringList{"Trung tâm Chỉ huy", "Danh mục Chuyên biệt", "Thư mục", ""}));
    // 5 command rows, 12 categories, 1 folder, the trash.
    EXPECT_EQ(titles.size(), 5 + 12 + 1 + 1);
    EXPECT_EQ(titles.first(), "Tất cả tài sản (5)");

    struct Case {
        SidebarFilter filter;
        QString count;
    } cases[] = {
        {SidebarFilter::all(), ""},
        {SidebarFilter::favorites(), ""},
        {SidebarFilter::expiryRadar(), "1"},
        {SidebarFilter::dependencyGraph(), ""},
        {SidebarFilter::category(VaultItemCategory::login), "1"},  // the trashed login does not count
        {SidebarFilter::category(VaultItemCategory::wifi), "1"},
        {SidebarFilter::category(VaultItemCategory::hosting), ""},
        {SidebarFilter::folder("Work"), ""},
        {SidebarFilter::trash(), "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowCount(sidebar, c.filter), c.count) << rowCount(sidebar, c.filter).toStdString();
    EXPECT_TRUE(sidebar->rowFor(SidebarFilter::expiryRadar())->data(WorkspaceSidebar::BadgeRole).toBool());
    EXPECT_EQ(sidebar->rowFor(SidebarFilter::folder("Work"))->data(WorkspaceSidebar::SymbolRole),
              "folder.fill");

    // Choosing a row is the session's filter; a dashboard takes the content column.
    list->setCurrentItem(sidebar->rowFor(SidebarFilter::securityAudit()));
    settle();
    EXPECT_EQ(session->navigation().selectedFilter(), SidebarFilter::securityAudit());
    EXPECT_EQ(view->contentColumn()->currentWidget()->objectName(), "securityAuditDashboard");
    EXPECT_EQ(view->contentColumn()->minimumWidth(), 480);
    EXPECT_FALSE(view->detailColumn()->isVisible());
    list->setCurrentItem(sidebar->rowFor(SidebarFilter::trash()));
    settle();
    EXPECT_EQ(view->contentColumn()->currentWidget(), view->itemListColumn());
    EXPECT_EQ(view->contentColumn()->maximumWidth(), 420);
    EXPECT_TRUE(view->detailColumn()->isVisible());
    EXPECT_EQ(listedTitles(), std::vector<std::string>{"Old login"});

    // Trashing the last Wi-Fi moves its count to the trash.
    session->items().trashOrDelete(f.wifi);
    ASSERT_TRUE(pelisk::testing::waitForSessionWork(*session));
    settle();
    EXPECT_EQ(rowCount(sidebar, SidebarFilter::category(VaultItemCategory::wifi)), "");
    EXPECT_EQ(rowCount(sidebar, SidebarFilter::trash()), "2");
    EXPECT_EQ(sidebar->rowFor(SidebarFilter::all())->text(), "Tất cả tài sản (4)");
}

TEST_F(WorkspaceTest, EmptyVaultSidebarAndEmptyState) {
    openVaultWith({});
    auto* sidebar = view->sidebar();
    EXPECT_EQ(sidebar->rowFor(SidebarFilter::all())->text(), "Tất cả tài sản (0)");
    EXPECT_EQ(rowCount(sidebar, SidebarFilter::expiryRadar()), "");
    EXPECT_EQ(rowCount(sidebar, SidebarFilter::trash()), "");
    for (int i = 0; i < sidebar->list()->count(); ++i) EXPECT_NE(sidebar->list()->item(i)->text(), "Thư mục");

    auto* stack = child<QStackedWidget>("listContentStack");
    EXPECT_EQ(stack->currentWidget()->objectName(), "emptyState");
    EXPECT_EQ(child<QLabel>("emptyStateInfoTitle")->text(), "Chưa có mục nào trong nhóm này");
    EXPECT_EQ(child<PeliskSymbolView>("emptyStateInfoSymbol")->symbolName(), "plus.square.on.square");
    auto* create = child<QPushButton>("emptyStateNewItemButton");
    // The category name holds "&": shown as it is, not as a shortcut mark.
    const std::string createTitle = "Thêm " + displayName(VaultItemCategory::login) + " mới";
    EXPECT_EQ(create->accessibleName().toStdString(), createTitle);
    EXPECT_EQ(create->text(), PeliskViewText::shownLiterally(QString::fromStdString(createTitle)));
    // The import link wraps inside the list column instead of being cut at both ends.
    for (const int width : {960, 1120, 1440}) {
        view->resize(width, 640);
        settle();
        auto* import = child<QPushButton>("emptyStateImportButton");
        const QRect inState(import->mapTo(child("emptyState"), QPoint(0, 0)), import->size());
        EXPECT_TRUE(child("emptyState")->rect().contains(inState)) << width;
        // Drawn as the button draws it: "&&" is one "&".
        for (const QString& line : import->text().split(QLatin1Char('\n')))
            EXPECT_LE(
                import->fontMetrics().size(Qt::TextShowMnemonic, line).width() + import->iconSize().width(),
                import->width())
                << width << " " << line.toStdString();
        EXPECT_EQ(import->text().simplified(), PeliskViewText::shownLiterally(import->accessibleName()));
    }
    QTest::mouseClick(create, Qt::LeftButton);
    settle();
    ASSERT_NE(session->items().activeDraftNewItem(), nullptr);
    EXPECT_EQ(session->items().activeDraftNewItem()->summary.category, VaultItemCategory::login);
    EXPECT_EQ(view->detailColumn()->currentWidget()->objectName(), "itemDetailAndEditorView");

    session->navigation().setSelectedFilter(SidebarFilter::trash());
    settle();
    EXPECT_EQ(child<QLabel>("emptyStateInfoTitle")->text(), "Thùng rác đang trống");
    EXPECT_EQ(child<PeliskSymbolView>("emptyStateInfoSymbol")->symbolName(), "trash");
    EXPECT_FALSE(create->isVisibleTo(view.get()));
    EXPECT_FALSE(child("trashHeader")->isVisibleTo(view.get()));
}

TEST_F(WorkspaceTest, CtrlShiftLLocksWithItsReason) {
    openFixtureVault();
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_EQ(session->notices().statusBannerMessage(), std::optional<std::string>("Đã khóa kho chủ động."));
}

TEST_F(WorkspaceTest, ShortcutsWinOverTheSameKeysOfTheWindowMenu) {
    openFixtureVault();
    view.reset();
    // The program's window has its own Ctrl+Shift+L and Ctrl+F commands.
    QWidget window;
    int menuLocks = 0, menuSearches = 0;
    auto* lock = new QAction(&window);
    lock->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    QObject::connect(lock, &QAction::triggered, [&] { ++menuLocks; });
    auto* search = new QAction(&window);
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    QObject::connect(search, &QAction::triggered, [&] { ++menuSearches; });
    window.addAction(lock);
    window.addAction(search);
    auto* inner = new VaultWorkspaceView(*session, {}, {}, &window);
    window.resize(1200, 800);
    window.show();
    settle();
    auto* innerList = inner->itemListColumn()->listView();
    innerList->setFocus();
    QTest::keyClick(innerList, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(inner->itemListColumn()->searchBar()->field()->hasFocus());
    QTest::keyClick(inner->itemListColumn()->searchBar()->field(), Qt::Key_L,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_EQ(menuLocks, 0);
    EXPECT_EQ(menuSearches, 0);
}

TEST_F(WorkspaceTest, NewItemControlFollowsTheFilterAndCtrlN) {
    openFixtureVault();
    auto* newItem = child<QToolButton>("newItemButton");
    // Under all items: a menu of the twelve categories; Ctrl+N does nothing.
    EXPECT_EQ(newItem->text(), "Thêm mục mới");
    ASSERT_NE(newItem->menu(), nullptr);
    EXPECT_EQ(newItem->menu()->actions().size(), 12);
    QTest::keyClick(list(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(session->items().activeDraftNewItem(), nullptr);

    session->navigation().setSelectedFilter(SidebarFilter::category(VaultItemCategory::wifi));
    settle();
    const std::string wifi = displayName(VaultItemCategory::wifi);
    EXPECT_EQ(newItem->menu(), nullptr);
    EXPECT_EQ(newItem->text().toStdString(), "Thêm " + wifi);
    EXPECT_EQ(newItem->toolTip().toStdString(), "Thêm ngay mục " + wifi + " mới (Ctrl+N)");
    // A name with "&" is shown as it is, not as a shortcut mark.
    session->navigation().setSelectedFilter(SidebarFilter::category(VaultItemCategory::hosting));
    settle();
    const QString hosting = QString::fromStdString("Thêm " + displayName(VaultItemCategory::hosting));
    ASSERT_TRUE(hosting.contains(QLatin1Char('&')));
    EXPECT_EQ(newItem->text(), PeliskViewText::shownLiterally(hosting));
    EXPECT_EQ(newItem->accessibleName(), hosting);
    session->navigation().setSelectedFilter(SidebarFilter::category(VaultItemCategory::wifi));
    settle();
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_N, Qt::ControlModifier);
    settle();
    ASSERT_NE(session->items().activeDraftNewItem(), nullptr);
    EXPECT_EQ(session->items().activeDraftNewItem()->summary.category, VaultItemCategory::wifi);
    EXPECT_EQ(view->detailColumn()->currentWidget()->objectName(), "itemDetailAndEditorView");

    // From a dashboard the menu's choice leaves for the category and opens the editor.
    session->navigation().setSelectedFilter(SidebarFilter::dependencyGraph());
    settle();
    newItem->menu()->findChild<QAction*>("newItem_database")->trigger();
    settle();
    EXPECT_EQ(session->navigation().selectedFilter(), SidebarFilter::category(VaultItemCategory::database));
    ASSERT_NE(session->items().activeDraftNewItem(), nullptr);
    EXPECT_EQ(session->items().activeDraftNewItem()->summary.category, VaultItemCategory::database);
}

TEST_F(WorkspaceTest, ToolbarCommandsAndLanguageMenu) {
    openFixtureVault();
    QTest::mouseClick(child<QToolButton>("quickAutoTypeButton"), Qt::LeftButton);
    EXPECT_EQ(spotlightOpens, 1);
    QTest::mouseClick(child<QToolButton>("settingsButton"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(view->isSettingsSheetPresented());
    EXPECT_EQ(view->activeSettingsTab(), SettingsSheetTab::security);
    auto* sheet = child<QDialog>("securitySettingsDialog");
    ASSERT_NE(sheet, nullptr);
    auto* settingsSheet = sheet->findChild<QWidget*>(QStringLiteral("securitySettingsSheet"));
    ASSERT_NE(settingsSheet, nullptr);
    EXPECT_FALSE(settingsSheet->property("isPlaceholder").toBool());
    auto* close = settingsSheet->findChild<QPushButton*>(QStringLiteral("settingsCloseButton"));
    ASSERT_NE(close, nullptr);
    close->click();
    settle();
    EXPECT_FALSE(view->isSettingsSheetPresented());
    // The workspace's own request opens the decoy tab directly.
    view->openSettings(SettingsSheetTab::decoy);
    settle();
    sheet = nullptr;
    for (auto* d : view->findChildren<QDialog*>(QStringLiteral("securitySettingsDialog")))
        if (d->isVisible()) sheet = d;
    ASSERT_NE(sheet, nullptr);
    auto* tabs = sheet->findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
    EXPECT_EQ(tabs->currentWidget()->objectName(), "decoyTab");
    tabs->setCurrentIndex(0);
    EXPECT_EQ(view->activeSettingsTab(), SettingsSheetTab::security) << "the picked tab is the workspace's";
    view->openSettings(SettingsSheetTab::decoy);
    EXPECT_EQ(tabs->currentWidget()->objectName(), "decoyTab") << "a request while open switches the tab";
    sheet->reject();
    settle();
    EXPECT_FALSE(view->isSettingsSheetPresented());

    auto* io = child<QToolButton>("importExportButton")->menu();
    QStringList entries;
    for (auto* a : io->actions()) entries << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[2], "—");
    EXPECT_EQ(entries[3], "Sao lưu Kho Mã hóa .pxvault (Khuyên dùng — AES-256-GCM, 0% lộ chữ rõ)...");
    io->findChild<QAction*>("plaintextCSVExportAction")->trigger();
    EXPECT_EQ(view->pendingPlaintextExportCSV(), std::optional<bool>(true));
    ASSERT_NE(child<QDialog>("plaintextExportGate"), nullptr);
    child<QDialog>("plaintextExportGate")->reject();
    EXPECT_EQ(view->pendingPlaintextExportCSV(), std::nullopt);
    io->findChild<QAction*>("importWizardAction")->trigger();
    EXPECT_TRUE(view->showImportWizardSheet());

    auto* language = child<QToolButton>("languageButton");
    EXPECT_EQ(language->text(), "VI");
    auto checked = [&] {
        QStringList out;
        for (auto* a : language->menu()->actions())
            if (a->property("symbolName").toString() == "checkmark") out << a->text();
        return out;
    };
    EXPECT_EQ(checked(), QStringList{"VI · Tiếng Việt"});
    language->menu()->findChild<QAction*>("language_en")->trigger();
    settle();
    EXPECT_EQ(session->preferences().appLanguage(), AppLanguage(AppLanguage::Case::en));
    EXPECT_EQ(language->text(), "EN");
    EXPECT_EQ(checked(), QStringList{"EN · English"});
    EXPECT_EQ(child<QToolButton>("lockButton")->text(), "Lock Now");
    EXPECT_EQ(view->sidebar()->rowFor(SidebarFilter::all())->text(), "All Items (5)");
}

TEST_F(WorkspaceTest, DetailColumnRules) {
    const auto f = openFixtureVault();
    auto detail = [&] { return view->detailColumn()->currentWidget()->objectName(); };
    session->items().selectItem(std::nullopt);
    settle();
    EXPECT_EQ(detail(), "detailEmptyPlaceholder");
    EXPECT_EQ(child<QLabel>("detailEmptyPlaceholderTitle")->text(), "Chọn hoặc tạo mới một mục bảo mật");

    session->items().selectItem(f.wifi);
    settle();
    EXPECT_EQ(detail(), "itemDetailAndEditorView");
    QWidget* page = view->detailColumn()->currentWidget();
    session->items().selectItem(f.db);
    settle();
    EXPECT_EQ(view->detailColumn()->currentWidget(), page);  // one page, kept

    // A trashed selection still shows its page; an unknown id shows the placeholder.
    session->navigation().setSelectedFilter(SidebarFilter::trash());
    session->items().selectItem(f.oldLogin);
    settle();
    EXPECT_EQ(detail(), "itemDetailAndEditorView");
    session->items().selectItem(Uuid::random());
    settle();
    EXPECT_EQ(detail(), "detailEmptyPlaceholder");

    // Each new draft gets a fresh editor.
    session->items().beginNewItemDraft(VaultItemCategory::login);
    settle();
    QWidget* first = view->detailColumn()->currentWidget();
    EXPECT_NE(first, page);
    session->items().beginNewItemDraft(VaultItemCategory::wifi);
    settle();
    EXPECT_NE(view->detailColumn()->currentWidget(), first);
}

TEST_F(WorkspaceTest, ToastAndClipboardCountdown) {
    openFixtureVault();
    auto* capsule = child("clipboardCountdown");
    EXPECT_FALSE(capsule->isVisible());
    countdownClipboard.copyConcealed(std::string_view("x"), 15);
    EXPECT_TRUE(capsule->isVisible());
    EXPECT_EQ(child<QLabel>("clipboardCountdownText")->text(), "Clipboard ẩn tự xóa sau 15s");
    // In the bottom corner, clear of the item page's actions at the top.
    QWidget* body = child("workspaceBody");
    EXPECT_EQ(capsule->geometry().bottom(), body->height() - 1 - 12);
    countdownTimer->fire();
    EXPECT_EQ(child<QLabel>("clipboardCountdownText")->text(), "Clipboard ẩn tự xóa sau 14s");

    session->notices().showToast("Xin chào", 3.2);
    settle();
    EXPECT_TRUE(view->toast()->isShowingToast());
    EXPECT_TRUE(view->toast()->isBottomAnchored());
    EXPECT_LT(capsule->geometry().bottom(),
              body->height() - 12 - view->toast()->height());  // right above the toast
    QTest::mouseClick(view->toast()->findChild<QToolButton*>("toastCloseButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);
    countdownClipboard.clearImmediately();
    EXPECT_FALSE(capsule->isVisible());
}

TEST_F(WorkspaceTest, SecurityAlertShowsAndClearsTheMessage) {
    openFixtureVault();
    session->notices().setShowAccessibilitySettingsButtonInAlert(true);
    session->notices().setErrorAlertMessage("Lỗi <b>thử</b>");
    settle();
    auto* alert = child<QMessageBox>("securityAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Thông báo Bảo mật");
    EXPECT_EQ(alert->text(), "Lỗi <b>thử</b>");
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    ASSERT_NE(alert->findChild<QPushButton*>("openAccessibilitySettingsButton"), nullptr);
    QTest::mouseClick(alert->findChild<QPushButton*>("closeAlertButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
    EXPECT_FALSE(session->notices().showAccessibilitySettingsButtonInAlert());

    session->notices().setErrorAlertMessage("Lần hai");
    settle();
    alert = child<QMessageBox>("securityAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->findChild<QPushButton*>("openAccessibilitySettingsButton"), nullptr);
}

TEST_F(WorkspaceTest, EmptyTrashConfirmation) {
    openFixtureVault();
    session->navigation().setSelectedFilter(SidebarFilter::trash());
    settle();
    ASSERT_TRUE(child("trashHeader")->isVisible());
    EXPECT_EQ(child<QLabel>("trashHeaderLabel")->text(), "Thùng rác (1 mục)");
    QTest::mouseClick(child<QPushButton>("emptyTrashButton"), Qt::LeftButton);
    auto* box = child<QMessageBox>("emptyTrashDialog");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Dọn sạch vĩnh viễn tất cả 1 mục trong Thùng rác?");
    const auto* erase = box->findChild<QPushButton*>("confirmEmptyTrashButton");
    ASSERT_NE(erase, nullptr);
    EXPECT_GE(PeliskTheme::contrastRatio(erase->palette().color(QPalette::ButtonText), Qt::white), 4.5);
    EXPECT_GT(erase->palette().color(QPalette::ButtonText).red(), 150) << "red";
    box->findChild<QPushButton*>("cancelEmptyTrashButton")->click();
    settle();
    EXPECT_EQ(session->navigation().trashedSummaries().size(), 1u);
    EXPECT_FALSE(view->confirmEmptyTrash());

    QTest::mouseClick(child<QPushButton>("emptyTrashButton"), Qt::LeftButton);
    child<QMessageBox>("emptyTrashDialog")->findChild<QPushButton*>("confirmEmptyTrashButton")->click();
    settle();
    EXPECT_TRUE(session->navigation().trashedSummaries().empty());
    EXPECT_EQ(session->notices().statusBannerMessage(),
              std::optional<std::string>("Đã dọn sạch Thùng rác (1 mục)"));
}

}  // namespace
}  // namespace pelisk::testing
