#include "ui/GlassPainting.hpp"

#include <QEvent>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <vector>

namespace pelisk {

namespace GlassPainting {

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    if (radius >= half) return capsule(rect);
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    // The corner starts 1.28 r from the corner point (a circle starts at r) and
    // its handles sit closer to the corner, which keeps the curvature
    // continuous where arc meets edge.
    const qreal run = std::min(radius * 1.28, half);
    const qreal handle = run * 0.36;
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    path.moveTo(l + run, t);
    path.lineTo(r - run, t);
    path.cubicTo(r - handle, t, r, t + handle, r, t + run);
    path.lineTo(r, b - run);
    path.cubicTo(r, b - handle, r - handle, b, r - run, b);
    path.lineTo(l + run, b);
    path.cubicTo(l + handle, b, l, b - handle, l, b - run);
    path.lineTo(l, t + run);
    path.cubicTo(l, t + handle, l + handle, t, l + run, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QRectF strokeInside(const QRectF& rect, qreal lineWidth) {
    const qreal h = lineWidth / 2;
    return rect.adjusted(h, h, -h, -h);
}

namespace {

// One box pass along rows (horizontal) or columns, premultiplied ARGB32.
void boxPass(QImage& image, int radius, bool horizontal) {
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* bits = reinterpret_cast<quint32*>(image.bits());
    const qsizetype step = horizontal ? 1 : stride;
    const int window = 2 * radius + 1;
    std::vector<quint32> line(static_cast<size_t>(length));
    for (int i = 0; i < lines; ++i) {
        quint32* base = horizontal ? bits + static_cast<qsizetype>(i) * stride : bits + i;
        for (int k = 0; k < length; ++k) line[static_cast<size_t>(k)] = base[k * step];
        quint32 sum[4] = {0, 0, 0, 0};
        auto at = [&](int k) -> quint32 {
            return (k < 0 || k >= length) ? 0u : line[static_cast<size_t>(k)];
        };
        for (int k = -radius; k <= radius; ++k) {
            const quint32 p = at(k);
            for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xffu;
        }
        for (int k = 0; k < length; ++k) {
            quint32 out = 0;
            for (int c = 0; c < 4; ++c) out |= (sum[c] / static_cast<quint32>(window)) << (8 * c);
            base[k * step] = out;
            const quint32 in = at(k + radius + 1), gone = at(k - radius);
            for (int c = 0; c < 4; ++c) sum[c] += ((in >> (8 * c)) & 0xffu) - ((gone >> (8 * c)) & 0xffu);
        }
    }
}

}  // namespace

void blur(QImage& image, qreal radius) {
    if (radius <= 0 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The blur radius is taken as twice the standard deviation; three box
    // passes of this width approximate that Gaussian.
    const qreal sigma = radius / 2;
    const int box = std::max(1, qRound((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, box, true);
        boxPass(image, box, false);
    }
}

void drawWithoutHole(QPainter& p, const QPointF& topLeft, const QPixmap& pixmap, const QRegion& hole) {
    const qreal dpr = pixmap.devicePixelRatio();
    const QRect whole(QPoint(0, 0), (QSizeF(pixmap.size()) / dpr).toSize());
    for (const QRect& band : QRegion(whole) - hole) {
        const QRectF source(QPointF(band.topLeft()) * dpr, QSizeF(band.size()) * dpr);
        p.drawPixmap(QRectF(topLeft + QPointF(band.topLeft()), QSizeF(band.size())), pixmap, source);
    }
}

QRegion straightPart(const QSize& size, int run) {
    const QRect r(QPoint(0, 0), size);
    return QRegion(r.adjusted(run, 0, -run, 0)) | QRegion(r.adjusted(0, run, 0, -run));
}

int cornerRun(qreal radius, const QSize& size) {
    return std::min(qCeil(radius * 1.28) + 1, std::min(size.width(), size.height()) / 2);
}

QMargins shadowReach(const QVector<ShadowSpec>& shadows) {
    int left = 0, top = 0, right = 0, bottom = 0;
    for (const ShadowSpec& s : shadows) {
        if (s.color.alpha() == 0) continue;
        // Two standard deviations: beyond, the shadow is under 1 % of its
        // strength and drawing it would only cost time.
        const qreal spread = s.radius + 1;
        left = std::max(left, qCeil(spread - s.offset.x()));
        right = std::max(right, qCeil(spread + s.offset.x()));
        top = std::max(top, qCeil(spread - s.offset.y()));
        bottom = std::max(bottom, qCeil(spread + s.offset.y()));
    }
    return {std::max(left, 0), std::max(top, 0), std::max(right, 0), std::max(bottom, 0)};
}

}  // namespace GlassPainting

GlassShadow::GlassShadow(QWidget* target, Shape shape, QVector<GlassPainting::ShadowSpec> shadows,
                         int holeInset)
    : QWidget(target->parentWidget() ? target->parentWidget() : target),
      target_(target),
      shape_(std::move(shape)),
      holeInset_(holeInset) {
    // Until the target has a parent the shadow waits, hidden, as its child.
    hide();
    connect(target, &QObject::destroyed, this, [this] {
        target_ = nullptr;
        hide();
        deleteLater();
    });
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(target->objectName() + QStringLiteral("Shadow"));
    target_->installEventFilter(this);
    setShadows(std::move(shadows));
}

void GlassShadow::setShadows(QVector<GlassPainting::ShadowSpec> shadows) {
    if (shadows == shadows_ && !cacheSize_.isEmpty()) return;
    shadows_ = std::move(shadows);
    reach_ = GlassPainting::shadowReach(shadows_);
    cache_ = QPixmap();
    cacheSize_ = QSize();
    follow();
    update();
}

void GlassShadow::follow() {
    if (!target_ || !target_->parentWidget()) return;
    if (target_->parentWidget() != parentWidget()) setParent(target_->parentWidget());
    setGeometry(target_->geometry().marginsAdded(reach_));
    const bool visible = target_->isVisibleTo(parentWidget()) && !shadows_.isEmpty();
    setVisible(visible);
    if (visible) stackUnder(target_);
}

bool GlassShadow::eventFilter(QObject* watched, QEvent* event) {
    if (target_ && watched == target_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            // Also told while the window is not shown yet: a target hidden before
            // then must not leave its shadow behind.
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
            case QEvent::ParentChange:
            case QEvent::ZOrderChange:
                follow();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GlassShadow::paintEvent(QPaintEvent*) {
    if (!target_) return;
    const qreal dpr = devicePixelRatioF();
    if (cacheSize_ != size() || cache_.isNull()) {
        QImage sum(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        sum.fill(Qt::transparent);
        const QRectF shapeRect(reach_.left(), reach_.top(), target_->width(), target_->height());
        for (const auto& s : shadows_) {
            if (s.color.alpha() == 0) continue;
            QImage layer(sum.size(), QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            {
                QPainter p(&layer);
                p.setRenderHint(QPainter::Antialiasing);
                p.scale(dpr, dpr);
                p.fillPath(shape_(shapeRect.translated(s.offset)), s.color);
            }
            GlassPainting::blur(layer, s.radius * dpr);
            QPainter p(&sum);
            p.drawImage(0, 0, layer);
        }
        {
            // A shadow lies only outside its shape: the glass above is translucent.
            QPainter p(&sum);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillPath(shape_(shapeRect), Qt::black);
        }
        cache_ = QPixmap::fromImage(std::move(sum));
        cache_.setDevicePixelRatio(dpr);
        cacheSize_ = size();
    }
    // Inside the shape the shadow was cleared: only its band is drawn.
    QRegion hole;
    if (holeInset_ >= 0)
        hole =
            GlassPainting::straightPart(target_->size(), holeInset_).translated(reach_.left(), reach_.top());
    QPainter p(this);
    GlassPainting::drawWithoutHole(p, QPointF(0, 0), cache_, hole);
}

}  // namespace pelisk
