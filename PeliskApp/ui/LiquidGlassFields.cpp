/*
 * Turns focus changes, typing and clicks on a line edit into the look of a glass field. The frame
 * class filters the edit's focus events and passes real changes to focusChanged(); the subclass
 * then moves the focus progress, gradually or at once, and paintEvent draws that state through
 * paintFrame(). The two end states are kept as pixmaps, values in between are drawn directly.
 * Typed text stays in the line edit, and edited() tells listeners to fetch it. Texts shown to the
 * user are stored as lookup keys, so retranslate() can look them up again after a locale change.
 */
#include "ui/LiquidGlassFields.hpp"
#include "ui/SecretFieldGuard.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVariantAnimation>

#include "ui/GlassPainting.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/SingleLineLimit.hpp"

namespace pelisk {

namespace {

constexpr qreal fieldRadius = 14;

// Blends all four channels linearly, alpha included: t = 0 gives a, t = 1 gives b, and halfway
// between alphas 0.24 and 0.88 the result has 0.56. Keep t within 0 and 1, or a channel may leave
// the valid range.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    const auto f = [t](float x, float y) { return static_cast<float>(x + (y - x) * static_cast<float>(t)); };
    return QColor::fromRgbF(f(a.redF(), b.redF()), f(a.greenF(), b.greenF()), f(a.blueF(), b.blueF()),
                            f(a.alphaF(), b.alphaF()));
}

QColor white(qreal alpha) {
    return PeliskTheme::rgb(1, 1, 1, alpha);
}

void styleInput(QLineEdit* input) {
    input->setFrame(false);
    PeliskInputLimits::applySingleLineLimit(input);
    // The painted rim shows the focus, so the native macOS ring is turned off.
    input->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = input->palette();
    // Lets the fill painted by the parent frame show through the input.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::PlaceholderText, white(0.4));
    pal.setColor(QPalette::Highlight, PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.55));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    input->setPalette(pal);
    input->setObjectName(QStringLiteral("input"));
}

void paintFill(QPainter& p, const QRectF& area, qreal fillAlpha) {
    p.fillPath(GlassPainting::continuousRoundedRect(area, fieldRadius), white(fillAlpha));
}

// Draws the stroke within the area. The radius shrinks by half the stroke width along with the
// rectangle: a width of 1.3 is drawn with radius 14 - 0.65 = 13.35.
void paintRim(QPainter& p, const QRectF& area, const QBrush& brush, qreal width) {
    p.setPen(QPen(brush, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(GlassPainting::continuousRoundedRect(GlassPainting::strokeInside(area, width),
                                                    fieldRadius - width / 2));
}

QHBoxLayout* fieldRow(QWidget* owner) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    return row;
}

}  // namespace

LiquidGlassFieldFrame::LiquidGlassFieldFrame(QWidget* parent) : QWidget(parent), input_(new QLineEdit(this)) {
    styleInput(input_);
    input_->installEventFilter(this);
    // Calling setFocus() on the field puts the cursor in the input.
    setFocusProxy(input_);
}

bool LiquidGlassFieldFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool now = event->type() == QEvent::FocusIn;
        // A repeated event for the state already held is dropped, so focusChanged() runs once per
        // change and an animation isn't restarted for nothing.
        if (now != focused_) {
            focused_ = now;
            focusChanged(now);
        }
    }
    // The event is observed, not consumed: the input still has to handle its own focus.
    return QWidget::eventFilter(watched, event);
}

// Subclass constructors call retranslate() themselves for the first texts; this repeats it when
// the locale changes.
void LiquidGlassFieldFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) retranslate();
    QWidget::changeEvent(event);
}

void LiquidGlassFieldFrame::setFocusProgress(qreal progress) {
    focusProgress_ = progress;
    update();
}

void LiquidGlassFieldFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // At rest (focused or not) the frame comes from a pixmap made once per
    // size: the backdrop behind moves, so the field repaints every frame.
    const bool atRest = focusProgress_ == 0 || focusProgress_ == 1;
    // Values between the ends are too many and too brief to be worth a pixmap each, so they are
    // drawn straight to the widget.
    if (!atRest) {
        p.setRenderHint(QPainter::Antialiasing);
        paintFrame(p, QRectF(rect()), focusProgress_);
        return;
    }
    const int state = focusProgress_ == 1 ? 1 : 0;
    const qreal dpr = devicePixelRatioF();
    QPixmap& cached = frames_[state];
    // Each state has its own pixmap and size. After a resize the state not in use stays outdated
    // until it is next painted, when this check rebuilds it.
    if (cached.isNull() || frameSize_[state] != size() || cached.devicePixelRatio() != dpr) {
        QPixmap pm(size() * dpr);
        // With the ratio set, painting goes on in logical units: a field of 300 by 48 at ratio 2
        // gets 600 by 96 pixels, while paintFrame() still works with 300 by 48.
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter fp(&pm);
        fp.setRenderHint(QPainter::Antialiasing);
        paintFrame(fp, QRectF(rect()), focusProgress_);
        // The painter must finish before the pixmap is assigned, since Qt makes a deep copy of one
        // that is still being painted on.
        fp.end();
        cached = pm;
        frameSize_[state] = size();
    }
    p.drawPixmap(0, 0, cached);
}

