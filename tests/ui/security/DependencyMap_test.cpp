// The dependency map over real vaults: the chain's depths, indentation,
// symbols and texts; hot spots and the highlighted card; moving the root up
// the chain; opening an item; the empty states.
#include "ui/security/DependencyGraphDashboardView.hpp"

#include "SecurityCenterFixture.hpp"

namespace pelisk::testing {
namespace {

using Rel = DependencyRelationKind;

// The view is dropped in the destructor, while the session it was built on, which belongs to the
// base fixture, is still there. The tests link their entries first, then open the vault, then
// build the view.
class DependencyMapTest : public SecurityCenterTest {
protected:
    ~DependencyMapTest() override { view.reset(); }

    void makeView() {
        view = std::make_unique<DependencyGraphDashboardView>(SecurityCenterParts::of(*session));
        show(view.get());
    }
    // The link is stored in the dependent and points at what it relies on, so the map has to
    // follow links backwards to find what falls with a root. It changes the caller's entry, so it
    // must run before that entry is copied for openVault().
    void link(VaultEntry& from, const VaultEntry& to, Rel relation) {
        from.summary.links.push_back({Uuid::random(), to.summary.id, relation, ""});
    }
    QString id(const VaultEntry& e) { return QString::fromStdString(e.summary.id.uuidString()); }
    void choose(const VaultEntry& e) {
        auto* picker = one<QComboBox>(view.get(), "dependencyRootPicker");
        // findText matches the entry's full text, so the string has to be put together just as the
        // picker shows it: title, then the category's name in brackets.
        const int index = picker->findText(
            QString::fromStdString(e.summary.title + " (" + displayName(e.summary.category) + ")"));
        ASSERT_GE(index, 0);
        picker->setCurrentIndex(index);
        // setCurrentIndex does not send activated, which Qt keeps for a choice by the user, so the
        // test sends it itself.
        emit picker->activated(index);
        settle();
    }

    std::unique_ptr<DependencyGraphDashboardView> view;
};

TEST_F(DependencyMapTest, ChainShowsDepthsIndentedAndCounted) {
    auto p = entry("P mail");
    auto q = entry("Q hosting", VaultItemCategory::hosting);
    auto r = entry("R shop");
    // The chain runs R to Q to P. If P falls, Q falls directly and R through it, which makes 2
    // with 1 direct. Q takes R along, and nothing hangs on R, so R gets no card.
    link(q, p, Rel::registeredWithEmail);
    link(r, q, Rel::hostedOnServer);
    openVault({p, q, r});
    makeView();

    // Automatic mode analyses the top hot spot, P, and highlights its card.
    const auto cards = all(view.get(), "hotSpotCard");
    ASSERT_EQ(cards.size(), 2u);  // P (2 fall with it) then Q (1)
    EXPECT_EQ(cards[0]->property("rootID").toString(), id(p));
    EXPECT_TRUE(cards[0]->property("highlighted").toBool());
    EXPECT_FALSE(cards[1]->property("highlighted").toBool());
    EXPECT_EQ(textIn(cards[0], "hotSpotImpact"), "Ảnh hưởng 2 dịch vụ (1 trực tiếp)");
    {
        // The caption is drawn in orange, inside its card as well.
        const QImage drawn = one<QLabel>(cards[0], "hotSpotImpact")->grab().toImage();
        // The loops stop at the first match. Looking at drawn pixels catches a colour that is set
        // on the label but lost to the style around it.
        bool orange = false;
        for (int y = 0; y < drawn.height() && !orange; ++y)
            for (int x = 0; x < drawn.width() && !orange; ++x) {
                const QColor c = drawn.pixelColor(x, y);
                // Blended edges of the letters may miss these bounds, but one solid pixel is
                // enough. A red of (255, 0, 0) and a yellow of (255, 200, 0) both fail on green,
                // and black fails on red.
                orange = c.red() > 200 && c.green() > 90 && c.green() < 150 && c.blue() < 60;
            }
        EXPECT_TRUE(orange);
    }
    EXPECT_EQ(textIn(view.get(), "dependencyRootTitle"), "TÀI KHOẢN GỐC ĐANG PHÂN TÍCH: P mail");
    EXPECT_EQ(textIn(view.get(), "blastRadiusHeading"), "Sơ đồ Dây chuyền Bị Ảnh hưởng (2 mục)");
    EXPECT_EQ(all(view.get(), "dependencyUpstreamBox").size(), 0u);

    struct Row {
        const VaultEntry* item;
        int depth;
        int indent;
        const char* symbol;
        const char* color;
        QString caption;
    };
    // The first level has no indent and the next one gets 26, so depth 2 gives (2 - 1) * 26. A
    // caption names the relation of the item's own link: Q's to P, then R's to Q.
    const std::vector<Row> expected = {
        {&q, 1, 0, "bolt.horizontal.circle.fill", "orange", "Tầng 1 · Đăng ký bằng Email/TK"},
        {&r, 2, 26, "arrow.turn.down.right", "red", "Tầng 2 · Chạy trên Server/Hosting"},
    };
    const auto rows = all(view.get(), "blastRadiusRow");
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->property("itemID").toString(), id(*expected[i].item));
        EXPECT_EQ(rows[i]->property("depth").toInt(), expected[i].depth);
        EXPECT_EQ(rows[i]->property("indent").toInt(), expected[i].indent);
        EXPECT_EQ(textIn(rows[i], "blastTitle"), QString::fromStdString(expected[i].item->summary.title));
        EXPECT_EQ(textIn(rows[i], "blastCaption"), expected[i].caption);
        auto* level = one(rows[i], "blastLevelSymbol");
        EXPECT_EQ(symbolOf(level), expected[i].symbol);
        EXPECT_EQ(colorOf(level), expected[i].color);
    }
    // The deeper row really sits further right.
    EXPECT_EQ(rows[1]->mapTo(view.get(), QPoint()).x() - rows[0]->mapTo(view.get(), QPoint()).x(), 26);
}

