/*
 * Draws the account dependency map and redraws it whole whenever the item list or the chosen root
 * changes. The constructor builds the lasting frame once: the page, the root picker and an empty
 * scrolling body. All later changes go through rebuild(), which takes one snapshot of the items,
 * settles the root, refills the picker and replaces the body's content with a strip of hot spots
 * and the analysis of that root. Clicks on the picker, a hot spot or an upstream link feed back
 * through setFocusedRootID(), while the open buttons call out through parts_.openItem and leave
 * the root alone. The stored state is the user's choice of root and the ids behind the picker's
 * options; reports live only as long as one rebuild.
 */
#include "ui/security/DependencyGraphDashboardView.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <array>

#include "analysis/AccountGraphAnalyzer.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionNavigation.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/security/ExpiryDays.hpp"
#include "ui/security/SecurityCenterStyle.hpp"

namespace pelisk {
namespace {

namespace S = SecurityCenterStyle;

// Upper bound handed to the analyzer, so the strip holds at most eight cards however large the
// vault is.
constexpr int kHotSpotLimit = 8;
// Pixels added for each level below the first; direct dependants are not indented.
constexpr int kIndentPerLevel = 26;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
// The length is passed along with the pointer, so the conversion does not rely on a terminating
// null.
QString symbolOf(VaultItemCategory c) {
    return QString::fromUtf8(sfSymbolName(c).data(), static_cast<qsizetype>(sfSymbolName(c).size()));
}
QString idText(const Uuid& id) {
    return qs(id.uuidString());
}

// A hot-spot card: a plain button drawn as a rounded card.
class HotSpotCard final : public QPushButton {
public:
    // The highlight is fixed for the card's lifetime. A change of root does not update existing
    // cards; rebuild() makes new ones with the right flag.
    HotSpotCard(bool highlighted, QWidget* parent) : QPushButton(parent), highlighted_(highlighted) {
        setObjectName(QStringLiteral("hotSpotCard"));
        setProperty("highlighted", highlighted);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }

    // The button has no text or icon of its own, so QPushButton's hint would ignore the labels
    // placed inside it. The hint of the inner layout makes the card as large as its content, and
    // the minimum below repeats it so that a layout honouring minimum sizes does not squeeze the
    // labels.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Replaces the button's painting entirely: the base class is not called, so the style draws no
    // bevel or frame under the rounded card. The child labels and symbol paint themselves on top
    // afterwards.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The one-pixel pen is centred on the path, so half of it falls outside. Moving each edge
        // in by half a pixel keeps the border within the widget: at a width of 100 the path runs
        // from 0.5 to 99.5 and the stroke covers 0 to 100.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 12, 12);
        const QColor gold = PeliskTheme::bronzeGold();
        p.fillPath(path, highlighted_ ? PeliskTheme::withAlpha(gold, 0.18) : S::controlBackground(this));
        p.setPen(QPen(
            highlighted_ ? gold : PeliskTheme::withAlpha(S::color(QStringLiteral("primary"), this), 0.2), 1));
        p.drawPath(path);
    }

private:
    bool highlighted_;
};

// Lets mouse events fall through a child to the card beneath, so a press on the title, symbol or
// impact line counts as a press on the button itself. A new child of a card needs this too, unless
// it is meant to take clicks for itself.
void transparentForClicks(QWidget* w) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace

// The order matters at the end: rebuild() uses picker_ and body_ without checking them, so both
// must exist before the list is watched and before the first call.
DependencyGraphDashboardView::DependencyGraphDashboardView(SecurityCenterParts parts, QWidget* parent,
                                                           QTimeZone zone)
    : QWidget(parent), parts_(std::move(parts)), zone_(std::move(zone)) {
    setObjectName(QStringLiteral("dependencyGraphDashboard"));
    const S::DashboardPage dashboard = S::dashboardPage(
        {QStringLiteral("dependencyGraphPage"), QStringLiteral("point.3.connected.trianglepath.dotted"),
         QStringLiteral("dependencyGraphTitle"),
         S::text(QStringLiteral("Bản đồ Liên kết Tài khoản & Vùng Ảnh hưởng (Blast Radius)"), this),
         QStringLiteral("dependencyGraphSubtitle"),
         S::text(QStringLiteral("Xem ngay: Nếu mất 1 Gmail, khóa 1 SIM, hoặc hết hạn 1 Thẻ thanh toán / VPS "
                                "thì những tài sản nào sẽ bị tê liệt theo."),
                 this)},
        this);

    picker_ = new QComboBox(dashboard.page);
    picker_->setObjectName(QStringLiteral("dependencyRootPicker"));
    picker_->setAccessibleName(S::text(QStringLiteral("Chọn tài khoản gốc"), this));
    picker_->setToolTip(picker_->accessibleName());
    picker_->setMaximumWidth(280);
    // The width follows a fixed number of characters instead of the longest title, so one long
    // item name cannot stretch the header. The maximum width set above still caps it.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(24);
    // QComboBox emits activated only for a choice made by the user, not when rebuild() sets the
    // index. Option 0 is the automatic choice, so option n belongs to pickerIDs_[n - 1]: option 3
    // gives pickerIDs_[2]. An index outside that range also falls back to the automatic choice.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index <= 0 || static_cast<std::size_t>(index) > pickerIDs_.size()) {
            setFocusedRootID(std::nullopt);
        } else {
            setFocusedRootID(pickerIDs_[static_cast<std::size_t>(index) - 1]);
        }
    });
    dashboard.header->addWidget(picker_, 0, Qt::AlignVCenter);
    body_ = S::dashboardBody(dashboard, QStringLiteral("dependencyGraphBody"),
                             QStringLiteral("dependencyGraphScroll"), this);

    parts_.watchItemList(this, [this] { rebuild(); });
    rebuild();
}

