#pragma once
// The shared palette: five bronze and navy tones and the bronze gradient made
// of three of them. Screens read them by name so they all draw with one set of
// values; a colour only one screen uses stays in that screen.
#include <QColor>
#include <QLinearGradient>
#include <QRectF>

namespace pelisk {

namespace PeliskTheme {

const QColor& bronzeGold();
const QColor& bronzeLight();
const QColor& bronzeDeep();
const QColor& shieldNavyDark();
const QColor& shieldNavyMid();

// Light at the top-leading corner of `area`, gold in the middle, deep at the
// bottom-trailing corner. A new value on every call.
QLinearGradient bronzeGradient(const QRectF& area);

// `color` with its opacity replaced by `alpha` (0...1).
QColor withAlpha(const QColor& color, qreal alpha);
// An opaque sRGB colour from components between 0 and 1, with an opacity.
QColor rgb(qreal red, qreal green, qreal blue, qreal alpha = 1.0);

// The WCAG contrast ratio of two opaque colours (1 to 21).
qreal contrastRatio(const QColor& a, const QColor& b);
// `text` faded towards `background` as far as `alpha` asks (0...1), but never
// below a contrast of 4.5:1 against it; an opaque colour.
QColor readableOn(const QColor& text, const QColor& background, qreal alpha);

}  // namespace PeliskTheme

}  // namespace pelisk