// ---------------------------------------------------------------------------

LiquidGlassPasswordField::LiquidGlassPasswordField(const QString& placeholder, const QString& systemImage,
                                                   std::optional<TrailingBadge> trailingBadge,
                                                   std::function<void()> onSubmit, QWidget* parent)
    : LiquidGlassFieldFrame(parent),
      placeholderKey_(placeholder),
      onSubmit_(std::move(onSubmit)),
      symbol_(new PeliskSymbolView(systemImage, 14, white(0.55), this)),
      badgeLabel_(new QLabel(this)),
      reveal_(new QToolButton(this)),
      focusAnimation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("glassPasswordField"));
    symbol_->setObjectName(QStringLiteral("symbol"));
    symbol_->setFixedWidth(20);
    input_->setEchoMode(QLineEdit::Password);
    pelisk::SecretFieldGuard::install(input_);
    badgeLabel_->setObjectName(QStringLiteral("badge"));
    badgeLabel_->setFont(PeliskFonts::system(11, QFont::DemiBold));
    reveal_->setObjectName(QStringLiteral("revealButton"));
    reveal_->setFixedSize(28, 28);
    reveal_->setCursor(Qt::PointingHandCursor);
    // Clicking the button leaves the focus in the input, so typing can go on and the rim stays
    // lit.
    reveal_->setFocusPolicy(Qt::NoFocus);

    auto* row = fieldRow(this);
    row->addWidget(symbol_);
    row->addWidget(input_, 1);
    row->addWidget(badgeLabel_);
    row->addWidget(reveal_);

    focusAnimation_->setDuration(160);
    focusAnimation_->setEasingCurve(QEasingCurve::OutQuad);
    // One value drives both the frame and the symbol colour, which keeps them in step.
    connect(focusAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const qreal t = v.toReal();
        setFocusProgress(t);
        symbol_->setColor(mix(white(0.55), PeliskTheme::bronzeLight(), t));
    });
    // textChanged carries the text, but edited() takes no argument, so the connection drops it
    // here. Changes made by code are reported as well as typing.
    connect(input_, &QLineEdit::textChanged, this, &LiquidGlassPasswordField::edited);
    // onSubmit_ is read when Return is pressed, so a later setOnSubmit() takes effect without
    // reconnecting. An empty function must be skipped, as calling it would throw.
    connect(input_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmit_) onSubmit_();
    });
    connect(reveal_, &QToolButton::clicked, this, [this] { setRevealed(!revealed_); });

    // Without a badge this returns before it translates anything, so retranslate() is still needed
    // below to set the placeholder.
    setTrailingBadge(trailingBadge);
    retranslate();
    updateReveal();
}

QString LiquidGlassPasswordField::text() const {
    return input_->text();
}
// A string got from text() can share its buffer with the input, so comparing data pointers
// recognises it without comparing characters. The check has to come before the wipe, which works
// on that same input. An equal string in another buffer is not caught and is set anew; an empty
// one ends after the wipe.
void LiquidGlassPasswordField::setText(const QString& text) {
    // The field's own text given back: nothing changes.
    if (!text.isEmpty() && text.constData() == input_->text().constData()) return;
    pelisk::SecretFieldGuard::wipeText(input_);
    if (!text.isEmpty()) input_->setText(text);
}

// Quietly: what listens to the field may be half gone already.
LiquidGlassPasswordField::~LiquidGlassPasswordField() {
    const QSignalBlocker quiet(input_);
    // The input is still alive here: as a child widget it is deleted later, by the QWidget
    // destructor.
    pelisk::SecretFieldGuard::wipeText(input_);
}

void LiquidGlassPasswordField::setRevealed(bool revealed) {
    if (revealed == revealed_) return;
    revealed_ = revealed;
    updateReveal();
}

// Passing nullopt hides the label and leaves its old text and style in place, unseen until another
// badge replaces them.
void LiquidGlassPasswordField::setTrailingBadge(const std::optional<TrailingBadge>& badge) {
    badge_ = badge;
    badgeLabel_->setVisible(badge_.has_value());
    if (!badge_) return;
    const QColor c = badge_->color;
    // HexArgb keeps the alpha in the colour string; the default format would drop it and make the
    // tinted background opaque.
    badgeLabel_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 3px 8px; }")
            .arg(c.name(QColor::HexArgb), PeliskTheme::withAlpha(c, 0.16).name(QColor::HexArgb)));
    retranslate();
}

