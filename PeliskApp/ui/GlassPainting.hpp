#pragma once
// Drawing helpers of the glass look: smooth-cornered shapes, blur, and the
// shadow a control casts outside its own rectangle.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QVector>
#include <QWidget>
#include <functional>

namespace pelisk {

namespace GlassPainting {

// A rounded rectangle with continuous corners: each corner blends into the
// straight edge over a longer run than a circular arc does. A radius of at
// least half the shorter side gives a capsule.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
QPainterPath capsule(const QRectF& rect);
// The same shape inset by half a stroke width, so a stroke of that width
// stays inside the original outline.
QRectF strokeInside(const QRectF& rect, qreal lineWidth);

// Gaussian-like blur (three box passes) of a premultiplied ARGB image, in place.
void blur(QImage& image, qreal radius);

struct ShadowSpec {
    QColor color;
    qreal radius = 0;  // blur radius in logical pixels
    QPointF offset;
    friend bool operator==(const ShadowSpec&, const ShadowSpec&) = default;
};

// Draws `pixmap` at `topLeft` except `hole` (in the pixmap's logical
// coordinates), which the caller knows to be transparent: rims and shadows
// then cost only their band.
void drawWithoutHole(QPainter& p, const QPointF& topLeft, const QPixmap& pixmap, const QRegion& hole);
// What a rounded rectangle of `size` surely covers: the whole rectangle but
// the four corner squares of side `cornerRun`.
QRegion straightPart(const QSize& size, int cornerRun);
// How far in from each edge a continuous corner of `radius` has ended.
int cornerRun(qreal radius, const QSize& size);

// Margin the given shadows reach beyond their shape, per edge.
QMargins shadowReach(const QVector<ShadowSpec>& shadows);

}  // namespace GlassPainting

// Draws the shadows of a target widget outside its bounds. It lives beside the
// target in the same parent, just below it, follows its geometry and
// visibility, and takes no input. The blurred image is made once per size and
// set of shadows, so a repaint only copies a pixmap.
class GlassShadow : public QWidget {
    Q_OBJECT

public:
    using Shape = std::function<QPainterPath(const QRectF&)>;
    // `holeInset`: the corner run of the target's rounded shape (-1: none);
    // what the shape surely covers has no shadow and is skipped.
    GlassShadow(QWidget* target, Shape shape, QVector<GlassPainting::ShadowSpec> shadows, int holeInset = -1);

    void setShadows(QVector<GlassPainting::ShadowSpec> shadows);
    const QVector<GlassPainting::ShadowSpec>& shadows() const { return shadows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QWidget* target_;
    Shape shape_;
    QVector<GlassPainting::ShadowSpec> shadows_;
    QMargins reach_;
    int holeInset_;
    QPixmap cache_;
    QSize cacheSize_;
};

}  // namespace pelisk
