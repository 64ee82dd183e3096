#pragma once
// A frosted glass panel of a given corner radius and optional tint.
//
// The desktop behind the window is not ours to read, so the glass shows a
// blurred copy of our own backdrop: inside a LiquidAmbientBackdrop it draws
// the backdrop's blurred snapshot for the area behind it, then the tint.
// Elsewhere it falls back to a plain dark translucent material (the tint is
// not used there), still clipped to its rounded shape.
#include <QColor>
#include <QWidget>
#include <optional>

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

    // Which glass the surface draws at its current place.
    Material material() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LiquidAmbientBackdrop* backdrop() const;

    qreal cornerRadius_;
    std::optional<QColor> tint_;
};
