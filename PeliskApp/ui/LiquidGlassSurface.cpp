#include "ui/LiquidGlassSurface.hpp"

#include <QPainter>

#include "ui/GlassPainting.hpp"
#include "ui/LiquidAmbientBackdrop.hpp"

LiquidGlassSurface::LiquidGlassSurface(qreal cornerRadius, std::optional<QColor> tintColor, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), tint_(std::move(tintColor)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LiquidGlassSurface::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

void LiquidGlassSurface::setTintColor(const std::optional<QColor>& tint) {
    if (!tint) return;
    tint_ = tint;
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

void LiquidGlassSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = GlassPainting::continuousRoundedRect(QRectF(rect()), cornerRadius_);
    p.setClipPath(shape);
    if (LiquidAmbientBackdrop* b = backdrop()) {
        qreal scale = 1;
        const QImage& snapshot = b->glassSnapshot(&scale);
        const QPointF origin = mapTo(b, QPoint(0, 0));
        const QRectF source(origin * scale, QSizeF(size()) * scale);
        // Bilinear enlargement of the small snapshot adds to its blur.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), snapshot, source);
        if (tint_) p.fillRect(rect(), *tint_);
    } else {
        p.fillRect(rect(), QColor(28, 30, 36, 214));
    }
}