// Ends with updateReveal() because the button's tooltip is translated too.
void LiquidGlassPasswordField::retranslate() {
    input_->setPlaceholderText(PeliskViewText::lookup(placeholderKey_, this));
    input_->setAccessibleName(PeliskViewText::lookup(placeholderKey_, this));
    if (badge_) badgeLabel_->setText(PeliskViewText::lookup(badge_->text, this));
    updateReveal();
}

// Derives all that depends on revealed_ from that flag alone, so it can run again at any time
// without toggling anything. Symbol and tooltip stand for what the next click does, not for the
// present state.
void LiquidGlassPasswordField::updateReveal() {
    input_->setEchoMode(revealed_ ? QLineEdit::Normal : QLineEdit::Password);
    input_->setFont(revealed_ ? PeliskFonts::monospaced(14, QFont::Medium)
                              : PeliskFonts::system(14, QFont::Medium));
    PeliskSymbols::apply(reveal_, revealed_ ? QStringLiteral("eye.slash.fill") : QStringLiteral("eye.fill"),
                         13, revealed_ ? PeliskTheme::bronzeLight() : white(0.62));
    const QString help = PeliskViewText::lookup(
        revealed_ ? QStringLiteral("Ẩn mật khẩu") : QStringLiteral("Xem mật khẩu vừa nhập"), this);
    reveal_->setToolTip(help);
    reveal_->setAccessibleName(help);
    // A radius of 14 is half the button's fixed 28 pixels, which makes the background a circle.
    reveal_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 14px; background: %1; }")
            .arg(white(revealed_ ? 0.14 : 0.06).name(QColor::HexArgb)));
}

// Starts from the progress reached so far, so a change of direction doesn't jump: focus lost at
// 0.4 runs from 0.4 to 0, still over the full 160 ms.
void LiquidGlassPasswordField::focusChanged(bool focused) {
    focusAnimation_->stop();
    focusAnimation_->setStartValue(focusProgress());
    focusAnimation_->setEndValue(focused ? 1.0 : 0.0);
    focusAnimation_->start();
}

void LiquidGlassPasswordField::paintFrame(QPainter& p, const QRectF& area, qreal focus) const {
    paintFill(p, area, 0.065 + (0.11 - 0.065) * focus);
    QLinearGradient g(area.topLeft(), area.bottomRight());
    g.setColorAt(0, mix(white(0.24), PeliskTheme::withAlpha(PeliskTheme::bronzeLight(), 0.88), focus));
    g.setColorAt(1, mix(white(0.07), PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.45), focus));
    paintRim(p, area, QBrush(g), 1.0 + 0.3 * focus);
}

// ---------------------------------------------------------------------------

LiquidGlassTextField::LiquidGlassTextField(const QString& placeholder, const QString& systemImage,
                                           bool monospaced, QWidget* parent)
    : LiquidGlassFieldFrame(parent),
      placeholderKey_(placeholder),
      symbol_(new PeliskSymbolView(systemImage, 13, white(0.55), this)) {
    setObjectName(QStringLiteral("glassTextField"));
    symbol_->setObjectName(QStringLiteral("symbol"));
    symbol_->setFixedWidth(20);
    input_->setFont(monospaced ? PeliskFonts::monospaced(13) : PeliskFonts::system(13));
    auto* row = fieldRow(this);
    row->addWidget(symbol_);
    row->addWidget(input_, 1);
    connect(input_, &QLineEdit::textChanged, this, &LiquidGlassTextField::edited);
    retranslate();
}

QString LiquidGlassTextField::text() const {
    return input_->text();
}
// Leads to edited() when the text differs, so a listener that calls this must settle on one value
// or it will be called again.
void LiquidGlassTextField::setText(const QString& text) {
    input_->setText(text);
}

void LiquidGlassTextField::retranslate() {
    input_->setPlaceholderText(PeliskViewText::lookup(placeholderKey_, this));
    input_->setAccessibleName(PeliskViewText::lookup(placeholderKey_, this));
}

// The progress is exactly 0 or 1 here, so this field is painted from the two cached pixmaps.
void LiquidGlassTextField::focusChanged(bool focused) {
    // No animation here: the text field's focus look changes at once.
    setFocusProgress(focused ? 1 : 0);
    // The symbol is a widget of its own and not part of the cached frame, so it needs its colour
    // set separately.
    symbol_->setColor(focused ? PeliskTheme::rgb(0.97, 0.78, 0.25) : white(0.55));
}

// With just 0 and 1 coming in, the threshold simply picks one of two looks. The rim keeps its
// width of 1, so focus changes the brightness and not the shape.
void LiquidGlassTextField::paintFrame(QPainter& p, const QRectF& area, qreal focus) const {
    paintFill(p, area, focus > 0.5 ? 0.11 : 0.065);
    paintRim(p, area, white(focus > 0.5 ? 0.45 : 0.16), 1.0);
}

}  // namespace pelisk
