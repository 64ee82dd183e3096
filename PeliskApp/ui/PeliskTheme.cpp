#include "ui/PeliskTheme.hpp"

namespace PeliskTheme {

// Function-local statics: built once on first read, thread-safe, never rebuilt.
const QColor& bronzeGold() {
    static const QColor c = QColor::fromRgbF(0.851f, 0.655f, 0.416f, 1.0f);
    return c;
}
const QColor& bronzeLight() {
    static const QColor c = QColor::fromRgbF(0.924f, 0.791f, 0.558f, 1.0f);
    return c;
}
const QColor& bronzeDeep() {
    static const QColor c = QColor::fromRgbF(0.722f, 0.518f, 0.275f, 1.0f);
    return c;
}
const QColor& shieldNavyDark() {
    static const QColor c = QColor::fromRgbF(0.078f, 0.129f, 0.18f, 1.0f);
    return c;
}
const QColor& shieldNavyMid() {
    static const QColor c = QColor::fromRgbF(0.127f, 0.22f, 0.297f, 1.0f);
    return c;
}

QLinearGradient bronzeGradient(const QRectF& area) {
    QLinearGradient g(area.topLeft(), area.bottomRight());
    g.setColorAt(0.0, bronzeLight());
    g.setColorAt(0.5, bronzeGold());
    g.setColorAt(1.0, bronzeDeep());
    return g;
}

QColor withAlpha(const QColor& color, qreal alpha) {
    QColor c = color;
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor rgb(qreal red, qreal green, qreal blue, qreal alpha) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(alpha));
}

}  // namespace PeliskTheme
