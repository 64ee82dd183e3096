/*
 * Lists the filters the user can choose, with their counts, and keeps the selected row and the
 * navigation's filter in step. refresh() counts the items, builds a description of all rows and
 * refills the list if that description has changed; chosen() carries a choice back to the
 * navigation. Each filter row stores an index into filters_, so rows and filters_ must come from
 * the same refresh. While refresh() works on the list, syncing_ makes chosen() ignore the signals
 * this causes. The delegate paints from the data roles that refresh() sets.
 */
#include "ui/workspace/WorkspaceSidebar.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <array>

#include "model/ItemKinds.hpp"
#include "session/SessionNavigation.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/workspace/WorkspaceText.hpp"

namespace pelisk {

using pelisk::SidebarFilter;
using pelisk::VaultItemCategory;

namespace {

// Section headers, and filter rows with a symbol and a trailing count or badge.
class SidebarDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Headers get 30 pixels and filter rows 28, which is why the list must not assume uniform item
    // sizes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool header = index.data(WorkspaceSidebar::HeaderRole).toBool();
        return {option.rect.width(), header ? 30 : 28};
    }

    // Paints the symbol at the left, then the count inward from the right edge, and last the title
    // in the space between. The count has to be measured before the title so that a long title is
    // cut short and never runs under it.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QPalette& pal = option.palette;
        // The list's own ground and ink: a header row is disabled as an item
        // (it cannot be chosen) but is read like any other text.
        const QColor ground = pal.color(QPalette::Active, QPalette::Base);
        const QColor ink = pal.color(QPalette::Active, QPalette::Text);
        const QRect r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (index.data(WorkspaceSidebar::HeaderRole).toBool()) {
            p->setPen(PeliskTheme::readableOn(ink, ground, 0.55));
            p->setFont(PeliskFonts::system(11, QFont::Bold));
            p->drawText(r.adjusted(12, 8, -8, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        index.data(Qt::DisplayRole).toString());
            // The header leaves early, so it needs its own restore() to match the save() above.
            p->restore();
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        // Selection is tested first, so a selected row under the mouse keeps its gold ground.
        if (selected) {
            QPainterPath bg;
            bg.addRoundedRect(QRectF(r.adjusted(6, 1, -6, -1)), 6, 6);
            p->fillPath(bg, PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.28));
        } else if (option.state & QStyle::State_MouseOver) {
            QPainterPath bg;
            bg.addRoundedRect(QRectF(r.adjusted(6, 1, -6, -1)), 6, 6);
            p->fillPath(bg, PeliskTheme::withAlpha(ink, 0.06));
        }
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const QPixmap icon = PeliskSymbols::pixmap(index.data(WorkspaceSidebar::SymbolRole).toString(), 15,
                                                   PeliskTheme::bronzeGold(), dpr);
        // The target is 15 by 15 in logical units whatever the screen's ratio; the source
        // rectangle covers the whole pixmap in its own pixels, so a denser one is scaled to fit.
        p->drawPixmap(QRectF(r.left() + 16, r.center().y() - 7.5, 15, 15), icon, icon.rect());

        const QString count = index.data(WorkspaceSidebar::CountRole).toString();
        // The right limit of what is still free; each branch below moves it left by the width it
        // used plus a gap of 6.
        int right = r.right() - 14;
        if (!count.isEmpty()) {
            const bool badge = index.data(WorkspaceSidebar::BadgeRole).toBool();
            const QFont f = PeliskFonts::system(badge ? 10 : 11, badge ? QFont::Bold : QFont::Normal);
            const QFontMetrics fm(f);
            p->setFont(f);
            if (badge) {
                // The padding makes a capsule: a count 10 wide in a font 13 high gives 22 by 17,
                // and a corner radius of half the height, 8.5, rounds the ends fully.
                const int w = fm.horizontalAdvance(count) + 12, h = fm.height() + 4;
                const QRectF capsule(right - w, r.center().y() - h / 2.0, w, h);
                QPainterPath path;
                path.addRoundedRect(capsule, h / 2.0, h / 2.0);
                p->fillPath(path, PeliskTheme::bronzeGold());
                p->setPen(Qt::black);
                p->drawText(capsule, Qt::AlignCenter, count);
                right -= w + 6;
            } else {
                p->setPen(PeliskTheme::readableOn(ink, ground, 0.5));
                const int w = fm.horizontalAdvance(count);
                p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                            count);
                right -= w + 6;
            }
        }
        p->setPen(ink);
        p->setFont(PeliskFonts::system(13));
        // In a row from 0 to 239 the limit starts at 225; a badge 22 wide moves it to 197, which
        // leaves the title 157 from position 40. In a very narrow row the difference turns
        // negative, hence the floor of 0.
        const QRect text(r.left() + 40, r.top(), std::max(0, right - r.left() - 40), r.height());
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetrics(p->font()).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       text.width()));
        p->restore();
    }
};

}  // namespace

