#include "app/AppSymbols.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pelisk {

// A padlock, with a shield behind it for "lock.shield.fill".
QIcon appSymbolIcon(const QString& name) {
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0xB0, 0x8D, 0x57);
    if (name == QLatin1String("lock.shield.fill")) {
        QPainterPath shield;
        shield.moveTo(18, 2);
        shield.lineTo(32, 7);
        shield.cubicTo(32, 22, 26, 30, 18, 34);
        shield.cubicTo(10, 30, 4, 22, 4, 7);
        shield.closeSubpath();
        p.fillPath(shield, ink.darker(140));
    }
    p.setPen(QPen(ink.lighter(130), 3));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRect(12, 7, 12, 14), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(ink.lighter(130));
    p.drawRoundedRect(QRect(9, 15, 18, 14), 3, 3);
    p.end();
    return QIcon(pixmap);
}

}  // namespace pelisk
