/*
 * Stacks three children into one panel: a surface at the back, the caller's content in a padded
 * layout, and a rim in front. Surface and rim belong to no layout, so resizeEvent stretches both
 * over the card while the layout places the content. The rim is painted into a pixmap when its
 * size or pixel ratio changes and is otherwise copied from there. Surface, rim and shadow all take
 * the same corner radius, which keeps their outlines matching.
 */
#include "ui/LiquidGlassCard.hpp"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include "ui/GlassPainting.hpp"
#include "ui/LiquidGlassSurface.hpp"
#include "ui/PeliskTheme.hpp"

namespace pelisk {

namespace {

// A layer drawn once per size into a pixmap and then only copied.
class CachedLayer : public QWidget {
public:
    CachedLayer(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {
        setAttribute(Qt::WA_NoSystemBackground);
        // The layer lies in front of the content, which would get no clicks without this.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    virtual void draw(QPainter& p, const QRectF& area) const = 0;
    qreal radius_;

    void paintEvent(QPaintEvent*) override {
        const qreal dpr = devicePixelRatioF();
        if (cache_.isNull() || cacheSize_ != size() || cache_.devicePixelRatio() != dpr) {
            QPixmap pm(size() * dpr);
            pm.setDevicePixelRatio(dpr);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            draw(p, QRectF(rect()));
            p.end();
            cache_ = pm;
            cacheSize_ = size();
        }
        // The rim is a thin ring along the edge: inside it the layer is empty.
        const int ring = qCeil(LiquidGlassCard::rimWidth) + 1;
        // A rim of 1.15 gives a ring of 3 pixels, so this region is 6 smaller than the layer each
        // way, and the corner run loses 3 because its edge has moved in by 3. draw() must leave
        // the region empty.
        const QRegion inside = GlassPainting::straightPart(size() - QSize(2 * ring, 2 * ring),
                                                           GlassPainting::cornerRun(radius_, size()) - ring)
                                   .translated(ring, ring);
        QPainter p(this);
        GlassPainting::drawWithoutHole(p, QPointF(0, 0), cache_, inside);
    }

private:
    QPixmap cache_;
    QSize cacheSize_;
};

}  // namespace

class LiquidGlassCard::Rim : public CachedLayer {
public:
    using CachedLayer::CachedLayer;

protected:
    void draw(QPainter& p, const QRectF& area) const override {
        QLinearGradient g(area.topLeft(), area.bottomRight());
        g.setColorAt(0, PeliskTheme::rgb(1, 1, 1, 0.52));
        g.setColorAt(1.0 / 3, PeliskTheme::rgb(0.96, 0.80, 0.35, 0.28));
        g.setColorAt(2.0 / 3, PeliskTheme::rgb(1, 1, 1, 0.08));
        g.setColorAt(1, PeliskTheme::rgb(1, 1, 1, 0.22));
        const QRectF inner = GlassPainting::strokeInside(area, rimWidth);
        p.setPen(QPen(QBrush(g), rimWidth));
        p.setBrush(Qt::NoBrush);
        // A pen straddles its path, so the radius drops by half the pen width, 0.575, to go with
        // the inset rectangle.
        p.drawPath(GlassPainting::continuousRoundedRect(inner, radius_ - rimWidth / 2));
    }
};

LiquidGlassCard::LiquidGlassCard(qreal cornerRadius, qreal padding, QWidget* content, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), padding_(padding), content_(content) {
    setObjectName(QStringLiteral("glassCard"));
    // Created first, so it lies beneath the siblings added after it.
    surface_ = new LiquidGlassSurface(cornerRadius, PeliskTheme::rgb(0.08, 0.12, 0.22, 0.36), this);
    surface_->setObjectName(QStringLiteral("glassSurface"));
    surface_->setSheen({{0, PeliskTheme::rgb(1, 1, 1, 0.13)},
                        {0.5, PeliskTheme::rgb(1, 1, 1, 0.04)},
                        {1, PeliskTheme::rgb(0, 0, 0, 0.16)}});
    auto* layout = new QVBoxLayout(this);
    const int m = qRound(padding);
    layout->setContentsMargins(m, m, m, m);
    layout->setSpacing(0);
    if (content_) layout->addWidget(content_);
    rim_ = new Rim(cornerRadius, this);
    rim_->raise();
    // The outline function holds a copy of the radius and so doesn't refer back to the card. The
    // corner run is worked out for a huge square because the card has no final size yet.
    shadow_ = new GlassShadow(
        this, [r = cornerRadius_](const QRectF& a) { return GlassPainting::continuousRoundedRect(a, r); },
        {{PeliskTheme::rgb(0, 0, 0, 0.42), 34, {0, 18}},
         {PeliskTheme::rgb(0.95, 0.72, 0.18, 0.07), 18, {0, -2}}},
        GlassPainting::cornerRun(cornerRadius, QSize(1 << 20, 1 << 20)));
}

// ChildAdded also arrives while the constructor creates the first children, before rim_ is set,
// hence the null check.
bool LiquidGlassCard::event(QEvent* event) {
    // The rim stays in front of content added later.
    if (event->type() == QEvent::ChildAdded && rim_) rim_->raise();
    return QWidget::event(event);
}

void LiquidGlassCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    surface_->setGeometry(rect());
    rim_->setGeometry(rect());
}

}  // namespace pelisk
