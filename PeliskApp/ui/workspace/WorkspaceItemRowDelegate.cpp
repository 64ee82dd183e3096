/*
 * Draws a list row by hand and makes parts of the drawing act as buttons. layout() computes the
 * rectangles from the row's rect and the model's roles, and painting, mouse handling and tooltips
 * each call it afresh, so what is drawn is also what can be hit. No geometry is stored between
 * calls. Clicks on the button areas leave as signals carrying an item id, and other events go on
 * to the base class.
 */
#include "ui/workspace/WorkspaceItemRowDelegate.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>

#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/workspace/WorkspaceItemListModel.hpp"
#include "ui/workspace/WorkspaceText.hpp"

namespace pelisk {

using Model = WorkspaceItemListModel;

namespace {

// layout() measures with these fonts and paint() draws with them; a font set in just one place
// would make texts overflow or be cut too early.
QFont titleFont() {
    return PeliskFonts::system(13.5, QFont::DemiBold);
}
QFont badgeFont() {
    return PeliskFonts::monospaced(10.5, QFont::Bold);
}
QFont subtitleFont() {
    return PeliskFonts::system(11.5);
}

// The id travels through the model as text. When the text doesn't parse the result is empty, and a
// click then emits nothing.
std::optional<pelisk::Uuid> idOf(const QModelIndex& index) {
    return pelisk::Uuid::parse(index.data(Model::ItemIDRole).toString().toStdString());
}

}  // namespace

WorkspaceItemRowDelegate::WorkspaceItemRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

WorkspaceItemRowDelegate::Geometry WorkspaceItemRowDelegate::layout(const QRect& rect,
                                                                    const QModelIndex& index,
                                                                    const QWidget*) {
    // Parts that don't apply keep the default QRect, which is empty; callers test isEmpty() before
    // drawing or hit testing.
    Geometry g;
    // For a row of 300 by 46 at the origin, inner spans x 10 to 289 and midY is 22, which puts the
    // tile at (10, 8).
    const QRect inner = rect.adjusted(10, 4, -10, -4);
    const int midY = inner.center().y();
    g.tile = QRect(inner.left(), midY - 14, 28, 28);

    // Trailing parts, from the right edge inwards, 10 apart.
    int right = inner.right() + 1;
    // QRect::right() is the last pixel inside, hence the + 1 above to get the edge. In the 300
    // wide row the edge is 290, so the trash button starts at 272 and the next part must end at
    // 262.
    g.trash = QRect(right - 18, midY - 9, 18, 18);
    right = g.trash.left() - 10;
    // Absent parts take no room: the next one moves up to the right. With both the button (240 to
    // 261) and the dot (222 to 229) present, right ends at 208 after the spacer; with neither, at
    // 258.
    if (!index.data(Model::OneClickSymbolRole).toString().isEmpty()) {
        g.oneClick = QRect(right - 22, midY - 11, 22, 22);
        right = g.oneClick.left() - 10;
    }
    if (index.data(Model::ExpiringSoonRole).toBool()) {
        g.expiryDot = QRect(right - 8, midY - 4, 8, 8);
        right = g.expiryDot.left() - 10;
    }
    right -= 4;  // the spacer's minimum

    const int left = g.tile.right() + 1 + 10;
    const QFontMetrics tm(titleFont()), sm(subtitleFont()), bm(badgeFont());
    const int textHeight = tm.height() + 3 + sm.height();
    const int top = midY - textHeight / 2;
    // Clamped because a very narrow row can put right before left. In the 300 wide row with all
    // trailing parts, left is 48 and avail 160.
    const int avail = std::max(0, right - left);

    // The marks keep their size; the title keeps at least half the row before
    // the badge, which is shortened (or left out) when the row is narrow.
    int marks = 0;
    const bool favorite = index.data(Model::FavoriteRole).toBool();
    const bool stepUp = index.data(Model::StepUpRole).toBool();
    const QString badge = index.data(Model::BadgeRole).toString();
    // The 12 is padding for the rounded ends, 6 on each side of the text.
    int badgeWidth = badge.isEmpty() ? 0 : bm.horizontalAdvance(badge) + 12;
    if (favorite) marks += 6 + 11;
    if (stepUp) marks += 6 + 11;
    const int titleNatural = tm.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // The title gets its natural width at most, else what the marks and a full badge leave, but no
    // less than half the space without marks. With avail 160, one mark (17) and a badge of 80, the
    // badge would leave 57 and half is 71, so a long title gets 71.
    const int titleWidth = std::min(
        titleNatural, std::max({0, avail - marks - (badgeWidth ? 6 + badgeWidth : 0), (avail - marks) / 2}));
    if (badgeWidth) {
        // Continuing that example, the badge shrinks from 80 to 160 - 17 - 71 - 6 = 66. Below the
        // width of an ellipsis plus 24 it is dropped, as hardly any text would show.
        badgeWidth = std::min(badgeWidth, avail - marks - titleWidth - 6);
        if (badgeWidth < bm.horizontalAdvance(QStringLiteral("…")) + 24) badgeWidth = 0;
    }
    g.title = QRect(left, top, titleWidth, tm.height());
    int x = g.title.right() + 1;
    // From here x is the right edge of the last part placed, so badge, favourite and step-up mark
    // close up when one is missing. Each brings its own gap of 6, already counted in marks or in
    // the title width.
    if (badgeWidth > 0) {
        g.badge = QRect(x + 6, top + (tm.height() - bm.height() - 3) / 2, badgeWidth, bm.height() + 3);
        x = g.badge.right() + 1;
    }
    if (favorite) {
        g.favorite = QRect(x + 6, top + (tm.height() - 11) / 2, 11, 11);
        x = g.favorite.right() + 1;
    }
    if (stepUp) g.stepUp = QRect(x + 6, top + (tm.height() - 11) / 2, 11, 11);
    // Uses the full width, since badge and marks sit on the title line only.
    g.subtitle = QRect(left, top + tm.height() + 3, avail, sm.height());
    return g;
}

QSize WorkspaceItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The width of 300 stands in when the view passes a rect without one; the height is fixed
    // whatever the content.
    return {option.rect.width() > 0 ? option.rect.width() : 300, rowHeight};
}

void WorkspaceItemRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The style is asked for the row's panel only, with its selection look; text and icon are
    // emptied because they are painted below.
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, widget);

    const Geometry g = layout(option.rect, index, widget);
    const QColor gold = PeliskTheme::bronzeGold();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    const QColor text = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The secondary colour is worked out against the background it lands on, so this has to follow
    // the selection just as text does.
    const QColor ground = selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
    const QColor secondary = PeliskTheme::readableOn(text, ground, 0.6);
    // Symbols are requested for the device's pixel ratio to stay sharp on scaled screens. The
    // target rects are in logical units and the source is the whole pixmap, so the drawn size is
    // the same at any ratio.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;

    // The view uses the same painter for other rows; font, pen, brush and render hint must be put
    // back by the restore() at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Tile.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(g.tile), 7, 7);
    p->fillPath(tile, PeliskTheme::withAlpha(gold, 0.12));
    const QPixmap symbol =
        PeliskSymbols::pixmap(index.data(Model::CategorySymbolRole).toString(), 16, gold, dpr);
    p->drawPixmap(QRectF(g.tile.center().x() - 7.5, g.tile.center().y() - 7.5, 16, 16), symbol,
                  symbol.rect());

    // Title, badge, marks, second line; vault texts drawn as given.
    p->setFont(titleFont());
    p->setPen(text);
    const QFontMetrics tm(titleFont());
    // Qt::TextSingleLine makes line breaks in a title count as spaces, so the text can't spill
    // into the second line.
    p->drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                tm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, g.title.width() + 1));
    if (!g.badge.isEmpty()) {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(g.badge), g.badge.height() / 2.0, g.badge.height() / 2.0);
        p->fillPath(capsule, PeliskTheme::withAlpha(gold, 0.16));
        p->setFont(badgeFont());
        p->setPen(gold);
        // layout() made the capsule 12 wider than its text, so allowing width minus 10 leaves a
        // full-size badge uncut: text of 48 gives a capsule of 60 and a limit of 50. Only a badge
        // that was narrowed gets the ellipsis.
        p->drawText(
            g.badge, Qt::AlignCenter | Qt::TextSingleLine,
            QFontMetrics(badgeFont())
                .elidedText(index.data(Model::BadgeRole).toString(), Qt::ElideRight, g.badge.width() - 10));
    }
    if (!g.favorite.isEmpty()) {
        const QPixmap star = PeliskSymbols::pixmap(QStringLiteral("star.fill"), 11, gold, dpr);
        p->drawPixmap(QRectF(g.favorite), star, star.rect());
    }
    if (!g.stepUp.isEmpty()) {
        const QPixmap touch = PeliskSymbols::pixmap(QStringLiteral("touchid"), 11, gold, dpr);
        p->drawPixmap(QRectF(g.stepUp), touch, touch.rect());
    }
    p->setFont(subtitleFont());
    p->setPen(secondary);
    const QFontMetrics sm(subtitleFont());
    p->drawText(
        g.subtitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        sm.elidedText(index.data(Model::SubtitleLineRole).toString(), Qt::ElideRight, g.subtitle.width()));

    if (!g.expiryDot.isEmpty()) {
        // Without a pen the dot has no outline. The parts after it bring their own colours through
        // fillPath and pixmaps, so the pen needn't be set again.
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(255, 149, 0));
        p->drawEllipse(QRectF(g.expiryDot));
    }
    if (!g.oneClick.isEmpty()) {
        QPainterPath button;
        button.addRoundedRect(QRectF(g.oneClick), 6, 6);
        p->fillPath(button, PeliskTheme::withAlpha(gold, 0.13));
        const QPixmap icon =
            PeliskSymbols::pixmap(index.data(Model::OneClickSymbolRole).toString(), 13, gold, dpr);
        p->drawPixmap(QRectF(g.oneClick.center().x() - 6, g.oneClick.center().y() - 6, 13, 13), icon,
                      icon.rect());
    }
    QColor trashColor = secondary;
    // setAlphaF replaces the alpha of secondary rather than scaling it, giving 0.45.
    trashColor.setAlphaF(0.6f * 0.75f);
    const QPixmap trash =
        PeliskSymbols::pixmap(index.data(Model::TrashSymbolRole).toString(), 12, trashColor, dpr);
    p->drawPixmap(QRectF(g.trash.center().x() - 5.5, g.trash.center().y() - 5.5, 12, 12), trash,
                  trash.rect());
    p->restore();
}