WorkspaceSidebar::WorkspaceSidebar(SessionNavigation& navigation, QWidget* parent)
    : QWidget(parent), navigation_(navigation), list_(new QListWidget(this)) {
    setObjectName(QStringLiteral("sidebarColumn"));
    list_->setObjectName(QStringLiteral("sidebarList"));
    list_->setAccessibleName(WorkspaceText::text(QStringLiteral("Bộ lọc"), this));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not take ownership of its delegate; the list as parent is what deletes it.
    list_->setItemDelegate(new SidebarDelegate(list_));
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(list_);
    // Covers the keyboard as well as the mouse, but stays silent when the current row is clicked
    // again.
    connect(list_, &QListWidget::currentRowChanged, this, [this] { chosen(); });
    // Needed for a click on a row that is current but no longer selected, as refresh() can leave
    // it. A click that moves the current row raises both signals, and the second finds the filter
    // already set.
    connect(list_, &QListWidget::itemClicked, this, [this] { chosen(); });
    refresh();
}

// Finds the row by comparing filters, not titles. Headers have no FilterRole and are passed over;
// the result is null when no row stands for the filter, such as a folder that is gone. filters_
// must already match the rows in the list.
QListWidgetItem* WorkspaceSidebar::rowFor(const SidebarFilter& filter) const {
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const QVariant f = item->data(FilterRole);
        if (f.isValid() && filters_[static_cast<std::size_t>(f.toInt())] == filter) return item;
    }
    return nullptr;
}

