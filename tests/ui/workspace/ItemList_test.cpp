// The item list column: search bar, rows, context menus, Delete, rescue view.
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "ui/PeliskSymbols.hpp"
#include "ui/workspace/WorkspaceFixture.hpp"
#include "ui/workspace/WorkspaceItemRowDelegate.hpp"

namespace pelisk::testing {
namespace {

TEST_F(WorkspaceTest, SearchCounterPlaceholderAndEscape) {
    openFixtureVault();
    auto* counter = child<QLabel>("searchCounter");
    auto* clear = child<QToolButton>("clearSearchButton");
    // The fixture holds six items, one of them in the trash, so the placeholder counts 5.
    EXPECT_EQ(searchField()->placeholderText(), "Tìm nhanh không dấu, domain, đuôi IP (5)... Ctrl+F");
    EXPECT_FALSE(counter->isVisibleTo(view.get()));

    typeSearch("prod");
    EXPECT_EQ(session->navigation().searchQuery(), "prod");
    EXPECT_EQ(listedTitles(), std::vector<std::string>{"Prod DB"});
    EXPECT_TRUE(counter->isVisibleTo(view.get()));
    // One match out of the five items outside the trash.
    EXPECT_EQ(counter->text(), "1/5");
    EXPECT_TRUE(clear->isVisibleTo(view.get()));
    EXPECT_EQ(child<PeliskSymbolView>("searchSymbol")->color(), PeliskTheme::bronzeGold());

    // Esc clears and keeps the focus; a second Esc leaves the field.
    QTest::keyClick(searchField(), Qt::Key_Escape);
    // The view is checked only after pending work has settled; the same holds after each later
    // change to the search, the filter or the selection.
    settle();
    EXPECT_EQ(session->navigation().searchQuery(), "");
    EXPECT_EQ(searchField()->text(), "");
    EXPECT_FALSE(counter->isVisibleTo(view.get()));
    EXPECT_TRUE(searchField()->hasFocus());
    QTest::keyClick(searchField(), Qt::Key_Escape);
    EXPECT_FALSE(searchField()->hasFocus());

    // Spaces only are no search, though Esc still clears them.
    typeSearch("   ");
    EXPECT_FALSE(counter->isVisibleTo(view.get()));
    // A query of spaces must keep the normal list on display instead of the view for a search
    // without matches.
    EXPECT_EQ(child<QStackedWidget>("listContentStack")->currentWidget(), list());

    // Ctrl+F (the program's command) focuses the field, also from a dashboard.
    list()->setFocus();
    session->navigation().setSelectedFilter(SidebarFilter::securityAudit());
    settle();
    QTest::keyClick(view->sidebar()->list(), Qt::Key_F, Qt::ControlModifier);
    settle();
    // A dashboard has no item list to search, so the command also switches the filter to all
    // items.
    EXPECT_EQ(session->navigation().selectedFilter(), SidebarFilter::all());
    EXPECT_TRUE(searchField()->hasFocus());

    // The placeholder names the filter in force and counts only its items.
    struct Case {
        SidebarFilter filter;
        QString placeholder;
    } cases[] = {
        {SidebarFilter::favorites(), "Tìm trong Yêu thích (1)... Ctrl+F"},
        {SidebarFilter::trash(), "Tìm trong Thùng rác (1)... Ctrl+F"},
        {SidebarFilter::folder("Work"), "Tìm trong Work (2)... Ctrl+F"},
        {SidebarFilter::category(VaultItemCategory::wifi),
         QString::fromStdString("Tìm trong " + displayName(VaultItemCategory::wifi) + " (1)... Ctrl+F")},
    };
    for (const auto& c : cases) {
        session->navigation().setSelectedFilter(c.filter);
        settle();
        EXPECT_EQ(searchField()->placeholderText(), c.placeholder);
    }
}

TEST_F(WorkspaceTest, ReturnRunsTheSelectedOrFirstMatchOneClick) {
    const auto f = openFixtureVault();
    // The selected item, still listed, wins over the first match.
    typeSearch("i");  // GitHub, Cafe Wi-Fi, ... match
    ASSERT_GE(model()->rowCount(), 2);
    // Selects an item that still matches the query, so a click on it can be told apart from one on
    // the first match.
    selectRow(f.wifi);
    // Return has to arrive in the search field, as selecting a row may leave the focus elsewhere.
    searchField()->setFocus();
    QTest::keyClick(searchField(), Qt::Key_Return);
    ASSERT_EQ(oneClickCalls->size(), 1u);
    EXPECT_EQ(oneClickCalls->back().title, "Cafe Wi-Fi");
    EXPECT_FALSE(oneClickCalls->back().incognito);

    // A selection the search filtered out: the first match.
    QTest::keyClicks(searchField(), QStringLiteral("thub"));
    settle();
    QTest::keyClick(searchField(), Qt::Key_Return);
    ASSERT_EQ(oneClickCalls->size(), 2u);
    EXPECT_EQ(oneClickCalls->back().title, "GitHub");

    // A secure note, or no match: nothing.
    session->navigation().setSearchQuery("");
    settle();
    // Typed without diacritics, yet it finds \"Ghi chú mật khẩu\", because the search ignores
    // them.
    typeSearch("ghi chu");
    ASSERT_EQ(listedTitles(), std::vector<std::string>{"Ghi chú mật khẩu"});
    QTest::keyClick(searchField(), Qt::Key_Return);
    typeSearch("zzzz");
    QTest::keyClick(searchField(), Qt::Key_Return);
    // The count is unchanged from before, which covers both presses of Return: the one on the note
    // and the one without a match.
    EXPECT_EQ(oneClickCalls->size(), 2u);
}

TEST_F(WorkspaceTest, SortMenuMarksTheCurrentOrder) {
    openFixtureVault();
    auto* menu = child<QToolButton>("sortMenuButton")->menu();
    // Reads the property anew on each call, so the same lambda serves before and after the order
    // changes.
    auto symbolOf = [&](const char* name) {
        return menu->findChild<QAction*>(name)->property("symbolName").toString();
    };
    EXPECT_EQ(symbolOf("sortOrder_recent"), "checkmark");
    // Only the current order carries the checkmark; the others show their own symbol.
    EXPECT_EQ(symbolOf("sortOrder_az"), "textformat.abc");
    menu->findChild<QAction*>("sortOrder_az")->trigger();
    settle();
    EXPECT_EQ(session->preferences().sortOrder(), VaultSortOrder::alphabeticalAZ);
    EXPECT_EQ(symbolOf("sortOrder_az"), "checkmark");
    EXPECT_EQ(symbolOf("sortOrder_recent"), "clock.arrow.circlepath");
    // \"Ghi chú\" precedes \"GitHub\" because h sorts before i in the second letter.
    EXPECT_EQ(listedTitles(),
              (std::vector<std::string>{"Cafe Wi-Fi", "Ghi chú mật khẩu", "GitHub", "Hộ chiếu", "Prod DB"}));
}

TEST_F(WorkspaceTest, DeleteMovesToTrashThenDeletesForGood) {
    const auto f = openFixtureVault();
    selectRow(f.db);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Delete);
    settle();
    // Moving to the trash keeps the item in the session, so there are still six summaries.
    EXPECT_TRUE(session->summaries().size() == 6);
    EXPECT_EQ(session->notices().statusBannerMessage(),
              std::optional<std::string>("Đã chuyển \"Prod DB\" vào Thùng rác"));
    // The default filter leaves out trashed items, so the model no longer knows the id and returns
    // -1.
    EXPECT_EQ(model()->rowOf(f.db), -1);
    // The session picks the first item afterwards, and the list shows it.
    ASSERT_TRUE(session->navigation().selectedItemID());
    // The session and the list each hold a selection, and the two must agree after the session
    // picks a new item.
    EXPECT_EQ(list()->currentIndex().row(), model()->rowOf(*session->navigation().selectedItemID()));

