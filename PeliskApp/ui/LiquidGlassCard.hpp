#pragma once
// A padded glass panel around any content: the glass surface with a fixed
// dark blue tint, a light sheen, a gradient rim drawn inside its edge, a deep
// black shadow below and a faint gold one above. The shadows fall outside the
// card's own rectangle (drawn by a GlassShadow beside it), so they take no
// room in layouts.
#include <QWidget>

namespace pelisk {

class GlassShadow;
class LiquidGlassSurface;

class LiquidGlassCard : public QWidget {
    Q_OBJECT

public:
    // The card takes ownership of `content` and insets it by `padding`.
    LiquidGlassCard(qreal cornerRadius, qreal padding, QWidget* content, QWidget* parent = nullptr);

    qreal cornerRadius() const { return cornerRadius_; }
    qreal padding() const { return padding_; }
    QWidget* content() const { return content_; }
    LiquidGlassSurface* surface() const { return surface_; }
    GlassShadow* shadow() const { return shadow_; }

    static constexpr qreal rimWidth = 1.15;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Rim;

    qreal cornerRadius_;
    qreal padding_;
    QWidget* content_;
    LiquidGlassSurface* surface_ = nullptr;
    Rim* rim_ = nullptr;
    GlassShadow* shadow_ = nullptr;
};

}  // namespace pelisk
