#include "ui/LiquidGlassSurface.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QtMath>

#include "ui/GlassPainting.hpp"
#include "ui/LiquidAmbientBackdrop.hpp"

namespace pelisk {

LiquidGlassSurface::LiquidGlassSurface(qreal cornerRadius, std::optional<QColor> tintColor, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), tint_(std::move(tintColor)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LiquidGlassSurface::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    overlaySize_ = QSize();
    update();
}

void LiquidGlassSurface::setTintColor(const std::optional<QColor>& tint) {
    if (!tint) return;
    tint_ = tint;
    overlaySize_ = QSize();
    update();
}

LiquidAmbientBackdrop* LiquidGlassSurface::backdrop() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* b = qobject_cast<LiquidAmbientBackdrop*>(w)) return b;
    return nullptr;
}

LiquidGlassSurface::Material LiquidGlassSurface::material() const {
    return backdrop() ? Material::BlurredBackdrop : Material::Fallback;
}

void LiquidGlassSurface::setSheen(const QGradientStops& stops) {
    sheen_ = stops;
    overlaySize_ = QSize();
    update();
}

using GlassPainting::cornerRun;

QRegion LiquidGlassSurface::straightPart() const {
    if (!backdrop()) return {};
    return GlassPainting::straightPart(size(), cornerRun(cornerRadius_, size()));
}

QVector<QRect> LiquidGlassSurface::cornerSquares() const {
    if (!backdrop()) return {};
    const int run = cornerRun(cornerRadius_, size());
    const int w = width(), h = height();
    return {QRect(0, 0, run, run), QRect(w - run, 0, run, run), QRect(0, h - run, run, run),
            QRect(w - run, h - run, run, run)};
}

const QImage& LiquidGlassSurface::shapeMask() const {
    ensureOverlay();
    return mask_;
}

void LiquidGlassSurface::ensureOverlay() const {
    const qreal dpr = devicePixelRatioF();
    if (overlaySize_ == size() && overlay_.devicePixelRatio() == dpr) return;
    const QRectF area(rect());
    const QPainterPath shape = GlassPainting::continuousRoundedRect(area, cornerRadius_);
    QPixmap pm(size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (tint_) p.fillPath(shape, *tint_);
    if (!sheen_.isEmpty()) {
        QLinearGradient g(area.topLeft(), area.bottomRight());
        g.setStops(sheen_);
        p.fillPath(shape, g);
    }
    p.end();
    overlay_ = pm;
    overlaySize_ = size();
    mask_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    mask_.fill(Qt::transparent);
    QPainter m(&mask_);
    m.setRenderHint(QPainter::Antialiasing);
    m.scale(dpr, dpr);
    m.fillPath(shape, Qt::white);
}

void LiquidGlassSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    LiquidAmbientBackdrop* b = backdrop();
    if (!b) {
        const QPainterPath shape = GlassPainting::continuousRoundedRect(area, cornerRadius_);
        p.fillPath(shape, QColor(28, 30, 36, 214));
        if (!sheen_.isEmpty()) {
            QLinearGradient g(area.topLeft(), area.bottomRight());
            g.setStops(sheen_);
            p.fillPath(shape, g);
        }
        return;
    }
    // The backdrop has painted the blurred copy under us.
    ensureOverlay();
    p.drawPixmap(0, 0, overlay_);
}

}  // namespace pelisk