// An empty id returns to the automatic root. The id is stored without checking that it is in the
// vault, and the view is rebuilt even when the value is the same as before.
void DependencyGraphDashboardView::setFocusedRootID(std::optional<Uuid> id) {
    focusedRootID_ = std::move(id);
    rebuild();
}

void DependencyGraphDashboardView::rebuild() {
    // One snapshot serves the hot spots, the picker and the analysis, so the three parts describe
    // the same state of the vault.
    const std::vector<VaultItemSummary> items = parts_.navigation.activeNonTrashedSummaries();
    const auto hotSpots = AccountGraphAnalyzer::topSinglePointsOfFailure(items, kHotSpotLimit);
    // The root is the user's choice, else the first hot spot, else the first item. In a vault of
    // three items with no hot spots the first item is therefore analysed. The fallback stays in
    // this local variable and is not written to focusedRootID_, so an automatic root can move when
    // the list changes.
    std::optional<Uuid> rootID = focusedRootID_;
    if (!rootID && !hotSpots.empty()) rootID = hotSpots.front().rootItem.id;
    if (!rootID && !items.empty()) rootID = items.front().id;
    std::optional<DependencyReport> report;
    if (rootID) report = AccountGraphAnalyzer::analyze(*rootID, items);

    {
        // One insertion for all options: a vault of thousands of items would
        // otherwise pay for one model update per option.
        const QSignalBlocker quiet(picker_);
        QStringList labels;
        labels.reserve(static_cast<qsizetype>(items.size()) + 1);
        // Takes index 0 ahead of the items, which is why every item's option sits one place after
        // its id in pickerIDs_.
        labels << S::text(QStringLiteral("Tự động chọn điểm nóng"), this);
        pickerIDs_.clear();
        pickerIDs_.reserve(items.size());
        // Stays 0, the automatic option, when there is no user choice or the chosen item is not in
        // the list.
        int current = 0;
        // Each category's name and the option pattern are looked up once, not per item.
        const QString pattern = S::text(QStringLiteral("%@ (%@)"), this);
        // Finds both placeholders once so that each label is plain concatenation. For "%@ (%@)"
        // split is 0 and second is 4, which leaves nothing before the title, " (" between title
        // and category, and ")" after them. A pattern without two plain "%@" marks goes through
        // S::format for each item instead.
        const qsizetype split = pattern.indexOf(QLatin1String("%@"));
        const qsizetype second = pattern.indexOf(QLatin1String("%@"), split + 2);
        // Filled on first use, one slot per category value. The modulo keeps the index inside the
        // array, and the slots stay distinct as long as the category values are below 16; a larger
        // enumeration needs a larger array.
        std::array<std::optional<QString>, 16> categoryNames;
        for (const auto& item : items) {
            auto& name = categoryNames[static_cast<std::size_t>(item.category) % categoryNames.size()];
            if (!name) name = qs(displayName(item.category));
            labels << (split < 0 || second < 0
                           ? S::format(QStringLiteral("%@ (%@)"), this, {qs(item.title), *name})
                           : pattern.left(split) + qs(item.title) +
                                 pattern.mid(split + 2, second - split - 2) + *name +
                                 pattern.mid(second + 2));
            pickerIDs_.push_back(item.id);
            // Read after the push, the size is already the option's index, since option 0 comes
            // before the items. A match on the third item gives size 3 and so option 3.
            if (focusedRootID_ && item.id == *focusedRootID_) current = static_cast<int>(pickerIDs_.size());
        }
        // Labels and ids have been collected in the same order by now; the options must be
        // replaced together with pickerIDs_, or a later choice would select the wrong item.
        picker_->clear();
        picker_->addItems(labels);
        picker_->setCurrentIndex(current);
    }

    // The cast is unchecked, so body_ must keep a QVBoxLayout. Only its content is cleared; the
    // body and the page around it stay in place between rebuilds.
    auto* layout = static_cast<QVBoxLayout*>(body_->layout());
    S::clearLayout(layout);
    // Receives the root in effect, not focusedRootID_, so a root picked automatically is
    // highlighted as well.
    if (!hotSpots.empty()) layout->addWidget(buildHotSpots(hotSpots, rootID, body_));
    // Without a report there is no root to describe, so the notice stands in for the analysis.
    if (!report) {
        layout->addWidget(new S::ContentUnavailable(
            QStringLiteral("dependencyVaultEmpty"), QStringLiteral("tray"),
            S::text(QStringLiteral("Kho đang trống"), this),
            S::text(QStringLiteral("Hãy thêm các tài khoản Gmail, Server, Hosting để xem Bản đồ Liên kết."),
                    this),
            body_));
        return;
    }
    layout->addWidget(buildAnalysis(*report, body_));
}