    session->navigation().setSelectedFilter(SidebarFilter::trash());
    settle();
    selectRow(f.db);
    // The same key deletes for good here because the item is already in the trash. The session
    // then holds five summaries instead of six.
    QTest::keyClick(list(), Qt::Key_Delete);
    settle();
    EXPECT_EQ(session->notices().statusBannerMessage(),
              std::optional<std::string>("Đã xóa vĩnh viễn \"Prod DB\""));
    EXPECT_EQ(session->summaries().size(), 5u);

    // Nothing selected: nothing happens.
    session->items().selectItem(std::nullopt);
    settle();
    QTest::keyClick(list(), Qt::Key_Delete);
    settle();
    EXPECT_EQ(session->summaries().size(), 5u);
}

TEST_F(WorkspaceTest, RowPartsAndButtons) {
    const auto f = openFixtureVault();
    // Looks up the row by id, so the checks do not depend on the sort order.
    auto at = [&](const Uuid& id, int role) { return model()->indexOf(id).data(role); };
    using M = WorkspaceItemListModel;
    EXPECT_EQ(at(f.github, M::BadgeRole), "github.com");
    EXPECT_TRUE(at(f.github, M::FavoriteRole).toBool());
    EXPECT_EQ(at(f.github, M::OneClickSymbolRole), "arrow.up.right.square.fill");
    // An empty symbol means the row offers no one-click action, as for notes and passports.
    EXPECT_EQ(at(f.note, M::OneClickSymbolRole), "");
    EXPECT_EQ(at(f.passport, M::OneClickSymbolRole), "");
    EXPECT_TRUE(at(f.passport, M::ExpiringSoonRole).toBool());
    EXPECT_FALSE(at(f.wifi, M::ExpiringSoonRole).toBool());
    EXPECT_EQ(at(f.wifi, M::SubtitleLineRole).toString().toStdString(), displayName(VaultItemCategory::wifi));
    EXPECT_EQ(at(f.wifi, M::CategorySymbolRole), "wifi");
    EXPECT_EQ(at(f.wifi, M::TrashSymbolRole), "trash");

    // The painted buttons: one-click, then trash; a click beside them selects.
    const QRect rect = list()->visualRect(model()->indexOf(f.wifi));
    // The buttons are painted by the delegate and are not widgets, so their rectangles come from
    // the same layout function and the clicks are sent to those points.
    const auto g = WorkspaceItemRowDelegate::layout(rect, model()->indexOf(f.wifi), list());
    ASSERT_FALSE(g.oneClick.isEmpty());
    // An item view receives its mouse events on the viewport, which is also the coordinate system
    // of the row rectangles.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, g.oneClick.center());
    ASSERT_EQ(oneClickCalls->size(), 1u);
    EXPECT_EQ(oneClickCalls->back().title, "Cafe Wi-Fi");
    // Aims 20 pixels to the left of the one-click button, at mid-height, when the row has no
    // expiry dot. That point belongs to the row but to no button, so the click must select.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      QPoint(g.expiryDot.isEmpty() ? g.oneClick.left() - 20 : 0, rect.center().y()));
    settle();
    EXPECT_EQ(session->navigation().selectedItemID(), std::optional<Uuid>(f.wifi));
    // Uses the rectangles worked out before the earlier clicks, which holds only as long as the
    // row has not moved.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, g.trash.center());
    settle();
    EXPECT_EQ(session->notices().statusBannerMessage(),
              std::optional<std::string>("Đã chuyển \"Cafe Wi-Fi\" vào Thùng rác"));

    session->navigation().setSelectedFilter(SidebarFilter::trash());
    settle();
    // In the trash the same button deletes for good, so its symbol changes, and the one-click
    // action is withdrawn.
    EXPECT_EQ(at(f.oldLogin, M::TrashSymbolRole), "trash.slash");
    EXPECT_EQ(at(f.oldLogin, M::OneClickSymbolRole), "");
}

TEST_F(WorkspaceTest, ContextMenusByItemKind) {
    const auto f = openFixtureVault();
    // The list of browsers is set before a new session is made, so that the session and the menus
    // built from it can offer Firefox.
    browsers = {{"firefox", "Firefox", "firefox.desktop", "/usr/share/applications/firefox.desktop",
                 "/usr/bin/firefox", InstalledBrowserTarget::Engine::firefox}};
    // The view goes first because it works on the session that is released next.
    view.reset();  // rebuild with the browser installed
    session.reset();
    session = makeSession();
    // A new session starts locked. A null result means that unlocking gave no error.
    ASSERT_EQ(unlock(kPassword), nullptr);
    makeView();

    // Searches the session's summaries rather than the list model, because the trashed login is
    // not listed under the current filter.
    auto names = [&](const Uuid& id) {
        QStringList out;
        for (const auto& s : session->summaries()) {
            if (s.id != id) continue;
            // Built without a parent, so the unique_ptr is the menu's only owner.
            std::unique_ptr<QMenu> menu(view->itemListColumn()->buildContextMenu(s, nullptr));
            // Turns the menu into a list of names that can be compared in order: a dash for a
            // separator, the submenu's name for an entry that opens one, and the action's own name
            // otherwise.
            for (auto* a : menu->actions())
                out << (a->isSeparator() ? QStringLiteral("-")
                        : a->menu()      ? a->menu()->objectName()
                                         : a->objectName());
        }
        return out;
    };
    // The kind of item decides the entries: only the web login gets private window and browser
    // choices, the note and the passport lose the one-click entry, and a trashed item can only be
    // restored or deleted.
    struct Case {
        Uuid id;
        QStringList entries;
    } cases[] = {
        {f.github,
         {"oneClickAction", "privateWindowAction", "otherBrowserMenu", "-", "toggleFavoriteAction", "-",
          "moveToTrashAction"}},
        {f.wifi, {"oneClickAction", "-", "toggleFavoriteAction", "-", "moveToTrashAction"}},
        {f.note, {"toggleFavoriteAction", "-", "moveToTrashAction"}},
        {f.passport, {"toggleFavoriteAction", "-", "moveToTrashAction"}},
        {f.oldLogin, {"restoreFromTrashAction", "-", "deletePermanentlyAction"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.id), c.entries) << names(c.id).join(',').toStdString();

    // Entries act on the item; the browser entry names its browser.
    const auto* github = model()->summaryAt(model()->rowOf(f.github));
    std::unique_ptr<QMenu> menu(view->itemListColumn()->buildContextMenu(*github, nullptr));
    // GitHub is already a favorite, so the entry offers to remove it.
    EXPECT_EQ(menu->findChild<QAction*>("toggleFavoriteAction")->text(), "Bỏ Yêu thích");
    EXPECT_EQ(menu->findChild<QAction*>("oneClickAction")->text().toStdString(),
              "1-Click " + SmartLoginResolver::quickRowActionMeta(*github)->title);
    // The action sits in the submenu of browsers; findChild searches nested children as well and
    // so reaches it from the outer menu.
    auto* firefox = menu->findChild<QAction*>("openWith_firefox");
    ASSERT_NE(firefox, nullptr);
    EXPECT_EQ(firefox->text(), "Mở bằng Firefox");
    firefox->trigger();
    menu->findChild<QAction*>("privateWindowAction")->trigger();
    ASSERT_EQ(oneClickCalls->size(), 2u);
    // The calls are recorded in the order of the triggers: first the one with a named browser,
    // then the private window.
    EXPECT_EQ((*oneClickCalls)[0].browser, std::optional<std::string>("firefox"));
    EXPECT_TRUE((*oneClickCalls)[1].incognito);
    menu->findChild<QAction*>("toggleFavoriteAction")->trigger();
    settle();
    EXPECT_EQ(session->notices().statusBannerMessage(), std::optional<std::string>("Đã bỏ khỏi Yêu thích"));
}

TEST_F(WorkspaceTest, RescueViewJumpsToAllKeepingTheQuery) {
    openFixtureVault();
    // Picks a group in which \"prod\" has no match although the vault does, which is the case the
    // rescue view is for.
    session->navigation().setSelectedFilter(SidebarFilter::category(VaultItemCategory::wifi));
    settle();
    typeSearch("prod");
    auto* stack = child<QStackedWidget>("listContentStack");
    ASSERT_EQ(stack->currentWidget()->objectName(), "noMatchRescueView");
    EXPECT_EQ(child<QLabel>("rescueHeading")->text(), "Không tìm thấy \"prod\" trong nhóm này");
    auto* matches = child<QLabel>("rescueMatchesText");
    EXPECT_TRUE(matches->isVisibleTo(view.get()));
    // The count is bold, so this label does use markup, unlike the heading, which repeats the
    // user's query.
    EXPECT_EQ(matches->text(),
              "Tuy nhiên có <b>1 kết quả khớp</b> đang nằm ở các danh mục khác trong kho của bạn:");
    auto* jump = child<QPushButton>("rescueJumpButton");
    EXPECT_EQ(jump->text(), "Xem ngay 1 kết quả ở Toàn bộ kho →");
    QTest::mouseClick(jump, Qt::LeftButton);
    settle();
    EXPECT_EQ(session->navigation().selectedFilter(), SidebarFilter::all());
    // The jump changes only the filter. The query stays in both the session and the field, so the
    // match appears at once.
    EXPECT_EQ(session->navigation().searchQuery(), "prod");
    EXPECT_EQ(searchField()->text(), "prod");
    EXPECT_EQ(listedTitles(), std::vector<std::string>{"Prod DB"});
    EXPECT_EQ(stack->currentWidget(), list());

    // Under all items nothing lies outside: the hint, no jump.
    typeSearch("qqq");
    EXPECT_TRUE(child<QLabel>("rescueHint")->isVisibleTo(view.get()));
    // The jump button is reused between searches, so it has to be hidden again when there is
    // nowhere to jump to.
    EXPECT_FALSE(jump->isVisibleTo(view.get()));
    QTest::mouseClick(child<QPushButton>("rescueClearButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(session->navigation().searchQuery(), "");
    EXPECT_EQ(stack->currentWidget(), list());
}

TEST_F(WorkspaceTest, VaultTextsWithMarkupShowLiterally) {
    // Markup characters are placed in the title and the folder, the two texts that travel through
    // the list, the sidebar and the toast.
    auto item = makeSummary("<b>Bold</b> & <i>co</i>");
    item.folder = "<u>Dự án</u>";
    const auto ids = openVaultWith({item});
    EXPECT_EQ(model()->index(0).data().toString(), "<b>Bold</b> & <i>co</i>");
    EXPECT_EQ(view->sidebar()->rowFor(SidebarFilter::folder("<u>Dự án</u>"))->text(), "<u>Dự án</u>");

    // A query that matches nothing brings up the rescue heading, which quotes it back and so must
    // not interpret its tag.
    typeSearch("<b>zz");
    auto* heading = child<QLabel>("rescueHeading");
    EXPECT_EQ(heading->textFormat(), Qt::PlainText);
    EXPECT_EQ(heading->text(), "Không tìm thấy \"<b>zz\" trong nhóm này");
    session->navigation().setSearchQuery("");
    settle();

    session->items().trashOrDelete(ids[0]);
    // The move to the trash runs as session work, and the toast can be checked only after that
    // work has ended.
    ASSERT_TRUE(pelisk::testing::waitForSessionWork(*session));
    settle();
    auto* toastText = view->toast()->findChild<QLabel*>("toastMessage");
    ASSERT_NE(toastText, nullptr);
    EXPECT_EQ(toastText->textFormat(), Qt::PlainText);
    EXPECT_EQ(toastText->text(), "Đã chuyển \"<b>Bold</b> & <i>co</i>\" vào Thùng rác");

    // The rescue sentence's own bold marks are the only markup; its count is escaped text.
    EXPECT_EQ(WorkspaceText::boldMarkedHtml("a <x> **b & c** d"), "a &lt;x&gt; <b>b &amp; c</b> d");
}

TEST_F(WorkspaceTest, SelectionSurvivesAReloadThatInsertsAbove) {
    std::vector<VaultItemSummary> items;
    for (int i = 0; i < 30; ++i) {
        // Starting from 100 keeps every number at three digits, so alphabetical order equals
        // numerical order.
        auto s = makeSummary("Mục " + std::to_string(100 + i));
        items.push_back(s);
    }
    const auto ids = openVaultWith(items);
    session->preferences().setSortOrder(VaultSortOrder::alphabeticalAZ);
    settle();
    const Uuid chosen = ids[20];
    selectRow(chosen);
    // A persistent index follows its row through insertions but is invalidated by a reset, so it
    // shows how the model took the reload.
    const QPersistentModelIndex kept(model()->indexOf(chosen));
    const int before = kept.row();

    // Another copy of the vault gets items that sort above the selection.
    for (int i = 0; i < 5; ++i)
        storeOf(*session).saveItem(makeSummary("Mục 0" + std::to_string(i)), makeSecret("x"));
    // The new items were written straight to the store, so the session has to be told to read the
    // list again.
    session->reloadSummaries();
    settle();
    EXPECT_EQ(session->navigation().selectedItemID(), std::optional<Uuid>(chosen));
    ASSERT_TRUE(kept.isValid());
    // \"Mục 00\" to \"Mục 04\" all sort before \"Mục 100\", which pushes the chosen row down by
    // exactly 5.
    EXPECT_EQ(kept.row(), before + 5);
    EXPECT_EQ(list()->currentIndex(), QModelIndex(kept));
    // The current index and the selected state are kept separately by Qt, so both are checked.
    EXPECT_TRUE(list()->selectionModel()->isSelected(kept));
}

}  // namespace
}  // namespace pelisk::testing
