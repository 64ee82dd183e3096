#pragma once
// A frosted glass panel of a given corner radius and optional tint.
//
// The desktop behind the window is not ours to read, so the glass shows a
// blurred copy of our own backdrop: inside a LiquidAmbientBackdrop the
// backdrop paints that copy under the surface, which adds its tint (and a
// sheen, if given). Nothing opaque may lie between the backdrop and the
// surface: it would hide the glass the backdrop painted.
// Elsewhere it falls back to a plain dark translucent material (the tint is
// not used there), still clipped to its rounded shape.
#include <QColor>
#include <QGradient>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QVector>
#include <QWidget>
#include <optional>

namespace pelisk {

class LiquidAmbientBackdrop;

class LiquidGlassSurface : public QWidget {
    Q_OBJECT

public:
    enum class Material { BlurredBackdrop, Fallback };

    explicit LiquidGlassSurface(qreal cornerRadius, std::optional<QColor> tintColor = std::nullopt,
                                QWidget* parent = nullptr);

    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);
    std::optional<QColor> tintColor() const { return tint_; }
    // No tint given leaves the tint the surface already has.
    void setTintColor(const std::optional<QColor>& tint);

    // A gradient laid over the glass from its top-leading to its
    // bottom-trailing corner (a card's sheen); empty for none.
    void setSheen(const QGradientStops& stops);

    // Which glass the surface draws at its current place.
    Material material() const;
    // Where the backdrop paints the blurred glass for this surface: the
    // rectangle parts, and the rounded corners (empty on the fallback).
    QRegion straightPart() const;
    QVector<QRect> cornerSquares() const;
    // The shape's coverage as alpha (device pixels), for the rounded corners.
    const QImage& shapeMask() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LiquidAmbientBackdrop* backdrop() const;

    qreal cornerRadius_;
    std::optional<QColor> tint_;
    QGradientStops sheen_;
    void ensureOverlay() const;
    mutable QPixmap overlay_;  // tint and sheen inside the shape, made once per size
    mutable QSize overlaySize_;
    mutable QImage mask_;
};

}  // namespace pelisk