// Builds one card per report, in the order the analyzer gave them. No card is highlighted when the
// root is an item outside the hot spots, for example one chosen in the picker.
QWidget* DependencyGraphDashboardView::buildHotSpots(const std::vector<DependencyReport>& hotSpots,
                                                     const std::optional<Uuid>& rootID, QWidget* parent) {
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("hotSpotStrip"));
    auto* v = new QVBoxLayout(strip);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto* heading =
        S::label(QStringLiteral("hotSpotHeading"), PeliskFonts::system(14, QFont::DemiBold), strip, true);
    heading->setText(S::text(QStringLiteral("Các Điểm Gốc Trọng Yếu (Single Points of Failure)"), this));
    v->addWidget(heading);

    auto* row = new QWidget(strip);
    row->setObjectName(QStringLiteral("hotSpotRow"));
    auto* h = new S::FlowLayout(row, 12);
    for (const DependencyReport& spot : hotSpots) {
        // Copied because the click handler outlives the reports, which are local to rebuild().
        const Uuid id = spot.rootItem.id;
        auto* card = new HotSpotCard(rootID && *rootID == id, row);
        card->setProperty("rootID", idText(id));
        // The title is drawn by a child label and the button's own text is empty, so assistive
        // tools need the name set here.
        card->setAccessibleName(qs(spot.rootItem.title));
        card->setMaximumWidth(320);
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(12, 12, 12, 12);
        c->setSpacing(6);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        auto* symbol = new PeliskSymbolView(symbolOf(spot.rootItem.category), 14,
                                            S::color(QStringLiteral("primary"), this), card);
        symbol->setObjectName(QStringLiteral("hotSpotSymbol"));
        transparentForClicks(symbol);
        top->addWidget(symbol);
        auto* t = S::label(QStringLiteral("hotSpotTitle"), PeliskFonts::system(13, QFont::DemiBold), card);
        t->setText(qs(spot.rootItem.title));
        transparentForClicks(t);
        top->addWidget(t);
        top->addStretch(1);
        c->addLayout(top);
        auto* impact = S::label(QStringLiteral("hotSpotImpact"), PeliskFonts::system(11), card);
        // The plural form is chosen by the total alone, then both numbers are filled in by
        // position: total first, direct second. With 5 affected and 2 of them direct, the line
        // carries 5 and then 2.
        impact->setText(PeliskViewText::fill(
            PeliskViewText::lookupPlural(QStringLiteral("Ảnh hưởng %lld dịch vụ (%lld trực tiếp)"),
                                         spot.totalBlastRadiusCount(), this),
            {S::number(spot.totalBlastRadiusCount()), S::number(spot.directImpactCount())}));
        S::tint(impact, QStringLiteral("orange"));
        transparentForClicks(impact);
        c->addWidget(impact);
        connect(card, &QPushButton::clicked, this, [this, id] { setFocusedRootID(id); });
        h->addWidget(card);
    }
    v->addWidget(row);
    return strip;
}

