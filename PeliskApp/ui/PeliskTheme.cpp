#include "ui/PeliskTheme.hpp"

#include <algorithm>
#include <cmath>

namespace pelisk {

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

namespace {

qreal linear(qreal channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor mixed(const QColor& top, const QColor& under, qreal alpha) {
    auto channel = [alpha](float a, float b) {
        return static_cast<float>(static_cast<qreal>(a) * alpha + static_cast<qreal>(b) * (1 - alpha));
    };
    return QColor::fromRgbF(channel(top.redF(), under.redF()), channel(top.greenF(), under.greenF()),
                            channel(top.blueF(), under.blueF()));
}

}  // namespace

qreal contrastRatio(const QColor& a, const QColor& b) {
    const qreal la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& text, const QColor& background, qreal alpha) {
    for (qreal a = std::clamp(alpha, 0.0, 1.0); a < 1.0; a += 0.02) {
        const QColor shown = mixed(text, background, a);
        if (contrastRatio(shown, background) >= 4.5) return shown;
    }
    return mixed(text, background, 1.0);
}

}  // namespace PeliskTheme

}  // namespace pelisk