bool WorkspaceItemRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                           const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress ||
        event->type() == QEvent::MouseButtonDblClick) {
        // The cast holds because the three types tested above are delivered as QMouseEvent.
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Geometry g = layout(option.rect, index, option.widget);
        const QPoint at = mouse->position().toPoint();
        // The button's rect is empty in rows without the action, while the trash rect is set in
        // every row and needs no such test.
        const bool onOneClick = !g.oneClick.isEmpty() && g.oneClick.contains(at);
        const bool onTrash = g.trash.contains(at);
        if (mouse->button() == Qt::LeftButton && (onOneClick || onTrash)) {
            // Press and double-click on a button are consumed too, but only the release emits.
            if (event->type() == QEvent::MouseButtonRelease) {
                // The id is copied out before the signal goes, so a receiver may change the list
                // without disturbing the value it was given.
                if (const auto id = idOf(index)) {
                    if (onOneClick)
                        emit oneClickRequested(*id);
                    else
                        emit trashRequested(*id);
                }
            }
            return true;  // a button, not a row click
        }
    }
    // Other mouse buttons, clicks beside the two buttons and other event types get the default
    // handling.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool WorkspaceItemRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                         const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only tooltip requests are answered here; other help events keep the base behaviour.
    if (!event || !view || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const Geometry g = layout(option.rect, index, view);
    QString tip;
    if (!g.oneClick.isEmpty() && g.oneClick.contains(event->pos())) {
        tip = WorkspaceText::format(QStringLiteral("1-Click %@"), view,
                                    {index.data(Model::OneClickTitleRole).toString()});
    } else if (g.trash.contains(event->pos())) {
        // The text follows the item's state, but editorEvent() emits the same trashRequested
        // either way; its receiver has to tell the two cases apart.
        tip = WorkspaceText::text(index.data(Model::TrashedRole).toBool()
                                      ? QStringLiteral("Xóa vĩnh viễn mục này")
                                      : QStringLiteral("Chuyển vào Thùng rác"),
                                  view);
    } else if (!g.expiryDot.isEmpty() && g.expiryDot.contains(event->pos())) {
        tip = WorkspaceText::text(QStringLiteral("Sắp đến hạn gia hạn!"), view);
    }
    if (tip.isEmpty()) {
        // Takes away a tip still showing from a neighbouring part. Returning true marks the
        // request as handled, so no other tooltip is looked up for the row.
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

}  // namespace pelisk