// Lays out the root card, then the upstream box if the root depends on anything, then either the
// empty notice or the list of affected items. The report is only read while the widgets are built;
// the handlers keep copies of the ids they need.
QWidget* DependencyGraphDashboardView::buildAnalysis(const DependencyReport& report, QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("dependencyAnalysis"));
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    const VaultItemSummary& root = report.rootItem;
    const Uuid rootID = root.id;

    // Root card.
    auto* card = new S::RoundedPanel(QStringLiteral("dependencyRootCard"), 14, area);
    auto* ch = new QHBoxLayout(card);
    ch->setContentsMargins(16, 16, 16, 16);
    ch->setSpacing(14);
    auto* iconBox = new S::RoundedPanel(QStringLiteral("dependencyRootIcon"), 12, card);
    iconBox->setFill(PeliskTheme::withAlpha(S::color(QStringLiteral("yellow")), 0.15));
    iconBox->setFixedSize(48, 48);
    auto* iconLayout = new QVBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(S::symbol(QStringLiteral("categorySymbol"), symbolOf(root.category), 22,
                                    S::color(QStringLiteral("yellow")), iconBox),
                          0, Qt::AlignCenter);
    ch->addWidget(iconBox);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* rootTitle =
        S::label(QStringLiteral("dependencyRootTitle"), PeliskFonts::system(14, QFont::DemiBold), card, true);
    rootTitle->setText(S::format(QStringLiteral("TÀI KHOẢN GỐC ĐANG PHÂN TÍCH: %@"), this, {qs(root.title)}));
    texts->addWidget(rootTitle);
    auto* rootSubtitle =
        S::label(QStringLiteral("dependencyRootSubtitle"), PeliskFonts::system(11), card, true);
    // An item without a subtitle shows its category's name, so the second line is not left blank
    // for lack of one.
    rootSubtitle->setText(root.subtitle.empty() ? qs(displayName(root.category)) : qs(root.subtitle));
    S::tint(rootSubtitle, QStringLiteral("secondary"));
    texts->addWidget(rootSubtitle);
    ch->addLayout(texts, 1);
    auto* openRoot = S::button(QStringLiteral("dependencyOpenRootButton"),
                               S::text(QStringLiteral("Mở chi tiết mục này"), this), card);
    // The callback and the id are both captured by value, so the click needs nothing from the
    // report. It does not change the root of the map.
    connect(openRoot, &QPushButton::clicked, this,
            [openItem = parts_.openItem, rootID] { openItem(rootID); });
    ch->addWidget(openRoot);
    v->addWidget(card);

    // What the root depends on.
    if (!report.upstreamDependencies.empty()) {
        auto* box = new S::RoundedPanel(QStringLiteral("dependencyUpstreamBox"), 12, area);
        box->setFill(PeliskTheme::withAlpha(S::color(QStringLiteral("blue")), 0.07));
        auto* b = new QVBoxLayout(box);
        b->setContentsMargins(14, 14, 14, 14);
        b->setSpacing(8);
        auto* heading =
            S::label(QStringLiteral("upstreamHeading"), PeliskFonts::system(12.5, QFont::DemiBold), box);
        heading->setText(S::text(QStringLiteral("Tài khoản này đang phụ thuộc vào:"), this));
        b->addWidget(heading);
        for (const UpstreamDependency& up : report.upstreamDependencies) {
            auto* row = new QWidget(box);
            row->setObjectName(QStringLiteral("upstreamRow"));
            row->setProperty("dependencyID", qs(up.id()));
            auto* r = new QHBoxLayout(row);
            r->setContentsMargins(0, 0, 0, 0);
            r->setSpacing(6);
            r->addWidget(S::symbol(QStringLiteral("upstreamSymbol"), QStringLiteral("arrow.turn.left.up"), 13,
                                   S::color(QStringLiteral("blue")), row));
            auto* relation = S::label(QStringLiteral("upstreamRelation"), PeliskFonts::system(11), row);
            relation->setText(qs(label(up.relation)) + QStringLiteral(":"));
            S::tint(relation, QStringLiteral("secondary"));
            r->addWidget(relation);
            auto* target = S::literalButton(QStringLiteral("upstreamTargetButton"), qs(up.target.title), row);
            target->setFlat(true);
            target->setStyleSheet(QStringLiteral(
                "QPushButton { color: rgb(0,112,230); border: none; background: transparent; padding: 0; }"
                "QPushButton:hover { text-decoration: underline; }"));
            // Following an upstream link makes its target the new root, so repeated clicks climb
            // the chain of dependencies. The id is copied since the report is gone by the time of
            // a click.
            const Uuid targetID = up.target.id;
            connect(target, &QPushButton::clicked, this, [this, targetID] { setFocusedRootID(targetID); });
            r->addWidget(target);
            r->addStretch(1);
            b->addWidget(row);
        }
        v->addWidget(box);
    }

    // Everything that falls with the root.
    if (report.impactedItems.empty()) {
        // The root card and the upstream box already added to the area stay above this notice. The
        // early return skips the list and its heading.
        auto* holder = new QWidget(area);
        holder->setObjectName(QStringLiteral("blastRadiusEmptyHolder"));
        auto* hv = new QVBoxLayout(holder);
        hv->setContentsMargins(0, 24, 0, 24);
        hv->addWidget(new S::ContentUnavailable(
            QStringLiteral("blastRadiusEmpty"), QStringLiteral("checkmark.shield"),
            S::format(QStringLiteral("Chưa có dịch vụ nào phụ thuộc vào \"%@\""), this, {qs(root.title)}),
            S::text(
                QStringLiteral(
                    "Khi tạo hoặc sửa một mục (Hosting, Server, Mạng xã hội...), hãy gắn liên kết \"Đăng ký "
                    "bằng / Thanh toán bằng / Trỏ DNS về\" để xây dựng bản đồ sinh thái tài khoản của bạn."),
                this),
            holder));
        v->addWidget(holder);
        return area;
    }

    auto* list = new QWidget(area);
    list->setObjectName(QStringLiteral("blastRadiusList"));
    auto* lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(10);
    auto* heading =
        S::label(QStringLiteral("blastRadiusHeading"), PeliskFonts::system(14, QFont::DemiBold), list, true);
    heading->setText(PeliskViewText::fill(
        PeliskViewText::lookupPlural(QStringLiteral("Sơ đồ Dây chuyền Bị Ảnh hưởng (%lld mục)"),
                                     report.totalBlastRadiusCount(), this),
        {S::number(report.totalBlastRadiusCount())}));
    lv->addWidget(heading);
    // Read once, so that every row's expiry is judged against the same instant.
    const Date now = parts_.clock.now();
    // Rows keep the report's order, and the indent alone shows the level. Reordering them here
    // could separate an item from the one it is drawn beneath.
    for (const BlastRadiusNode& node : report.impactedItems) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("blastRadiusRowHolder"));
        auto* holder = new QHBoxLayout(row);
        holder->setContentsMargins(0, 0, 0, 0);
        holder->setSpacing(0);
        // Level 1 gets no indent, level 2 gets 26 pixels and level 3 gets 52. The test on the
        // depth also keeps the subtraction from going below zero.
        const int indent = node.depth >= 2 ? static_cast<int>(node.depth - 1) * kIndentPerLevel : 0;
        if (indent > 0) holder->addSpacing(indent);
        auto* panel = new S::RoundedPanel(QStringLiteral("blastRadiusRow"), 10, row);
        panel->setProperty("itemID", idText(node.item.id));
        panel->setProperty("depth", static_cast<qlonglong>(node.depth));
        panel->setProperty("indent", indent);
        holder->addWidget(panel, 1);
        auto* h = new QHBoxLayout(panel);
        h->setContentsMargins(12, 12, 12, 12);
        h->setSpacing(10);
        // Items that depend directly on the root get the orange bolt; those reached through
        // another item get the red arrow.
        auto* level = node.depth == 1 ? new PeliskSymbolView(QStringLiteral("bolt.horizontal.circle.fill"),
                                                             15, S::color(QStringLiteral("orange")), panel)
                                      : new PeliskSymbolView(QStringLiteral("arrow.turn.down.right"), 15,
                                                             S::color(QStringLiteral("red")), panel);
        level->setObjectName(QStringLiteral("blastLevelSymbol"));
        // Repeats the name of the colour the symbol was created with, so the depth test here must
        // match the one above.
        level->setProperty(S::colorProperty,
                           node.depth == 1 ? QStringLiteral("orange") : QStringLiteral("red"));
        h->addWidget(level);
        h->addWidget(S::symbol(QStringLiteral("categorySymbol"), symbolOf(node.item.category), 14,
                               S::color(QStringLiteral("secondary"), this), panel));
        auto* texts2 = new QVBoxLayout;
        texts2->setSpacing(2);
        auto* t = S::label(QStringLiteral("blastTitle"), PeliskFonts::system(13, QFont::DemiBold), panel);
        t->setText(qs(node.item.title));
        texts2->addWidget(t);
        auto* caption = S::label(QStringLiteral("blastCaption"), PeliskFonts::system(10.5), panel);
        // The arguments fill the pattern in order: the level, then the relation recorded for this
        // node.
        caption->setText(S::format(QStringLiteral("Tầng %lld · %@"), this,
                                   {S::number(node.depth), qs(label(node.viaRelation))}));
        S::tint(caption, QStringLiteral("secondary"));
        texts2->addWidget(caption);
        h->addLayout(texts2, 1);
        // True when the days left, rounded up, do not exceed the item's own reminder period. With
        // a reminder of 7 days, 6.5 days left count as 7 and show the badge, while 7.5 count as 8
        // and do not. An item without an expiry date has no badge; one already expired has it
        // unless its reminder period is a negative number below the days left.
        if (ExpiryDays::isExpiringSoon(node.item, now, zone_)) {
            auto* badge =
                S::label(QStringLiteral("blastExpiryBadge"), PeliskFonts::system(10.5, QFont::Bold), panel);
            badge->setText(S::text(QStringLiteral("Sắp hết hạn"), this));
            S::tint(badge, QStringLiteral("red"));
            const QColor red = S::color(QStringLiteral("red"));
            // Each arg() call replaces every occurrence of its marker, so three values fill both
            // the text colour and the background. The background's alpha of 46 out of 255 is about
            // 18 percent.
            badge->setStyleSheet(
                QStringLiteral("QLabel { color: rgb(%1,%2,%3); background: rgba(%1,%2,%3,46);"
                               " border-radius: 8px; padding: 3px 8px; }")
                    .arg(red.red())
                    .arg(red.green())
                    .arg(red.blue()));
            h->addWidget(badge);
        }
        auto* open =
            S::button(QStringLiteral("blastOpenButton"), S::text(QStringLiteral("Xem"), this), panel);
        // Copied for the handler, as node refers into the report.
        const Uuid id = node.item.id;
        connect(open, &QPushButton::clicked, this, [openItem = parts_.openItem, id] { openItem(id); });
        h->addWidget(open);
        lv->addWidget(row);
    }
    v->addWidget(list);
    return area;
}

}  // namespace pelisk
