#pragma once
// Paints one item row: category tile, title with badge, favourite and
// step-up marks, second line, expiry dot, one-click button and trash button.
// The two buttons are parts of the painted row: a click on one of them emits
// its signal with the row's id instead of only selecting the row; a click
// anywhere else in the row selects it. Help texts come as tooltips.
#include <QRect>
#include <QStyledItemDelegate>

#include "base/Uuid.hpp"

namespace pelisk {

class WorkspaceItemRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit WorkspaceItemRowDelegate(QObject* parent = nullptr);

    struct Geometry {
        QRect tile;
        QRect title;
        QRect badge;  // empty without a badge
        QRect favorite;
        QRect stepUp;
        QRect subtitle;
        QRect expiryDot;  // empty unless expiring soon
        QRect oneClick;   // empty without a one-click action
        QRect trash;
    };
    // Where each part of the row at `index` lies inside `rect`.
    static Geometry layout(const QRect& rect, const QModelIndex& index, const QWidget* widget);
    static constexpr int rowHeight = 46;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void oneClickRequested(const pelisk::Uuid& id);
    void trashRequested(const pelisk::Uuid& id);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

}  // namespace pelisk