TEST_F(DependencyMapTest, UpstreamLinkMovesTheRootOneStepUp) {
    auto p = entry("P mail");
    // Rich text would turn the tags into bold type, and a button would take the ampersand for a
    // shortcut, so this title brings out either slip.
    auto q = entry("Q <b>host</b> & co", VaultItemCategory::hosting);
    auto r = entry("R shop");
    link(q, p, Rel::registeredWithEmail);
    link(r, q, Rel::hostedOnServer);
    openVault({p, q, r});
    makeView();

    choose(r);
    EXPECT_EQ(view->focusedRootID(), r.summary.id);
    // R is no hot spot: no card is highlighted.
    for (auto* card : all(view.get(), "hotSpotCard")) EXPECT_FALSE(card->property("highlighted").toBool());
    auto* box = one(view.get(), "dependencyUpstreamBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(textIn(box, "upstreamRelation"), "Chạy trên Server/Hosting:");
    auto targets = all<QPushButton>(view.get(), "upstreamTargetButton");
    ASSERT_EQ(targets.size(), 1u);
    // A vault text stays literal: no markup, no shortcut mark.
    EXPECT_EQ(targets[0]->text(), "Q <b>host</b> && co");
    // A button draws && as one ampersand, so its text doubles it; the accessible name is not
    // parsed that way and keeps the single one.
    EXPECT_EQ(targets[0]->accessibleName(), "Q <b>host</b> & co");
    EXPECT_EQ(textIn(view.get(), "blastRadiusEmptyTitle"), "Chưa có dịch vụ nào phụ thuộc vào \"R shop\"");

    // The click makes Q the root. Its card is the second one, since P with 2 dependents comes
    // first.
    targets[0]->click();
    settle();
    EXPECT_EQ(view->focusedRootID(), q.summary.id);
    EXPECT_EQ(textIn(view.get(), "dependencyRootTitle"), "TÀI KHOẢN GỐC ĐANG PHÂN TÍCH: Q <b>host</b> & co");
    EXPECT_EQ(one<QLabel>(view.get(), "dependencyRootTitle")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(all(view.get(), "hotSpotCard")[1]->property("highlighted").toBool());

    // Back to automatic.
    auto* picker = one<QComboBox>(view.get(), "dependencyRootPicker");
    // Entry 0 stands for automatic mode, in which focusedRootID() is empty and the top hot spot P
    // is analysed again.
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    settle();
    EXPECT_FALSE(view->focusedRootID());
    EXPECT_EQ(textIn(view.get(), "dependencyRootTitle"), "TÀI KHOẢN GỐC ĐANG PHÂN TÍCH: P mail");
}

TEST_F(DependencyMapTest, EightHotSpotsAtMostByCountThenTitle) {
    std::vector<VaultEntry> items;
    // Ten roots: "root k" has k dependents, except two with one each that
    // are ordered by title regardless of case.
    const std::vector<std::pair<std::string, int>> roots = {
        {"root a", 1}, {"Root B", 1}, {"root c", 2}, {"root d", 3}, {"root e", 4},
        {"root f", 5}, {"root g", 6}, {"root h", 7}, {"root i", 8}, {"root j", 9},
    };
    for (const auto& [title, dependents] : roots) {
        items.push_back(entry(title, VaultItemCategory::login));
        // A copy and not a reference, since the push_back calls below may move the vector's
        // elements.
        const VaultEntry root = items.back();
        for (int i = 0; i < dependents; ++i) {
            auto d = entry(title + " user " + std::to_string(i), VaultItemCategory::hosting);
            link(d, root, Rel::paidWithCard);
            items.push_back(d);
        }
    }
    openVault(items);
    makeView();
    std::vector<QString> titles;
    for (auto* card : all(view.get(), "hotSpotCard")) titles.push_back(textIn(card, "hotSpotTitle"));
    // The counts run from 9 down to 2, which fills the eight places, so the two roots with one
    // dependent each are cut off.
    EXPECT_EQ(titles, (std::vector<QString>{"root j", "root i", "root h", "root g", "root f", "root e",
                                            "root d", "root c"}));
}

TEST_F(DependencyMapTest, OpenActionsLeaveForAllItemsAndSelectTheItem) {
    auto p = entry("P mail");
    auto q = entry("Q hosting", VaultItemCategory::hosting);
    link(q, p, Rel::registeredWithEmail);
    openVault({p, q});
    session->navigation().setSelectedFilter(SidebarFilter::dependencyGraph());
    // A search for "P" left in place could keep "Q hosting" out of the list it is to be selected
    // in, so opening has to clear it.
    session->navigation().setSearchQuery("P");
    makeView();

    auto rows = all<QPushButton>(view.get(), "blastOpenButton");
    ASSERT_EQ(rows.size(), 1u);
    rows[0]->click();
    EXPECT_EQ(session->navigation().selectedFilter(), SidebarFilter::all());
    EXPECT_EQ(session->navigation().selectedItemID(), q.summary.id);
    EXPECT_EQ(session->navigation().searchQuery(), "");

    // The first click left the filter on all items; setting it back gives the second button a
    // change to make.
    session->navigation().setSelectedFilter(SidebarFilter::dependencyGraph());
    view.reset();
    makeView();
    one<QPushButton>(view.get(), "dependencyOpenRootButton")->click();
    EXPECT_EQ(session->navigation().selectedFilter(), SidebarFilter::all());
    EXPECT_EQ(session->navigation().selectedItemID(), p.summary.id);
}

TEST_F(DependencyMapTest, EmptyVaultAndVaultWithoutLinks) {
    openVault({});
    makeView();
    auto* picker = one<QComboBox>(view.get(), "dependencyRootPicker");
    EXPECT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->itemText(0), "Tự động chọn điểm nóng");
    EXPECT_TRUE(all(view.get(), "hotSpotStrip").empty());
    EXPECT_EQ(textIn(view.get(), "dependencyVaultEmptyTitle"), "Kho đang trống");

    // Items arrive: the map follows the session's list at once.
    view.reset();
    session->unlock().lockNow(std::nullopt);
    auto note = entry("Ghi chú", VaultItemCategory::secureNote);
    auto mail = entry("Mail");
    openVault({note, mail});
    makeView();
    // The automatic entry and the two items. With no links there is no hot spot, so automatic mode
    // falls back to an item of the list, here the note, which is also the first item in the
    // picker.
    EXPECT_EQ(one<QComboBox>(view.get(), "dependencyRootPicker")->count(), 3);
    EXPECT_EQ(one<QComboBox>(view.get(), "dependencyRootPicker")->itemText(1),
              QString::fromStdString("Ghi chú (" + displayName(VaultItemCategory::secureNote) + ")"));
    EXPECT_TRUE(all(view.get(), "hotSpotStrip").empty());
    EXPECT_EQ(textIn(view.get(), "dependencyRootTitle"), "TÀI KHOẢN GỐC ĐANG PHÂN TÍCH: Ghi chú");
    // An empty subtitle shows the category's name.
    EXPECT_EQ(textIn(view.get(), "dependencyRootSubtitle"),
              QString::fromStdString(displayName(VaultItemCategory::secureNote)));
    EXPECT_EQ(textIn(view.get(), "blastRadiusEmptyTitle"), "Chưa có dịch vụ nào phụ thuộc vào \"Ghi chú\"");
}

TEST_F(DependencyMapTest, ExpiringDependentCarriesTheBadge) {
    auto p = entry("P mail");
    auto soon = entry("Domain", VaultItemCategory::hosting);
    soon.summary.expiresAt = clock->wall.addingSeconds(3 * 86'400);
    soon.summary.renewalReminderDays = 7;
    auto later = entry("VPS", VaultItemCategory::serverSSH);
    later.summary.expiresAt = clock->wall.addingSeconds(40 * 86'400);
    later.summary.renewalReminderDays = 7;
    auto undated = entry("Shop");
    // Goes over pointers so that link() changes the entries themselves and not copies of them.
    for (auto* d : {&soon, &later, &undated}) link(*d, p, Rel::registeredWithEmail);
    openVault({p, soon, later, undated});
    makeView();
    const auto rows = all(view.get(), "blastRadiusRow");
    ASSERT_EQ(rows.size(), 3u);
    std::vector<bool> badges;
    for (auto* row : rows) badges.push_back(!all(row, "blastExpiryBadge").empty());
    // Three days lie within the 7 of the reminder, 40 do not, and "Shop" has no date. "Domain" is
    // the first row; the other two may swap places without changing the result.
    EXPECT_EQ(badges, (std::vector<bool>{true, false, false}));
}

}  // namespace
}  // namespace pelisk::testing
