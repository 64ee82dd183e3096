#include "ui/LiquidGlassPrimaryButton.hpp"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include "ui/GlassPainting.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"

namespace pelisk {

namespace {

// Room left around the capsule for the 1 % lift while hovered.
constexpr int liftMarginX = 4;
constexpr int liftMarginY = 1;
constexpr qreal symbolSize = 15;
constexpr qreal spacing = 8;

QFont titleFont() {
    return PeliskFonts::rounded(14.5, QFont::Bold);
}

}  // namespace

LiquidGlassPrimaryButton::LiquidGlassPrimaryButton(const QString& title, std::optional<QString> systemImage,
                                                   bool isDisabled, std::function<void()> action,
                                                   QWidget* parent)
    : QAbstractButton(parent),
      titleKey_(title),
      systemImage_(std::move(systemImage)),
      action_(std::move(action)),
      hoverAnimation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("glassPrimaryButton"));
    setFont(titleFont());
    setText(PeliskViewText::lookup(titleKey_, this));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setEnabled(!isDisabled);
    hoverAnimation_->setDuration(150);
    hoverAnimation_->setEasingCurve(QEasingCurve::OutQuad);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hoverProgress_ = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
    shadow_ = new GlassShadow(
        this,
        [](const QRectF& a) {
            return GlassPainting::capsule(a.adjusted(liftMarginX, liftMarginY, -liftMarginX, -liftMarginY));
        },
        {});
    updateShadow();
}

void LiquidGlassPrimaryButton::setDisabled(bool disabled) {
    setEnabled(!disabled);
}

void LiquidGlassPrimaryButton::setTitle(const QString& title) {
    if (title == titleKey_) return;
    titleKey_ = title;
    setText(PeliskViewText::lookup(titleKey_, this));
    setAccessibleName(text());
    updateGeometry();
    update();
}

QSize LiquidGlassPrimaryButton::sizeHint() const {
    const QFontMetricsF fm(titleFont());
    qreal w = fm.horizontalAdvance(text());
    if (systemImage_) w += symbolSize + spacing;
    const qreal h = std::max(fm.height(), symbolSize) + 24;
    return {qCeil(w) + 48 + 2 * liftMarginX, qCeil(h) + 2 * liftMarginY};
}

QSize LiquidGlassPrimaryButton::minimumSizeHint() const {
    return sizeHint();
}

void LiquidGlassPrimaryButton::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    hoverAnimation_->stop();
    hoverAnimation_->setStartValue(hoverProgress_);
    hoverAnimation_->setEndValue(hovering ? 1.0 : 0.0);
    hoverAnimation_->start();
    updateShadow();
}

// Hover is tracked also while disabled; it then changes nothing visible.
void LiquidGlassPrimaryButton::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void LiquidGlassPrimaryButton::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void LiquidGlassPrimaryButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        updateShadow();
        update();
    } else if (event->type() == QEvent::LocaleChange) {
        setText(PeliskViewText::lookup(titleKey_, this));
        setAccessibleName(text());
        updateGeometry();
    }
    QAbstractButton::changeEvent(event);
}

void LiquidGlassPrimaryButton::updateShadow() {
    if (!shadow_) return;
    if (!isEnabled()) {
        shadow_->setShadows({});
        return;
    }
    shadow_->setShadows(
        {{PeliskTheme::rgb(0.95, 0.72, 0.16, hovering_ ? 0.42 : 0.24), hovering_ ? 18.0 : 10.0, {0, 4}}});
}

void LiquidGlassPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // At rest the whole button comes from a pixmap made once per size and
    // state: it repaints with every frame of the backdrop behind it.
    const bool atRest = hoverProgress_ == 0 || hoverProgress_ == 1;
    if (!atRest) {
        paintButton(p);
        return;
    }
    const int state = (isEnabled() ? 2 : 0) + (hoverProgress_ == 1 ? 1 : 0);
    const qreal dpr = devicePixelRatioF();
    Cached& c = cache_[state];
    if (c.pixmap.isNull() || c.size != size() || c.text != text() || c.pixmap.devicePixelRatio() != dpr) {
        QPixmap pm(size() * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter bp(&pm);
        paintButton(bp);
        bp.end();
        c = {pm, size(), text()};
    }
    p.drawPixmap(0, 0, c.pixmap);
}

void LiquidGlassPrimaryButton::paintButton(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QRectF capsuleRect = QRectF(rect()).adjusted(liftMarginX, liftMarginY, -liftMarginX, -liftMarginY);
    if (enabled && hoverProgress_ > 0) {
        const qreal s = 1 + 0.01 * hoverProgress_;
        const QPointF c = capsuleRect.center();
        p.translate(c);
        p.scale(s, s);
        p.translate(-c);
    }
    const QPainterPath shape = GlassPainting::capsule(capsuleRect);
    if (enabled) {
        p.fillPath(shape, PeliskTheme::bronzeGradient(capsuleRect));
    } else {
        QLinearGradient g(capsuleRect.topLeft(), capsuleRect.bottomLeft());
        g.setColorAt(0, PeliskTheme::rgb(1, 1, 1, 0.10));
        g.setColorAt(1, PeliskTheme::rgb(1, 1, 1, 0.06));
        p.fillPath(shape, g);
    }
    QLinearGradient rim(capsuleRect.topLeft(), capsuleRect.bottomLeft());
    rim.setColorAt(0, PeliskTheme::rgb(1, 1, 1, enabled ? 0.70 : 0.12));
    rim.setColorAt(1, PeliskTheme::rgb(1, 1, 1, 0.10));
    p.setPen(QPen(QBrush(rim), 1));
    p.drawPath(GlassPainting::capsule(GlassPainting::strokeInside(capsuleRect, 1)));

    const QColor ink = enabled ? PeliskTheme::rgb(0.06, 0.09, 0.16) : PeliskTheme::rgb(1, 1, 1, 0.4);
    const QFontMetricsF fm(font());
    const qreal textWidth = fm.horizontalAdvance(text());
    const qreal contentWidth = textWidth + (systemImage_ ? symbolSize + spacing : 0);
    qreal x = capsuleRect.center().x() - contentWidth / 2;
    if (systemImage_) {
        const QPixmap pm = PeliskSymbols::pixmap(*systemImage_, symbolSize, ink, devicePixelRatioF());
        p.drawPixmap(QPointF(x, capsuleRect.center().y() - symbolSize / 2), pm);
        x += symbolSize + spacing;
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(x, capsuleRect.top(), textWidth + 1, capsuleRect.height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace pelisk
