#include "ui/PeliskSwitch.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "ui/PeliskTheme.hpp"

namespace pelisk {

PeliskSwitch::PeliskSwitch(QWidget* parent) : QCheckBox(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
}

int PeliskSwitch::textHeight(int width) const {
    const int room = std::max(1, width - trackWidth - gap);
    return fontMetrics().boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text()).height();
}

QSize PeliskSwitch::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {trackWidth + gap + textWidth + 2, std::max(trackHeight, fontMetrics().height()) + 4};
}

QSize PeliskSwitch::minimumSizeHint() const {
    // The longest word still fits; the rest wraps.
    int word = 0;
    for (const QString& part : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, fontMetrics().horizontalAdvance(part));
    return {trackWidth + gap + std::min(word, 160) + 2,
            heightForWidth(trackWidth + gap + std::min(word, 160) + 2)};
}

int PeliskSwitch::heightForWidth(int width) const {
    return std::max(trackHeight, textHeight(width)) + 4;
}

bool PeliskSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void PeliskSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int top =
        2 + (std::min(height() - 4, std::max(trackHeight, fontMetrics().height())) - trackHeight) / 2;
    const QRectF track(0.5, top + 0.5, trackWidth - 1, trackHeight - 1);
    QPainterPath path;
    path.addRoundedRect(track, track.height() / 2, track.height() / 2);
    const QColor text = palette().color(QPalette::WindowText);
    const bool on = isChecked();
    p.fillPath(path, on ? PeliskTheme::bronzeGold() : PeliskTheme::withAlpha(text, 0.18));
    p.setPen(QPen(on ? PeliskTheme::bronzeDeep() : PeliskTheme::withAlpha(text, 0.55), 1));
    p.drawPath(path);
    const qreal knob = trackHeight - 6;
    const qreal x = on ? track.right() - 3 - knob : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xbb, 0xbb, 0xbb));
    p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
    if (hasFocus()) {
        p.setPen(QPen(PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.9), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.setPen(isEnabled() ? text : PeliskTheme::withAlpha(text, 0.5));
    p.setFont(font());
    const QRect room(trackWidth + gap, 2, width() - trackWidth - gap, height() - 4);
    p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, this->text());
}

}  // namespace pelisk