void WorkspaceSidebar::refresh() {
    auto t = [this](const char* key) { return WorkspaceText::text(QString::fromUtf8(key), this); };
    auto n = [this](std::int64_t v) {
        return WorkspaceText::format(QStringLiteral("%lld"), this, {WorkspaceText::number(v)});
    };

    // One pass for the category, all-items and trash counts.
    std::array<std::int64_t, 12> perCategory{};
    std::int64_t active = 0, trashed = 0;
    for (const auto& s : navigation_.allSummaries()) {
        // Trashed items count for the trash row alone: of 10 items with 2 trashed, the all-items
        // row shows 8 and the categories share those 8.
        if (s.isTrashed) {
            ++trashed;
            continue;
        }
        ++active;
        // The category's numeric value is the index, so the array's size has to stay above the
        // largest one when categories are added.
        ++perCategory[static_cast<std::size_t>(s.category)];
    }
    const auto expiring = static_cast<std::int64_t>(navigation_.expiringSoonSummaries().size());
    const auto folders = navigation_.allFolders();

    std::vector<SidebarFilter> filters;
    std::vector<RowSpec> rows;
    auto header = [&](const QString& title) { rows.push_back(RowSpec{true, title, {}, {}, false, -1}); };
    // The index is taken after the push, so it names the filter just added. The first filter gets
    // 0 although its row is the second in the list, because headers take a row but no filter.
    auto row = [&](SidebarFilter f, QString title, QString symbol, QString count = {}, bool badge = false) {
        filters.push_back(std::move(f));
        rows.push_back(RowSpec{false, std::move(title), std::move(symbol), std::move(count), badge,
                               static_cast<int>(filters.size() - 1)});
    };
    header(t("Trung tâm Chỉ huy"));
    row(SidebarFilter::all(),
        WorkspaceText::format(QStringLiteral("Tất cả tài sản (%lld)"), this, {WorkspaceText::number(active)}),
        QStringLiteral("tray.full.fill"));
    row(SidebarFilter::favorites(), t("Yêu thích"), QStringLiteral("star.fill"));
    // The badge flag is set even with nothing expiring; the empty count then keeps the delegate
    // from drawing a capsule.
    row(SidebarFilter::expiryRadar(), t("Radar Canh hạn"), QStringLiteral("dot.radiowaves.left.and.right"),
        expiring > 0 ? n(expiring) : QString(), true);
    row(SidebarFilter::dependencyGraph(), t("Bản đồ Liên kết"),
        QStringLiteral("point.3.connected.trianglepath.dotted"));
    row(SidebarFilter::securityAudit(), t("Kiểm toán Bảo mật"), QStringLiteral("checkmark.shield.fill"));
    header(t("Danh mục Chuyên biệt"));
    for (const VaultItemCategory c : pelisk::allCases<VaultItemCategory>()) {
        const auto count = perCategory[static_cast<std::size_t>(c)];
        row(SidebarFilter::category(c), QString::fromStdString(pelisk::displayName(c)),
            QString::fromUtf8(pelisk::sfSymbolName(c).data(),
                              static_cast<qsizetype>(pelisk::sfSymbolName(c).size())),
            count >= 1 ? n(count) : QString());
    }
    if (!folders.empty()) {
        header(t("Thư mục"));
        for (const auto& f : folders)
            row(SidebarFilter::folder(f), QString::fromStdString(f), QStringLiteral("folder.fill"));
    }
    // A header without a title serves as a gap above the trash.
    header(QString());
    row(SidebarFilter::trash(), t("Thùng rác"), QStringLiteral("trash"),
        trashed > 0 ? n(trashed) : QString());

    syncing_ = true;
    // Clearing the list would lose its scroll position and current row, so it is refilled only
    // when a title, count or other part of a row differs.
    if (rows != shown_) {
        list_->clear();
        for (const auto& entry : rows) {
            auto* item = new QListWidgetItem(entry.title);
            if (entry.header) {
                item->setFlags(Qt::NoItemFlags);
                item->setData(HeaderRole, true);
            } else {
                item->setData(FilterRole, entry.filter);
                item->setData(SymbolRole, entry.symbol);
                item->setData(CountRole, entry.count);
                item->setData(BadgeRole, entry.badge);
                // The count is painted by the delegate and is not part of the item's text, so it
                // is added here for screen readers.
                item->setData(Qt::AccessibleTextRole, entry.count.isEmpty()
                                                          ? entry.title
                                                          : entry.title + QLatin1Char(' ') + entry.count);
            }
            list_->addItem(item);
        }
        shown_ = std::move(rows);
    }
    // Has to come before rowFor(), which looks up the new rows' indexes in it.
    filters_ = std::move(filters);
    QListWidgetItem* current = rowFor(navigation_.selectedFilter());
    if (current && list_->currentItem() != current) {
        list_->setCurrentItem(current);
    } else if (!current) {
        // Clears the highlight but not the current item, so the list may still have a current row
        // that the navigation does not share.
        list_->clearSelection();
    }
    syncing_ = false;
}

// Passes the current row's filter to the navigation. It stops during a refresh, without a current
// row, on a header, and when that filter is already selected, so repeated signals for one choice
// set it once.
void WorkspaceSidebar::chosen() {
    if (syncing_) return;
    QListWidgetItem* item = list_->currentItem();
    if (!item) return;
    const QVariant f = item->data(FilterRole);
    if (!f.isValid()) return;
    // A copy, because setting the filter may lead back into refresh(), which replaces filters_
    // while the call is still running.
    const SidebarFilter filter = filters_[static_cast<std::size_t>(f.toInt())];
    if (filter == navigation_.selectedFilter()) return;
    navigation_.setSelectedFilter(filter);
}

}  // namespace pelisk
