#include "ui/import/ImportWidgets.hpp"

#include <QDragEnterEvent>
#include <QLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"

namespace pelisk::importui {

QColor secondaryText(const QWidget* w) {
    return PeliskTheme::withAlpha(w->palette().color(QPalette::WindowText), 0.62);
}

QColor controlBackground(const QWidget* w, qreal alpha) {
    return PeliskTheme::withAlpha(w->palette().color(QPalette::Base), alpha);
}

QColor windowBackground(const QWidget* w, qreal alpha) {
    return PeliskTheme::withAlpha(w->palette().color(QPalette::Window), alpha);
}

QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3);
}

QFrame* card(const char* objectName, const QColor& fill, qreal radius, const QColor& border,
             qreal borderWidth, bool dashed, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromUtf8(objectName));
    QString sheet = QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px;")
                        .arg(frame->objectName(), css(fill))
                        .arg(radius);
    if (border.isValid() && borderWidth > 0) {
        sheet += QStringLiteral(" border: %1px %2 %3;")
                     .arg(borderWidth)
                     .arg(dashed ? QStringLiteral("dashed") : QStringLiteral("solid"), css(border));
    } else {
        sheet += QStringLiteral(" border: none;");
    }
    frame->setStyleSheet(sheet + QStringLiteral(" }"));
    return frame;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool rich) {
    auto* l = new QLabel(parent);
    l->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QWidget* symbol(const QString& name, qreal size, const QColor& color, QWidget* parent) {
    return new PeliskSymbolView(name, size, color, parent);
}

CardButton::CardButton(const QColor& fill, const QColor& border, qreal borderWidth, qreal radius,
                       QWidget* parent)
    : QAbstractButton(parent), fill_(fill), border_(border), borderWidth_(borderWidth), radius_(radius) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize CardButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(200, 60);
}

QSize CardButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize(100, 40);
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = borderWidth_ / 2.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
    QColor fill = fill_;
    if (isDown()) fill = fill.darker(110);
    p.fillPath(path, fill);
    if (borderWidth_ > 0)
        p.strokePath(path, QPen(hasFocus() ? PeliskTheme::bronzeGold() : border_, borderWidth_));
}

DropZone::DropZone(std::function<bool(const QMimeData*)> onDrop, QWidget* parent)
    : QFrame(parent), onDrop_(std::move(onDrop)) {
    setAcceptDrops(true);
}

bool DropZone::carriesLocalFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return true;
    }
    return false;
}

void DropZone::setTargeted(bool on) {
    if (targeted_ == on) return;
    targeted_ = on;
    emit isDropTargetedChanged(on);
}

void DropZone::dragEnterEvent(QDragEnterEvent* event) {
    if (!carriesLocalFile(event->mimeData())) {
        event->ignore();
        return;
    }
    setTargeted(true);
    event->acceptProposedAction();
}

void DropZone::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    QFrame::dragLeaveEvent(event);
}

void DropZone::dropEvent(QDropEvent* event) {
    setTargeted(false);
    if (onDrop_ && onDrop_(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

RadarRingView::RadarRingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("radarRing"));
    setFixedSize(124, 124);
    // A child of the ring, so whoever walks the window finds its animation.
    animation_.setParent(this);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(1350);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    animation_.setLoopCount(-1);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        phase_ = v.toReal();
        update();
    });
}

void RadarRingView::setRadarPulse(bool on) {
    pulse_ = on;
    animation_.stop();
    phase_ = 0;
    // Each cycle starts again from the rest look; it never runs backwards.
    if (on) animation_.start();
    update();
}

qreal RadarRingView::ringDiameter() const {
    return 64.0 + (116.0 - 64.0) * phase_;
}

qreal RadarRingView::ringOpacity() const {
    return 0.38 + (0.06 - 0.38) * phase_;
}

void RadarRingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setRadarPulse(true);
}

void RadarRingView::hideEvent(QHideEvent* event) {
    setRadarPulse(false);
    QWidget::hideEvent(event);
}

void RadarRingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const QColor gold = PeliskTheme::bronzeGold();
    const qreal d = ringDiameter();
    p.setPen(QPen(PeliskTheme::withAlpha(gold, ringOpacity()), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, d / 2, d / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(PeliskTheme::withAlpha(gold, 0.16));
    p.drawEllipse(centre, 31, 31);
    const QPixmap icon =
        PeliskSymbols::pixmap(QStringLiteral("dot.radiowaves.left.and.right"), 26, gold, devicePixelRatioF());
    p.drawPixmap(QPointF(centre.x() - 13, centre.y() - 13), icon);
}

}  // namespace pelisk::importui
