#include "ui/PeliskFlowLayout.hpp"

#include <QSpacerItem>
#include <QWidget>
#include <algorithm>

namespace pelisk {

PeliskFlowLayout::PeliskFlowLayout(QWidget* parent, int spacing, int lineSpacing)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

PeliskFlowLayout::~PeliskFlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void PeliskFlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    stretch_.append(false);
}

void PeliskFlowLayout::addStretch() {
    items_.append(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    stretch_.append(true);
    invalidate();
}

int PeliskFlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* PeliskFlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* PeliskFlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    stretch_.removeAt(index);
    return items_.takeAt(index);
}

Qt::Orientations PeliskFlowLayout::expandingDirections() const {
    return {};
}

int PeliskFlowLayout::heightForWidth(int width) const {
    return place(QRect(0, 0, width, 0), false);
}

QSize PeliskFlowLayout::minimumSize() const {
    // As narrow as its widest control: everything else wraps. As tall as its
    // lines at the width it was last given, so a box layout that does not ask
    // for the height at a width still makes room for every line.
    QSize size;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    size += QSize(m.left() + m.right(), m.top() + m.bottom());
    if (placedWidth_ > 0) size.setHeight(std::max(size.height(), heightForWidth(placedWidth_)));
    return size;
}

QSize PeliskFlowLayout::sizeHint() const {
    int width = 0, height = 0, shown = 0;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (stretch_[i] || items_[i]->isEmpty()) continue;
        const QSize hint = items_[i]->sizeHint();
        width += hint.width() + (shown++ ? spacing_ : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void PeliskFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const int before = placedWidth_ > 0 ? heightForWidth(placedWidth_) : -1;
    placedWidth_ = rect.width();
    place(rect, true);
    // A change in the number of lines changes the minimum height: ask again.
    if (heightForWidth(placedWidth_) != before) invalidate();
}

int PeliskFlowLayout::place(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // One line when everything fits: the stretch then takes the spare width.
    int natural = 0, shown = 0;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (stretch_[i] || items_[i]->isEmpty()) continue;
        natural += items_[i]->sizeHint().width() + (shown++ ? spacing_ : 0);
    }
    const bool oneLine = natural <= area.width();
    const int spare = oneLine ? area.width() - natural : 0;
    int stretches = 0;
    for (qsizetype i = 0; i < items_.size(); ++i) stretches += stretch_[i] ? 1 : 0;

    int x = area.x(), y = area.y(), lineHeight = 0;
    bool lineStart = true;
    QList<std::pair<QLayoutItem*, QRect>> line;
    auto flush = [&] {
        // Every control of a line is centred on the line's height.
        for (auto& [item, r] : line) {
            const int h = std::min(r.height(), lineHeight);
            if (apply) item->setGeometry(QRect(r.x(), y + (lineHeight - h) / 2, r.width(), h));
        }
        line.clear();
    };
    for (qsizetype i = 0; i < items_.size(); ++i) {
        QLayoutItem* item = items_[i];
        if (stretch_[i]) {
            if (oneLine && stretches > 0) x += spare / stretches;
            continue;
        }
        if (item->isEmpty()) continue;
        QSize hint = item->sizeHint();
        hint.setWidth(std::min(hint.width(), area.width()));
        if (!lineStart && x + spacing_ + hint.width() > area.x() + area.width()) {
            flush();
            y += lineHeight + lineSpacing_;
            x = area.x();
            lineHeight = 0;
            lineStart = true;
        }
        if (!lineStart) x += spacing_;
        line.append({item, QRect(QPoint(x, y), hint)});
        x += hint.width();
        lineHeight = std::max(lineHeight, hint.height());
        lineStart = false;
    }
    flush();
    const QMargins m = contentsMargins();
    return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace pelisk
