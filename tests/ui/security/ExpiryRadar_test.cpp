// The expiry radar with an injected clock and time zone: the day counts,
// texts and colours at their boundaries, also when a summer-time change lies
// between now and the date; order, what is listed, and opening an item.
#include "ui/security/ExpiryRadarDashboardView.hpp"

#include <QDateTime>

#include "SecurityCenterFixture.hpp"
#include "ui/security/ExpiryDays.hpp"

namespace pelisk::testing {
namespace {

// A fixed zone makes the day counts independent of the machine's own. It comes out invalid when
// the system has no data for it, so the first test checks that before using it.
const QTimeZone kBerlin("Europe/Berlin");

// Turns a Berlin wall time into an instant, so two equal wall times on either side of a clock
// change are not a whole number of 24 hours apart.
Date at(int y, int mo, int d, int h, int mi = 0) {
    return Date::fromMilliseconds(QDateTime(QDate(y, mo, d), QTime(h, mi), kBerlin).toMSecsSinceEpoch());
}

// The view gets Berlin as its zone. A test that needs a certain moment sets clock->wall before
// makeView(), so the rows are worked out for that moment. Calling makeView() again replaces the
// view.
class ExpiryRadarTest : public SecurityCenterTest {
protected:
    ~ExpiryRadarTest() override { view.reset(); }
    void makeView() {
        view =
            std::make_unique<ExpiryRadarDashboardView>(SecurityCenterParts::of(*session), nullptr, kBerlin);
        show(view.get());
    }
    std::unique_ptr<ExpiryRadarDashboardView> view;
};

// The dot and the text have colour scales of their own: from 0 to 7 days orange and red, from 8 to
// 30 yellow and orange, from 31 green and primary. Past dates are red in both.
struct Boundary {
    const char* name;
    Date now;
    Date expires;
    std::int64_t days;
    const char* text;
    const char* dot;
    const char* textColor;
};

TEST_F(ExpiryRadarTest, DaysTextsAndColoursAtTheirBoundariesAcrossSummerTime) {
    ASSERT_TRUE(kBerlin.isValid()) << "tzdata is missing";
    // Summer time ends on 25 October 2026 (03:00 CEST becomes 02:00 CET) and
    // begins on 29 March 2026 (02:00 CET becomes 03:00 CEST).
    const Date autumn = at(2026, 10, 24, 12);
    const Date spring = at(2026, 3, 28, 12);
    const Date beforeChange = at(2026, 10, 25, 1, 30);
    // A started day counts as a day ahead: +1 h gives 1, -1 h gives 0 and -25 h gives -1. Whole
    // days go by the calendar in the zone. Noon on 24 October to noon on 31 October is 169 hours
    // because of the extra hour, which rounded up in blocks of 24 would give 8 instead of 7.
    const std::vector<Boundary> table = {
        {"+1 h", autumn, autumn.addingSeconds(3600), 1, "Còn 1 ngày", "orange", "red"},
        {"-1 h", autumn, autumn.addingSeconds(-3600), 0, "Hết hạn hôm nay!", "orange", "red"},
        {"-25 h", autumn, autumn.addingSeconds(-25 * 3600), -1, "Quá hạn 1 ngày!", "red", "red"},
        {"7 days, autumn", autumn, at(2026, 10, 31, 12), 7, "Còn 7 ngày", "orange", "red"},
        {"8 days, autumn", autumn, at(2026, 11, 1, 12), 8, "Còn 8 ngày", "yellow", "orange"},
        {"30 days, autumn", autumn, at(2026, 11, 23, 12), 30, "Còn 30 ngày", "yellow", "orange"},
        {"31 days, autumn", autumn, at(2026, 11, 24, 12), 31, "Còn 31 ngày", "green", "primary"},
        {"7 days, spring", spring, at(2026, 4, 4, 12), 7, "Còn 7 ngày", "orange", "red"},
        {"8 days, spring", spring, at(2026, 4, 5, 12), 8, "Còn 8 ngày", "yellow", "orange"},
        {"30 days, spring", spring, at(2026, 4, 27, 12), 30, "Còn 30 ngày", "yellow", "orange"},
        {"31 days, spring", spring, at(2026, 4, 28, 12), 31, "Còn 31 ngày", "green", "primary"},
        // One real hour ahead, across the change itself: still ahead, so 1.
        {"+1 h over the change", beforeChange, beforeChange.addingSeconds(3600), 1, "Còn 1 ngày", "orange",
         "red"},
        {"passed 2 days ago", autumn, at(2026, 10, 22, 12), -2, "Quá hạn 2 ngày!", "red", "red"},
    };
    // One vault holds an item per case, named after it; the loop below moves the clock instead of
    // opening a new vault for each case.
    std::vector<VaultEntry> items;
    for (const auto& b : table) {
        auto e = entry(b.name, VaultItemCategory::hosting);
        e.summary.expiresAt = b.expires;
        items.push_back(e);
    }
    openVault(items);
    for (const auto& b : table) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(ExpiryDays::daysUntil(b.expires, b.now, kBerlin), b.days);
        clock->wall = b.now;
        makeView();
        // Found by title, because the view sorts by date and not in the table's order.
        QWidget* row = expiryRowTitled(view.get(), b.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(textIn(row, "expiryDaysText"), QString::fromUtf8(b.text));
        EXPECT_EQ(colorOf(one(row, "expiryDot")), b.dot);
        EXPECT_EQ(colorOf(one(row, "expiryDaysText")), b.textColor);
    }
}

// In English one day is "day", more are "days", ahead and overdue.
TEST_F(ExpiryRadarTest, EnglishDaysTextsTakeTheSingularForOne) {
    const Date now = at(2026, 10, 24, 12);
    const struct {
        const char* name;
        Date expires;
        const char* text;
    } table[] = {
        {"one ahead", now.addingSeconds(3600), "1 day left"},
        {"seven ahead", at(2026, 10, 31, 12), "7 days left"},
        {"one overdue", now.addingSeconds(-25 * 3600), "1 day overdue!"},
        {"two overdue", at(2026, 10, 22, 12), "2 days overdue!"},
    };
    std::vector<VaultEntry> items;
    for (const auto& c : table) {
        auto e = entry(c.name, VaultItemCategory::hosting);
        e.summary.expiresAt = c.expires;
        items.push_back(e);
    }
    openVault(items);
    clock->wall = now;
    // A default-constructed QLocale is the current default, which is kept here to be put back. The
    // view takes its language while it is built, so the default can be restored straight after and
    // does not leak into later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English));
    makeView();
    QLocale::setDefault(before);
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        QWidget* row = expiryRowTitled(view.get(), c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(textIn(row, "expiryDaysText"), QString::fromUtf8(c.text));
    }
}

TEST_F(ExpiryRadarTest, ListsDatedActiveItemsEarliestFirstInListOrderOnTies) {
    clock->wall = at(2026, 6, 1, 9);
    auto late = entry("late", VaultItemCategory::bankCard);
    late.summary.expiresAt = at(2026, 9, 1, 9);
    auto tieA = entry("tie first", VaultItemCategory::hosting);
    tieA.summary.expiresAt = at(2026, 7, 1, 9);
    auto tieB = entry("tie second", VaultItemCategory::apiEnv);
    // The same instant as the other tie, so the date alone cannot order the two.
    tieB.summary.expiresAt = at(2026, 7, 1, 9);
    auto early = entry("early", VaultItemCategory::serverSSH);
    early.summary.expiresAt = at(2026, 6, 2, 9);
    early.summary.subtitle = "root@203.0.113.7";
    auto trashed = entry("trashed");
    // Would make this the second row if the trash were listed.
    trashed.summary.expiresAt = at(2026, 6, 3, 9);
    trashed.trashed = true;
    auto undated = entry("undated");
    // A reminder without an expiry date does not put an item on the radar.
    undated.summary.renewalReminderDays = 30;
    openVault({late, tieA, tieB, early, trashed, undated});
    // The session's list order decides ties; take it from the session itself.
    std::vector<QString> tieOrder;
    // rfind at position 0 tests for a leading "tie". Reading the order from the session keeps the
    // expectation right whatever sort order is in force.
    for (const auto& s : session->navigation().activeNonTrashedSummaries()) {
        if (s.title.rfind("tie", 0) == 0) tieOrder.push_back(QString::fromStdString(s.title));
    }
    makeView();
    std::vector<QString> shown;
    for (auto* row : all(view.get(), "expiryRow")) shown.push_back(textIn(row, "expiryTitle"));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "early");
    EXPECT_EQ((std::vector<QString>{shown[1], shown[2]}), tieOrder);
    EXPECT_EQ(shown[3], "late");
    EXPECT_EQ(textIn(all(view.get(), "expiryRow")[0], "expiryCaption"),
              QString::fromStdString(displayName(VaultItemCategory::serverSSH)) + " · root@203.0.113.7");
    // No subtitle: the category alone, no dangling separator.
    EXPECT_EQ(textIn(all(view.get(), "expiryRow")[3], "expiryCaption"),
              QString::fromStdString(displayName(VaultItemCategory::bankCard)));
    EXPECT_TRUE(all(view.get(), "expiryRadarEmpty").empty());
}

// The vault is not empty here, so the placeholder depends on dates and not on the number of items.
TEST_F(ExpiryRadarTest, NoDatedItemShowsThePlaceholderUnderTheTitle) {
    openVault({entry("undated")});
    makeView();
    EXPECT_EQ(textIn(view.get(), "expiryRadarTitle"),
              "Radar Canh hạn Hạ tầng (Hosting, VPS, Tên miền, SSL, API Token & Thẻ)");
    EXPECT_EQ(textIn(view.get(), "expiryRadarEmptyTitle"), "Chưa có mục nào đặt Ngày hết hạn");
    EXPECT_TRUE(all(view.get(), "expiryRow").empty());
}

TEST_F(ExpiryRadarTest, OpenSwitchesToAllItemsClearsTheSearchAndSelects) {
    auto a = entry("Domain A", VaultItemCategory::hosting);
    a.summary.expiresAt = clock->wall.addingSeconds(86'400);
    auto b = entry("Domain B", VaultItemCategory::hosting);
    // Later than the other date, so B is the second row. Pressing that one shows that a button
    // opens its own row's item and not simply the first.
    b.summary.expiresAt = clock->wall.addingSeconds(2 * 86'400);
    openVault({a, b});
    session->navigation().setSelectedFilter(SidebarFilter::expiryRadar());
    session->navigation().setSearchQuery("Domain");
    makeView();
    auto buttons = all<QPushButton>(view.get(), "expiryOpenButton");
    ASSERT_EQ(buttons.size(), 2u);
    buttons[1]->click();
    EXPECT_EQ(session->navigation().selectedFilter(), SidebarFilter::all());
    EXPECT_EQ(session->navigation().searchQuery(), "");
    EXPECT_EQ(session->navigation().selectedItemID(), b.summary.id);
}

}  // namespace
}  // namespace pelisk::testing
