#include "ui/PeliskFloatingToastOverlay.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QToolButton>

#include "ui/GlassPainting.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"

namespace pelisk {

PeliskFloatingToastOverlay::PeliskFloatingToastOverlay(QWidget* host, std::optional<QString> message,
                                                       std::function<void()> onDismiss)
    : QWidget(host),
      onDismiss_(std::move(onDismiss)),
      text_(new QLabel(this)),
      close_(new QToolButton(this)),
      slide_(new QPropertyAnimation(this, "pos", this)) {
    setObjectName(QStringLiteral("floatingToast"));
    auto* symbol =
        new PeliskSymbolView(QStringLiteral("checkmark.shield.fill"), 14, PeliskTheme::bronzeLight(), this);
    symbol->setObjectName(QStringLiteral("toastSymbol"));
    symbol->setFixedWidth(16);
    text_->setObjectName(QStringLiteral("toastMessage"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(PeliskFonts::system(12.5, QFont::DemiBold));
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette pal = text_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    text_->setPalette(pal);
    close_->setObjectName(QStringLiteral("toastCloseButton"));
    close_->setAccessibleName(PeliskViewText::lookup(QStringLiteral("Đóng"), host));
    close_->setFixedSize(20, 20);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 10px; background: %1; }")
                              .arg(PeliskTheme::rgb(1, 1, 1, 0.1).name(QColor::HexArgb)));
    PeliskSymbols::apply(close_, QStringLiteral("xmark"), 10, PeliskTheme::rgb(1, 1, 1, 0.65));
    connect(close_, &QToolButton::clicked, this, [this] {
        if (onDismiss_) onDismiss_();
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    row->addWidget(symbol);
    row->addWidget(text_, 1);
    row->addWidget(close_);

    shadow_ = new GlassShadow(this, [](const QRectF& a) { return GlassPainting::capsule(a); },
                              {{PeliskTheme::rgb(0, 0, 0, 0.32), 14, {0, 6}}});
    slide_->setDuration(280);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    if (host) host->installEventFilter(this);
    setMessage(message);
}

bool PeliskFloatingToastOverlay::isShowingToast() const {
    return message_ && !message_->isEmpty();
}

void PeliskFloatingToastOverlay::setBottomAnchored(bool bottom) {
    bottom_ = bottom;
    reposition();
}

void PeliskFloatingToastOverlay::setMessage(const std::optional<QString>& message, bool animated) {
    const bool wasShowing = isShowingToast();
    message_ = message;
    if (!isShowingToast()) {
        slide_->stop();
        hide();
        text_->clear();
        return;
    }
    text_->setText(*message_);
    reposition();
    raise();
    if (!wasShowing && animated && parentWidget()) {
        const QPoint end = pos();
        const int outside = bottom_ ? parentWidget()->height() : -height();
        slide_->setStartValue(QPoint(end.x(), outside));
        slide_->setEndValue(end);
        move(end.x(), outside);
        slide_->start();
    }
    show();
}

void PeliskFloatingToastOverlay::reposition() {
    if (!isShowingToast()) return;
    QWidget* host = parentWidget();
    const int available = host ? host->width() - 2 * trailingMargin : 480;
    // One line as wide as the text wants, unless the host is narrower: then
    // the label wraps and the capsule grows in height.
    const int chrome = 16 + 16 + 16 + 10 + 10 + close_->width();
    const int natural = qCeil(QFontMetricsF(text_->font()).horizontalAdvance(*message_)) + chrome + 2;
    const int w = std::max(chrome + 40, std::min(natural, available));
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
    const int x = host ? host->width() - trailingMargin - w : 0;
    const int y = bottom_ && host ? host->height() - topMargin - h : topMargin;
    if (slide_->state() == QAbstractAnimation::Running) {
        // Only the slide's height changes: the toast keeps to its corner.
        slide_->setStartValue(QPoint(x, slide_->startValue().toPoint().y()));
        slide_->setEndValue(QPoint(x, y));
    }
    setGeometry(x, y, w, h);
}

bool PeliskFloatingToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) reposition();
    return QWidget::eventFilter(watched, event);
}

void PeliskFloatingToastOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    p.fillPath(GlassPainting::capsule(area), PeliskTheme::withAlpha(PeliskTheme::shieldNavyDark(), 0.94));
    p.setPen(QPen(PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.65), 1.1));
    p.drawPath(GlassPainting::capsule(GlassPainting::strokeInside(area, 1.1)));
}

}  // namespace pelisk
